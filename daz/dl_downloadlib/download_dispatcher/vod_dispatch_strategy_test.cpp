/*
 * Checks how the play position, cached time, enlarger and play speed decide the phase, and which
 * bytes a pipe is then handed. Tests write their scenario straight into dispatch_, the state
 * shared with the strategy, and run either one step of it or a whole CycleDispatch on fake pipes
 * that record their assignments. The phase has to be computed or set before a single step is
 * called, because range lengths and the choice of bytes depend on it.
 */
#include "download_dispatcher/vod_dispatch_strategy.h"

#include <gtest/gtest.h>

#include "data_manager/vod_dispatch_define.h"
#include "download_dispatcher/dispatch_test_util.h"
#include "download_dispatcher/vod_connect_dispatcher.h"

namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kPos = 10 * kMiB;  // the play position

class VodStrategyTest : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    // The settings are global and some tests change them, so they are reset on both sides of a
    // test; otherwise a switched-off enlargeUrgentAssignLength would carry over into the next one.
    gVD.reset();
    SetFileSize(1024 * kMiB);
    // The window spans the whole file, so by default it cuts nothing off the prior range, which
    // starts at kPos and is 200 MiB long (the second argument is a length, not an end).
    dispatch_.m_rNoDataWindow = range(0, 1024 * kMiB);
    dispatch_.m_bNoDataWindowSet = true;
    dispatch_.m_rqPrior = RangeQueue(range(kPos, 200 * kMiB));
    dispatch_.m_nPriorSessionId = 1;
  }
  void TearDown() override {
    gVD.reset();
    DispatchFixture::TearDown();
  }
  // The phases for bytes missing at `offset` from the play position.
  std::pair<uint32_t, uint32_t> PhaseWithMissingAt(uint64_t offset) {
    // A single missing byte makes the phase depend on its offset alone.
    dispatch_.m_rqUncomplete = RangeQueue(range(kPos + offset, 1));
    strategy_.UpdateDispatchInfo();
    return {dispatch_.m_ePrior, strategy_.m_otherResPrior};
  }

  // Must stay declared before strategy_: members are built in this order, and strategy_ is
  // constructed with a pointer to this one.
  VodConnectDispatcher connect_{&dispatch_, &manager_, nullptr, 1, 0};
  VodDispatchStrategy strategy_{&dispatch_, &connect_, 1, 0, false};
};

// Each row sits on or next to an area's edge. With nothing cached, area 1 lasts 6000 ms and area 2
// the next 5000. Cached time uses up area 1 first, then area 2: 7000 ms leaves 5000 - (7000 -
// 6000) = 4000 ms, so a byte at 3999 is rush and one at 4000 is steady. Speed 0.5 halves both
// areas, which puts the end at 3000 + 2500 = 5500 ms.
TEST_F(VodStrategyTest, PhaseFollowsThePlayAreas) {
  struct Case {
    uint32_t cachedMs;
    float enlarger;
    float speed;
    uint64_t missingMs;  // where the missing byte lies, in ms of media at 1024 B/ms
    uint32_t prior;
    uint32_t other;
  } cases[] = {
      {0, 1, 1, 0, 3, 3},        // area 1: [0, 6000)
      {0, 1, 1, 6000, 4, 3},     // area 2: [6000, 11000)
      {0, 1, 1, 11000, 2, 2},    // beyond: steady
      {7000, 1, 1, 3999, 4, 3},  // area 2 only: (5000 - 1000) ms from the position
      {7000, 1, 1, 4000, 2, 2}, {13000, 1, 1, 0, 2, 4},  // no area 2 left; 12000 < 13000 <= 22000
      {0, 2, 1, 11999, 3, 3},                            // enlarger 2: area 1 doubles
      {0, 1, 0.5f, 3000, 4, 3},                          // speed 0.5: area 1 halves
      {0, 1, 0.5f, 5499, 4, 3}, {0, 1, 0.5f, 5500, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.cachedMs << " " << c.enlarger << " " << c.speed << " " << c.missingMs);
    // One strategy_ serves all the rows, so each row sets all three values before the phase is
    // computed.
    strategy_.UpdatePlayCached(c.cachedMs);
    strategy_.SetEnlarger(c.enlarger);
    strategy_.SetVideoSpeed(c.speed);
    const auto phase = PhaseWithMissingAt(c.missingMs * 1024);
    EXPECT_EQ(phase.first, c.prior);
    EXPECT_EQ(phase.second, c.other);
  }
}

TEST_F(VodStrategyTest, NothingMissingInTheWindowIsPhaseZero) {
  // Ranges are half-open: this window ends just before kPos, so the byte missing at kPos lies
  // outside it.
  dispatch_.m_rNoDataWindow = range(0, kPos);
  EXPECT_EQ(PhaseWithMissingAt(0).first, 0u);
  EXPECT_EQ(strategy_.m_otherResPrior, 0u);
}

// The stored value is what counts as a change: 100 is raised to 200, so sending 100 again changes
// nothing, while with the floor switched off the same 100 differs from the stored 200.
TEST_F(VodStrategyTest, BitrateIsFlooredWhileUrgentRangesGrow) {
  EXPECT_TRUE(strategy_.SetVideoBitrate(100));
  EXPECT_EQ(dispatch_.m_ullVideoBitrate, 200u);
  EXPECT_FALSE(strategy_.SetVideoBitrate(100)) << "no change";
  gVD.enlargeUrgentAssignLength = false;
  EXPECT_TRUE(strategy_.SetVideoBitrate(100));
  EXPECT_EQ(dispatch_.m_ullVideoBitrate, 100u);
}

// S is the pipe's speed plus 32768, and R is the bitrate times 1024, divided by 3 when enlarging
// is off. Phase 3 takes the larger one, and phase 2 ignores R. The result is rounded down to 32
// KiB pieces and kept between 262144 and 8 MiB: 512000 / 32768 = 15.6, so 15 * 32768 = 491520.
TEST_F(VodStrategyTest, OriginRangeLength) {
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* pipe = OpenOn(connect_, origin, DPS_CONNECTED, 0);
  struct Case {
    uint32_t phase;
    uint64_t bitrate;
    uint64_t speed;
    bool enlarge;
    uint32_t length;
  } cases[] = {{3, 500, 200000, true, 491520},  // R = 512000 > S = 232768
               {2, 500, 200000, true, 262144},  // S, raised to the base
               {4, 0, 0, true, 262144},
               {3, 500, 20000000, true, 8388608},   // at most 8 MiB
               {3, 3000, 200000, false, 1015808}};  // R / 3 = 1024000
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    gVD.enlargeUrgentAssignLength = c.enlarge;
    dispatch_.m_ePrior = c.phase;
    dispatch_.m_ullVideoBitrate = c.bitrate;
    pipe->m_speed = c.speed;
    bool prio = false;
    EXPECT_EQ(strategy_.CalcRangeLengthForAssign(pipe, prio), c.length);
  }
}

TEST_F(VodStrategyTest, OriginPipeFillsTheUrgentArea) {
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* pipe = OpenOn(connect_, origin, DPS_CONNECTED, 0);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 1024 * kMiB));
  dispatch_.m_rqNeedDownload = dispatch_.m_rqUncomplete;
  strategy_.CycleDispatch();
  EXPECT_EQ(dispatch_.m_ePrior, 3u);
  ASSERT_EQ(pipe->m_assigned.size(), 1u);
  EXPECT_EQ(pipe->m_assigned[0].Ranges(0), range(kPos, 262144));
  // Areas 1 and 2 together, 6000 + 5000 ms at 1024 bytes each.
  EXPECT_EQ(dispatch_.m_rVodUrgentArea, range(kPos, 11000 * 1024));
  EXPECT_TRUE(strategy_.m_rqOriginAssigned.IsRangeRelevant(range(kPos, 1)));
}

// A file written whole to disk has no no-data window: the play position
// alone leads, wherever it lies (here the clip's tail, asked for first).
TEST_F(VodStrategyTest, FileOnDiskIsNotBoundedByTheNoDataWindow) {
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* pipe = OpenOn(connect_, origin, DPS_CONNECTED, 0);
  // Only 100000 bytes are left from here to the end of the file, so the assigned range is shorter
  // than the 262144 base.
  const uint64_t tail = 1024 * kMiB - 100000;
  dispatch_.m_bNoDataWindowSet = false;
  dispatch_.m_rNoDataWindow = range();
  dispatch_.m_rqPrior = RangeQueue(range(tail, 100000));
  dispatch_.m_rqUncomplete = RangeQueue(range(262144, 1024 * kMiB - 262144));
  dispatch_.m_rqNeedDownload = dispatch_.m_rqUncomplete;
  strategy_.CycleDispatch();
  EXPECT_EQ(dispatch_.m_ePrior, 3u);
  ASSERT_EQ(pipe->m_assigned.size(), 1u);
  EXPECT_EQ(pipe->m_assigned[0].Ranges(0), range(tail, 100000));
}

TEST_F(VodStrategyTest, DcdnStaysOutWhileThePlayerHoldsEnough) {
  FakeResource* dcdn = AddRes("d", RCF_DCDN);
  dispatch_.m_ePrior = 2;
  for (uint32_t cached : {25000u, 30000u, 24000u}) {
    SCOPED_TRACE(cached);
    FakeDataPipe* pipe = OpenOn(connect_, dcdn, DPS_CONNECTED, 0);
    // Refilled in each round, so that a refusal can only come from the cached time and not from a
    // lack of unassigned bytes.
    dispatch_.m_rqNeedDownload = RangeQueue(range(kPos, 100 * kMiB));
    strategy_.UpdatePlayCached(cached);
    EXPECT_EQ(strategy_.DispatchOtherResRange(pipe), cached < 25000);
    if (cached < 25000) {
      // Within (25000 - 24000) ms of media from the play position.
      EXPECT_LE(pipe->m_assigned.back().Bound().end(), kPos + 1000 * 1024);
    }
  }
}

TEST_F(VodStrategyTest, NothingWithoutPriorRangesOrWindow) {
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  FakeDataPipe* a = OpenOn(connect_, origin, DPS_CONNECTED, 0);
  FakeDataPipe* b = OpenOn(connect_, mirror, DPS_IDLE, 0);
  for (int variant = 0; variant < 2; ++variant) {
    if (variant == 0) dispatch_.m_rqPrior.Clear();
    if (variant == 1) {
      // The prior range is restored here, so that the second round fails on the empty window
      // alone. The window still counts as set, unlike in the on-disk test, so being empty it lets
      // nothing through.
      dispatch_.m_rqPrior = RangeQueue(range(kPos, 200 * kMiB));
      dispatch_.m_rNoDataWindow = range();
    }
    dispatch_.m_rqUncomplete = RangeQueue(range(0, 1024 * kMiB));
    dispatch_.m_rqNeedDownload = dispatch_.m_rqUncomplete;
    strategy_.CycleDispatch();
    EXPECT_TRUE(a->m_assigned.empty()) << variant;
    EXPECT_TRUE(b->m_assigned.empty()) << variant;
  }
}

TEST_F(VodStrategyTest, MirrorRacesTheUrgentAreaWhenNothingIsLeft) {
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  FakeDataPipe* pipe = OpenOn(connect_, mirror, DPS_IDLE, 0);
  dispatch_.m_rqUncomplete = RangeQueue(range(kPos, 100000));
  dispatch_.m_rqNeedDownload.Clear();  // all of it is being fetched
  strategy_.UpdateDispatchInfo();
  ASSERT_EQ(dispatch_.m_ePrior, 3u);
  EXPECT_TRUE(strategy_.DispatchOtherResRange(pipe));
  ASSERT_EQ(pipe->m_assigned.size(), 1u);
  // The race starts from the back of the piece: 8192 bytes ending at kPos + 32768 begin at kPos +
  // 24576.
  const range raced = pipe->m_assigned[0].Ranges(0);
  EXPECT_EQ(raced.len, 8192u) << "a pipe without speed races as 8192 B/s";
  EXPECT_EQ(raced.end(), kPos + 32768) << "the end of the first 32 KiB piece";
  EXPECT_TRUE(strategy_.m_rqOverlapAssign.IsRangeRelevant(raced));
}

}  // namespace
