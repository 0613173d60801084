// The browser, IDC and VOD connect dispatchers.
#include <gtest/gtest.h>

#include "data_manager/vod_dispatch_define.h"
#include "download_dispatcher/browser_connect_dispatcher.h"
#include "download_dispatcher/dispatch_test_util.h"
#include "download_dispatcher/idc_connect_dispatcher.h"
#include "download_dispatcher/vod_connect_dispatcher.h"

namespace {

constexpr uint64_t kMiB = 1ull << 20;

// Answers the regulation question "close?" (-1) with 12 while asked to.
class ClosingRegulation : public ConnectDispatcherEvent {
 public:
  void OnConnectDispatcherUpdateDispatchInfo(IConnectDispatcher*, uint64_t) override {}
  void OnConnectDispatcherHandleClosePipe(IConnectDispatcher*) override {}
  void OnConnectDispatcherHandleOpenPipe(IConnectDispatcher*) override {}
  int32_t OnConnectDispatcherGetStrategy(IConnectDispatcher*, uint32_t, int32_t question) override {
    // Counts every question, whatever the answer, so a test can tell that the dispatcher asked at
    // all.
    ++asked;
    return question == -1 && close ? 12 : 0;
  }
  bool close = true;
  int asked = 0;
};

using BrowserConnectTest = DispatchFixture;

// The cases fit a wait of 500 ms per failure: after 3 failures the limit would be 1500 ms, so 1200
// is too early and 1600 is enough. With 20 failures 60000 ms is far beyond 10000, so there it is
// the number of failures that stops the reopen. Without failures the pipe opens at once.
TEST_F(BrowserConnectTest, ReopensAfterAGrowingStepAndGivesUp) {
  SetSetting("origin", "origin_reopen_millisecond", 500);
  struct Case {
    uint32_t fails;
    uint64_t sinceFailMs;
    bool opens;
  } cases[] = {{3, 1200, false}, {3, 1600, true}, {20, 60000, false}, {0, 0, true}};
  for (const auto& c : cases) {
    // Packs both inputs into one number, 301200 for 3 failures and 1200 ms, so a failing case can
    // be told from the log.
    SCOPED_TRACE(c.fails * 100000 + c.sinceFailMs);
    ResourceManager manager(1);
    // New for each case, so no failure record or pipe carries over.
    DispatchInfo info;
    BrowserConnectDispatcher connect(&info, &manager, nullptr, 1, 0);
    auto* origin = new FakeResource("o", 2, RCF_ORIGIN);
    IResource* existing = nullptr;
    ASSERT_EQ(manager.InsertResource(origin, existing), ResourceManager::kInserted);
    ResDispatchInfo& rec = info.GetResInfo(origin);
    rec.failCount = c.fails;
    rec.lastFailTime =
        c.fails == 0 ? 0 : static_cast<uint64_t>(pal_current_tick_ms()) - c.sinceFailMs;
    connect.HandleOpenPipe();
    EXPECT_EQ(info.m_mapPipeInfo.size(), c.opens ? 1u : 0u);
    EXPECT_EQ(connect.m_pPipe != nullptr, c.opens);
    if (c.opens) {
      EXPECT_EQ(info.m_pOriginFirstPipe, connect.m_pPipe);
    }
    // The second call must change nothing: an open pipe is not doubled and a refused one stays
    // refused.
    connect.HandleOpenPipe();
    EXPECT_EQ(info.m_mapPipeInfo.size(), c.opens ? 1u : 0u) << "one pipe at most";
    // Closed through the dispatcher, which must also forget its own m_pPipe.
    if (connect.m_pPipe != nullptr) connect.ClosePipe(connect.m_pPipe);
    EXPECT_EQ(connect.m_pPipe, nullptr);
  }
}

// Takes one dispatcher through three steps: a working pipe survives the close pass, the same pipe
// in DPS_ERROR does not, and a resource whose pipe creation fails is abandoned.
TEST_F(BrowserConnectTest, ErrorClosesAndCreationFailureRemoves) {
  BrowserConnectDispatcher connect(&dispatch_, &manager_, nullptr, 1, 0);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  connect.HandleOpenPipe();
  ASSERT_NE(connect.m_pPipe, nullptr);
  // The cast relies on FakeResource making FakeDataPipe objects.
  auto* pipe = static_cast<FakeDataPipe*>(connect.m_pPipe);
  connect.HandleClosePipe();
  EXPECT_NE(connect.m_pPipe, nullptr) << "a working pipe stays";
  pipe->m_state = DPS_ERROR;
  connect.HandleClosePipe();
  EXPECT_EQ(connect.m_pPipe, nullptr);
  EXPECT_TRUE(dispatch_.m_mapPipeInfo.empty());

  origin->m_createResult = 5;
  connect.HandleOpenPipe();
  EXPECT_TRUE(origin->m_abandoned) << "a resource that cannot make pipes is removed";
}

class IdcConnectTest : public DispatchFixture {
 protected:
  // Built together with the fixture, before SetUp runs, from the addresses of the base fixture's
  // members.
  IdcConnectDispatcher connect_{&dispatch_, &manager_, nullptr, 1, 0};
};

TEST_F(IdcConnectTest, OriginMaximum) {
  // Checked before any setting is written, so this is the default.
  EXPECT_EQ(connect_.GetMaxOriginPipeCountLimit(false), 2u);
  SetSetting("origin", "origin_max_pipe_count", 1);
  EXPECT_EQ(connect_.GetMaxOriginPipeCountLimit(true), 1u);
  // The setting of 1 is still in force here, so 6 shows that the outer limit replaces it and that
  // the smaller value is not taken.
  dispatch_.m_nOuterOriginMaxPipeCount = 6;
  EXPECT_EQ(connect_.GetMaxOriginPipeCountLimit(false), 6u) << "an outer limit wins";
}

// Both pipes are in the same state on the same resource and differ only in speed, so speed alone
// decides which one goes.
TEST_F(IdcConnectTest, RegulationClosesOnlySilentOriginPipes) {
  info_->unify_global_flow_switch = true;
  ClosingRegulation regulation;
  connect_.AttachEvent(&regulation);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* busy = OpenOn(connect_, origin, DPS_READING, 0);
  FakeDataPipe* silent = OpenOn(connect_, origin, DPS_READING, 0);
  connect_.UpdateDispatchInfo();
  // Only this pipe gets a speed; the other stays silent and is the one expected to close.
  busy->m_speed = 50000;
  connect_.TryCloseOriginPipe();  // must end although the regulation keeps asking
  EXPECT_EQ(dispatch_.m_mapPipeInfo.count(silent), 0u);
  EXPECT_EQ(dispatch_.m_mapPipeInfo.count(busy), 1u);
  EXPECT_EQ(origin->m_pipeCount, 1u);
  EXPECT_GT(regulation.asked, 0);
  // connect_ outlives the local regulation and holds a bare pointer to it, so it has to be
  // detached before the test returns.
  connect_.DetachEvent(&regulation);
}

class VodConnectTest : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    // A global, reset so that values from an earlier test do not leak into this one.
    gVD.reset();
  }
};

TEST_F(VodConnectTest, OriginPipesFollowTheBitrate) {
  struct Case {
    uint64_t bitrate;
    int perBitrate;  // -1: default
    // The case that writes the setting comes last, because the loop never takes the setting back.
    // Placed earlier, it would change the cases that expect the default.
    uint32_t pipes;
  } cases[] = {{0, -1, 2}, {4000, -1, 4}, {1888, -1, 3}, {4000, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitrate);
    if (c.perBitrate >= 0)
      SetSetting("download_play", "uint32_vodconn_perbitrate_plus", c.perBitrate);
    DispatchInfo info;
    VodConnectDispatcher connect(&info, &manager_, nullptr, 1, 0);
    // Set after the dispatcher is built, so the limit has to follow the current bitrate and not
    // one read in the constructor.
    info.m_ullVideoBitrate = c.bitrate;
    EXPECT_EQ(connect.GetMaxOriginPipeCountLimit(false), c.pipes);
    // With true the bitrate plays no part and the limit stays at 2.
    EXPECT_EQ(connect.GetMaxOriginPipeCountLimit(true), 2u);
  }
}

TEST_F(VodConnectTest, FirstPipeIsGivenUpFarFromThePlayPosition) {
  SetFileSize(100 * kMiB);
  VodConnectDispatcher connect(&dispatch_, &manager_, nullptr, 1, 0);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* first = OpenOn(connect, origin, DPS_READING, 0);
  dispatch_.m_pOriginFirstPipe = first;
  connect.UpdateDispatchInfo();
  first->m_totalRecvBytes = 100000;
  EXPECT_FALSE(connect.CanCloseOriginFirstPipe()) << "less than the origin assign size";
  // Enough bytes now, and with no prior session there is no play position to protect.
  first->m_totalRecvBytes = 1 * kMiB;
  EXPECT_TRUE(connect.CanCloseOriginFirstPipe()) << "no prior session";
  dispatch_.m_nPriorSessionId = 1;
  dispatch_.m_rqPrior = RangeQueue(range(11 * kMiB, kMiB));  // 10 MiB away (> 6144000)
  EXPECT_TRUE(connect.CanCloseOriginFirstPipe());
  // Distance counts from the 1 MiB already received: 6 MiB less 1 MiB is 5242880, below 6144000,
  // so the pipe is kept.
  dispatch_.m_rqPrior = RangeQueue(range(6 * kMiB, kMiB));  // 5 MiB away
  EXPECT_FALSE(connect.CanCloseOriginFirstPipe());
}

// The speed is the same in both rounds and only the time since the last assignment differs: 4000
// ms keeps the pipe, 6000 ms closes it.
TEST_F(VodConnectTest, TooSlowOriginPipeCloses) {
  SetFileSize(100 * kMiB);
  VodConnectDispatcher connect(&dispatch_, &manager_, nullptr, 1, 0);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  connect.UpdateDispatchInfo();
  dispatch_.m_ePrior = 3;
  for (uint64_t ageMs : {4000ull, 6000ull}) {
    SCOPED_TRACE(ageMs);
    FakeDataPipe* pipe = OpenOn(connect, origin, DPS_READING, 0);
    // 90000 B/s over the pipe's meter, below the threshold 1024 * 1024 / 10.
    for (int i = 0; i < 40; ++i) {
      // 9000 bytes every 100 ms for 4 seconds give the meter a steady 90000 B/s.
      clock_.AdvanceMs(100);
      pipe->m_speedCalculator.AddBytes(9000);
    }
    const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
    // Set after the clock loop, which would otherwise add its own 4 seconds to the age.
    dispatch_.GetPipeInfo(pipe)->lastAssignTime = now - ageMs;
    const uint64_t speed = pipe->UpdateSpeed();
    EXPECT_LT(speed, 104857u);
    // Rules out a pipe that closes because it receives nothing instead of because it is slow.
    EXPECT_GT(speed, 0u);
    connect.TryCloseOriginPipe();
    EXPECT_EQ(dispatch_.m_mapPipeInfo.count(pipe), ageMs >= 5000 ? 0u : 1u);
    // Closes the survivor, so the next round starts without pipes.
    if (dispatch_.m_mapPipeInfo.count(pipe) != 0) connect.ClosePipe(pipe);
  }
}

// Two reading pipes already fill the default origin maximum of 2, so the urgent pipe is a third
// one beyond it.
TEST_F(VodConnectTest, UrgentOriginPipeWhenNoneIsFree) {
  SetFileSize(100 * kMiB);
  VodConnectDispatcher connect(&dispatch_, &manager_, nullptr, 1, 0);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  connect.UpdateDispatchInfo();
  OpenOn(connect, origin, DPS_READING, 0);
  OpenOn(connect, origin, DPS_READING, 0);
  dispatch_.m_ePrior = 2;
  EXPECT_FALSE(connect.TryUrgentOriginOpen()) << "only when a prior session begins";
  dispatch_.m_ePrior = 1;
  EXPECT_TRUE(connect.TryUrgentOriginOpen());
  EXPECT_EQ(origin->m_pipeCount, 3u);
  // m_ePrior is still 1, so it is the pipe just opened that blocks another.
  EXPECT_FALSE(connect.TryUrgentOriginOpen()) << "the new pipe is still connecting";
}

}  // namespace
