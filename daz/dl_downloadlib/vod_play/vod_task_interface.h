// IVodTask: a task as the play server sees it: which file it downloads and
// in which state, reading that file, the play consumer it feeds, and the
// player's position, cache, state, speed and bitrate it hears. The task
// manager's tasks implement it.
#pragma once

#include <cstdint>
#include <string>

class DownloadFile;
class IDataConsumer;

class IVodTask {
 public:
  virtual uint64_t GetTaskId() const = 0;
  // QJ_TASK_TYPE (17 a DOP task).
  virtual int32_t GetTaskType() const = 0;
  // QJ_TASK_STATUS (1 running).
  virtual int32_t GetTaskStatus() const = 0;
  virtual std::string GetFileFullPath() const = 0;
  // The task's download file for reading; 0, or a code when it has none.
  virtual int32_t GetDownFileForRead(DownloadFile*& out) = 0;
  // Whether the task will fetch the play file at the path.
  virtual bool WillFetchPlayFile(const std::string& path) const = 0;
  // Feeds (or, with remove, no longer feeds) the play consumer.
  virtual void SetPlayDataConsumer(IDataConsumer* consumer, bool remove) = 0;
  virtual void NoticePriorRangeChanged() = 0;
  virtual void SynPlayPos(uint64_t position) = 0;
  virtual void SynPlayCached(int32_t time) = 0;
  virtual void SynPlayState(int32_t state) = 0;
  virtual void SynPlaySpeed(float speed) = 0;
  virtual bool SetVideoBitrate(uint32_t bitrate) = 0;

 protected:
  ~IVodTask() = default;
};
