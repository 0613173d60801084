// IUploadTask: a download task as the upload side sees it: its state, the
// file it downloads, reading that file while the task holds it, and the
// upload pipes serving it. The task manager's tasks implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "task_stat/upload_pipe_stat_source.h"

class DownloadFile;
class IDataConsumer;

class IUploadTask {
 public:
  // The task's QJ_TASK_STATUS (1 running).
  virtual int32_t GetTaskStatus() const = 0;
  virtual const std::string& GetFileName() const = 0;
  // The task's download file for reading; 0, or a code when it has none.
  virtual int32_t GetDownFileForRead(DownloadFile*& out) = 0;
  // Hears (or, with remove, no longer hears) the data the task writes.
  virtual int32_t SetDataConsumer(IDataConsumer* consumer, bool remove) = 0;
  // The pipes serving it, whose counters its statistics add.
  virtual void RegisterUploadPipe(UploadPipeStatSource* pipe) = 0;
  virtual void UnregisterUploadPipe(UploadPipeStatSource* pipe) = 0;
  virtual size_t UploadPipeCount() const = 0;

 protected:
  ~IUploadTask() = default;
};
