// The super-node lookup against a fake NAT server on loopback, on the
// scaled timing table: shared requests, the cache boundary, resends and
// the time-out, a failed first resolution, and answers from elsewhere.
#include "ptl/transport/discovery/peer_sn_querier.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ptl/transport/env/ptl_test_context.h"

namespace PTL {
namespace {

struct QuerierCalls : PeerSNQuerierCallback {
  std::vector<std::pair<int, size_t>>* log;
  int id;
  QuerierCalls(std::vector<std::pair<int, size_t>>* l, int i) : log(l), id(i) {}
  std::vector<int> results;
  void OnQueryPeerSNCallback(PeerSNQuerier*, int result, const std::vector<SNInfo>& list) override {
    results.push_back(result);
    log->push_back({id, list.size()});
  }
};

struct QuerierRig {
  explicit QuerierRig(uint32_t divisor = 100) : ctx(divisor), server(ctx.frame) {}
  void Init() {
    querier.Init(ctx.transport.get(), "127.0.0.1", server.addr.port(), 0);
    ASSERT_TRUE(ctx.RunUntil([&] { return querier.IsNatServerAddrValid(); }));
  }
  void Answer(FakeServer& from, const std::string& peer, uint8_t result, size_t sns) {
    PtlCmdGetPeerSNResp resp;
    resp.result = result;
    resp.peerID = peer;
    for (size_t i = 0; i < sns; ++i) {
      SNInfo sn;
      sn.peerID = "sn-" + std::to_string(i);
      sn.addr = NetAddr(AF_INET, "192.0.2.7", static_cast<unsigned short>(4000 + i));
      resp.snList.push_back(sn);
    }
    NetAddr to(AF_INET, "127.0.0.1", ctx.transport->GetIPv4Port());
    from.Send(to, resp);
  }
  TestPtlContext ctx;
  FakeServer server;
  PeerSNQuerier querier{&ctx.frame, 41, AF_INET};
  std::vector<std::pair<int, size_t>> log;
};

TEST(PeerSNQuerierTest, TwoQuestionsShareOneRequestAndAreAnsweredInOrder) {
  QuerierRig rig(10);  // a 500 ms clock: no resend within the "second" apart
  rig.Init();
  QuerierCalls a(&rig.log, 1), b(&rig.log, 2);
  EXPECT_EQ(rig.querier.Query("far", &a).result, 2);
  rig.ctx.RunFor(100);  // one second, scaled
  EXPECT_EQ(rig.querier.Query("far", &b).result, 2);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.got.size() == 1; }));
  PtlCmdGetPeerSN sent;
  ASSERT_TRUE(FakeServer::Decode(rig.server.got[0], sent));
  EXPECT_EQ(sent.peerID, "far");
  rig.Answer(rig.server, "far", 1, 2);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.log.size() == 2; }));
  EXPECT_EQ(rig.log, (std::vector<std::pair<int, size_t>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(rig.server.Count(kCmdGetPeerSN), 1u);
  EXPECT_EQ(rig.querier.WaitingCount(), 0u);
}

TEST(PeerSNQuerierTest, CacheServesUntilItsLifetimeEnds) {
  QuerierRig rig;
  rig.Init();
  QuerierCalls a(&rig.log, 1);
  rig.querier.UpdateCache("far", std::vector<SNInfo>(1));
  const uint64_t life = PtlTiming::Current().peerSNCacheMs;
  rig.querier.FindCacheItem("far")->updateTime = rig.ctx.Now() - (life - 1);
  auto hit = rig.querier.Query("far", &a);
  EXPECT_EQ(hit.result, 0);
  ASSERT_NE(hit.snList, nullptr);
  EXPECT_EQ(hit.snList->size(), 1u);
  rig.querier.FindCacheItem("far")->updateTime = rig.ctx.Now() - life;
  EXPECT_EQ(rig.querier.Query("far", &a).result, 2);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.got.size() == 1; }));
}

TEST(PeerSNQuerierTest, SilenceEndsWith203AfterThreeResends) {
  QuerierRig rig;
  rig.Init();
  QuerierCalls a(&rig.log, 1);
  EXPECT_EQ(rig.querier.Query("far", &a).result, 2);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return !a.results.empty(); }));
  EXPECT_EQ(a.results, std::vector<int>{203});
  EXPECT_EQ(rig.server.Count(kCmdGetPeerSN), 4u);
  EXPECT_EQ(rig.querier.CacheSize(), 0u);
}

TEST(PeerSNQuerierTest, ServerResultsAndAnswersFromElsewhere) {
  QuerierRig rig;
  rig.Init();
  FakeServer stranger(rig.ctx.frame, "127.0.0.2");
  QuerierCalls a(&rig.log, 1), b(&rig.log, 2), c(&rig.log, 3);
  rig.querier.Query("far", &a);
  rig.querier.Query("offline", &b);
  rig.querier.Query("nosn", &c);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.got.size() >= 3; }));
  // A forged list from another address is not taken, nor cached.
  rig.Answer(stranger, "far", 1, 3);
  rig.ctx.RunFor(20);
  EXPECT_TRUE(a.results.empty());
  EXPECT_EQ(rig.querier.FindCacheItem("far"), nullptr);
  rig.Answer(rig.server, "far", 1, 1);
  rig.Answer(rig.server, "offline", 0, 0);
  rig.Answer(rig.server, "nosn", 1, 0);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.log.size() == 3; }));
  EXPECT_EQ(a.results, std::vector<int>{0});
  EXPECT_EQ(b.results, std::vector<int>{204});
  EXPECT_EQ(c.results, std::vector<int>{205});
  ASSERT_NE(rig.querier.FindCacheItem("far"), nullptr);
  EXPECT_EQ(rig.querier.FindCacheItem("far")->snList.size(), 1u);
  EXPECT_EQ(rig.querier.FindCacheItem("offline"), nullptr);
}

TEST(PeerSNQuerierTest, FailedFirstResolutionEndsEveryWaiterWith101) {
  QuerierRig rig;
  rig.querier.Init(rig.ctx.transport.get(), "127.0.0.1", rig.server.addr.port(), 0);
  QuerierCalls a(&rig.log, 1), b(&rig.log, 2);
  EXPECT_EQ(rig.querier.Query("p1", &a).result, 2);  // waiting for the address
  EXPECT_EQ(rig.querier.Query("p2", &b).result, 2);
  rig.querier.OnDNSResponse(UV_EAI_NONAME, {});
  EXPECT_EQ(a.results, std::vector<int>{101});
  EXPECT_EQ(b.results, std::vector<int>{101});
  EXPECT_EQ(rig.querier.WaitingCount(), 0u);
}

TEST(PeerSNQuerierTest, CancelledRequestStillFillsTheCacheAndEmptyHostGives100) {
  QuerierRig rig;
  rig.Init();
  QuerierCalls a(&rig.log, 1);
  auto q = rig.querier.Query("far", &a);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.got.size() == 1; }));
  rig.querier.Cancel(q.cookie);
  EXPECT_EQ(rig.querier.WaitingCount(), 0u);
  rig.Answer(rig.server, "far", 1, 1);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.querier.FindCacheItem("far") != nullptr; }));
  EXPECT_TRUE(a.results.empty());

  PeerSNQuerier none(&rig.ctx.frame, 41, AF_INET);
  none.Init(rig.ctx.transport.get(), "", 0, 0);
  EXPECT_EQ(none.Query("far", &a).result, 100);
}

// Resolutions still on the worker pool are the loop's only requests here.
bool NoRequestLeft(TestPtlContext& ctx) { return ctx.frame.loop.Loop()->active_reqs.count == 0; }

TEST(PeerSNQuerierTest, StopEndsAPendingResolutionAndWaitersWithoutSendOrCallback) {
  QuerierRig rig;
  rig.querier.Init(rig.ctx.transport.get(), "127.0.0.1", rig.server.addr.port(), 0);
  ASSERT_TRUE(rig.querier.IsResolving());
  QuerierCalls a(&rig.log, 1);
  ASSERT_EQ(rig.querier.Query("p1", &a).result, 2);
  rig.querier.Stop();
  EXPECT_FALSE(rig.querier.IsResolving());
  EXPECT_EQ(rig.querier.WaitingCount(), 0u);
  // The lookup of 127.0.0.1 completes on the pool; its answer is dropped.
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return NoRequestLeft(rig.ctx); }));
  rig.ctx.RunFor(PtlTiming::Current().peerSNResendMs * (PeerSNQuerier::kMaxResends + 2));
  EXPECT_FALSE(rig.querier.IsNatServerAddrValid());
  EXPECT_TRUE(rig.server.got.empty());
  EXPECT_TRUE(a.results.empty());
  EXPECT_EQ(rig.querier.Query("p1", &a).result, 100);
  EXPECT_EQ(rig.querier.WaitingCount(), 0u);
  EXPECT_TRUE(a.results.empty());
}

TEST(PeerSNQuerierTest, StopEndsResendsAndIgnoresALateAnswer) {
  QuerierRig rig;
  rig.Init();
  QuerierCalls a(&rig.log, 1);
  ASSERT_EQ(rig.querier.Query("far", &a).result, 2);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.got.size() == 1; }));
  rig.querier.Stop();
  rig.Answer(rig.server, "far", 1, 1);
  rig.ctx.RunFor(PtlTiming::Current().peerSNResendMs * (PeerSNQuerier::kMaxResends + 2));
  EXPECT_EQ(rig.server.got.size(), 1u);
  EXPECT_TRUE(a.results.empty());
  EXPECT_EQ(rig.querier.FindCacheItem("far"), nullptr);
  EXPECT_EQ(rig.querier.Query("far", &a).result, 100);
}

TEST(PeerSNQuerierTest, CacheCleanUpRemovesTheOldestHalf) {
  QuerierRig rig;
  for (size_t i = 0; i + 1 < PeerSNQuerier::CACHE_GC_THRESHOLD; ++i) {
    rig.querier.UpdateCache("p" + std::to_string(i), std::vector<SNInfo>(1));
    rig.querier.FindCacheItem("p" + std::to_string(i))->updateTime = i;
  }
  rig.Init();
  QuerierCalls a(&rig.log, 1);
  rig.querier.Query("newest", &a);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.got.size() == 1; }));
  rig.Answer(rig.server, "newest", 1, 1);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return !a.results.empty(); }));
  EXPECT_EQ(rig.querier.CacheSize(),
            PeerSNQuerier::CACHE_GC_THRESHOLD - PeerSNQuerier::CACHE_GC_NUM_PER_TIME);
  EXPECT_EQ(rig.querier.FindCacheItem("p0"), nullptr);
  EXPECT_NE(rig.querier.FindCacheItem("newest"), nullptr);
}

}  // namespace
}  // namespace PTL
