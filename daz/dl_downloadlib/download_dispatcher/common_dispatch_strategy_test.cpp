#include "download_dispatcher/common_dispatch_strategy.h"

#include <gtest/gtest.h>

#include "download_dispatcher/dispatch_test_util.h"

namespace {

class StrategyTest : public DispatchFixture {
 protected:
  FakeDataPipe* Open(IResource* res, uint64_t speed = 0, DATA_PIPE_STATE state = DPS_IDLE) {
    return OpenOn(connect_, res, state, speed);
  }
  void Need(const RangeQueue& ranges) {
    dispatch_.m_rqUncomplete = ranges;
    dispatch_.m_rqNeedDownload = ranges;
  }
  range Assigned(IDataPipe* pipe) {
    PipeDispatchInfo* info = dispatch_.GetPipeInfo(pipe);
    if (info == nullptr || info->assignRanges.RangeQueueSize() == 0) return range(0, 0);
    return info->assignRanges.Ranges(0);
  }

  IConnectDispatcher connect_{&dispatch_, &manager_, nullptr, 31, 0};
  CommonDispatchStrategy strategy_{&dispatch_, &connect_, 31, 0, false};
};

TEST_F(StrategyTest, RangeLengths) {
  auto* origin = AddRes("o", RCF_ORIGIN);
  auto* dcdn = AddRes("d", RCF_DCDN);
  auto* mirror = AddRes("m", RCF_MIRROR);
  FakeDataPipe* o = Open(origin);
  FakeDataPipe* d = Open(dcdn);
  FakeDataPipe* m = Open(mirror);
  bool prio = false;
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(o, prio), 2097152u);  // no size yet
  EXPECT_FALSE(prio);
  SetFileSize(1000 * 1048576);
  struct Case {
    IDataPipe* pipe;
    uint64_t need;
    uint32_t len;
  } cases[] = {{o, 9 * 1048576, 262144},   {o, 10 * 1048576, 1048576},
               {o, 40 * 1048576, 2097152}, {o, 2560ull * 1048576, 16777216},
               {d, 1048576, 131072},       {m, 1048576, 65536}};
  for (const auto& c : cases) {
    strategy_.m_rqNeedDownload = RangeQueue(range(0, c.need));
    prio = false;
    EXPECT_EQ(strategy_.CalcRangeLengthForAssign(c.pipe, prio), c.len) << c.need;
    EXPECT_EQ(prio, c.pipe == o);
  }
  d->m_speed = 100000;  // (100000 + 65536) / 2 doubled by the extra rate
  strategy_.m_rqNeedDownload = RangeQueue(range(0, 1048576));
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(d, prio), 165536u);
  m->m_speed = 300000;  // faster than the base: the speed, doubled for 9 MiB needed
  strategy_.m_rqNeedDownload = RangeQueue(range(0, 9 * 1048576));
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(m, prio), 600000u);
}

// The pipes' speeds are updated once a dispatch period; a peer pipe that
// began receiving since is sized by its rate so far instead of the 32 KiB
// base, which would cost one round trip per 32 KiB until the next update.
TEST_F(StrategyTest, APeerPipeIsSizedByTheHigherOfItsSpeedAndItsRateNow) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  SetFileSize(1000 * 1048576);
  FakeDataPipe* peer = Open(AddRes("p", RCF_ADD_P2P));
  bool prio = false;
  strategy_.m_rqNeedDownload = RangeQueue(range(0, 4 * 1048576));
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(peer, prio), 32768u);  // nothing received yet
  peer->m_speedCalculator.AddBytes(1000000);                          // 1 MB in its first 100 ms
  EXPECT_EQ(peer->m_speed, 0u);
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(peer, prio), 10000000u);
  // An updated speed below the rate now (a pipe speeding up, each range
  // one request and a round trip) does not hold the range down; one above
  // it counts as it stands.
  peer->m_speed = 50000;
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(peer, prio), 10000000u);
  peer->m_speed = 20000000;
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(peer, prio), 20000000u);
}

// A connection still opening its window doubles its rate each round trip:
// its meter's rate over seconds lags far behind what the last few tenths
// carry, and a range sized by the lagging rate costs one more idle round
// trip per range. A pipe at an even rate gets the same range either way.
TEST_F(StrategyTest, APeerPipeSpeedingUpIsSizedByItsRecentRate) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  SetFileSize(1000 * 1048576);
  FakeDataPipe* rising = Open(AddRes("p", RCF_ADD_P2P));
  FakeDataPipe* even = Open(AddRes("q", RCF_ADD_P2P));
  for (int unit = 0; unit < 40; ++unit) {
    rising->m_speedCalculator.AddBytes(unit < 37 ? 100000 : 1000000);
    even->m_speedCalculator.AddBytes(200000);
    clock.AdvanceMs(100);
  }
  bool prio = false;
  strategy_.m_rqNeedDownload = RangeQueue(range(0, 4 * 1048576));
  const uint64_t whole = rising->m_speedCalculator.GetSpeed(clock.NowMs());
  EXPECT_LT(whole, 2000000u);
  const uint32_t len = strategy_.CalcRangeLengthForAssign(rising, prio);
  EXPECT_GE(len, 6000000u);
  EXPECT_LE(len, 10000000u);
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(even, prio),
            even->m_speedCalculator.GetSpeed(clock.NowMs()));
}

// Asked ahead, a reading pipe gets the needed bytes right after what it
// holds, sized as its next range would be and cut where the need or what
// its peer has ends; no range when the byte after its range is not needed
// or the pipe does not take it. A range given is the pipe's as any other.
TEST_F(StrategyTest, TheRangeAfterAReadingPipesRangeIsGivenAhead) {
  SetFileSize(1000 * 1048576);
  FakeDataPipe* peer = Open(AddRes("p", RCF_ADD_P2P), 0, DPS_READING);
  PipeDispatchInfo* info = dispatch_.GetPipeInfo(peer);
  ASSERT_NE(info, nullptr);
  peer->m_takeNextResult = 0;
  const struct {
    const char* name;
    RangeQueue need;
    range can;
    bool given;
    range next;
  } cases[] = {
      {"follows on", RangeQueue(range(65536, 4 * 1048576)), range(0, range::nlength), true,
       range(65536, 32768)},
      {"cut where the need ends", RangeQueue(range(65536, 1000)), range(0, range::nlength), true,
       range(65536, 1000)},
      {"cut where the peer's bytes end", RangeQueue(range(65536, 4 * 1048576)), range(0, 70000),
       true, range(65536, 70000 - 65536)},
      {"the next byte is not needed", RangeQueue(range(70000, 4 * 1048576)),
       range(0, range::nlength), false, range()},
      {"the peer lacks the next byte", RangeQueue(range(65536, 4 * 1048576)), range(70000, 100),
       false, range()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    info->assignRanges = RangeQueue(range(0, 65536));
    dispatch_.m_rqNeedDownload = c.need;
    strategy_.m_rqNeedDownload = c.need;
    peer->m_canDownload = RangeQueue(c.can);
    peer->m_takenAhead.clear();
    EXPECT_EQ(strategy_.AssignNextRange(peer), c.given);
    if (!c.given) {
      EXPECT_TRUE(peer->m_takenAhead.empty());
      EXPECT_TRUE(info->assignRanges.IsEqual(RangeQueue(range(0, 65536))));
      continue;
    }
    ASSERT_EQ(peer->m_takenAhead.size(), 1u);
    EXPECT_EQ(peer->m_takenAhead[0], c.next);
    EXPECT_TRUE(info->assignRanges.IsEqual(RangeQueue(range::from_to(0, c.next.end()))));
    EXPECT_FALSE(dispatch_.m_rqNeedDownload.IsRangeRelevant(c.next));
  }
  // A pipe that does not take it keeps its range alone.
  peer->m_takeNextResult = -1;
  info->assignRanges = RangeQueue(range(0, 65536));
  dispatch_.m_rqNeedDownload = RangeQueue(range(65536, 4 * 1048576));
  peer->m_canDownload = RangeQueue(range(0, range::nlength));
  EXPECT_FALSE(strategy_.AssignNextRange(peer));
  EXPECT_TRUE(dispatch_.m_rqNeedDownload.IsEqual(RangeQueue(range(65536, 4 * 1048576))));
}

// A fast pipe's speed-sized range would leave it alone with seconds of work
// at the end: with other pipes open (three here) a range is at most half an
// even share of what is needed, never below 8 MiB (an origin or mirror: a
// quarter of a second of its work, if that is less); a pipe on its own, and
// a pipe whose speed gives less than that, keep the speed-sized range.
TEST_F(StrategyTest, FastPipesShareWhatIsLeft) {
  SetFileSize(1000 * 1048576);
  FakeDataPipe* alone = Open(AddRes("o", RCF_ORIGIN), 200 * 1048576);
  bool prio = false;
  strategy_.m_rqNeedDownload = RangeQueue(range(0, 60 * 1048576));
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(alone, prio), 400u * 1048576);  // speed, doubled
  Open(AddRes("d", RCF_DCDN));
  Open(AddRes("m", RCF_MIRROR));
  struct Case {
    uint64_t need;
    uint32_t len;
  } cases[] = {{600 * 1048576, 100 * 1048576},  // 600 MiB / (2 * 3)
               {60 * 1048576, 10 * 1048576},
               {40 * 1048576, 8 * 1048576},
               {1048576, 8 * 1048576}};
  for (const auto& c : cases) {
    strategy_.m_rqNeedDownload = RangeQueue(range(0, c.need));
    EXPECT_EQ(strategy_.CalcRangeLengthForAssign(alone, prio), c.len) << c.need;
  }
  alone->m_speed = 3 * 1048576;  // doubled: 6 MiB, under the floor
  strategy_.m_rqNeedDownload = RangeQueue(range(0, 60 * 1048576));
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(alone, prio), 6u * 1048576);
  // A mirror capped at 8 MiB/s near the end: a quarter of a second of its
  // work (2 MiB), not a second's, so the other pipes do not wait for it.
  alone->m_speed = 8 * 1048576;
  strategy_.m_rqNeedDownload = RangeQueue(range(0, 6 * 1048576));
  EXPECT_EQ(strategy_.CalcRangeLengthForAssign(alone, prio), 2u * 1048576);
}

// Range ends align to 32 KiB; a mirror's to the file's verification
// blocks (2 MiB for this size), so that its answers fill whole blocks and a
// block that fails verification names it alone.
TEST_F(StrategyTest, RangeEndsAlignTo32KiBAMirrorsToWholeBlocks) {
  struct Case {
    const char* name;
    ResComeFrom kind;
    uint64_t end;
  } cases[] = {
      {"peer", RCF_PHUB, 65536},
      {"mirror", RCF_MIRROR, 2097152},
  };
  for (const Case& c : cases) {
    SetFileSize(1000 * 1048576);
    FakeDataPipe* p = Open(AddRes(c.name, c.kind));
    Need(RangeQueue(range(1000, 10 * 1048576)));
    EXPECT_TRUE(strategy_.DispatchNormalPipe(p)) << c.name;
    EXPECT_EQ(Assigned(p), range::from_to(1000, c.end)) << c.name;
    EXPECT_EQ(p->m_assigned.size(), 1u) << c.name;
    EXPECT_FALSE(dispatch_.m_rqNeedDownload.IsRangeRelevant(range::from_to(1000, c.end))) << c.name;
    EXPECT_TRUE(dispatch_.m_rqDownloading.IsRangeRelevant(range::from_to(1000, c.end))) << c.name;
  }
}

TEST_F(StrategyTest, NoSizeGivesTwoMiBOrTheWholeCandidate) {
  FakeDataPipe* m = Open(AddRes("m", RCF_MIRROR));
  Need(RangeQueue(range(0, 100 * 1048576)));
  strategy_.DispatchAtPipe(m);
  EXPECT_EQ(Assigned(m), range(0, 2097152));
  FakeDataPipe* n = Open(AddRes("n", RCF_MIRROR));
  Need(RangeQueue(range(0, 5000)));
  strategy_.DispatchAtPipe(n);
  EXPECT_EQ(Assigned(n), range(0, 5000));
  FakeDataPipe* reading = Open(AddRes("r", RCF_MIRROR), 0, DPS_READING);
  EXPECT_FALSE(strategy_.DispatchNormalPipe(reading));
}

TEST_F(StrategyTest, BadRangesGoToOtherSources) {
  SetFileSize(100 * 1048576);
  ErrorRangeMap errors;
  dispatch_.m_pErrorRangeMap = &errors;
  Need(RangeQueue(range(0, 100 * 1048576)));
  auto* spoiler = AddRes("s", RCF_MIRROR);
  spoiler->m_badRanges += range(1048576, 1000);
  auto* peer = AddRes("p", RCF_PHUB);
  auto* origin = AddRes("o", RCF_ORIGIN);
  errors[range(1048576, 1000)] = ErrorCorrectInfo();
  ErrorCorrectInfo originOnly;
  originOnly.onlyOrigin = true;
  errors[range(5 * 1048576, 2000)] = originOnly;

  FakeDataPipe* s = Open(spoiler);
  EXPECT_TRUE(strategy_.DispatchErrorRange(s) == false);
  FakeDataPipe* p = Open(peer);
  EXPECT_TRUE(strategy_.DispatchErrorRange(p));
  EXPECT_EQ(Assigned(p), range(1048576, 1000));
  EXPECT_EQ(errors.begin()->second.correctResource, peer);
  FakeDataPipe* p2 = Open(AddRes("p2", RCF_PHUB));
  EXPECT_FALSE(strategy_.DispatchErrorRange(p2));  // origin-only, and the first is taken
  FakeDataPipe* o = Open(origin);
  EXPECT_TRUE(strategy_.DispatchErrorRange(o));
  EXPECT_EQ(Assigned(o), range(5 * 1048576, 2000));

  // Once nobody downloads a bad range another pipe may take it; once it is
  // complete the entry goes.
  dispatch_.m_rqDownloading.Clear();
  dispatch_.m_rqUncomplete -= range(5 * 1048576, 2000);
  strategy_.UpdateDispatchInfo();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.begin()->second.correctResource, nullptr);
}

TEST_F(StrategyTest, HeadStaysWithTheOriginFirstPipe) {
  SetFileSize(100 * 1048576);  // assign unit 4 MiB
  auto* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* first = Open(origin);
  dispatch_.m_pOriginFirstPipe = first;
  Need(RangeQueue(range(0, 100 * 1048576)));
  strategy_.DispatchAtPipe(first);
  EXPECT_EQ(Assigned(first), range(0, range::nlength));
  // The next tick's need leaves the whole-file assignment out.
  dispatch_.UpdateDownloadingRangeQueue();
  EXPECT_EQ(dispatch_.m_rqDownloading.RangeQueueSize(), 0u);
  Need(RangeQueue(range(0, 100 * 1048576)));
  FakeDataPipe* m = Open(AddRes("m", RCF_MIRROR));
  strategy_.DispatchAtPipe(m);
  EXPECT_EQ(Assigned(m).pos, 4u * 1048576);
  // A continued ranged task turns the first pipe into a normal one.
  dispatch_.m_indexFacts.createMode = 1;
  strategy_.DispatchAtPipe(first);
  EXPECT_EQ(dispatch_.m_pOriginFirstPipe, nullptr);
}

TEST_F(StrategyTest, ExternalStorageWindow) {
  SetFileSize(1000 * 1048576);
  CommonDispatchStrategy sd(&dispatch_, &connect_, 31, 0, true);
  FakeDataPipe* m = Open(AddRes("m", RCF_MIRROR));
  sd.m_rqNeedDownload = RangeQueue(range(40 * 1048576, 10 * 1048576));
  dispatch_.m_rqUncomplete = sd.m_rqNeedDownload;
  EXPECT_FALSE(sd.DispatchUncompleteRange(m));
  dispatch_.m_rqRecved = RangeQueue(range(0, 20 * 1048576));
  EXPECT_TRUE(sd.DispatchUncompleteRange(m));
  EXPECT_EQ(Assigned(m).pos, 40u * 1048576);
}

TEST_F(StrategyTest, PriorPiecesBySpeedAndPipeCount) {
  SetFileSize(1000 * 1048576);
  auto* res = AddRes("m", RCF_MIRROR);
  FakeDataPipe* pipe = Open(res, 100000);
  Open(res, 100000);
  const uint64_t p = 50000000;
  dispatch_.m_rqPrior = RangeQueue(range(p, 100 * 1048576));
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 1000 * 1048576));
  dispatch_.m_ePrior = 2;
  strategy_.UpdateDispatchInfo();
  ASSERT_FALSE(strategy_.m_isSinglePipe);
  struct Case {
    uint64_t pos;
    uint64_t len;
  } cases[] = {{p, 49152}, {p + 1048576, 65536}, {p + 3 * 1048576, 120000}};
  for (const auto& c : cases) {
    const range r = strategy_.GetPriorNeedAssignRange(pipe, RangeQueue(range(c.pos, 10 * 1048576)));
    EXPECT_EQ(r, range(c.pos, c.len));
  }
  strategy_.m_isSinglePipe = true;
  EXPECT_EQ(strategy_.GetPriorNeedAssignRange(pipe, RangeQueue(range(p, 10 * 1048576))),
            range(p, 120000));
  EXPECT_EQ(dispatch_.m_mapPriorPipe.count(pipe->m_ullPipeId), 1u);
}

TEST_F(StrategyTest, PriorRefusals) {
  SetFileSize(1000 * 1048576);
  FakeDataPipe* dcdn = Open(AddRes("d", RCF_DCDN));
  FakeDataPipe* http = Open(AddRes("m", RCF_MIRROR));
  dispatch_.m_rqPrior = RangeQueue(range(0, 10 * 1048576));
  Need(RangeQueue(range(0, 1000 * 1048576)));
  dispatch_.m_ePrior = 1;
  EXPECT_EQ(strategy_.DispatchPriorRange(http), -1);
  EXPECT_FALSE(strategy_.DispatchNormalPipe(http));
  dispatch_.m_ePrior = 2;
  dcdn->m_canDownload = RangeQueue(range(2 * 1048576, 1048576));
  http->m_canDownload = dcdn->m_canDownload;
  EXPECT_EQ(strategy_.DispatchPriorRange(dcdn), -3);
  EXPECT_EQ(strategy_.DispatchPriorRange(http), 1);
  http->m_canDownload = RangeQueue(range(50 * 1048576, 1048576));
  EXPECT_EQ(strategy_.DispatchPriorRange(http), -2);
  dispatch_.m_ePrior = 0;
  EXPECT_EQ(strategy_.DispatchPriorRange(http), 0);
  dispatch_.m_bNoDataFileMode = true;
  EXPECT_EQ(strategy_.DispatchPriorRange(http), -1);
}

TEST_F(StrategyTest, BurstAssignmentReturnsToSteady) {
  SetFileSize(1000 * 1048576);
  FakeDataPipe* pipe = Open(AddRes("m", RCF_MIRROR), 100000);
  dispatch_.m_rqPrior = RangeQueue(range(0, 10 * 1048576));
  Need(RangeQueue(range(0, 1000 * 1048576)));
  dispatch_.m_ePrior = 4;
  EXPECT_EQ(strategy_.DispatchPriorRange(pipe), 1);
  EXPECT_EQ(dispatch_.m_ePrior, 2u);
  EXPECT_EQ(dispatch_.m_nPriorStepCount, 1u);
}

TEST_F(StrategyTest, Racing) {
  struct Case {
    uint64_t speed;
    range result;
  } cases[] = {{200000, range(0, 131072)}, {20000, range(16384, 16384)}, {8000, range(0, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    DispatchInfo info;
    IConnectDispatcher connect(&info, &manager_, nullptr, 1, 0);
    CommonDispatchStrategy strategy(&info, &connect, 1, 0, false);
    auto* res = new FakeResource("r" + std::to_string(c.speed), 2, RCF_MIRROR);
    IResource* existing = nullptr;
    manager_.InsertResource(res, existing);
    IDataPipe* pipe = nullptr;
    ASSERT_TRUE(connect.OpenPipe(res, &pipe));
    static_cast<FakeDataPipe*>(pipe)->m_state = DPS_IDLE;
    pipe->m_speed = c.speed;
    info.m_rqUncomplete = RangeQueue(range(0, 10 * 1048576));
    EXPECT_EQ(strategy.DispatchOverlapAssignRange(pipe), c.result.len != 0);
    if (c.result.len != 0) {
      EXPECT_EQ(info.m_mapPipeInfo[pipe].assignRanges.Ranges(0), c.result);
    }
  }
}

TEST_F(StrategyTest, NeverAThirdRacer) {
  auto* res = AddRes("m", RCF_MIRROR);
  FakeDataPipe* a = Open(res, 200000, DPS_READING);
  FakeDataPipe* b = Open(res, 200000);
  FakeDataPipe* c = Open(res, 200000);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 100000));
  dispatch_.m_mapPipeInfo[a].assignRanges = RangeQueue(range(0, 100000));
  strategy_.UpdateDispatchInfo();
  EXPECT_TRUE(strategy_.DispatchOverlapAssignRange(b));
  EXPECT_EQ(Assigned(b), range(0, 100000));
  EXPECT_FALSE(strategy_.DispatchOverlapAssignRange(c));
  strategy_.UpdateDispatchInfo();
  EXPECT_TRUE(strategy_.m_rqOverlapAssign.IsEqual(RangeQueue(range(0, 100000))));
  EXPECT_FALSE(strategy_.DispatchOverlapAssignRange(c));
}

TEST_F(StrategyTest, IdlePassServesOnlyPipesWithoutWork) {
  SetFileSize(100 * 1048576);
  auto* res = AddRes("m", RCF_MIRROR);
  FakeDataPipe* busy = Open(res, 10);
  FakeDataPipe* free = Open(res, 20);
  Open(res, 30, DPS_READING);
  dispatch_.m_mapPipeInfo[busy].assignRanges = RangeQueue(range(0, 10));
  Need(RangeQueue(range(1000, 100 * 1048576)));
  strategy_.CycleDispatch();
  EXPECT_EQ(busy->m_assigned.size(), 0u);
  EXPECT_EQ(free->m_assigned.size(), 1u);
}

}  // namespace
