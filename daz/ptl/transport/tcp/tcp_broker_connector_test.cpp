// The broker connector over the context's super-node lookup: a fake NAT
// server on loopback says which super node serves the peer, and the TCP
// broker's request reaches that super node.
#include "ptl/transport/tcp/tcp_broker_connector.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/env/ptl_test_context.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"

namespace PTL {
namespace {

struct BrokerContext : TestPtlContext {
  TcpInitiativeBroker* broker = nullptr;
  TcpInitiativeBroker* GetTcpInitiativeBroker() override { return broker; }
};

struct ConnectorRig {
  ConnectorRig() : nat(ctx.frame), sn(ctx.frame) {
    ctx.ipv4Querier = &querier;
    querier.Init(ctx.transport.get(), "127.0.0.1", nat.addr.port(), 0);
    EXPECT_TRUE(ctx.RunUntil([&] { return querier.IsNatServerAddrValid(); }));
    TcpInitiativeBroker::InforGetter g;
    g.ownIPv4 = [](uintptr_t) { return static_cast<uint32_t>(htonl(INADDR_LOOPBACK)); };
    g.mySN = [](uintptr_t c) -> const std::vector<SNInfo>& {
      return reinterpret_cast<ConnectorRig*>(c)->ctx.myIPv4SN;
    };
    g.upnpBrokerPort = [](uintptr_t) { return static_cast<uint16_t>(0); };
    g.context = reinterpret_cast<uintptr_t>(this);
    int err = 0;
    ctx.broker = CreateTcpInitiativeBroker(&ctx.frame, g, ctx.transport.get(),
                                           htonl(INADDR_LOOPBACK), 0, 0, err, 0);
    EXPECT_EQ(err, 0);
    nat.onDatagram = [this](const FakeServer::Datagram& d) {
      PtlCmdGetPeerSN q;
      if (!answer || d.type != kCmdGetPeerSN || !FakeServer::Decode(d, q)) return;
      PtlCmdGetPeerSNResp resp;
      resp.result = online ? 1 : 0;
      resp.peerID = q.peerID;
      SNInfo s;
      s.peerID = "sn-far";
      s.addr = sn.addr;
      if (online) resp.snList.push_back(s);
      nat.Send(d.from, resp);
    };
  }
  ~ConnectorRig() {
    ctx.broker->Close();
    ctx.broker->Release();
  }
  static void Done(int result, TcpObscureSocket*, uintptr_t user) {
    reinterpret_cast<ConnectorRig*>(user)->results.push_back(result);
  }
  TcpBrokcerConnector* Make() {
    return new TcpBrokcerConnector(&ctx, peer, &ConnectorRig::Done,
                                   reinterpret_cast<uintptr_t>(this));
  }
  bool RequestFor(const FakeServer::Datagram& d) {
    PtlCmdBrokerReq2 req;
    return d.type == kCmdBrokerReq2 && FakeServer::Decode(d, req) && req.remotePeerID == peer &&
           req.snInfo.peerID == "sn-far";
  }

  BrokerContext ctx;
  FakeServer nat;
  FakeServer sn;
  PeerSNQuerier querier{&ctx.frame, 41, AF_INET};
  std::string peer = "far-peer-00000001";
  bool answer = true;
  bool online = true;
  std::vector<int> results;
};

TEST(TcpBrokerConnectorTest, LooksThePeerUpThenAsksItsSuperNodeAndUsesTheCacheNextTime) {
  ConnectorRig rig;
  std::unique_ptr<TcpBrokcerConnector> first(rig.Make());
  EXPECT_EQ(first->Connect(3), 0);
  EXPECT_EQ(first->GetConnectorStat(), 0x01u);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.sn.Count(kCmdBrokerReq2) == 1; }));
  EXPECT_TRUE(rig.RequestFor(rig.sn.got.back()));
  EXPECT_EQ(first->GetConnectorStat(), 0x0Du);
  EXPECT_EQ(rig.nat.Count(kCmdGetPeerSN), 1u);

  std::unique_ptr<TcpBrokcerConnector> second(rig.Make());
  EXPECT_EQ(second->Connect(3), 0);
  EXPECT_EQ(second->GetConnectorStat(), 0x0Fu);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return rig.sn.Count(kCmdBrokerReq2) == 2; }));
  EXPECT_TRUE(rig.RequestFor(rig.sn.got.back()));
  EXPECT_EQ(rig.nat.Count(kCmdGetPeerSN), 1u);

  // Withdrawn from the broker: no completion follows.
  first->Cancel();
  second->Cancel();
  rig.ctx.RunFor(200);
  EXPECT_TRUE(rig.results.empty());
}

TEST(TcpBrokerConnectorTest, AnOfflinePeerFailsThroughTheCallbackAndACancelledQueryIsDropped) {
  ConnectorRig rig;
  rig.online = false;
  std::unique_ptr<TcpBrokcerConnector> offline(rig.Make());
  EXPECT_EQ(offline->Connect(3), 0);
  ASSERT_TRUE(rig.ctx.RunUntil([&] { return !rig.results.empty(); }));
  EXPECT_EQ(rig.results, std::vector<int>{204});
  EXPECT_EQ(offline->GetConnectorStat(), 0x01u);

  rig.results.clear();
  rig.answer = false;
  std::unique_ptr<TcpBrokcerConnector> cancelled(rig.Make());
  EXPECT_EQ(cancelled->Connect(3), 0);
  EXPECT_EQ(rig.querier.WaitingCount(), 1u);
  cancelled->Cancel();
  EXPECT_EQ(rig.querier.WaitingCount(), 0u);
  rig.answer = true;
  rig.ctx.RunFor(200);
  EXPECT_TRUE(rig.results.empty());
  EXPECT_EQ(rig.sn.Count(kCmdBrokerReq2), 0u);
}

TEST(TcpBrokerConnectorTest, WithoutALookupTheConnectFailsAtOnce) {
  BrokerContext ctx;
  std::string peer = "far-peer-00000001";
  TcpBrokcerConnector c(&ctx, peer, nullptr, 0);
  EXPECT_EQ(c.Connect(3), TcpBrokcerConnector::kNoLookup);
  EXPECT_EQ(c.GetConnectorStat(), 0x01u);
}

}  // namespace
}  // namespace PTL
