// Recording fakes of what the per-task dispatchers talk to: the task (P2SP
// and HLS forms) and the data manager; and the engine-thread set-up they
// run on: a registered thread record, a timer set on a manual clock, the
// statistics module with a started report.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data_manager/dispatcher_data_manager.h"
#include "download_dispatcher/dispatcher_task.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_stat_info.h"
#include "utility/pal_msg.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/speed_calculator.h"
#include "utility/thread_manager.h"

// Answers come straight from public fields a test fills, so a dispatcher sees exactly the ranges,
// speed and modes the test chose. Calls that would change data in a real manager are only recorded
// here.
class FakeDispatcherDataManager : public IDispatcherDataManager {
 public:
  int GetUncompleteRangeQueue(RangeQueue& out) override {
    // Counted so a test can tell how often the dispatcher read the missing ranges again.
    ++refreshes;
    out = uncomplete;
    return 0;
  }
  int GetRecvedRangeQueue(RangeQueue& out) override {
    out = recved;
    return 0;
  }
  void GetDownloadDataInfo(uint64_t& fileSize, uint64_t& recvBytes, uint64_t& writtenBytes,
                           uint64_t& speed) override {
    fileSize = size;
    // The byte count is derived from `recved`, so it cannot disagree with the ranges; written
    // equals received, as this fake has no data waiting for the disk.
    recvBytes = recved.AllRangeLength();
    writtenBytes = recvBytes;
    speed = taskSpeed;
  }
  // Only the pointer is noted. `recved` and `uncomplete` stay as they are, so a test that wants
  // the dropped ranges fetched again must put them back itself.
  void AbandonRecvedData(IResource* res) override { abandoned.push_back(res); }
  // Hands out the fake's own map, so what the dispatcher changes through the pointer shows up in
  // `errors`.
  void GetErrorRangeMap(ErrorRangeMap** out) override { *out = &errors; }
  void OnHttpGetHeader(HttpResource*, int status, int, RCPtr<HttpResponseHeader>) override {
    headers.push_back(status);
  }
  int GetPriorRangeQueue(RangeQueue& out, int& sessionId) override {
    out = prior;
    sessionId = session;
    return 0;
  }
  uint64_t GetPlayDuration() override { return playDuration; }
  bool IsNoDataFileMode() override { return noDataFile; }
  bool IsPartDataFileMode() override { return partDataFile; }
  void tryDropCacheOverweight() override { ++drops; }

  // Data arrived: it leaves the uncomplete set.
  void Receive(const range& r) {
    // Both sets change together, so a range is never missing and received at once: with bytes 0-99
    // missing, receiving 0-39 leaves 40-99.
    uncomplete -= r;
    recved += r;
  }

  uint64_t size = 0;
  RangeQueue uncomplete;
  RangeQueue recved;
  RangeQueue prior;
  int session = -1;
  uint64_t taskSpeed = 0;
  uint64_t playDuration = 0;
  bool noDataFile = false;
  bool partDataFile = false;
  ErrorRangeMap errors;
  int refreshes = 0;
  int drops = 0;
  std::vector<IResource*> abandoned;
  std::vector<int> headers;
};

// What both task forms record.
template <class Base>
class RecordingDispatcherTask : public Base {
 public:
  // Each call adds an entry, so a test can also see a task that was finished twice.
  void NotifyTaskFinish(int code, const std::string&) override { finished.push_back(code); }
  // Adds lengths without looking at positions: a range delivered twice counts twice.
  void OnRecvBytes(IResource*, const range& r) override { recvBytes += r.len; }
  void OnOriginFirstResponse(IResource*, bool, uint64_t size, bool) override {
    firstResponses.push_back(size);
  }
  void OnHttpGetHeader(uint64_t, HttpResource*, int) override {}
  void OnOriginResourceResponse(IResource*, int code) override { responses.push_back(code); }
  void AbandonResourceExceptOrigin() override {}
  void ResetFileSizeByCompress(uint64_t) override {}
  uint64_t GetTaskStartTick() override { return startTick; }

  std::vector<int> finished;
  std::vector<uint64_t> firstResponses;
  std::vector<int> responses;
  uint64_t recvBytes = 0;
  uint64_t startTick = 0;
};

class FakeP2spTask : public RecordingDispatcherTask<IP2spDispatcherTask> {
 public:
  void OnNeedMoreResource() override { ++needMore; }
  void OnOriginResGetIpAddress(const PAL_IPADDR&) override {}
  void OnHttpResSchemaChange(IResource*, const std::string&) override {}
  bool IsOriginResNeedVerifyPeer() override { return verifyPeer; }
  void TryReportInvalidPeer(const std::string&, const std::string&, const std::string& peerId,
                            uint64_t, uint32_t, bool) override {
    invalidPeers.push_back(peerId);
  }
  // Zero means success to the caller. Nothing is recorded, so `invalidPeers` holds only the peers
  // reported through the other form.
  int32_t TryReportInvalidPeerIPv6(const std::string&, const std::string&, uint64_t) override {
    return 0;
  }
  SpeedCalculator* GetSpeedCalculator() override { return &speed; }

  int needMore = 0;
  bool verifyPeer = false;
  std::vector<std::string> invalidPeers;
  // A real calculator, not a fake: speeds read through the task are computed from what is fed to
  // it.
  SpeedCalculator speed{20, 100};
};

class FakeHlsSubTask : public RecordingDispatcherTask<IHLSDispatcherSubTask> {
 public:
  void ClearOriginResource() override { ++originCleared; }
  int originCleared = 0;
};

// The engine main thread of a test: the calling thread registered, its
// timer set on a manual clock, statistics and engine counters present.
class DispatcherThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the manager must be up before a thread record is created, and the record
    // registered before the timer set is attached to the calling thread.
    ASSERT_EQ(qj_thread_manager_init(), 0);
    TAG_THREAD* self = nullptr;
    ASSERT_EQ(qj_precreate_thread(false, &self), 0);
    qj_register_thread(self);
    // Deferred work is posted to this thread and run by RunPosted.
    self->pending = new std::map<uint64_t, void*>();
    ASSERT_EQ(qj_init_thread_timer(&driver_), 0);
    stats_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    global_ = SingletonEx<GlobalStatInfo>::CreateInstance();
    report_ = stats_->GenerateReportId("P2spTaskStat");
    stats_->StartEvent(report_);
    stats_->StartEvent(report_);
  }
  void TearDown() override {
    // Runs first, while the statistics, counters and timer set that a posted handler may use still
    // exist.
    RunPosted();
    // The instance exists only if the test called SetSetting, so it is destroyed only then.
    if (setting_ != nullptr) SingletonEx<Setting>::DestroyInstance();
    SingletonEx<GlobalStatInfo>::DestroyInstance();
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    qj_uninit_thread_timer();
    qj_thread_manager_uninit();
  }
  template <class T>
  void SetSetting(const std::string& domain, const std::string& key, T value) {
    // Created on the first call and reused, so several keys can be set one after another in the
    // same document.
    if (setting_ == nullptr) setting_ = SingletonEx<Setting>::CreateInstance();
    setting_->ChangeDocument([&](Json::Value& doc) {
      doc["content"][domain][key] = value;
      return 0;
    });
  }
  // Runs what was posted to this thread, in order, until nothing is left.
  static void RunPosted() {
    // Pops until the queue is empty instead of taking a fixed number, so messages posted by a
    // handler run in the same call. A handler that always posts itself again would keep this from
    // returning.
    TAG_MSG* msg = nullptr;
    while (pop_message(&msg) == 0 && msg != nullptr) msg->handler(msg);
  }
  // The fallback of -1 keeps a key without a value apart from one that was counted as zero.
  int64_t Stat(const char* key) { return stats_->GetStatValue(report_, key, -1); }

  // Must stay declared before `scoped_` and `driver_`, which take its address: members are built
  // in this order and destroyed in reverse, so the clock outlives both.
  PalManualClock clock_{5000000};
  ScopedPalClock scoped_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  qjdownloadlib::TaskStatModule* stats_ = nullptr;
  GlobalStatInfo* global_ = nullptr;
  Setting* setting_ = nullptr;
  uint32_t report_ = 0;
};
