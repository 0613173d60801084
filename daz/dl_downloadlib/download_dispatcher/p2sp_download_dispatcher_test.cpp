#include "download_dispatcher/p2sp_download_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>

#include "data_manager/task_index_info.h"
#include "data_manager/vod_dispatch_define.h"
#include "download_dispatcher/browser_connect_dispatcher.h"
#include "download_dispatcher/dispatcher_test_fakes.h"
#include "download_dispatcher/idc_connect_dispatcher.h"
#include "download_dispatcher/vod_connect_dispatcher.h"
#include "utility/speed_controller_injector.h"
#include "resource/resource_test_util.h"
#include "utility/task_data_memory.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kMiB = 1ull << 20;

class P2spDispatcherTest : public DispatcherThreadTest {
 protected:
  void TearDown() override {
    d_.reset();
    RunPosted();
    DispatcherThreadTest::TearDown();
  }
  P2spDownloadDispatcher& Make() {
    d_ = std::make_unique<P2spDownloadDispatcher>(&dm_, 21, 0, report_, &task_, &index_);
    return *d_;
  }
  void SetSize(uint64_t size) {
    index_.SetOriginFileSize(size);
    dm_.size = size;
  }
  FakeResource* AddRes(const std::string& key, uint32_t kind) {
    const int type = kind == RCF_ORIGIN || kind == RCF_MIRROR ? 2 : 4;
    auto* res = new FakeResource(key, type, kind);
    EXPECT_EQ(d_->InsertResource(res), ResourceManager::kInserted);
    return res;
  }
  FakeDataPipe* Open(IResource* res, DATA_PIPE_STATE state = DPS_CONNECTED) {
    IDataPipe* pipe = nullptr;
    EXPECT_TRUE(d_->GetConnectDispatcher()->OpenPipe(res, &pipe));
    auto* fake = static_cast<FakeDataPipe*>(pipe);
    if (fake != nullptr) fake->m_state = state;
    return fake;
  }
  // One check of the silence rules, `seconds` after the previous one.
  bool CheckAfter(int64_t seconds) {
    clock_.AdvanceMs(seconds * 1000);
    d_->UpdateDispatchInfo();
    return d_->IsNeedDispatch();
  }

  FakeP2spTask task_;
  FakeDispatcherDataManager dm_;
  TaskIndexInfo index_;
  std::unique_ptr<P2spDownloadDispatcher> d_;
};

TEST_F(P2spDispatcherTest, ModeTableBuildsItsPair) {
  struct Case {
    int type;
    const char* strategy;  // null: nothing built
  } cases[] = {{0, "CommonDownloadStrategy"},   {1, "BrowserDispatchStrategy"},
               {2, "PrefetchDownloadStrategy"}, {3, nullptr},
               {4, "VodDownloadStrategy"},      {5, "CommonDownloadStrategy"},
               {6, "DopDispatchStrategy"},      {7, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Make().SetStrategyType(static_cast<DOWNLOAD_STRATEGY>(c.type));
    IDispatchStrategy* strategy = d_->GetDispatchStrategy();
    IConnectDispatcher* connect = d_->GetConnectDispatcher();
    if (c.strategy == nullptr) {
      EXPECT_EQ(strategy, nullptr);
      EXPECT_EQ(connect, nullptr);
      continue;
    }
    ASSERT_NE(strategy, nullptr);
    EXPECT_EQ(strategy->GetStrategyName(), c.strategy);
    EXPECT_EQ(dynamic_cast<BrowserConnectDispatcher*>(connect) != nullptr, c.type == 1);
    EXPECT_EQ(dynamic_cast<VodConnectDispatcher*>(connect) != nullptr, c.type == 4);
    EXPECT_EQ(dynamic_cast<IdcConnectDispatcher*>(connect) != nullptr, c.type == 5);
  }
}

// A task with speed controllers: enabling ZorezARIR makes the task's
// ZorezARIR controller (under the task's own) and keeps delegate, controller
// and mode until disabled; enabling again replaces the mode.
struct ZorezTask : FakeP2spTask {
  SpeedControllerInjector* GetDispatcherSpeedInjector() override { return &injector; }
  SpeedControllerInjector injector;
};
struct NoDelegate : ZorezARIRMainTaskDelegate {
  void GetZorezARIRMainTaskInfo(ZorezARIRMainTaskInfo&) const override {}
  void NotifyZorezARIRTargetImpossible() override {}
};

TEST_F(P2spDispatcherTest, ZorezARIROnAndOff) {
  ZorezTask task;
  NoDelegate delegate;
  P2spDownloadDispatcher d(&dm_, 21, 0, report_, &task, &index_);
  EXPECT_FALSE(d.HaveUsableZorezARIRResource());
  d.EnableZorezARIRResource(&delegate, ZorezARIRScheduleSingle);
  DispatchInfo& info = d.GetDispatchInfo();
  ASSERT_NE(nullptr, info.m_pZorezARIRSpeedController);
  EXPECT_EQ(task.injector.GetTaskSpeedController(), info.m_pZorezARIRSpeedController->GetParent());
  EXPECT_EQ(&delegate, info.m_pZorezARIRDelegate);
  EXPECT_TRUE(info.m_bZorezARIRRegulateAtOnce);
  SpeedController* controller = info.m_pZorezARIRSpeedController;
  info.m_bZorezARIRRegulateAtOnce = false;
  d.EnableZorezARIRResource(&delegate, ZorezARIRScheduleGlobal);
  EXPECT_EQ(controller, info.m_pZorezARIRSpeedController);  // made once
  EXPECT_EQ(ZorezARIRScheduleGlobal, info.m_eZorezARIRScheduleMode);
  EXPECT_TRUE(info.m_bZorezARIRRegulateAtOnce);
  d.DisableZorezARIRResource();
  EXPECT_EQ(nullptr, info.m_pZorezARIRDelegate);
  EXPECT_EQ(nullptr, info.m_pZorezARIRSpeedController);
  EXPECT_EQ(ZorezARIRScheduleNone, info.m_eZorezARIRScheduleMode);
}

TEST_F(P2spDispatcherTest, StrategyTypeChanges) {
  Make();
  IConnectDispatcher* first = d_->GetConnectDispatcher();
  d_->SetStrategyType(DS_COMMON);
  EXPECT_EQ(d_->GetConnectDispatcher(), first) << "the same type keeps the pair";

  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  FakeDataPipe* kept = Open(origin);
  Open(origin);
  Open(mirror);
  d_->GetDispatchInfo().m_pOriginFirstPipe = kept;
  d_->SetStrategyType(DS_ORIGIN_ONLY);
  auto& pipes = d_->GetDispatchInfo().m_mapPipeInfo;
  ASSERT_EQ(pipes.size(), 1u);
  EXPECT_EQ(pipes.begin()->first, kept);
  auto* browser = dynamic_cast<BrowserConnectDispatcher*>(d_->GetConnectDispatcher());
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->m_pPipe, kept) << "the origin-first pipe is taken over";
}

TEST_F(P2spDispatcherTest, DuplicateResourceReplacesTheOneInUse) {
  Make();
  FakeResource* used = AddRes("k", RCF_MIRROR);
  auto* again = new FakeResource("k", 2, RCF_ADD_P2S);
  // The one in use is removed as replaced (reason 2), which is what lets
  // the manager take the new one over into it; any other reason refuses.
  const int32_t rc = d_->InsertResource(again);  // `again` is merged away
  EXPECT_EQ(rc, ResourceManager::kRestored);
  EXPECT_FALSE(used->m_abandoned);
  EXPECT_EQ(used->m_resComeFrom, static_cast<uint32_t>(RCF_ADD_P2S));
}

TEST_F(P2spDispatcherTest, EarlyTickRearmsForTheRemainder) {
  SetSize(10 * kMiB);
  dm_.uncomplete = RangeQueue(range(0, 10 * kMiB));
  Make().StartDispatcher(1000);
  driver_.Advance(1000);
  EXPECT_EQ(dm_.refreshes, 1);
  driver_.Advance(500);
  d_->ForceDispatch(false);
  EXPECT_EQ(dm_.refreshes, 2);
  driver_.Advance(500);  // the tick comes 500 ms after the forced dispatch
  EXPECT_EQ(dm_.refreshes, 2) << "too early: re-armed";
  driver_.Advance(499);
  EXPECT_EQ(dm_.refreshes, 2);
  driver_.Advance(1);
  EXPECT_EQ(dm_.refreshes, 3);
  driver_.Advance(999);
  EXPECT_EQ(dm_.refreshes, 3) << "back to the normal period";
  driver_.Advance(1);
  EXPECT_EQ(dm_.refreshes, 4);

  clock_.AdvanceMs(980);  // at most 20 ms early still dispatches
  d_->DoDispatch(false);
  EXPECT_EQ(dm_.refreshes, 5);
  d_->StopDispatcher();
  d_->DoDispatch(true);
  EXPECT_EQ(dm_.refreshes, 5) << "nothing while stopped";
}

TEST_F(P2spDispatcherTest, AMirrorsSecondPipeOpensWhenItsOpenIntervalEnds) {
  SetSize(10 * kMiB);
  dm_.uncomplete = RangeQueue(range(0, 10 * kMiB));
  // Ticks at x.300 s: the interval (whole seconds) ends 700 ms after one.
  clock_.AdvanceMs(1000 - clock_.NowMs() % 1000 + 300);
  Make();
  FakeResource* mirror = AddRes("mirror", RCF_MIRROR);
  d_->StartDispatcher(1000);
  driver_.Advance(1000);
  const int first = dm_.refreshes;
  ASSERT_EQ(mirror->m_pipeCount, 1u) << "one opening a second";
  driver_.Advance(699);
  EXPECT_EQ(mirror->m_pipeCount, 1u) << "not before the interval ends";
  EXPECT_EQ(dm_.refreshes, first);
  driver_.Advance(1);
  EXPECT_EQ(mirror->m_pipeCount, 2u) << "at its end, not at the next tick";
  EXPECT_EQ(dm_.refreshes, first + 1);
  // At its two pipes nothing more is armed: the period rules again.
  driver_.Advance(999);
  EXPECT_EQ(dm_.refreshes, first + 1);
  driver_.Advance(1);
  EXPECT_EQ(dm_.refreshes, first + 2);
  EXPECT_EQ(mirror->m_pipeCount, 2u);
}

TEST_F(P2spDispatcherTest, ForcedDispatchesAreLimited) {
  Make().StartDispatcher(1000);
  d_->ForceDispatch(false);
  d_->ForceDispatch(false);
  EXPECT_EQ(dm_.refreshes, 1);
  clock_.AdvanceMs(199);
  d_->ForceDispatch(false);
  EXPECT_EQ(dm_.refreshes, 1) << "within 200 ms: dropped";
  clock_.AdvanceMs(1);
  d_->ForceDispatch(false);
  EXPECT_EQ(dm_.refreshes, 2);

  d_->ForceDispatch(true);
  d_->ForceDispatch(true);
  d_->PostAsynDispatch();
  EXPECT_EQ(d_->AsynEventManager().EventCount(), 1u) << "one asynchronous dispatch pending";
  ASSERT_NE(d_->PendingAsynDispatchId(), 0u);
  RunPosted();
  EXPECT_EQ(dm_.refreshes, 3);
  EXPECT_EQ(d_->PendingAsynDispatchId(), 0u);
  d_->ForceDispatch(true);
  EXPECT_EQ(d_->AsynEventManager().EventCount(), 1u);
}

TEST_F(P2spDispatcherTest, TimeoutsGrowWithSizeAndProgress) {
  SetSize(kGiB);
  dm_.uncomplete = RangeQueue(range(kGiB / 2, kGiB / 2));
  dm_.recved = RangeQueue(range(0, kGiB / 2));
  Make().UpdateDispatchInfo();
  d_->UpdateTimeoutTime();
  EXPECT_EQ(d_->m_timeouts.noPipe, 5760u);
  EXPECT_EQ(d_->m_timeouts.noData, 5760u);
  EXPECT_EQ(d_->CalcTimeoutTime(100), 510u);
}

TEST_F(P2spDispatcherTest, TimeoutFloors) {
  SetSetting("download_dispacher", "no_pipe_timeout_sec", 40);
  SetSetting("download_dispacher", "no_pipe_timeout_sec_base", 30);
  SetSetting("download_dispacher", "no_recv_data_timeout_sec", 10);
  SetSetting("download_dispacher", "no_recv_data_timeout_sec_base", 10);
  Make().UpdateDispatchInfo();
  d_->UpdateTimeoutTime();
  EXPECT_EQ(d_->m_timeouts.noPipe, 288u);
  EXPECT_EQ(d_->m_timeouts.noData, 300u);
  EXPECT_EQ(d_->CalcTimeoutTime(77), 77u) << "no size: the base";
}

TEST_F(P2spDispatcherTest, NoPipeForTooLongFailsTheTask) {
  SetSetting("download_dispacher", "no_pipe_timeout_sec", 40);
  SetSetting("download_dispacher", "no_pipe_timeout_sec_base", 30);
  Make();
  EXPECT_TRUE(CheckAfter(0));
  int checks = 0;
  while (task_.finished.empty() && checks < 100) {
    CheckAfter(8);
    ++checks;
  }
  ASSERT_EQ(task_.finished, std::vector<int>{111136});
  EXPECT_EQ(checks, 36) << "288 s without pipes";
}

TEST_F(P2spDispatcherTest, NoDataWithPipesFailsTheTask) {
  SetSetting("download_dispacher", "no_recv_data_timeout_sec", 10);
  SetSetting("download_dispacher", "no_recv_data_timeout_sec_base", 10);
  Make();
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  Open(mirror, DPS_READING);
  EXPECT_TRUE(CheckAfter(0));
  for (int i = 0; i < 37; ++i) CheckAfter(8);  // 296 s
  EXPECT_TRUE(task_.finished.empty());
  EXPECT_FALSE(CheckAfter(8));
  EXPECT_EQ(task_.finished, std::vector<int>{111176});
}

TEST_F(P2spDispatcherTest, PauseResetsBothClocks) {
  SetSetting("download_dispacher", "no_recv_data_timeout_sec", 10);
  SetSetting("download_dispacher", "no_recv_data_timeout_sec_base", 10);
  Make();
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  Open(mirror, DPS_READING);
  CheckAfter(0);
  for (int i = 0; i < 30; ++i) CheckAfter(9);  // 270 s silent
  EXPECT_TRUE(CheckAfter(600)) << "a paused task gets a fresh start";
  for (int i = 0; i < 30; ++i) CheckAfter(9);
  EXPECT_TRUE(task_.finished.empty());
}

TEST_F(P2spDispatcherTest, NoTimeoutsInNoDataFileMode) {
  SetSetting("download_dispacher", "no_pipe_timeout_sec", 40);
  dm_.noDataFile = true;
  Make();
  CheckAfter(0);
  for (int i = 0; i < 60; ++i) CheckAfter(9);
  EXPECT_TRUE(task_.finished.empty());
}

TEST_F(P2spDispatcherTest, AsksForMoreResourcesWithoutPipes) {
  Make();
  CheckAfter(0);
  std::vector<int> asked;
  for (int t = 5; t <= 70; t += 5) {
    d_->GetDispatchInfo().m_nLastRecvTime = static_cast<uint32_t>(clock_.NowMs() / 1000) + 5;
    const int before = task_.needMore;
    CheckAfter(5);
    if (task_.needMore != before) asked.push_back(t);
  }
  EXPECT_EQ(asked, (std::vector<int>{30, 60})) << "after 30 s without pipes, then every 30 s";
}

TEST_F(P2spDispatcherTest, NoDataWindowCountsBitrateZeroAs1024) {
  ASSERT_EQ(qj_init_thread_task_memory_manager(), 0);
  dm_.partDataFile = true;
  dm_.prior = RangeQueue(range(100 * kMiB, kMiB));
  dm_.session = 1;
  SetSize(kGiB);
  dm_.uncomplete = RangeQueue(range(0, kGiB));
  const int64_t cap = qj_get_thread_task_memory_manager()->GetTaskTheoryMaxBufferCapacity(21);
  ASSERT_GT(cap, 0);
  for (uint64_t bitrate : {0ull, 1024ull, 4096ull}) {
    SCOPED_TRACE(bitrate);
    Make().GetDispatchInfo().m_ullVideoBitrate = bitrate;
    d_->UpdateDispatchInfo();
    const uint64_t br = bitrate == 0 ? 1024 : bitrate;
    const uint64_t keep =
        std::min<uint64_t>(static_cast<uint64_t>(0.2 * static_cast<double>(cap)), 3 * br * 1024);
    const range w = d_->GetDispatchInfo().m_rNoDataWindow;
    EXPECT_EQ(w.pos, 100 * kMiB);
    EXPECT_EQ(w.len, static_cast<uint64_t>(cap) - keep - gVD.reserveTailCacheOverlap);
    EXPECT_EQ(d_->GetDispatchInfo().m_rqNeedDownload.Bound().pos, 100 * kMiB);
    EXPECT_EQ(d_->GetDispatchInfo().PlayWindow(), w);
  }
  EXPECT_EQ(dm_.drops, 0) << "the cache is dropped only in no-data-file mode";
  // A file written whole to disk: nothing bounds the window.
  dm_.partDataFile = false;
  d_->UpdateDispatchInfo();
  EXPECT_EQ(d_->GetDispatchInfo().PlayWindow(), range(0, range::nlength));
  EXPECT_EQ(d_->GetDispatchInfo().m_rqNeedDownload.Bound().pos, 0u);
  d_.reset();
  qj_uninit_thread_task_memory_manager();
}

TEST_F(P2spDispatcherTest, StopClosesEveryPipeAndRecordsTimes) {
  Make().StartDispatcher(1000);
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  Open(mirror);
  Open(mirror);
  d_->StopDispatcher();
  EXPECT_TRUE(d_->GetDispatchInfo().m_mapPipeInfo.empty());
  EXPECT_EQ(mirror->m_deleteCount, 2);
  EXPECT_GT(Stat("LastOpenPipeTime"), 0);
  EXPECT_EQ(Stat("LastAssignRangeTime"), 0);
  EXPECT_EQ(Stat("DcdnCanDownloadLength"), 0);
  EXPECT_TRUE(d_->IsStopped());
}

TEST_F(P2spDispatcherTest, BitrateFromPlayDuration) {
  Make();
  EXPECT_EQ(d_->CheckAndCalcBitrate(), 0u) << "no duration";
  dm_.playDuration = 100000;
  SetSize(50 * kMiB);
  d_->UpdateDispatchInfo();
  EXPECT_EQ(d_->CheckAndCalcBitrate(), 50 * kMiB / 100000);
  d_->GetDispatchInfo().m_ullVideoBitrate = 7;
  EXPECT_EQ(d_->CheckAndCalcBitrate(), 0u) << "already known";
}

}  // namespace
