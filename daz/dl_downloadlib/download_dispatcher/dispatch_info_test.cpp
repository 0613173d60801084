/*
 * Checks the dispatch record and the connect dispatcher against fake resources and pipes under a
 * clock the test moves by hand. Most cases open pipes through connect_, change the record or the
 * fakes directly, then read back the maps, counters and range sets. The record, resource manager
 * and engine-wide limits come from the shared fixture, and connect_ works on that same record, so
 * a pipe opened through one shows up in the other. Time passes just where a case advances the
 * clock, which lets the time limits be tested to the millisecond.
 */
#include "download_dispatcher/dispatch_info.h"

#include <gtest/gtest.h>

#include "data_manager/task_index_info.h"
#include "download_dispatcher/connect_dispatcher.h"
#include "download_dispatcher/dispatch_refresh.h"
#include "download_dispatcher/dispatch_test_util.h"

namespace {

// connect_ keeps pointers to dispatch_ and manager_. Both are base-class members, so they are
// constructed before connect_ and destroyed after it.
class FrameTest : public DispatchFixture {
 protected:
  IConnectDispatcher connect_{&dispatch_, &manager_, nullptr, 11, 1};
};

// The sizes probe the steps of the assignment size: one byte below 1 MiB gives 512 KiB, 1 MiB
// itself gives 1 MiB, one byte below 50 MiB gives 2 MiB and 50 MiB gives 4 MiB. An unknown size
// falls back to 2 MiB.
TEST_F(FrameTest, AssignSizesByFileSize) {
  struct Case {
    uint64_t size;
    uint32_t assign;
  } cases[] = {{0xFFFFF, 0x80000},
               {0x100000, 0x100000},
               {0x9FFFFF, 0x100000},
               {0x31FFFFF, 0x200000},
               {0x3200000, 0x400000}};
  for (const auto& c : cases) {
    DispatchInfo info;
    info.m_indexFacts.hasFileSize = true;
    info.m_indexFacts.fileSize = c.size;
    info.UpdateAssignRangeSize();
    EXPECT_EQ(info.m_nAssignRangeSize, c.assign) << c.size;
  }
  DispatchInfo unknown;
  unknown.UpdateAssignRangeSize();
  EXPECT_EQ(unknown.m_nAssignRangeSize, 0x200000u);
}

// The facts a tick copies from the task's index info, the create mode among
// them: a continued task's first origin pipe must not ask for the whole file.
TEST(DispatchRefreshTest, IndexFactsFollowTheIndexInfo) {
  struct Case {
    int createMode;
    uint64_t size;
    bool continued, hasSize;
  } cases[] = {
      {0, 0, false, false}, {1, 0, true, false}, {1, 4096, true, true}, {0, 4096, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.createMode);
    TaskIndexInfo index;
    index.SetTaskCreateMode(c.createMode);
    // Size 0 in the table stands for a size never told, so the setter is skipped and HasFileSize
    // has to stay false.
    if (c.size != 0) index.SetOriginFileSize(c.size);
    DispatchInfo info;
    RefreshIndexFacts(info, &index);
    EXPECT_EQ(info.IsContinueTask(), c.continued);
    EXPECT_EQ(info.HasFileSize(), c.hasSize);
    EXPECT_EQ(info.FileSize(), c.size);
  }
}

// Two limits act on a group: twelve opens per release window, and the number of pipes open at
// once. The maximum of 100 keeps the second out of the way until the end of the test.
TEST_F(FrameTest, LimitedGroupOpensTwelvePerSecond) {
  PipeCountLimitedResources group(RCF_PHUB);
  group.m_maxPipeCount = 100;
  // The window starts at the present tick, so the advances of 1000 ms and 1 ms below land exactly
  // on its end, where the group is still closed, and just past it.
  group.m_lastReleaseMs = static_cast<uint64_t>(pal_current_tick_ms());
  for (int i = 0; i < 12; ++i) {
    ASSERT_FALSE(group.IsReachPipeCountLimit()) << i;
    group.OnPipeOpen();
  }
  EXPECT_TRUE(group.IsReachPipeCountLimit());
  clock_.AdvanceMs(1000);
  EXPECT_TRUE(group.IsReachPipeCountLimit());
  clock_.AdvanceMs(1);
  EXPECT_FALSE(group.IsReachPipeCountLimit());
  // Moving the clock cannot touch the group, so it is the query above that resets the count. A
  // caller that never asks never opens a new window.
  EXPECT_EQ(group.m_openSinceRelease, 0u);
  // Twelve pipes are still open, so a maximum of 12 is reached at once, and closing one pipe
  // brings the count to 11 and frees a place.
  group.m_maxPipeCount = group.m_openCount;
  EXPECT_TRUE(group.IsReachPipeCountLimit());
  group.OnPipeClose();
  EXPECT_FALSE(group.IsReachPipeCountLimit());
}

// A limit of -1 does not restrict, while 0 is a real limit that is reached with no pipe open. When
// both are set the smaller decides: with 30 and 20, 25 open pipes are already too many.
TEST_F(FrameTest, GlobalPipeLimits) {
  struct Case {
    int32_t a, b;
    int32_t open;
    bool reached;
  } cases[] = {{-1, 100, 99, false}, {-1, 100, 100, true}, {-1, -1, 100000, false},
               {0, 50, 0, true},     {100, -1, 100, true}, {30, 20, 25, true}};
  for (const auto& c : cases) {
    info_->max_download_pipe = c.a;
    info_->inner_force_pipe_limit = c.b;
    info_->data_pipe_count = c.open;
    EXPECT_EQ(IConnectDispatcher::IsReachGlobalPipeLimit(), c.reached)
        << c.a << "," << c.b << "," << c.open;
  }
}

// Counts the calls it gets and gives a fixed strategy answer, so a test can tell which events
// reached it and how often.
class Listener : public ConnectDispatcherEvent {
 public:
  explicit Listener(int32_t answer) : answer_(answer) {}
  void OnConnectDispatcherUpdateDispatchInfo(IConnectDispatcher*, uint64_t now) override {
    updated_ = now;
  }
  void OnConnectDispatcherHandleClosePipe(IConnectDispatcher*) override { ++closes_; }
  void OnConnectDispatcherHandleOpenPipe(IConnectDispatcher*) override { ++opens_; }
  int32_t OnConnectDispatcherGetStrategy(IConnectDispatcher*, uint32_t, int32_t) override {
    ++asked_;
    return answer_;
  }
  int32_t answer_;
  uint64_t updated_ = 0;
  int closes_ = 0, opens_ = 0, asked_ = 0;
};

// Answers 0 and 13 pass the question on to the next listener; the other answers in the table, -1
// included, end the search. So 0, 13, 2 gives 2, while 12, 2 gives 12. Without listeners the
// result is 0.
TEST_F(FrameTest, ListenersAnswerInAddressOrder) {
  struct Case {
    std::vector<int32_t> answers;
    int32_t result;
  } cases[] = {{{0, 13, 2}, 2}, {{-1, 2}, -1}, {{13, 0}, 0}, {{12, 2}, 12}, {{}, 0}};
  for (const auto& c : cases) {
    std::vector<Listener> listeners;
    listeners.reserve(c.answers.size());
    IConnectDispatcher connect(&dispatch_, &manager_, nullptr, 1, 1);
    for (int32_t a : c.answers) listeners.emplace_back(a);
    // Elements of a vector lie at ascending addresses, so the order of the table is also the
    // address order. Pointers are taken after the vector is filled, when its elements no longer
    // move.
    for (auto& l : listeners) connect.AttachEvent(&l);
    EXPECT_EQ(connect.HandleGetStrategy(5, 1), c.result);
  }
  Listener a(0), b(0);
  connect_.AttachEvent(&a);
  // Attaching the same listener twice must register it once: closes_ is 1 after one dispatch, not
  // 2.
  connect_.AttachEvent(&a);
  connect_.AttachEvent(&b);
  connect_.DoDispatch();
  EXPECT_EQ(a.updated_, static_cast<uint64_t>(pal_current_tick_ms()));
  EXPECT_EQ(a.closes_, 1);
  EXPECT_EQ(b.opens_, 1);
  connect_.DetachEvent(&b);
  connect_.DoDispatch();
  EXPECT_EQ(b.opens_, 1);
}

// Follows two pipes of one resource from opening to closing, then two openings that fail. The
// moment since which the task has no pipe may move when the last pipe closes, not when an earlier
// one does.
TEST_F(FrameTest, OpenAndClosePipes) {
  auto* origin = AddRes("o", RCF_ORIGIN);
  IDataPipe* first = nullptr;
  IDataPipe* second = nullptr;
  ASSERT_TRUE(connect_.OpenPipe(origin, &first));
  ASSERT_TRUE(connect_.OpenPipe(origin, &second));
  EXPECT_EQ(dispatch_.m_mapPipeInfo.size(), 2u);
  EXPECT_EQ(dispatch_.GetResInfo(origin).openedPipeCount, 2u);
  EXPECT_EQ(dispatch_.GetPipeUrl(first), "o");
  EXPECT_EQ(dispatch_.GetPipeResourcePtr(second), origin);
  dispatch_.m_pOriginFirstPipe = first;

  clock_.AdvanceMs(3000);
  connect_.ClosePipe(first);
  // Closing the pipe must also clear this pointer, or the record would go on naming a pipe that is
  // gone.
  EXPECT_EQ(dispatch_.m_pOriginFirstPipe, nullptr);
  EXPECT_EQ(dispatch_.m_nNoPipeSince,
            pal_current_tick() - 3);  // pipes remain: still the opening time
  connect_.ClosePipe(first);          // already closed: logged and ignored
  EXPECT_EQ(dispatch_.GetPipeUrl(first), "");
  EXPECT_EQ(dispatch_.GetResourceSpeed(first), 0u);
  clock_.AdvanceMs(2000);
  connect_.ClosePipe(second);
  EXPECT_EQ(dispatch_.m_nNoPipeSince, pal_current_tick());
  EXPECT_EQ(origin->m_pipeCount, 0);
  EXPECT_EQ(origin->m_deleteCount, 2);

  origin->m_pipeOpenResult = 5;
  // A non-null dummy, never dereferenced here, so that the null check below proves that a failed
  // opening resets the output.
  IDataPipe* failed = reinterpret_cast<IDataPipe*>(1);
  EXPECT_FALSE(connect_.OpenPipe(origin, &failed));
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(origin->m_pipeCount, 0);
  origin->m_createResult = 7;
  EXPECT_FALSE(connect_.OpenPipe(origin, &failed));
}

TEST_F(FrameTest, RemoveResourceClosesItsPipesAndAbandonsIt) {
  auto* mirror = AddRes("m", RCF_MIRROR);
  auto* other = AddRes("n", RCF_MIRROR);
  IDataPipe* p = nullptr;
  connect_.OpenPipe(mirror, &p);
  connect_.OpenPipe(mirror, &p);
  connect_.OpenPipe(other, &p);
  // p was overwritten by each opening and now holds the pipe of the other resource. It therefore
  // survives the removal of mirror, which takes the two other pipes with it.
  dispatch_.m_pOriginFirstPipe = p;
  connect_.RemoveResource(mirror);
  EXPECT_TRUE(mirror->m_abandoned);
  EXPECT_EQ(dispatch_.m_mapPipeInfo.size(), 1u);
  EXPECT_EQ(dispatch_.m_mapResInfo.count(mirror), 0u);
  // Adds a second pipe to the same resource, so that the closing below has one to close and one to
  // spare.
  connect_.OpenPipe(other, &p);
  connect_.CloseAllPipesExceptOriginFirstPipe();
  EXPECT_EQ(dispatch_.m_mapPipeInfo.size(), 1u);
  EXPECT_EQ(dispatch_.m_mapPipeInfo.begin()->first, dispatch_.m_pOriginFirstPipe);
}

// One pipe is put in each of six states, so a count shows how many states it accepts: all six for
// GetOpenPipeCount, four for GetOpenedPipeCount.
TEST_F(FrameTest, CountsAndIdlePipesByState) {
  auto* res = AddRes("m", RCF_MIRROR);
  IDataPipe* p = nullptr;
  const DATA_PIPE_STATE states[] = {DPS_CONNECTING, DPS_CONNECTED, DPS_READING,
                                    DPS_IDLE,       DPS_WAIT,      DPS_ERROR};
  for (DATA_PIPE_STATE s : states) {
    connect_.OpenPipe(res, &p);
    static_cast<FakeDataPipe*>(p)->m_state = s;
  }
  EXPECT_EQ(connect_.GetOpenPipeCount(), 6u);
  EXPECT_EQ(connect_.GetOpenedPipeCount(), 4u);
  std::vector<IDataPipe*> idle{nullptr};
  connect_.GetIdlePipes(idle);
  EXPECT_EQ(idle.size(), 2u);
}

TEST_F(FrameTest, DownloadingRangesAndLowestSpeedPipe) {
  auto* res = AddRes("m", RCF_MIRROR);
  IDataPipe *a = nullptr, *b = nullptr, *c = nullptr, *w = nullptr;
  connect_.OpenPipe(res, &a);
  connect_.OpenPipe(res, &b);
  connect_.OpenPipe(res, &c);
  connect_.OpenPipe(res, &w);
  // a and b hold ordinary assignments. c holds a whole-file assignment and w will be waiting, so
  // neither of these two may appear in the downloading set.
  dispatch_.m_mapPipeInfo[a].assignRanges += range(0, 1000);
  dispatch_.m_mapPipeInfo[b].assignRanges += range(5000, 4000);
  dispatch_.m_mapPipeInfo[c].assignRanges += range(0, range::nlength);
  dispatch_.m_mapPipeInfo[w].assignRanges += range(20000, 10);
  static_cast<FakeDataPipe*>(w)->m_state = DPS_WAIT;
  dispatch_.UpdateDownloadingRangeQueue();
  RangeQueue expect(range(0, 1000));
  expect += range(5000, 4000);
  EXPECT_TRUE(dispatch_.m_rqDownloading.IsEqual(expect));

  // Covers both ordinary assignments, so their full 1000 and 4000 bytes enter the estimates below.
  // The choice goes by the time a pipe still needs, not by its speed alone: b is faster than a but
  // needs 200 s against 100 s.
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 100000));
  a->m_speed = 10;  // 1000 / 10 = 100
  b->m_speed = 20;  // 4000 / 20 = 200
  c->m_speed = 1;   // whole-file assignment: never chosen
  w->m_speed = 0;
  EXPECT_EQ(dispatch_.GetLowestSpeedDownloadingPipe(), b);
  b->m_speed = 40;  // 100: tie, the first in map order wins
  // The map is keyed by the pipe's pointer, so the winner of a tie depends on where the two pipes
  // were allocated and has to be worked out here.
  IDataPipe* firstOfTie = a < b ? a : b;
  EXPECT_EQ(dispatch_.GetLowestSpeedDownloadingPipe(), firstOfTie);
  // Pipes without speed give no estimate, so with a and b at 0 nothing is chosen, although c still
  // has a speed.
  a->m_speed = b->m_speed = 0;
  EXPECT_EQ(dispatch_.GetLowestSpeedDownloadingPipe(), nullptr);
}

// The level mask: waiting pipes, whole-file assignments and assignments of
// levels outside the mask are left out.
TEST_F(FrameTest, DownloadingRangesByLevel) {
  auto* res = AddRes("m", RCF_MIRROR);
  struct Row {
    range r;
    uint32_t level;
    bool waiting;
  } rows[] = {
      {range(0, 100), 1, false},    {range(1000, 100), 16, false},
      {range(2000, 100), 2, false}, {range(3000, 100), 17, false},
      {range(4000, 100), 1, true},  {range(0, range::nlength), 1, false},
  };
  for (const Row& row : rows) {
    IDataPipe* pipe = nullptr;
    connect_.OpenPipe(res, &pipe);
    dispatch_.m_mapPipeInfo[pipe].assignRanges += row.r;
    dispatch_.m_mapPipeInfo[pipe].rangeLevel = row.level;
    if (row.waiting) static_cast<FakeDataPipe*>(pipe)->m_state = DPS_WAIT;
  }
  RangeQueue expect(range(0, 100));
  expect += range(1000, 100);
  expect += range(3000, 100);
  // 17 is 16 + 1, and one shared bit is enough: levels 1, 16 and 17 match, level 2 does not.
  EXPECT_TRUE(dispatch_.GetDownloadingRangeQueue(17).IsEqual(expect));
  expect += range(2000, 100);
  EXPECT_TRUE(dispatch_.GetDownloadingRangeQueue().IsEqual(expect));  // every level
  DispatchInfo::SetDownloadingRangeLevels(17);
  dispatch_.UpdateDownloadingRangeQueue();
  // The mask is static and would carry over into later tests, so it is put back before the
  // expectations.
  DispatchInfo::SetDownloadingRangeLevels(DispatchInfo::kAllRangeLevels);
  EXPECT_FALSE(dispatch_.m_rqDownloading.IsRangeRelevant(range(2000, 100)));
  EXPECT_EQ(300u, dispatch_.m_rqDownloading.AllRangeLength());
}

// A session begins with phase 1 and takes its base position from the start of the prior ranges,
// 4096 here. Once the ranges are gone the phase outlasts them by 5000 ms: at 4999 ms it is still
// 2, and the call one millisecond later sets it to 0. The change happens inside SetPriorInfo, so
// it has to be called again for the phase to end.
TEST_F(FrameTest, PriorSessions) {
  RangeQueue prior(range(4096, 1000));
  EXPECT_EQ(dispatch_.SetPriorInfo(3, prior), 1);
  EXPECT_EQ(dispatch_.m_ePrior, 1u);
  EXPECT_EQ(dispatch_.m_ullPriorBasePos, 4096u);
  dispatch_.m_rqPriorCache += range(0, 10);
  EXPECT_EQ(dispatch_.SetPriorInfo(4, prior), 3);  // a new id while begun does not restart
  EXPECT_EQ(dispatch_.m_rqPriorCache.RangeQueueSize(), 1u);
  dispatch_.m_ePrior = 2;
  EXPECT_EQ(dispatch_.SetPriorInfo(4, prior), 3);
  EXPECT_EQ(dispatch_.SetPriorInfo(-1, RangeQueue()), 2);
  EXPECT_EQ(dispatch_.m_ePrior, 2u);
  clock_.AdvanceMs(4999);
  dispatch_.SetPriorInfo(-1, RangeQueue());
  EXPECT_EQ(dispatch_.m_ePrior, 2u);
  clock_.AdvanceMs(1);
  dispatch_.SetPriorInfo(-1, RangeQueue());
  EXPECT_EQ(dispatch_.m_ePrior, 0u);
  EXPECT_EQ(PriorPhaseLetter(0), 'N');
  EXPECT_EQ(PriorPhaseLetter(4), '2');
}

TEST_F(FrameTest, PriorCacheSize) {
  SetFileSize(100 * 1048576);
  // An elapsed time of 0 gives no speed to reckon with, so the size stays open and a later call
  // can still compute it.
  dispatch_.CalcPriorCacheSize(0);
  EXPECT_FALSE(dispatch_.m_bPriorCacheSizeCalced);
  dispatch_.CalcPriorCacheSize(200000);  // 100 MiB * 10 s / 200 s = 5 MiB
  EXPECT_EQ(dispatch_.m_nPriorDownloadCacheSize, 5u * 1048576);
  dispatch_.CalcPriorCacheSize(10000);  // computed once per task
  EXPECT_EQ(dispatch_.m_nPriorDownloadCacheSize, 5u * 1048576);
  // A fresh record is needed because dispatch_ has already fixed its size; copying the index facts
  // gives it the same 100 MiB file.
  DispatchInfo capped;
  capped.m_indexFacts = dispatch_.m_indexFacts;
  capped.CalcPriorCacheSize(20000);  // 50 MiB: over the 10 MiB maximum
  EXPECT_EQ(capped.m_nPriorDownloadCacheSize, 0xA00000u);
}

TEST_F(FrameTest, ConnectedResourceCounts) {
  auto* origin = AddRes("o", RCF_ORIGIN);
  IDataPipe *a = nullptr, *b = nullptr;
  connect_.OpenPipe(origin, &a);
  dispatch_.IncreaseConnSuccResCount(origin, RCF_ORIGIN);
  // Counting the same resource again while it has one pipe must leave both totals at 1.
  dispatch_.IncreaseConnSuccResCount(origin, RCF_ORIGIN);
  EXPECT_EQ(dispatch_.m_connSuccResCount.nOrigin, 1u);
  EXPECT_EQ(dispatch_.m_connSuccResCount.nTotal, 1u);
  connect_.OpenPipe(origin, &b);
  connect_.ClosePipe(b);  // two pipes at closing: still counted
  EXPECT_EQ(dispatch_.m_connSuccResCount.nOrigin, 1u);
  connect_.ClosePipe(a);
  EXPECT_EQ(dispatch_.m_connSuccResCount.nOrigin, 0u);
  EXPECT_EQ(dispatch_.m_connSuccResCount.nTotal, 0u);
  auto* mirror = AddRes("m", RCF_MIRROR);
  connect_.OpenPipe(mirror, &a);
  connect_.OpenPipe(mirror, &b);
  dispatch_.IncreaseConnSuccResCount(mirror,
                                     RCF_MIRROR);  // two pipes when it connects: not counted
  EXPECT_EQ(dispatch_.m_connSuccResCount.nMirror, 0u);
}

}  // namespace
