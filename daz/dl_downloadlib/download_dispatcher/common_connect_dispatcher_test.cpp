/*
 * Checks what the connect dispatcher opens, closes or keeps, using fake resources and pipes,
 * hand-written records and a clock the tests move themselves. The dispatcher, the resource manager
 * and the dispatch info work on shared state: a rule reads the records and counters there, and the
 * tests check its effect in the same place or on the resource's pipe count. Opening tests run a
 * whole tick or ask one rule directly, while closing tests call the closing rules one at a time.
 * Several table-driven tests build a new manager, info and dispatcher for each row, because a
 * leftover pipe, failure or timestamp would change the next row's result.
 */
#include "download_dispatcher/common_connect_dispatcher.h"

#include <gtest/gtest.h>

#include "download_dispatcher/dispatch_test_util.h"
#include "resource/p2p_resource.h"
#include "utility/speed_manager.h"

namespace {

// Stands in for the flow regulation: it gives whatever answer the test last set and counts the
// questions, so a test can also prove that it was not asked.
class Answer : public ConnectDispatcherEvent {
 public:
  void OnConnectDispatcherUpdateDispatchInfo(IConnectDispatcher*, uint64_t) override {}
  void OnConnectDispatcherHandleClosePipe(IConnectDispatcher*) override {}
  void OnConnectDispatcherHandleOpenPipe(IConnectDispatcher*) override {}
  int32_t OnConnectDispatcherGetStrategy(IConnectDispatcher*, uint32_t, int32_t) override {
    ++asked;
    return answer;
  }
  int32_t answer = 0;
  int asked = 0;
};

// Holds one dispatcher over the fixture's shared dispatch info and manager. A test that needs
// settings in place before construction builds its own dispatcher instead.
class OpeningTest : public DispatchFixture {
 protected:
  // Refreshing comes first because opening relies on the limits and origin found by the refresh.
  // The closing step is left out, so pipe counts change here through opening alone.
  void Tick() {
    connect_.UpdateDispatchInfo();
    connect_.HandleOpenPipe();
  }
  // Opens through OpenPipe without asking CanOpenPipe, so a test can set up pipes that the
  // admission test might refuse. The cast is unchecked: the resource must be one whose pipes are
  // FakeDataPipe objects.
  FakeDataPipe* Open(IResource* res) {
    IDataPipe* pipe = nullptr;
    EXPECT_TRUE(connect_.OpenPipe(res, &pipe));
    return static_cast<FakeDataPipe*>(pipe);
  }

  CommonConnectDispatcher connect_{&dispatch_, &manager_, nullptr, 21, 0};
};

// The mirror maximum depends on the assign units still missing, not on the file size. With 2 MiB
// units, 10 MiB left is 5 units and gives 6 pipes, 2 MiB is 1 unit and gives 3, and 200 MiB is 100
// units and gives 50. The origin maximum stays at 4 throughout.
TEST_F(OpeningTest, MirrorMaximumFollowsTheBytesLeft) {
  struct Case {
    uint64_t left;
    uint32_t max;
  } cases[] = {{10 * 1048576, 6}, {2 * 1048576, 3}, {200 * 1048576, 50}};
  SetFileSize(20 * 1048576);  // assign unit 2 MiB
  for (const auto& c : cases) {
    dispatch_.m_rqUncomplete = RangeQueue(range(0, c.left));
    connect_.UpdateMaxPipeCount();
    EXPECT_EQ(connect_.m_nServerMaxPipeCount, c.max) << c.left;
    EXPECT_EQ(connect_.m_nOriginMaxPipeCount, 4u);
  }
  // The hub's value replaces the default of 4. The outer value then wins over the hub's even
  // though it is larger, so the limit is a matter of precedence and not the smaller of the two.
  dispatch_.m_nHubOriginMaxPipeCount = 2;
  EXPECT_EQ(connect_.GetMaxOriginPipeCountLimit(false), 2u);
  dispatch_.m_nOuterOriginMaxPipeCount = 7;
  EXPECT_EQ(connect_.GetMaxOriginPipeCountLimit(false), 7u);
}

// The wait after failures is the failure count times the step, within bounds: 3 x 1000 gives 3000
// ms, and 40 x 1000 is cut to 30000. A 500 ms step still waits 3000 ms for 3 failures, so halving
// the step does not shorten the wait. With a reopen maximum of 2, the second failure may still
// reopen after its wait but the third may not.
TEST_F(OpeningTest, FailuresBackOffAndReopenMaximum) {
  struct Case {
    uint32_t fails;
    uint64_t step;
    int32_t maxReopen;
    uint64_t waitMs;  // 0: never
  } cases[] = {{3, 1000, -1, 3000},
               {40, 1000, -1, 30000},
               {3, 500, -1, 3000},
               {2, 1000, 2, 2000},
               {3, 1000, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fails);
    // Both settings are written before this row's dispatcher is built, so a value read at
    // construction is seen too.
    SetSetting("origin", "origin_reopen_millisecond", static_cast<Json::UInt>(c.step));
    SetSetting("origin", "origin_max_reopen_count", c.maxReopen);
    ResourceManager manager(1);
    DispatchInfo info;
    CommonConnectDispatcher connect(&info, &manager, nullptr, 1, 0);
    FakeResource res("o", 2, RCF_ORIGIN);
    res.m_requestFailCount = c.fails;
    ResDispatchInfo& rec = info.GetResInfo(&res);
    const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
    // The records hold whole seconds while the clock runs in milliseconds, so the wait counts from
    // the closing second rounded down. If now is 12345, the closing is stored as 12, the base is
    // 12000, and a 3000 ms wait ends at 15000.
    rec.lastOpenTime = now / 1000 - 1;
    rec.lastCloseTime = now / 1000;
    const uint64_t base = (now / 1000) * 1000;
    if (c.waitMs == 0) {
      clock_.AdvanceMs(60000);
      // The zero intervals and delays passed here leave the failure record as the reason to
      // refuse. A full minute, twice the longest back-off, shows that the refusal is not just a
      // long wait.
      EXPECT_FALSE(connect.CanOpenPipe(&res, 4, 0, 0, 0, 0));
      continue;
    }
    // Both sides of the edge are tested one millisecond apart. The step stays positive because the
    // shortest wait, 2000 ms, is longer than the at most 999 ms lost by rounding.
    const int64_t toEdge = static_cast<int64_t>(base + c.waitMs) - static_cast<int64_t>(now);
    clock_.AdvanceMs(toEdge - 1);
    EXPECT_FALSE(connect.CanOpenPipe(&res, 4, 0, 0, 0, 0));
    clock_.AdvanceMs(1);
    EXPECT_TRUE(connect.CanOpenPipe(&res, 4, 0, 0, 0, 0));
  }
}

// With the switch off, even a refusing answer of 10 does not matter, since the listener is never
// called. With it on, 2, -1 and 0 let a pipe open while 10, 1 and 12 refuse.
TEST_F(OpeningTest, RegulationIsAskedOnlyWithTheUnifiedSwitch) {
  auto* res = AddRes("m", RCF_MIRROR);
  Answer listener;
  connect_.AttachEvent(&listener);
  listener.answer = 10;
  EXPECT_TRUE(connect_.CanOpenPipe(res, 2, 0, 0, 0, 0));
  EXPECT_EQ(listener.asked, 0);
  info_->unify_global_flow_switch = true;
  struct Case {
    int32_t answer;
    bool open;
  } cases[] = {{2, true}, {-1, true}, {0, true}, {10, false}, {1, false}, {12, false}};
  for (const auto& c : cases) {
    listener.answer = c.answer;
    EXPECT_EQ(connect_.CanOpenPipe(res, 2, 0, 0, 0, 0), c.open) << c.answer;
  }
  // Refusing a new pipe and closing existing ones are separate decisions: 12 does both, while 10
  // stops openings but leaves open pipes alone.
  listener.answer = 12;
  EXPECT_TRUE(connect_.CheckRegulationNeedClose(res));
  listener.answer = 10;
  EXPECT_FALSE(connect_.CheckRegulationNeedClose(res));
}

// Without range support a second pipe could not fetch a different part, so the origin stays at one
// pipe even after it has delivered bytes and further ticks pass. Once ranges are supported, a
// single tick fills it up to the maximum of 4.
TEST_F(OpeningTest, UnrangedOriginKeepsOnePipeRangedOneFillsItsMaximum) {
  SetFileSize(100 * 1048576, false);
  auto* origin = AddRes("o", RCF_ORIGIN);
  origin->m_supportRange = false;
  Tick();
  EXPECT_EQ(origin->m_pipeCount, 1);
  ASSERT_NE(dispatch_.m_pOriginFirstPipe, nullptr);
  dispatch_.GetResInfo(origin).recvBytes = 1000;
  Tick();
  Tick();
  EXPECT_EQ(origin->m_pipeCount, 1);

  origin->m_supportRange = true;
  Tick();
  EXPECT_EQ(origin->m_pipeCount, 4);
}

// Openings unlock in stages: no kind opens before the file size is known, the size alone admits
// the mirror, and the check information admits peers, DCDN, added and LAN resources.
TEST_F(OpeningTest, KindsNeedSizeAndCheckInformation) {
  auto* mirror = AddRes("m", RCF_MIRROR);
  auto* peer = AddRes("p", RCF_PHUB);
  auto* dcdn = AddRes("d", RCF_DCDN);
  auto* added = AddRes("a", RCF_ADD_P2S);
  auto* lan = AddRes("l", RCF_LAN);
  dispatch_.m_dcdnKindResources.m_maxPipeCount = 0;
  Tick();
  EXPECT_EQ(mirror->m_pipeCount + peer->m_pipeCount + dcdn->m_pipeCount + added->m_pipeCount +
                lan->m_pipeCount,
            0);
  SetFileSize(100 * 1048576, false);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 100 * 1048576));
  Tick();
  EXPECT_EQ(mirror->m_pipeCount, 1);
  EXPECT_EQ(peer->m_pipeCount + dcdn->m_pipeCount + added->m_pipeCount + lan->m_pipeCount, 0);
  dispatch_.m_indexFacts.hasBcid = true;
  clock_.AdvanceMs(1000);
  Tick();
  // One second is enough for the mirror to get its second pipe. The mirror counter below stays at
  // 2 although the added resource also has a pipe, so added resources are not counted as mirrors.
  EXPECT_EQ(mirror->m_pipeCount, 2);
  EXPECT_EQ(peer->m_pipeCount, 1);
  EXPECT_EQ(dcdn->m_pipeCount, 1);
  EXPECT_EQ(added->m_pipeCount, 1);
  EXPECT_EQ(lan->m_pipeCount, 1);
  EXPECT_EQ(dispatch_.m_nMirrorPipeCount, 2u);
  EXPECT_EQ(dispatch_.m_phubResources.m_openCount, 1u);
  EXPECT_EQ(dispatch_.m_nDcdnPipeCount, 1u);
  EXPECT_EQ(dispatch_.m_nLanPipeCount, 1u);
}

// Both kinds wait ten seconds by default after a closing: nothing reopens after 5 s, and both do
// after 11 s.
TEST_F(OpeningTest, CloseIntervalsByKind) {
  SetFileSize(100 * 1048576);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 100 * 1048576));
  auto* mirror = AddRes("m", RCF_MIRROR);
  auto* peer = AddRes("p", RCF_PHUB);
  connect_.ClosePipe(Open(mirror));
  connect_.ClosePipe(Open(peer));
  clock_.AdvanceMs(5000);
  Tick();
  EXPECT_EQ(mirror->m_pipeCount, 0);
  EXPECT_EQ(peer->m_pipeCount, 0);
  clock_.AdvanceMs(6000);
  Tick();
  EXPECT_EQ(peer->m_pipeCount, 1);
  EXPECT_EQ(mirror->m_pipeCount, 1);  // 11 s after its closing
}

// The seconds a closed peer pipe keeps its resource from reopening come
// from the P2P settings (for hub and added peers alike); a mirror keeps its
// ten.
TEST_F(OpeningTest, PeerReopenAfterCloseFollowsItsSetting) {
  SetFileSize(100 * 1048576);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 100 * 1048576));
  SetSetting("P2P", "peer_reopen_after_close_seconds", 2u);
  // The fixture's dispatcher already exists when the setting is written, so a second one is built
  // over the same info and manager.
  CommonConnectDispatcher connect{&dispatch_, &manager_, nullptr, 21, 0};
  auto* mirror = AddRes("m", RCF_MIRROR);
  auto* hub = AddRes("p", RCF_PHUB);
  auto* added = AddRes("a", RCF_ADD_P2P);
  for (IResource* res : {mirror, hub, added}) {
    IDataPipe* pipe = nullptr;
    ASSERT_TRUE(connect.OpenPipe(res, &pipe));
    connect.ClosePipe(pipe);
  }
  auto tick = [&] {
    connect.UpdateDispatchInfo();
    connect.HandleOpenPipe();
  };
  // The three ticks come 1, 3 and 11 seconds after the closings. The first is inside both
  // intervals, the second is past the peers' 2 seconds but inside the mirror's 10, and the third
  // is past both.
  clock_.AdvanceMs(1000);
  tick();
  EXPECT_EQ(hub->m_pipeCount + added->m_pipeCount + mirror->m_pipeCount, 0);
  clock_.AdvanceMs(2000);
  tick();
  EXPECT_EQ(hub->m_pipeCount, 1);
  EXPECT_EQ(added->m_pipeCount, 1);
  EXPECT_EQ(mirror->m_pipeCount, 0);
  clock_.AdvanceMs(8000);
  tick();
  EXPECT_EQ(mirror->m_pipeCount, 1);  // 11 s after its closing
}

TEST_F(OpeningTest, PeerSelectionSkipsPcdnWithoutQueryAllAndHipcdnAlways) {
  SetFileSize(100 * 1048576);
  P2P_RESOURCE record;
  auto addPeer = [&](const std::string& id, uint32_t type) {
    record.peerId = id;
    record.dcdnPeerType = type;
    record.resComeFrom = RCF_DCDN;
    auto* peer = new P2pResource(nullptr, nullptr, nullptr, nullptr, record, nullptr);
    // Replaces the peer's real connection with a fake pipe, so opening succeeds without the null
    // collaborators passed to the constructor.
    peer->m_pipeFactory = [](IResource* res, IDataPipe** out, DataPipeContext context) {
      *out = new FakeDataPipe(DPT_HTTP, context);
      return 0;
    };
    IResource* existing = nullptr;
    manager_.InsertResource(peer, existing);
    return peer;
  };
  auto* pcdn = addPeer("pcdn-peer-000001", 2);
  auto* super = addPeer("super-peer-00001", 12);
  auto* hipcdn = addPeer("hipcdn-peer-0001", 11);
  auto* plain = addPeer("plain-peer-00001", 0);
  connect_.UpdateDispatchInfo();
  connect_.DispatchDcdnResource();
  // Without the query-all switch, the ordinary DCDN pass opens the peer of type 0 and skips types
  // 2, 12 and 11. Type 11 has its own pass below, which also needs a nonzero DCDN maximum.
  EXPECT_EQ(pcdn->m_pipeCount + super->m_pipeCount + hipcdn->m_pipeCount, 0);
  EXPECT_EQ(plain->m_pipeCount, 1);
  EXPECT_EQ(connect_.DispatchHIPCDNResource(5), 0u);  // no engine-wide maximum yet
  dispatch_.m_dcdnKindResources.m_maxPipeCount = 3;
  EXPECT_EQ(connect_.DispatchHIPCDNResource(5), 1u);
  EXPECT_EQ(hipcdn->m_pipeCount, 1);
  SetSetting("server", "bool_queryall_switch", true);
  // The refresh has to follow the setting change, since the dispatcher takes the switch over there
  // and not during the opening pass.
  connect_.UpdateDispatchInfo();
  connect_.DispatchDcdnResource();
  EXPECT_EQ(pcdn->m_pipeCount, 1);
  EXPECT_EQ(super->m_pipeCount, 1);
}

TEST_F(OpeningTest, AtMostFiveLanPipes) {
  SetFileSize(100 * 1048576);
  std::vector<FakeResource*> lans;
  for (int i = 0; i < 7; ++i) lans.push_back(AddRes("lan" + std::to_string(i), RCF_LAN));
  connect_.DispatchLanResource();
  EXPECT_EQ(dispatch_.m_nLanPipeCount, 5u);
  // Two LAN resources still have no pipe at this point, so it is the limit of five that stops the
  // second pass, not a lack of candidates.
  connect_.DispatchLanResource();
  EXPECT_EQ(dispatch_.m_nLanPipeCount, 5u);
}

// A missing prior range together with a prior phase selects quick opening. With an engine limit of
// one pipe, the order of attempts shows in who gets it: the origin. Lifting the limit with -1 lets
// the mirror and the peer follow on the next tick.
TEST_F(OpeningTest, QuickOpeningTriesTheOriginFirstAndDropsUselessPeers) {
  SetFileSize(100 * 1048576);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 1000000));
  dispatch_.m_rqPrior = RangeQueue(range(0, 1000));
  dispatch_.m_ePrior = 3;
  auto* origin = AddRes("o", RCF_ORIGIN);
  auto* mirror = AddRes("m", RCF_MIRROR);
  auto* peer = AddRes("p", RCF_PHUB);
  info_->max_download_pipe = 1;
  Tick();
  EXPECT_EQ(origin->m_pipeCount, 1);
  EXPECT_EQ(mirror->m_pipeCount + peer->m_pipeCount, 0);
  info_->max_download_pipe = -1;

  // A peer whose window misses the prior bytes and everything missing.
  P2P_RESOURCE record;
  record.peerId = "useless-peer-001";
  record.resComeFrom = RCF_PHUB;
  // The peer offers bytes 5000000 to 5001000, while the missing bytes end at 1000000, so it can
  // never help and its resource is given up instead of being opened.
  record.filePos = 5000000;
  record.filePosLen = 1000;
  auto* useless = new P2pResource(nullptr, nullptr, nullptr, nullptr, record, nullptr);
  IResource* existing = nullptr;
  manager_.InsertResource(useless, existing);
  Tick();
  EXPECT_EQ(mirror->m_pipeCount, 1);
  EXPECT_EQ(peer->m_pipeCount, 1);
  EXPECT_TRUE(useless->m_abandoned);
}

// --- Closing ---

class ClosingTest : public OpeningTest {};

// Two of four pipes must go. The origin-first pipe stays although it received the least, 5000
// bytes, and the remaining place goes to the pipe with the most, 50000. The pipes with 10000 and
// 30000 are closed, so their pointers must not be used afterwards.
TEST_F(ClosingTest, OriginOverMaximumKeepsTheOriginFirstPipe) {
  SetFileSize(100 * 1048576);
  auto* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* pipes[4];
  const uint64_t bytes[] = {50, 10, 30, 5};
  for (int i = 0; i < 4; ++i) pipes[i] = Open(origin);
  for (int i = 0; i < 4; ++i) pipes[i]->m_totalRecvBytes = bytes[i] * 1000;
  clock_.AdvanceMs(1000);
  dispatch_.m_pOriginFirstPipe = pipes[3];
  connect_.m_pOriginRes = origin;
  connect_.m_nOriginMaxPipeCount = 2;
  connect_.TryCloseOriginPipe();
  EXPECT_EQ(origin->m_pipeCount, 2);
  EXPECT_NE(dispatch_.GetPipeInfo(pipes[0]), nullptr);
  EXPECT_NE(dispatch_.GetPipeInfo(pipes[3]), nullptr);
  EXPECT_EQ(dispatch_.m_pOriginFirstPipe, pipes[3]);
}

TEST_F(ClosingTest, OriginFirstPipeGivesWayAfterOneAssignUnit) {
  SetFileSize(100 * 1048576);  // assign unit 4 MiB
  // Overrides the unit derived from the file size, so the threshold below is 2 MiB: 1.9 MiB is too
  // little and exactly 2 MiB is enough.
  dispatch_.m_nAssignRangeSize = 2 * 1048576;
  auto* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* first = Open(origin);
  dispatch_.m_pOriginFirstPipe = first;
  connect_.m_pOriginRes = origin;
  connect_.m_nOriginMaxPipeCount = 4;
  first->m_totalRecvBytes = 1992294;  // 1.9 MiB
  EXPECT_FALSE(connect_.CanCloseOriginFirstPipe());
  first->m_totalRecvBytes = 2 * 1048576;
  EXPECT_TRUE(connect_.CanCloseOriginFirstPipe());
  // With a second pipe open, the other pipes must also have proved themselves. Their share is the
  // origin's total minus the first pipe's 2097152 bytes, and it must exceed a quarter of that,
  // 524288, so one extra byte changes the answer.
  Open(origin);
  origin->m_recvBytes = first->m_totalRecvBytes + 524288;  // others delivered exactly a quarter
  EXPECT_FALSE(connect_.CanCloseOriginFirstPipe());
  origin->m_recvBytes += 1;
  EXPECT_TRUE(connect_.CanCloseOriginFirstPipe());
  // An origin without ranges cannot hand the remaining bytes to another pipe, so its first pipe is
  // kept whatever the byte counts say.
  origin->m_supportRange = false;
  EXPECT_FALSE(connect_.CanCloseOriginFirstPipe());
}

// A DCDN pipe below one percent of the kind's total speed is closed: at 1000000 the line is 10000,
// so 9000 goes and exactly 10000 stays. With four pipes even a speed of 0 is tolerated, so a small
// set is not thinned out.
TEST_F(ClosingTest, DcdnOnePercentRule) {
  struct Case {
    int pipes;
    uint64_t worst;
    bool closed;
  } cases[] = {{6, 9000, true}, {6, 10000, false}, {4, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.worst);
    ResourceManager manager(1);
    DispatchInfo info;
    CommonConnectDispatcher connect(&info, &manager, nullptr, 1, 0);
    std::vector<FakeResource*> owned;
    std::vector<IDataPipe*> pipes;
    for (int i = 0; i < c.pipes; ++i) {
      auto* res = new FakeResource("d" + std::to_string(i), 4, RCF_DCDN);
      IResource* existing = nullptr;
      manager.InsertResource(res, existing);
      IDataPipe* pipe = nullptr;
      ASSERT_TRUE(connect.OpenPipe(res, &pipe));
      static_cast<FakeDataPipe*>(pipe)->m_state = DPS_READING;
      pipe->m_speed = i == 0 ? c.worst : 200000;
      pipes.push_back(pipe);
    }
    connect.m_ullDcdnSpeed = 1000000;
    connect.TryCloseDcdnPipe();
    // The pipe may already be deleted here, so its pointer serves purely as a lookup key and is
    // never dereferenced.
    EXPECT_EQ(info.GetPipeInfo(pipes[0]) == nullptr, c.closed);
    EXPECT_EQ(info.m_mapPipeInfo.size(), static_cast<size_t>(c.pipes - (c.closed ? 1 : 0)));
  }
}

TEST_F(ClosingTest, DcdnPipesOverTheSharedMaximumCloseUnderALimit) {
  auto* limit = SingletonEx<SpeedManager>::CreateInstance();
  limit->SetSpeedLimit(100000, false);
  for (int i = 0; i < 5; ++i) Open(AddRes("d" + std::to_string(i), RCF_DCDN));
  // No task manager: the shared maximum is 0, so every counted pipe goes.
  connect_.TryCloseDcdnPipe();
  EXPECT_EQ(dispatch_.m_nDcdnPipeCount, 0u);
  // Destroying the singleton removes the speed limit, which would otherwise stay in force for
  // later tests in the same process.
  SingletonEx<SpeedManager>::DestroyInstance();
}

// Silent hub peers are closed together, and only when they fill at least half of the maximum: 3 of
// 6 or 10 of 20 go, 2 of 6 or 9 of 20 stay. Silence is measured from the last assignment against
// 10000 ms, so 9000 ms is still tolerated.
TEST_F(ClosingTest, SilentPhubPipes) {
  struct Case {
    uint32_t max;
    int open;
    uint64_t assignedAgoMs;
    int closed;
  } cases[] = {
      {6, 2, 11000, 0}, {6, 3, 11000, 3}, {20, 9, 11000, 0}, {20, 10, 11000, 10}, {6, 3, 9000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max * 100 + c.open);
    ResourceManager manager(1);
    DispatchInfo info;
    info.m_indexFacts.hasFileSize = true;
    CommonConnectDispatcher connect(&info, &manager, nullptr, 1, 0);
    info.m_phubResources.m_maxPipeCount = c.max;
    const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
    for (int i = 0; i < c.open; ++i) {
      auto* res = new FakeResource("p" + std::to_string(i), 4, RCF_PHUB);
      IResource* existing = nullptr;
      manager.InsertResource(res, existing);
      IDataPipe* pipe = nullptr;
      ASSERT_TRUE(connect.OpenPipe(res, &pipe));
      static_cast<FakeDataPipe*>(pipe)->m_state = DPS_READING;
      // The subtraction is unsigned, so the test clock must already stand at 11000 ms or more, or
      // the time would wrap to a huge value.
      info.m_mapPipeInfo[pipe].lastAssignTime = now - c.assignedAgoMs;
    }
    connect.TryCloseLowSpeedPipe(info.m_phubResources);
    EXPECT_EQ(static_cast<int>(info.m_mapPipeInfo.size()), c.open - c.closed);
  }
}

// A slow connection is tolerated outside a prior phase. Inside one, each timeout closes the pipe
// and doubles the allowance, from 2000 to 4000 to 8000, so a slow origin gets longer on its next
// try. From 40000 the doubling would give 80000, which is cut to the maximum of 64000.
TEST_F(ClosingTest, OriginConnectTimeoutsOnlyInAPriorPhase) {
  auto* origin = AddRes("o", RCF_ORIGIN);
  Open(origin);
  clock_.AdvanceMs(2001);
  connect_.TryCloseOriginPipeConnectTimeout();
  EXPECT_EQ(origin->m_pipeCount, 1);
  dispatch_.m_ePrior = 2;
  connect_.TryCloseOriginPipeConnectTimeout();
  EXPECT_EQ(origin->m_pipeCount, 0);
  EXPECT_EQ(connect_.m_nOriginConnectTimeout, 4000);
  Open(origin);
  clock_.AdvanceMs(3000);
  connect_.TryCloseOriginPipeConnectTimeout();
  EXPECT_EQ(origin->m_pipeCount, 1);
  clock_.AdvanceMs(1001);
  connect_.TryCloseOriginPipeConnectTimeout();
  EXPECT_EQ(origin->m_pipeCount, 0);
  EXPECT_EQ(connect_.m_nOriginConnectTimeout, 8000);
  connect_.m_nOriginConnectTimeout = 40000;
  Open(origin);
  clock_.AdvanceMs(40001);
  connect_.TryCloseOriginPipeConnectTimeout();
  EXPECT_EQ(connect_.m_nOriginConnectTimeout, 64000);
}

// The rule only gives an answer and closes nothing itself. Giving up a pipe must pay off: one that
// finishes or reaches the play position soon, or is costly to reconnect, is kept. A distant peer
// loses just its request, while a distant HTTP pipe is closed.
TEST_F(ClosingTest, KeepCancelOrCloseForThePlayPosition) {
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 100000000));
  dispatch_.m_rqPrior = RangeQueue(range(50000000, 100000));
  struct Case {
    const char* name;
    DATA_PIPE_TYPE type;
    DATA_PIPE_STATE state;
    uint64_t connect, firstData, speed;
    range request;
    int32_t answer;
  } cases[] = {
      {"not reading", DPT_P2P, DPS_CONNECTING, 600, 1200, 1000, range(0, 1000000), 0},
      {"slow connect", DPT_P2P, DPS_READING, 6000, 1200, 1000, range(0, 1000000), 0},
      {"ends within a response", DPT_HTTP, DPS_READING, 600, 1200, 1000000, range(0, 1000000), 0},
      {"reaches the position soon", DPT_HTTP, DPS_READING, 600, 1200, 10000,
       range(49995000, 100000), 0},
      {"slow reconnect", DPT_HTTP, DPS_READING, 4000, 1200, 5000, range(0, 1000000), 0},
      {"peer far away", DPT_P2P, DPS_READING, 600, 1200, 1000, range(0, 1000000), 1},
      {"http far away", DPT_HTTP, DPS_READING, 600, 1200, 1000, range(0, 1000000), -1},
  };
  auto* res = AddRes("m", RCF_MIRROR);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDataPipe* pipe = Open(res);
    pipe->m_type = c.type;
    pipe->m_state = c.state;
    pipe->m_connectCostMs = c.connect;
    pipe->m_firstDataCostMs = c.firstData;
    pipe->m_uncomplete = c.request;
    // The speed comes from the resource's record, not the pipe, and all rows share one resource,
    // so it has to be set again for each row.
    dispatch_.GetResInfo(res).speed = c.speed;
    EXPECT_EQ(connect_.CanClosePipeForPrior(pipe), c.answer);
    connect_.ClosePipe(pipe);
  }
}

// Both peers offer bytes 5000 to 5100 while only the first 1000 are missing. The pipe's state
// makes the difference: the idle one is closed and its resource given up, while the one still
// reading is left alone.
TEST_F(ClosingTest, UselessIdlePeerPipeIsClosedAndItsResourceRemoved) {
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 1000));
  auto* idle = AddRes("idle", RCF_PHUB);
  auto* reading = AddRes("reading", RCF_PHUB);
  for (auto* res : {idle, reading}) {
    res->m_pipeType = DPT_P2P;
    FakeDataPipe* pipe = Open(res);
    pipe->m_canDownload = RangeQueue(range(5000, 100));
    pipe->m_state = res == idle ? DPS_IDLE : DPS_READING;
  }
  connect_.TryCloseP2pPipe();
  EXPECT_TRUE(idle->m_abandoned);
  EXPECT_EQ(idle->m_weight, 49);
  EXPECT_EQ(idle->m_pipeCount, 0);
  EXPECT_FALSE(reading->m_abandoned);
  EXPECT_EQ(reading->m_pipeCount, 1);
}

// The phases run 1, 3, 4, 2 and back to 0. Phase 3 ends here after 3000 ms and phase 4 after
// another 100 ms, but phase 2 ends by data and not by time.
TEST_F(ClosingTest, PriorPhasesMoveOn) {
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 100000000));
  RangeQueue prior(range(50000000, 5000000));
  dispatch_.SetPriorInfo(1, prior);
  ASSERT_EQ(dispatch_.m_ePrior, 1u);
  connect_.TryClosePipeForPriorDispatcher();
  EXPECT_EQ(dispatch_.m_ePrior, 3u);
  clock_.AdvanceMs(3000);
  connect_.TryClosePipeForPriorDispatcher();
  EXPECT_EQ(dispatch_.m_ePrior, 4u);
  clock_.AdvanceMs(100);
  connect_.TryClosePipeForPriorDispatcher();
  EXPECT_EQ(dispatch_.m_ePrior, 2u);
  // Taking a range out of the missing bytes plays the part of its arrival. Having just the
  // cache-sized start of the prior range is not enough to leave phase 2; all 5000000 bytes must be
  // there.
  dispatch_.m_rqUncomplete -= range(50000000, dispatch_.m_nPriorDownloadCacheSize);
  connect_.TryClosePipeForPriorDispatcher();
  EXPECT_EQ(dispatch_.m_ePrior, 2u);
  dispatch_.m_rqUncomplete -= range(50000000, 5000000);
  connect_.TryClosePipeForPriorDispatcher();
  EXPECT_EQ(dispatch_.m_ePrior, 0u);
}

}  // namespace
