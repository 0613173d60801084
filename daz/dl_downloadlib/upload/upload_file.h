// UploadFile: one local file, named by its GCID, that the engine serves to
// peers. It reads for the upload pipes attached to it, through the running
// task that owns the file ("task mode") or, when no task has it, from the
// finished file the local-resource store recorded ("pure upload"). At most
// 512 reads are pending and a read is at most 1 MiB; a read that filled
// less than half of its buffer is copied into one of its own length.
//
// Engine main thread only; reads complete through the file-system thread
// back on this thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_manager/read_download_file.h"
#include "download_play/data_consumer.h"
#include "upload/data_reader.h"

class CompleteFileStorage;
class Task;

// One history record, also an element of the host's file list.
struct _UploadFileInfo {
  uint32_t state = 1;   // 4 open, 1 not open or gone
  uint32_t error = 0;   // 0 open, 102 not open, 1 gone from disk
  uint32_t readers = 0;
  uint64_t fileSize = 0;
  char path[1024] = {};
};

class UploadFile : public DataReader, public IDataConsumer, public IReadDownloadFileCallback {
 public:
  static constexpr uint64_t kMaxReadBytes = 1048576;
  static constexpr size_t kMaxPendingReads = 512;
  static constexpr int32_t kErrTooLarge = 111026;

  UploadFile(const std::string& gcid, CompleteFileStorage* store);
  ~UploadFile() override;
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;

  bool Open();
  void Close();
  bool IsOpen() const { return m_reader != nullptr; }
  void AttachReadListener(DataReaderEvent* pipe);
  void DetachReadListener(DataReaderEvent* pipe);
  size_t ReaderCount() const { return m_readers.size(); }
  bool FileExists() const;
  uint64_t GetFileSize() const;
  void GetUploadFileInfo(_UploadFileInfo& out) const;
  const std::string& GetGcid() const { return m_gcid; }
  size_t PendingReads() const { return m_requests.size(); }
  Task* GetTask() const { return m_task; }

  // DataReader.
  const RangeQueue& GetHaveRangeList() override { return m_haveRanges; }
  int32_t ReadRange(DataReaderEvent* event, const range& r) override;
  void CancelRequest(DataReaderEvent* event) override;
  void FreeBuffer(char* buffer) override { delete[] buffer; }

  // IDataConsumer.
  bool IsPreopen() override { return false; }
  uint64_t Duration() override { return 0; }
  range PriorRange() override { return range(); }
  int PriorSessionId() override { return static_cast<int>(0xFFFFFFFFu); }
  void NoticeNewData(const range& r) override;
  void NoticeTaskStop(TaskStopType type) override;
  void NoticeDataDrop() override;

  // IReadDownloadFileCallback.
  void OnDownloadFileRead(int64_t id, CompleteParam* result) override;
  void OnDownloadFileRefresh() override {}

  // 0 when the range may be read now, else the refusal.
  int32_t ReadCheck(const range& r) const;

 private:
  struct ReqInfo {
    DataReaderEvent* event = nullptr;
    char* buffer = nullptr;
    range r;
  };

  bool OpenTaskMode(Task* task);
  bool OpenPureUpload();
  void RefreshHaveRanges();
  // Every pending read ends with error 1, the have-range list empties and
  // every reader hears error 1.
  void FailReaders();
  static void Deliver(const ReqInfo& req, int32_t error, const range& read, char* data);

  std::string m_gcid;
  CompleteFileStorage* m_store;
  std::unique_ptr<ReadDownloadFile> m_reader;
  Task* m_task = nullptr;
  std::vector<DataReaderEvent*> m_readers;
  RangeQueue m_haveRanges;
  std::map<int64_t, ReqInfo> m_requests;
};
