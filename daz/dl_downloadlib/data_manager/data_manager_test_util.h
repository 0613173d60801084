// Test helpers of the task data manager: a recording task (the manager's
// events and the resources' data sink), a recording play consumer, fake
// resources that deliver content through the task, and a fixture that runs
// the manager on an engine thread of its own beside the real file-system
// and hash threads.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_checker/hash_thread_test_util.h"
#include "resource/data_manager_write_data.h"
#include "data_manager/p2sp_data_manager.h"
#include "data_manager/storage_test_util.h"
#include "resource/resource_test_util.h"
#include "task_stat/task_stat_module.h"

namespace dm_test {

using storage_test::Content;
using storage_test::KiB;
using storage_test::MiB;

// The task as its data manager sees it: records every event and passes the
// resources' buffers on to the manager, as the P2SP task does.
struct RecordingTask : IDataManagerEvent, IDataManagerWriteData {
  struct ErrorBlock {
    IResource* res;
    range r;
  };
  P2spDataManager* manager = nullptr;
  std::vector<std::pair<int, std::string>> finishes;
  std::vector<int> loadCodes;
  bool clearCfgError = false;
  std::vector<ErrorBlock> errorBlocks;
  int wholeOrigin = 0, hasError = 0, originTooMuch = 0, threeCidFinish = 0, fileWrites = 0;

  void NotifyTaskFinish(int code, const std::string& text) override {
    finishes.emplace_back(code, text);
  }
  void NotifyLoadCfg(int code, bool& cfgError) override {
    loadCodes.push_back(code);
    if (clearCfgError) cfgError = false;
  }
  void NotifyErrorBlock(IResource* res, const range& r) override {
    errorBlocks.push_back({res, r});
  }
  void onFileWrite(const RangeQueue&) override { ++fileWrites; }
  void NotifyWholeOriginBlockError() override { ++wholeOrigin; }
  void NotifyHasErrorBlock() override { ++hasError; }
  void NotifyOriginErrorTooMuch() override { ++originTooMuch; }
  void NotifyCheck3CidBlockFinish() override { ++threeCidFinish; }

  void OutputDataAndReleaseBuffer(IResource* res, char** buffer, uint64_t pos,
                                  uint32_t len) override {
    manager->CommitWriteOperator(res, buffer, pos, len);
  }
};

// A play consumer that records what it is told.
struct RecordingConsumer : IDataConsumer {
  std::vector<range> newData;
  std::string stops;
  int drops = 0;
  range prior;
  int session = -1;
  uint64_t duration = 0;
  // Called from NoticeTaskStop (a consumer leaving while told).
  std::function<void()> onStop;

  bool IsPreopen() override { return false; }
  uint64_t Duration() override { return duration; }
  range PriorRange() override { return prior; }
  int PriorSessionId() override { return session; }
  void NoticeNewData(const range& r) override { newData.push_back(r); }
  void NoticeTaskStop(TaskStopType type) override {
    stops += type;
    if (onStop) onStop();
  }
  void NoticeDataDrop() override { ++drops; }
};

// A resource that hands content to the task as a pipe would: a buffer of
// the thread's task memory, given over by pointer.
class DeliveringResource : public FakeResource {
 public:
  DeliveringResource(const std::string& key, uint32_t comeFrom, IDataManagerWriteData* task)
      : FakeResource(key, 1, comeFrom) {
    m_dataWriter = task;
  }
  // Bytes of the piece that this resource spoils (its position in the file).
  std::vector<uint64_t> flipAt;

  void Deliver(DataFileOwner* file, uint64_t pos, uint64_t len) {
    char* buf = nullptr;
    ASSERT_EQ(file->AllocMemory(&buf, static_cast<unsigned>(len), 1, __FILE__, __LINE__), 0);
    std::string c = Content(pos, len);
    std::memcpy(buf, c.data(), len);
    for (uint64_t at : flipAt) {
      if (at >= pos && at < pos + len) buf[at - pos] ^= 0x5A;
    }
    m_dataWriter->OutputDataAndReleaseBuffer(this, &buf, pos, static_cast<uint32_t>(len));
    if (buf != nullptr) file->FreeMemory(buf);
  }
};

// eng_main with eng_fs, eng_check and the task statistics.
class DataManagerTest : public storage_test::HashThreadTest {
 protected:
  void SetUp() override {
    HashThreadTest::SetUp();
    report_ = stats_->GenerateReportId("task");
    stats_->StartEvent(report_);
  }
  void ReleaseCheckers() override { Drop(); }

  // A started manager over a file of `size` bytes at `name` (size unset
  // with ~0).
  void Make(uint64_t size, const std::string& name = "dl/film.bin") {
    Drop();
    path_ = dir_.Sub(name);
    On([&] {
      manager_ = std::make_unique<P2spDataManager>(&task_, 7, report_, speed_, &index_);
      task_.manager = manager_.get();
      manager_->Init();
      manager_->SetFileName(path_);
      if (size != ~0ULL) manager_->SetTaskSize(size);
    });
  }

  void Drop() {
    On([&] {
      if (manager_ != nullptr) manager_->Uninit();
      manager_.reset();
    });
  }

  DownloadFile* File() { return manager_->File(); }

  int64_t Stat(const char* key) { return stats_->GetStatValue(report_, key, 0); }

  uint32_t report_ = 0;
  std::string path_;
  TaskIndexInfo index_;
  SpeedCalculator speed_{50, 100};
  RecordingTask task_;
  std::unique_ptr<P2spDataManager> manager_;
};

}  // namespace dm_test
