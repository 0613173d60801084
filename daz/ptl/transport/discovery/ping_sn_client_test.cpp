// The super-node ping client against fake NAT servers and super nodes on
// loopback, on the scaled timing table.
#include "ptl/transport/discovery/ping_sn_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ptl/transport/env/ptl_test_context.h"

namespace PTL {
namespace {

struct PingSNEvents : PingSNClientEvent {
  std::vector<int> failures;
  std::vector<NetAddr> natServers;
  std::vector<size_t> listSizes;
  size_t pingSuccesses = 0;
  NetIP lastExternal;
  void OnGetMySNSuccess(PingSNClient*, const NetAddr& from,
                        const std::vector<SNInfo>& list) override {
    natServers.push_back(from);
    listSizes.push_back(list.size());
  }
  void OnPingSNSuccess(PingSNClient*, const NetIP& ip) override {
    ++pingSuccesses;
    lastExternal = ip;
  }
  void OnPingSNFailed(PingSNClient*, int code) override { failures.push_back(code); }
};

struct SNRig {
  SNRig() : nat(ctx.frame), nat2(ctx.frame, "127.0.0.2") { ctx.serverPort = nat.addr.port(); }
  NetAddr Me() { return NetAddr(AF_INET, "127.0.0.1", ctx.transport->GetIPv4Port()); }
  // The NAT server answers every GetMySN with these super nodes.
  void ServeSuperNodes(uint16_t maxSN, std::vector<FakeServer*> sns) {
    nat.onDatagram = [this, maxSN, sns](const FakeServer::Datagram& d) {
      if (d.type != kCmdGetMySN) return;
      PtlCmdGetMySNResp resp;
      resp.result = 1;
      resp.maxSN = maxSN;
      for (size_t i = 0; i < sns.size(); ++i) {
        SNInfo sn;
        sn.peerID = "sn" + std::to_string(i);
        sn.addr = sns[i]->addr;
        resp.snList.push_back(sn);
      }
      nat.Send(d.from, resp);
    };
  }
  static void AnswerPings(FakeServer& sn, const std::string& id, uint32_t external) {
    sn.onDatagram = [&sn, id, external](const FakeServer::Datagram& d) {
      if (d.type != kCmdPingSN) return;
      PtlCmdPingSNResp resp;
      resp.snPeerID = id;
      resp.externalIP = external;
      sn.Send(d.from, resp);
    };
  }
  void Begin() {
    client.OnResolveNatServerAddrCallback(0, {nat.addr});
    ASSERT_EQ(client.Start(), 0);
  }
  TestPtlContext ctx;
  FakeServer nat, nat2;
  PingSNEvents events;
  PingSNClient client{AF_INET, &ctx, &events};
};

TEST(PingSNClientTest, SilentNatServersGetThreeGetMySNEachThen202AndALaterResolution) {
  SNRig rig;
  rig.client.OnResolveNatServerAddrCallback(0, {rig.nat.addr, rig.nat2.addr});
  ASSERT_EQ(rig.client.Start(), 0);
  EXPECT_EQ(rig.client.Start(), 3);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return !rig.events.failures.empty(); }));
  EXPECT_EQ(rig.events.failures, std::vector<int>{202});
  EXPECT_EQ(rig.nat.Count(kCmdGetMySN), 3u);
  EXPECT_EQ(rig.nat2.Count(kCmdGetMySN), 3u);
  EXPECT_TRUE(rig.client.IsWaitForDNS());  // the last answer is too young: a retry waits
  EXPECT_EQ(rig.ctx.stat.ipv4PingSN->resolutions, 0u);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.ctx.stat.ipv4PingSN->resolutions == 1; }));
  EXPECT_EQ(rig.ctx.stat.ipv4PingSN->getMySNRequests, 6u);
}

TEST(PingSNClientTest, SilentSuperNodeIsDroppedAfterFiveRoundsAndNamedInTheNextGetMySN) {
  SNRig rig;
  FakeServer sn0(rig.ctx.frame), sn1(rig.ctx.frame);
  rig.ServeSuperNodes(2, {&sn0, &sn1});
  SNRig::AnswerPings(sn0, "sn0", htonl(0xCB007109));
  // The working super node also claims to answer for the silent one: not
  // from that super node's address, so it changes nothing.
  sn0.onDatagram = [&sn0](const FakeServer::Datagram& d) {
    if (d.type != kCmdPingSN) return;
    for (const char* id : {"sn0", "sn1"}) {
      PtlCmdPingSNResp resp;
      resp.snPeerID = id;
      resp.externalIP = htonl(0xCB007109);
      sn0.Send(d.from, resp);
    }
  };
  rig.Begin();
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.nat.Count(kCmdGetMySN) == 2; }));
  EXPECT_EQ(sn1.Count(kCmdPingSN), 5u);
  EXPECT_GE(sn0.Count(kCmdPingSN), 5u);
  PtlCmdGetMySN second;
  ASSERT_TRUE(FakeServer::Decode(rig.nat.got[1], second));
  EXPECT_EQ(second.unavailableSNArray, std::vector<std::string>{"sn1"});
  EXPECT_EQ(rig.client.GetUnavailableSNList(), std::vector<std::string>{"sn1"});
  // 206 at the end of the round that left too few super nodes.
  EXPECT_EQ(rig.events.failures, std::vector<int>{206});
  EXPECT_EQ(rig.ctx.stat.ipv4PingSN->pingSNTimeouts, 1u);
  EXPECT_GE(rig.events.pingSuccesses, 5u);
  EXPECT_EQ(rig.events.lastExternal.family, AF_INET);
  EXPECT_EQ(rig.events.natServers.front(), rig.nat.addr);
}

TEST(PingSNClientTest, SilentRoundsReport206AndForgedGetMySNIsIgnored) {
  SNRig rig;
  FakeServer sn0(rig.ctx.frame), stranger(rig.ctx.frame, "127.0.0.3");
  rig.ServeSuperNodes(1, {&sn0});
  rig.Begin();
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.events.failures.size() == 2; }));
  EXPECT_EQ(rig.events.failures, (std::vector<int>{206, 206}));  // once per silent round
  ASSERT_EQ(rig.events.listSizes, std::vector<size_t>{1});
  PtlCmdGetMySNResp forged;
  forged.result = 1;
  forged.maxSN = 1;
  forged.snList.resize(1);
  forged.snList[0].peerID = "evil";
  forged.snList[0].addr = stranger.addr;
  stranger.Send(rig.Me(), forged);
  rig.ctx.RunFor(20);
  EXPECT_EQ(rig.events.listSizes.size(), 1u);
  EXPECT_EQ(rig.client.GetSNList().at(0).peerID, "sn0");
}

TEST(PingSNClientTest, StopLogsOutOfEverySuperNodeAndSendsNothingAfter) {
  SNRig rig;
  FakeServer sn0(rig.ctx.frame), sn1(rig.ctx.frame);
  rig.ServeSuperNodes(2, {&sn0, &sn1});
  SNRig::AnswerPings(sn0, "sn0", 1);
  SNRig::AnswerPings(sn1, "sn1", 1);
  rig.Begin();
  ASSERT_TRUE(
      rig.ctx.RunUntil([&] { return sn0.Count(kCmdPingSN) >= 2 && sn1.Count(kCmdPingSN) >= 2; }));
  rig.client.Stop();
  ASSERT_TRUE(rig.ctx.RunUntil(
      [&] { return sn0.Count(kCmdNN2SNLogout) == 1 && sn1.Count(kCmdNN2SNLogout) == 1; }));
  size_t before = sn0.got.size() + sn1.got.size() + rig.nat.got.size();
  rig.ctx.RunFor(PtlTiming::Current().pingSNRoundMs * 2);
  EXPECT_EQ(sn0.got.size() + sn1.got.size() + rig.nat.got.size(), before);
  PtlCmdNN2SNLogout logout;
  ASSERT_TRUE(FakeServer::Decode(sn0.got.back(), logout));
  EXPECT_EQ(logout.snPeerID, rig.ctx.peerID);
  EXPECT_TRUE(rig.client.GetSNList().empty());
}

}  // namespace
}  // namespace PTL
