// UploadFile: one local file, named by its GCID, that the engine serves to
// peers. It reads for the upload pipes attached to it, through the running
// task that owns the file ("task mode") or, when no task has it, from the
// finished file the local-resource store recorded ("pure upload"). At most
// 512 reads are pending and a read is at most 1 MiB; a read that filled
// less than half of its buffer is copied into one of its own length.
//
// Engine main thread only; reads complete through the file-system thread
// back on this thread. In pure upload a read whose bytes the page cache
// already holds is taken there and then, without waiting (no round trip to
// the file-system thread); it is still answered later, with the other such
// reads of the same turn, by one message this thread posts to itself.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_manager/read_download_file.h"
#include "data_manager/data_consumer.h"
#include "upload/data_reader.h"
#include "utility/qj_errno.h"

class CompleteFileStorage;
class IUploadTask;

// One history record, also an element of the host's file list.
struct _UploadFileInfo {
  uint32_t state = 1;  // 4 open, 1 not open or gone
  uint32_t error = 0;  // 0 open, 102 not open, 1 gone from disk
  uint32_t readers = 0;
  uint64_t fileSize = 0;
  char path[1024] = {};
};

class UploadFile : public DataReader, public IDataConsumer, public IReadDownloadFileCallback {
 public:
  static constexpr uint64_t kMaxReadBytes = 1048576;
  static constexpr size_t kMaxPendingReads = 512;
  static constexpr int32_t kErrTooLarge = QJ_ERR_NO_MEMORY;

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
  size_t PendingReads() const { return m_requests.size() + m_ready.size(); }
  IUploadTask* GetTask() const { return m_task; }

  // DataReader.
  const RangeQueue& GetHaveRangeList() override { return m_haveRanges; }
  int32_t ReadRange(DataReaderEvent* event, const range& r) override;
  void CancelRequest(DataReaderEvent* event) override;
  void FreeBuffer(char* buffer) override { delete[] buffer; }
  bool MoreReadsReady(const DataReaderEvent* event) const override;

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

  // A read answered from the page cache, waiting for its turn.
  struct ReadyRead {
    ReqInfo req;
  };

  bool OpenTaskMode(IUploadTask* task);
  // Fills the buffer from the data file when the page cache holds all of r.
  bool ReadCached(char* buffer, const range& r);
  void CloseCachedFile();
  // Posts the message that answers the ready reads; false when none could
  // be posted.
  bool PostReady();
  void DeliverReady();
  bool OpenPureUpload();
  void RefreshHaveRanges();
  // Every pending read ends with error 1, the have-range list empties and
  // every reader hears error 1.
  void FailReaders();
  static void Deliver(const ReqInfo& req, int32_t error, const range& read, char* data);

  std::string m_gcid;
  CompleteFileStorage* m_store;
  std::unique_ptr<ReadDownloadFile> m_reader;
  IUploadTask* m_task = nullptr;
  std::vector<DataReaderEvent*> m_readers;
  RangeQueue m_haveRanges;
  std::map<int64_t, ReqInfo> m_requests;
  std::deque<ReadyRead> m_ready;
  // How many at the front of m_ready the running DeliverReady still hands out.
  size_t m_deliverLeft = 0;
  bool m_readyPosted = false;
  // The data file opened for reads from the page cache; -1 while not.
  int m_cachedFd = -1;
  // The file or its file system cannot read without waiting.
  bool m_noCachedReads = false;
  // Found by the ready reads' message, and by a delivery loop that must
  // notice a reader's callback deleted the file.
  std::shared_ptr<UploadFile*> m_self = std::make_shared<UploadFile*>(this);
};
