// The ping server client against a fake ping server on loopback, on the
// scaled timing table.
#include "ptl/transport/discovery/ping_server_client.h"

#include <gtest/gtest.h>

#include <vector>

#include "ptl/transport/env/ptl_test_context.h"

namespace PTL {
namespace {

struct PingServerEvents : PingServerClientEvent {
  std::vector<int> failures;
  std::vector<uint32_t> external;
  void OnPingServerSuccess(uint32_t ip) override { external.push_back(ip); }
  void OnPingServerFailed(int code) override { failures.push_back(code); }
};

struct PingRig {
  PingRig() : server(ctx.frame) { ctx.serverPort = server.addr.port(); }
  NetAddr Me() { return NetAddr(AF_INET, "127.0.0.1", ctx.transport->GetIPv4Port()); }
  void Answer(FakeServer& from, uint32_t externalIP) {
    PtlCmdPingResp resp;
    resp.externalIP = externalIP;
    from.Send(Me(), resp);
  }
  TestPtlContext ctx;
  FakeServer server;
  PingServerEvents events;
  PingServerClient client{&ctx, &events};
};

TEST(PingServerClientTest, SilentServerGetsThreePingsThenError6AndTheNextPingAFullIntervalLater) {
  PingRig rig;
  ASSERT_EQ(rig.client.Start(), 0);
  EXPECT_EQ(rig.client.Start(), 3);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return !rig.events.failures.empty(); }));
  EXPECT_EQ(rig.events.failures, std::vector<int>{6});
  ASSERT_EQ(rig.server.Count(kCmdPing), 3u);
  // The next ping waits a full interval after the third: nothing within
  // half of it.
  rig.ctx.RunFor(PtlTiming::Current().pingServerIntervalMs / 2);
  EXPECT_EQ(rig.server.Count(kCmdPing), 3u);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.Count(kCmdPing) == 4; }));
  EXPECT_EQ(rig.ctx.stat.pingServer->pingsSent, 4u);
  EXPECT_EQ(rig.ctx.stat.pingServer->resolutions, 1u);  // the address is not yet stale
}

TEST(PingServerClientTest, AnswersOnlyFromTheServerCountAndStopLogsOutOnce) {
  PingRig rig;
  FakeServer stranger(rig.ctx.frame, "127.0.0.2");
  rig.ctx.localIPv4 = htonl(0x0A000005);
  rig.ctx.myIPv4SN.resize(2);
  rig.ctx.myIPv4SN[0].peerID = "sn-a";
  rig.ctx.myIPv4SN[1].peerID = "sn-b";
  ASSERT_EQ(rig.client.Start(), 0);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.Count(kCmdPing) == 1; }));
  PtlCmdPing ping;
  ASSERT_TRUE(FakeServer::Decode(rig.server.got[0], ping));
  EXPECT_EQ(ping.peerID, rig.ctx.peerID);
  EXPECT_EQ(ping.internalIP, rig.ctx.localIPv4);
  EXPECT_EQ(ping.snArray, (std::vector<std::string>{"sn-a", "sn-b"}));
  EXPECT_EQ(ping.localBindPort, rig.ctx.transport->GetIPv4Port());
  EXPECT_EQ(ping.onlineTime, 0u);
  // A forged answer from elsewhere is not taken.
  rig.Answer(stranger, htonl(0xC6336401));
  rig.ctx.RunFor(5);
  EXPECT_TRUE(rig.events.external.empty());
  rig.Answer(rig.server, htonl(0xCB007101));
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return !rig.events.external.empty(); }));
  EXPECT_EQ(rig.events.external, std::vector<uint32_t>{htonl(0xCB007101)});
  EXPECT_EQ(rig.ctx.stat.pingServer->externalIPv4, htonl(0xCB007101));
  EXPECT_EQ(rig.ctx.stat.pingServer->pingResponses, 1u);
  rig.client.Stop();
  rig.client.Stop();
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.Count(kCmdLogout) == 1; }));
  size_t before = rig.server.got.size();
  rig.ctx.RunFor(PtlTiming::Current().pingServerAnswerMs * 2);
  EXPECT_EQ(rig.server.got.size(), before);  // nothing after the logout
  EXPECT_EQ(rig.server.Count(kCmdLogout), 1u);
  PtlCmdLogout logout;
  ASSERT_TRUE(FakeServer::Decode(rig.server.got.back(), logout));
  EXPECT_EQ(logout.snPeerID, rig.ctx.peerID);
}

TEST(PingServerClientTest, FailedResolutionReportsAndRetriesLater) {
  PingRig rig;
  ASSERT_EQ(rig.client.Start(), 0);
  // The real answer is still on its way: a failed one comes first.
  rig.client.OnResolvePingServerAddrCallback(UV_EAI_NONAME, {});
  rig.client.OnResolvePingServerAddrCallback(0, {});
  EXPECT_EQ(rig.events.failures, (std::vector<int>{101, 102}));
  EXPECT_EQ(rig.client.GetServerAddr().family(), 0);
  rig.client.ForcePing();  // no address: nothing
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.server.Count(kCmdPing) >= 1; }));
  EXPECT_EQ(rig.ctx.stat.pingServer->resolutions, 1u);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.ctx.stat.pingServer->resolutions == 2; }));
}

}  // namespace
}  // namespace PTL
