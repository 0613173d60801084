// Fakes of the upload side's surroundings: the local-resource store, the
// task source and a task, a reader that records what the upload file hands
// it, and a pipe that records what its upload manager tells it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cid_store/complete_file_storage.h"
#include "task_manager/task.h"
#include "upload/data_reader.h"
#include "upload/upload_file.h"
#include "upload/upload_pipe.h"
#include "upload/upload_task_source.h"

namespace upload_test {

// An in-memory store keyed by GCID. `opened` only answers IsOpened; the queries work on `records`
// whatever it says.
class FakeStore : public CompleteFileStorage {
 public:
  bool opened = true;
  std::map<std::string, CRcInfo> records;
  bool IsOpened() override { return opened; }
  void InsertRes(const CRcInfo& info) override { records[info.Gcid()] = info; }
  bool QueryByGcid(const std::string& gcid, CRcInfo& out) override {
    auto it = records.find(gcid);
    if (it == records.end()) return false;
    out = it->second;
    return true;
  }
  // Scans in GCID order, so of several records with the same path and size the lowest GCID wins.
  // The cid handed out is filler, not the one in the record, and on a miss the outputs stay
  // untouched.
  bool QueryByPathAndSize(const std::string& path, uint64_t size, std::string& cid,
                          std::string& gcid, uint8_t& hub) override {
    for (auto& [g, r] : records) {
      if (r.m_path == path && r.m_file_size == size) {
        gcid = g;
        cid = std::string(kRcInfoHashLength, '\0');
        hub = 0;
        return true;
      }
    }
    return false;
  }
  bool DeleteFileRecordByGcid(const std::string& gcid) override { return records.erase(gcid) != 0; }
  // A second Add with the same GCID replaces the first record.
  void Add(const std::string& gcid, const std::string& path, uint64_t size) {
    records[gcid] = CRcInfo(size, std::string(kRcInfoHashLength, 'c'), gcid, path, 0);
  }
};

// A task whose state is plain fields that the test sets and reads directly.
class FakeTask : public Task {
 public:
  explicit FakeTask(const std::string& gcid) : Task(1, 1), gcid(gcid) {}
  int32_t InitManager() override { return 0; }
  int32_t UnInitManager() override { return 0; }
  int32_t StartTask() override { return 9000; }
  int32_t StopTask(uint32_t) override { return 9000; }
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX*) override { return 9000; }
  int32_t SetFileNameLater(const char*, uint32_t) override { return 9000; }
  int32_t GetTaskStatus() const override { return status; }
  // The result is the same with or without a file, so the test must set `file` before code that
  // uses the pointer.
  int32_t GetDownFileForRead(DownloadFile*& out) override {
    out = file;
    return 9000;
  }
  // There is one slot: a second consumer replaces the first, and a removal clears it whichever
  // consumer is passed.
  int32_t SetDataConsumer(IDataConsumer* c, bool remove) override {
    consumer = remove ? nullptr : c;
    return 9000;
  }
  std::string gcid;
  int32_t status = 1;
  DownloadFile* file = nullptr;
  IDataConsumer* consumer = nullptr;
};

// The tasks are borrowed: the test that fills `tasks` keeps them alive and deletes them.
class FakeTaskSource : public UploadTaskSource {
 public:
  std::vector<Task*> tasks;
  uint32_t vodFetch = 0;
  Task* GetTaskByGcid(const std::string& gcid) override {
    for (Task* t : tasks) {
      // The cast is unchecked, so every entry of `tasks` has to be a FakeTask even though the
      // vector takes any Task.
      if (static_cast<FakeTask*>(t)->gcid == gcid) return t;
    }
    return nullptr;
  }
  uint32_t GetTaskCount() override { return static_cast<uint32_t>(tasks.size()); }
  uint32_t GetDownloadTaskCount() override { return static_cast<uint32_t>(tasks.size()); }
  // Set on its own by the test; it is not derived from `tasks` and does not change the two counts
  // above.
  uint32_t GetVodFetchTaskCount() override { return vodFetch; }
};

// Leaving the scope installs null, not the source that was current before, so nested scopes do not
// restore the outer one. The source has to outlive the scope.
struct ScopedTaskSource {
  explicit ScopedTaskSource(UploadTaskSource* s) { UploadTaskSource::SetCurrent(s); }
  ~ScopedTaskSource() { UploadTaskSource::SetCurrent(nullptr); }
};

// `file` must be set before the first read arrives, because each callback asks it for
// MoreReadsReady and gives the buffer back to it.
struct RecordingReader : DataReaderEvent {
  struct Read {
    int32_t result;
    range requested, read;
    std::string data;
    // Tells a read without a buffer from one with an empty buffer; `data` is an empty string in
    // both cases.
    bool hadData;
    bool moreReady;  // the file's MoreReadsReady for this reader, then
  };
  UploadFile* file = nullptr;
  std::vector<Read> reads;
  std::vector<int32_t> errors;
  int switched = 0;
  void OnDataReaderRead(int32_t result, const range& requested, const range& read,
                        char* data) override {
    // The bytes are copied before the buffer is freed below, and MoreReadsReady is sampled inside
    // the callback, since its answer may differ once the callback has returned.
    reads.push_back({result, requested, read,
                     data != nullptr ? std::string(data, read.len) : std::string(), data != nullptr,
                     file->MoreReadsReady(this)});
    if (data != nullptr) file->FreeBuffer(data);
  }
  void OnDataReaderError(int32_t code) override { errors.push_back(code); }
  void OnDataReaderSwitchToPureUpload() override { ++switched; }
};

// A peer's pipe that counts its deletion in *deleted and records its
// acceptance, its refusal's reason and its closes; `can` answers
// CanUpload, `stalledMs` StalledMs, and Sent adds to the bytes it has
// uploaded.
struct RecordingPipe : UploadPipe {
  // `deleted` is written by the destructor, so the counter must outlive the pipe. Ids start at 1
  // and are shared by all recording pipes, which keeps them distinct from each other and from the
  // base class's default of 0.
  RecordingPipe(const std::string& gcid, int* deleted, bool ipv6 = false)
      : ipv6(ipv6), deleted(deleted) {
    static uint64_t ids = 0;
    m_gcid = gcid;
    m_pipeId = ++ids;
  }
  ~RecordingPipe() override { ++*deleted; }
  int32_t Open() override { return 0; }
  int32_t Stop() override { return 0; }
  int32_t Close() override {
    ++closes;
    return 0;
  }
  int32_t Accept() override {
    accepted = true;
    return 0;
  }
  int32_t Reject(uint8_t reason) override {
    rejected = reason;
    return 0;
  }
  bool CanUpload() override { return can; }
  bool IsIPv6() const override { return ipv6; }
  int64_t StalledMs(uint64_t) const override { return stalledMs; }
  // The buffer goes back through m_uploadFile, so SetUploadFile must have been called before a
  // read delivers data.
  void OnDataReaderRead(int32_t, const range&, const range&, char* data) override {
    if (data != nullptr) m_uploadFile->FreeBuffer(data);
  }
  void OnDataReaderError(int32_t) override {}
  void OnDataReaderSwitchToPureUpload() override {}
  void OnUploadDataQuotaRefreshed() override {}
  void Sent(uint64_t bytes) { m_uploadedBytes += bytes; }
  bool ipv6;
  int* deleted;
  bool accepted = false;
  int rejected = 0;
  int closes = 0;
  bool can = true;
  // The default means not holding back. With 5000 here, IsStalled is true for a limit of 5000 and
  // false for 5001.
  int64_t stalledMs = -1;
};

}  // namespace upload_test
