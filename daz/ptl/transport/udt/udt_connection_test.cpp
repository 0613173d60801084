// UDT connections between two peers on one loop over loopback, opened
// directly, through a super node's broker relay and by hole punching
// (IPv4 and IPv6), with a fake super node; the failures the super nodes'
// answers lead to; relayed calls and answers from the wrong senders; the
// acceptor's close; the virtual-port counter.
#include "ptl/transport/udt/udt_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ptl/transport/discovery/peer_sn_querier.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udt_broker_connectors.h"
#include "ptl/transport/udt/udt_connection_stream_end.h"
#include "ptl/transport/udt/udt_fake_super_node.h"
#include "ptl/transport/udt/udt_punch_hole_connectors.h"

namespace PTL {
namespace {

constexpr uint64_t kBytes = 256 * 1024;

struct AcceptSink : UdtConnectionAcceptorEvent {
  std::vector<std::unique_ptr<UdtConnection>> accepted;
  std::vector<std::unique_ptr<ConnectionStreamEnd>> ends;
  int closed = 0;
  void OnUdtConnectionAcceptorAccept(UdtConnection* c) override {
    accepted.emplace_back(c);
    ends.push_back(std::make_unique<ConnectionStreamEnd>(kBytes, 2, kBytes, 1));
    c->SetEventListener(ends.back().get());
    EXPECT_EQ(c->Accept(), 0);
    ends.back()->Begin(c);
  }
  void OnUdtConnectionAcceptorClosed() override { ++closed; }
};

// Peer A calls peer B; one super node serves B and is B's own.
struct PeerPair {
  explicit PeerPair(uint32_t divisor = 10)
      : a(divisor),
        b(a, "peer-b"),
        sn(a.frame, "sn-1"),
        sn6(a.frame, "sn-6", "::1"),
        endA(kBytes, 1, kBytes, 2) {
    qa.Init(a.transport.get(), "127.0.0.1", sn.server.addr.port(), 0);
    qa6.Init(a.transport.get(), "::1", sn6.server.addr.port(), 0);
    a.ipv4Querier = &qa;
    a.ipv6Querier = &qa6;
    b.myIPv4SN = {sn.Info()};
    b.myIPv6SN = {sn6.Info()};
    sn.peers["peer-b"] = b.IPv4Addr();
    sn6.peers["peer-b"] = b.IPv6Addr();
    acceptor.Open();
    a.RunUntil([&] { return qa.IsNatServerAddrValid() && qa6.IsNatServerAddrValid(); });
  }
  ~PeerPair() {
    if (conn) {
      if (!conn->Close()) a.RunUntil([&] { return endA.closes == 1; });
    }
    for (auto& c : sink.accepted) {
      size_t i = &c - &sink.accepted[0];
      if (!c->Close()) a.RunUntil([&] { return sink.ends[i]->closes == 1; });
    }
    if (acceptor.Close() == 2) a.RunUntil([&] { return sink.closed == 1; });
  }
  UdtConnection* Open(PtlConnectStrategy strategy, const NetAddr* to,
                      PtlConnectionType type = kPtlConnectionUdt) {
    conn = std::make_unique<UdtConnection>(&a, "peer-b", PeerCapability(), to, type, strategy,
                                           &endA, nullptr);
    EXPECT_EQ(conn->Open(), 0);
    return conn.get();
  }
  bool Streamed() {
    return a.RunUntil([&] { return endA.Done() && !sink.ends.empty() && sink.ends[0]->Done(); },
                      60);
  }

  TestPtlContext a;
  TestPtlContext b;
  FakeSuperNode sn, sn6;
  PeerSNQuerier qa{&a.frame, 41, AF_INET};
  PeerSNQuerier qa6{&a.frame, 41, AF_INET6};
  AcceptSink sink;
  UdtConnectionAcceptor acceptor{&b, &sink, nullptr};
  ConnectionStreamEnd endA;
  std::unique_ptr<UdtConnection> conn;
};

TEST(UdtConnectionTest, EveryStrategyOpensAndCarriesDataBothWays) {
  struct Row {
    const char* name;
    PtlConnectStrategy strategy;
    bool ipv6;
    uint64_t statBits;  // the connector's progress bits that must be set
    PtlConnectStrategy acceptedAs;
  };
  const Row rows[] = {
      {"direct", kPtlStrategyDirect, false, 0, kPtlStrategyDirect},
      {"broker", kPtlStrategyBroker, false, 0x1 | 0x4 | 0x8, kPtlStrategyBroker},
      {"punch hole", kPtlStrategyPunchHole, false, 0x1 | 0x4 | 0x8 | 0x20, kPtlStrategyPunchHole},
      {"IPv6 punch hole", kPtlStrategyPunchHole, true, 0x1, kPtlStrategyPunchHole},
  };
  for (const Row& r : rows) {
    PeerPair p;
    NetAddr to = r.ipv6 ? p.b.IPv6Addr() : p.b.IPv4Addr();
    UdtConnection* c = p.Open(r.strategy, &to);
    ASSERT_TRUE(p.Streamed()) << r.name << ": A got " << p.endA.received;
    EXPECT_EQ(p.endA.mismatchAt, -1) << r.name;
    EXPECT_EQ(p.sink.ends[0]->mismatchAt, -1) << r.name;
    EXPECT_EQ(c->Stat().connectResult, 8u) << r.name;
    EXPECT_EQ(c->Stat().connectorStat & r.statBits, r.statBits) << r.name;
    EXPECT_EQ(c->GetState(), Connection::kConnected);
    ASSERT_EQ(p.sink.accepted.size(), 1u) << r.name;
    // The caller's first P2PSyn may reach B before its passive connector
    // runs; B's acceptor then answers it as a direct call.
    auto accepted = p.sink.accepted[0]->GetConnectStrategy();
    EXPECT_TRUE(accepted == r.acceptedAs ||
                (r.strategy == kPtlStrategyPunchHole && accepted == kPtlStrategyDirect))
        << r.name << ": " << accepted;
    EXPECT_EQ(p.acceptor.PendingConnectors(), 0u) << r.name;
  }
}

TEST(UdtConnectionTest, UnreliableTypeTravelsThroughTheBroker) {
  PeerPair p;
  p.Open(kPtlStrategyBroker, nullptr, kPtlConnectionUnreliableUdt);
  ASSERT_TRUE(p.a.RunUntil([&] { return p.endA.opened && !p.sink.accepted.empty(); }));
  EXPECT_EQ(p.sink.accepted[0]->GetConnectionType(), kPtlConnectionUnreliableUdt);
  EXPECT_EQ(p.conn->GetSocket()->GetConnectionType(), 3);
}

TEST(UdtConnectionTest, SuperNodeAnswersDecideTheFailure) {
  struct Row {
    const char* name;
    PtlConnectStrategy strategy;
    FakeSuperNode::Mode mode;
    int error;
    uint32_t connectResult;
  };
  const Row rows[] = {
      {"punch: offline", kPtlStrategyPunchHole, FakeSuperNode::kOffline, 208, 6},
      {"punch: silent", kPtlStrategyPunchHole, FakeSuperNode::kSilent, 206, 5},
      {"punch: online, never came", kPtlStrategyPunchHole, FakeSuperNode::kOnlineNoRelay, 209, 7},
      {"broker: offline", kPtlStrategyBroker, FakeSuperNode::kOffline, 208, 6},
      {"broker: silent", kPtlStrategyBroker, FakeSuperNode::kSilent, 206, 5},
      {"broker: online, never came", kPtlStrategyBroker, FakeSuperNode::kOnlineNoRelay, 209, 7},
  };
  for (const Row& r : rows) {
    PeerPair p(100);
    p.sn.mode = r.mode;
    if (r.mode == FakeSuperNode::kOnlineNoRelay)
      p.sn.peers["peer-b"] = NetAddr(AF_INET, "127.0.0.1", 9);
    p.Open(r.strategy, nullptr);
    ASSERT_TRUE(p.a.RunUntil([&] { return p.endA.breakCode != 0; })) << r.name;
    EXPECT_EQ(p.endA.breakCode, r.error) << r.name;
    EXPECT_EQ(p.conn->Stat().connectResult, r.connectResult) << r.name;
    EXPECT_EQ(p.conn->GetState(), Connection::kBroken) << r.name;
    EXPECT_TRUE(p.sink.accepted.empty()) << r.name;
  }
}

TEST(UdtConnectionTest, OneOfflineAndOneSilentSuperNodeGive207AfterRelayingTheLastRound) {
  PeerPair p(100);
  FakeSuperNode silent(p.a.frame, "sn-silent");
  silent.mode = FakeSuperNode::kSilent;
  FakeSuperNode mine(p.a.frame, "sn-mine");
  mine.mode = FakeSuperNode::kSilent;
  p.a.myIPv4SN = {mine.Info()};
  p.sn.mode = FakeSuperNode::kOffline;
  p.sn.peerSNs = {p.sn.Info(), silent.Info()};
  p.Open(kPtlStrategyPunchHole, nullptr);
  ASSERT_TRUE(p.a.RunUntil([&] { return p.endA.breakCode != 0; }));
  EXPECT_EQ(p.endA.breakCode, 207);
  EXPECT_EQ(p.sn.Count(kCmdICallSomeone), 1u);    // skipped after it said offline
  EXPECT_EQ(silent.Count(kCmdICallSomeone), 3u);  // rounds 1 to 3
  EXPECT_EQ(mine.Count(kCmdICallSomeone), 1u);    // round 4, relayed through our own
  EXPECT_NE(p.conn->Stat().connectorStat & 0x10, 0u);
}

TEST(UdtConnectionTest, RelayedCallsFromStrangersAndForgedAnswersChangeNothing) {
  PeerPair p(100);
  FakeServer stranger(p.a.frame, "127.0.0.3");
  FakeServer victim(p.a.frame, "127.0.0.4");
  // A SomeoneCallYou and a UdpBrokerCmd that B's super node did not relay.
  PtlCmdSomeoneCallYou call;
  call.sourcePeerID = "mallory";
  call.sourceIP = victim.addr.v4.sin_addr.s_addr;
  call.m_sourcePort = call.guessedRemotePort = call.latestRemotePort = victim.addr.port();
  call.virtualPort = 77;
  stranger.Send(p.b.IPv4Addr(), call);
  PtlCmdUdpBrokerCmd broker;
  broker.seqNum = 78;
  broker.requestorIP = victim.addr.v4.sin_addr.s_addr;
  broker.requestorPort = victim.addr.port();
  broker.requestorPeerID = "mallory";
  stranger.Send(p.b.IPv4Addr(), broker);
  // An online answer naming the victim's port, from someone else than the
  // super node asked.
  p.sn.mode = FakeSuperNode::kSilent;
  UdtConnection* c = p.Open(kPtlStrategyPunchHole, nullptr);
  ASSERT_TRUE(p.a.RunUntil([&] { return p.sn.Count(kCmdICallSomeone) >= 1; }));
  PtlCmdICallSomeoneResp forged;
  forged.snPeerID = "sn-1";
  forged.remotePeerID = "peer-b";
  forged.isOnline = 1;
  forged.remoteIP = victim.addr.v4.sin_addr.s_addr;
  forged.remotePort = victim.addr.port();
  // The answer is keyed by the caller's virtual port, as the super node saw.
  PtlCmdICallSomeone seen;
  ASSERT_TRUE(FakeServer::Decode(p.sn.server.got.back(), seen));
  forged.virtualPort = seen.virtualPort;
  stranger.Send(p.a.IPv4Addr(), forged);
  p.a.RunFor(300);
  EXPECT_TRUE(victim.got.empty());
  EXPECT_EQ(p.acceptor.PendingConnectors(), 0u);
  EXPECT_EQ(p.acceptor.PendingSockets(), 0u);
  EXPECT_EQ(c->Stat().connectorStat & 0x20, 0u);  // no answer was taken
}

TEST(UdtConnectionTest, SocketThatCannotBeMadeIsReported) {
  TestPtlContext ctx;
  FakeServer peer(ctx.frame);
  PeerSNQuerier q(&ctx.frame, 41, AF_INET);
  q.Init(ctx.transport.get(), "127.0.0.1", 9, 0);
  ctx.ipv4Querier = &q;
  SNInfo sn;
  sn.peerID = "sn";
  sn.addr = peer.addr;
  q.UpdateCache("far", {sn});
  struct Sink : UdtConnectionConnectorEvent {
    std::vector<int> failures;
    void OnConnectorConnected(UdtConnectionConnector*, UdtSocket*) override {}
    void OnConnectorFailed(UdtConnectionConnector*, int code) override { failures.push_back(code); }
    void OnConnectorClosed(UdtConnectionConnector*) override {}
  } sink;
  // A connection type no socket exists for: the PunchHole that got through
  // cannot be answered, and the owner hears of it.
  UdtConnectionPunchHoleConnector punch(&ctx, 0, 5, "far", 9, &sink);
  ASSERT_EQ(punch.Start(), 0);
  PtlCmdPunchHole hole;
  hole.peerID = "far";
  hole.sourcePort = 0;
  hole.targetPort = 5;
  ctx.transport->GetDispatcher()->DispatchPunchHole(&hole, &peer.addr);
  EXPECT_EQ(sink.failures, std::vector<int>{4});
  EXPECT_EQ(punch.Stop(), 0);

  UdtConnectionBrokerConnector broker(&ctx, 0, 6, ctx.IPv4Addr(), "far", 9, &sink);
  ASSERT_EQ(broker.Start(), 0);
  EXPECT_EQ(broker.GetConnectorStat() & 0x7, 0x7u);  // queried, cache hit, list
  PtlCmdP2PSyn syn;
  syn.sourcePort = 0;  // the called side's answer
  syn.targetPort = 6;
  syn.peerIDHashCode = PeerIdHash("far");
  ctx.transport->GetDispatcher()->DispatchP2PSyn(&syn, &peer.addr, 0);
  EXPECT_EQ(sink.failures, (std::vector<int>{4, 4}));
  EXPECT_EQ(broker.Stop(), 0);
  EXPECT_EQ(broker.Stop(), 0);
}

TEST(UdtConnectionTest, CloseAndTheAcceptorsEnd) {
  PeerPair p;
  NetAddr to = p.b.IPv4Addr();
  UdtConnection* c = p.Open(kPtlStrategyDirect, &to);
  ASSERT_TRUE(p.a.RunUntil([&] { return p.endA.opened && !p.sink.accepted.empty(); }));
  EXPECT_FALSE(c->Close());
  EXPECT_FALSE(c->Close());  // closing: wait for the event
  ASSERT_TRUE(p.a.RunUntil([&] { return p.endA.closes == 1; }));
  EXPECT_EQ(c->GetState(), Connection::kClosed);
  EXPECT_TRUE(c->Close());
  p.conn.reset();
  // A syn from a third peer leaves a socket in its handshake; a call from
  // B's own super node leaves a passive connector punching.
  TestPtlContext third(p.a, "peer-c");
  UdtSocket s(&third.frame.loop, third.transport.get(), 0, 9, PeerIdHash("peer-c"), 0, 0,
              p.b.IPv4Addr(), nullptr);
  ASSERT_EQ(s.Open(1427, 0, nullptr, nullptr, 0), 0);
  PtlCmdSomeoneCallYou call;
  call.sourcePeerID = "peer-d";
  call.sourceIP = htonl(INADDR_LOOPBACK);
  call.m_sourcePort = 9;
  call.virtualPort = 44;
  p.sn.server.Send(p.b.IPv4Addr(), call);
  ASSERT_TRUE(p.a.RunUntil(
      [&] { return p.acceptor.PendingSockets() == 1 && p.acceptor.PendingConnectors() == 1; }));
  EXPECT_EQ(p.acceptor.Close(), 2);
  EXPECT_EQ(p.acceptor.Close(), 2);
  ASSERT_TRUE(p.a.RunUntil([&] { return p.sink.closed == 1; }));
  p.a.RunFor(20);
  EXPECT_EQ(p.sink.closed, 1);
  EXPECT_EQ(p.acceptor.Close(), 0);  // nothing pending any more, no event
  s.Close();
  p.a.RunUntil([&] { return s.State() == kUdtClosed; });
}

TEST(UdtConnectionTest, VirtualPortsAreConsecutiveAndNeverZero) {
  UdtConnection::SetVirtualPortCounterForTest(65535);
  EXPECT_EQ(UdtConnection::AllocLocalVirtualPort(), 65535);
  EXPECT_EQ(UdtConnection::AllocLocalVirtualPort(), 1);
  EXPECT_EQ(UdtConnection::AllocLocalVirtualPort(), 2);
  TestPtlContext ctx;
  ConnectionStreamEnd end(0, 0, 0, 0);
  UdtConnection ready(&ctx, "far", PeerCapability(), nullptr, kPtlConnectionUdt, kPtlStrategyBroker,
                      &end, nullptr);
  EXPECT_TRUE(ready.Close());  // never opened: closed at once, no event
  EXPECT_EQ(ready.Accept(), 3);
  EXPECT_EQ(ready.Open(), 100);  // no lookup: the connector cannot start
  EXPECT_EQ(ready.GetState(), Connection::kReady);
  EXPECT_EQ(ready.Stat().connectResult, 2u);
  EXPECT_EQ(end.closes, 0);
}

}  // namespace
}  // namespace PTL
