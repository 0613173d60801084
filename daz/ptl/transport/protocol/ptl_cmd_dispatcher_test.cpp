// The routing of received commands, as one table over recording handlers.
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ptl/transport/protocol/peer_id_hash.h"
#include "utility/slog.h"

namespace PTL {
namespace {

std::vector<std::string>* g_log = nullptr;
std::mutex g_logMutex;
void DispatchWatch(const char* text, int length) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_log) g_log->emplace_back(text, static_cast<size_t>(length));
}

// One recorder implements every handler interface and notes "who:what".
struct Recorder : PtlCmdGetPeerSNRespHandler,
                  PtlCmdIPv6GetPeerSNRespHandler,
                  PtlCmdGetMySNRespHandler,
                  PtlCmdIPv6GetMySNRespHandler,
                  PtlCmdPingSNRespHandler,
                  PtlCmdIPv6PingSNRespHandler,
                  PtlCmdPingRespHandler,
                  PtlCmdBindingResponseHandler,
                  PtlCmdUdpBrokerRespHandler,
                  PtlCmdUdpBrokerCmdHandler,
                  PtlCmdP2PSynHandler,
                  PtlCmdICallSomeoneRespHandler,
                  PtlCmdIPv6ICallSomeoneRespHandler,
                  PtlCmdSomeoneCallYouHandler,
                  PtlCmdIPv6SomeoneCallYouHandler,
                  PtlCmdPunchHoleHandler,
                  PtlCmdAcceptor {
  std::string who;
  std::vector<std::string>* calls;
  std::function<void()> inside;
  Recorder(std::string w, std::vector<std::string>* c) : who(std::move(w)), calls(c) {}
  void Note(const char* what) {
    calls->push_back(who + ":" + what);
    if (inside) inside();
  }
  void OnReceivePtlCmdGetPeerSNResp(const PtlCmdGetPeerSNResp*, const NetAddr*) override {
    Note("GetPeerSNResp");
  }
  void OnReceivePtlCmdIPv6GetPeerSNResp(const PtlCmdIPv6GetPeerSNResp*, const NetAddr*) override {
    Note("IPv6GetPeerSNResp");
  }
  void OnReceivePtlCmdGetMySNResp(const PtlCmdGetMySNResp*, const NetAddr*) override {
    Note("GetMySNResp");
  }
  void OnReceivePtlCmdIPv6GetMySNResp(const PtlCmdIPv6GetMySNResp*, const NetAddr*) override {
    Note("IPv6GetMySNResp");
  }
  void OnReceivePtlCmdPingSNResp(const PtlCmdPingSNResp*, const NetAddr*) override {
    Note("PingSNResp");
  }
  void OnReceivePtlCmdIPv6PingSNResp(const PtlCmdIPv6PingSNResp*, const NetAddr*) override {
    Note("IPv6PingSNResp");
  }
  void OnReceivePtlCmdPingResp(const PtlCmdPingResp*, const NetAddr*) override { Note("PingResp"); }
  void OnReceivePtlCmdBindingResponse(const PtlCmdBindingResponse*, const NetAddr*) override {
    Note("BindingResponse");
  }
  void OnReceivePtlCmdUdpBrokerResp(const PtlCmdUdpBrokerResp*, const NetAddr*) override {
    Note("UdpBrokerResp");
  }
  void OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd*, const NetAddr*) override {
    Note("UdpBrokerCmd");
  }
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn*, const NetAddr*, uint8_t v) override {
    Note(("P2PSyn/" + std::to_string(v)).c_str());
  }
  void OnReceivePtlCmdICallSomeoneResp(const PtlCmdICallSomeoneResp*, const NetAddr*) override {
    Note("ICallSomeoneResp");
  }
  void OnReceivePtlCmdIPv6ICallSomeoneResp(const PtlCmdIPv6ICallSomeoneResp*,
                                           const NetAddr*) override {
    Note("IPv6ICallSomeoneResp");
  }
  void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou*, const NetAddr*) override {
    Note("SomeoneCallYou");
  }
  void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou*, const NetAddr*) override {
    Note("IPv6SomeoneCallYou");
  }
  void OnReceivePtlCmdPunchHole(const PtlCmdPunchHole*, const NetAddr*) override {
    Note("PunchHole");
  }
  int OnReceivePtlCmdAdvancedData(const PtlCmdAdvancedData*, const NetAddr*) {
    Note("AdvancedData");
    return 0;
  }
  int OnReceivePtlCmdAdvancedAck(const PtlCmdAdvancedAck*, const NetAddr*) {
    Note("AdvancedAck");
    return 0;
  }
  int OnReceivePtlCmdUdpData(const PtlCmdUdpData*, const NetAddr*) {
    Note("UdpData");
    return 0;
  }
  int OnReceivePtlCmdKeepAlive(const PtlCmdKeepAlive*, const NetAddr*) {
    Note("KeepAlive");
    return 0;
  }
  int OnReceivePtlCmdP2PReset(const PtlCmdP2PReset*, const NetAddr*) {
    Note("P2PReset");
    return 0;
  }
};

// UdtCmdHandler and PtlCmdP2PSynHandler share an operation name with
// different results; a UDT socket is recorded through its own class.
struct UdtRecorder : UdtCmdHandler {
  Recorder& r;
  explicit UdtRecorder(Recorder& rec) : r(rec) {}
  int OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn*, const NetAddr*, uint8_t v) override {
    r.Note(("UdtP2PSyn/" + std::to_string(v)).c_str());
    return 0;
  }
  int OnReceivePtlCmdAdvancedData(const PtlCmdAdvancedData* c, const NetAddr* f) override {
    return r.OnReceivePtlCmdAdvancedData(c, f);
  }
  int OnReceivePtlCmdAdvancedAck(const PtlCmdAdvancedAck* c, const NetAddr* f) override {
    return r.OnReceivePtlCmdAdvancedAck(c, f);
  }
  int OnReceivePtlCmdUdpData(const PtlCmdUdpData* c, const NetAddr* f) override {
    return r.OnReceivePtlCmdUdpData(c, f);
  }
  int OnReceivePtlCmdKeepAlive(const PtlCmdKeepAlive* c, const NetAddr* f) override {
    return r.OnReceivePtlCmdKeepAlive(c, f);
  }
  int OnReceivePtlCmdP2PReset(const PtlCmdP2PReset* c, const NetAddr* f) override {
    return r.OnReceivePtlCmdP2PReset(c, f);
  }
};

const std::string kPeer = "remote-peer";
const uint32_t kHash = PeerIdHash(kPeer);

template <class C>
std::unique_ptr<PtlCmd> Udt(uint16_t src, uint16_t tgt) {
  auto c = std::make_unique<C>();
  c->sourcePort = src;
  c->targetPort = tgt;
  c->peerIDHashCode = kHash;
  return c;
}

std::vector<std::string>* g_brokerCalls = nullptr;

TEST(PtlCmdDispatcherTest, RoutingTable) {
  struct Row {
    const char* name;
    std::function<void(PtlCmdDispatcher&, Recorder&, Recorder&, UdtRecorder&)> setup;
    std::function<std::unique_ptr<PtlCmd>()> cmd;
    std::vector<std::string> expected;
    const char* warning;
  };
  auto someone = [](uint16_t vport) {
    auto c = std::make_unique<PtlCmdSomeoneCallYou>();
    c->sourcePeerID = kPeer;
    c->virtualPort = vport;
    return std::unique_ptr<PtlCmd>(std::move(c));
  };
  auto someone6 = [](uint16_t vport) {
    auto c = std::make_unique<PtlCmdIPv6SomeoneCallYou>();
    c->sourcePeerID = kPeer;
    c->virtualPort = vport;
    return std::unique_ptr<PtlCmd>(std::move(c));
  };
  auto brokerCmd = [](uint16_t requestorPort, uint32_t seq) {
    auto c = std::make_unique<PtlCmdUdpBrokerCmd>();
    c->requestorPeerID = kPeer;
    c->requestorPort = requestorPort;
    c->seqNum = seq;
    return std::unique_ptr<PtlCmd>(std::move(c));
  };
  auto none = [](PtlCmdDispatcher&, Recorder&, Recorder&, UdtRecorder&) {};
  auto withAcceptor = [](PtlCmdDispatcher& d, Recorder& a, Recorder&, UdtRecorder&) {
    d.acceptor = &a;
  };
  const uint64_t k7 = HandlerKey(kHash, 7, 0);
  std::vector<Row> rows = {
      {"SomeoneCallYou to its table",
       [&](PtlCmdDispatcher& d, Recorder& a, Recorder& b, UdtRecorder&) {
         d.acceptor = &a;
         d.AddSomeoneCallYouHandler(k7, &b);
       },
       [&] { return someone(7); },
       {"b:SomeoneCallYou"},
       nullptr},
      {"SomeoneCallYou to the acceptor",
       withAcceptor,
       [&] { return someone(7); },
       {"a:SomeoneCallYou"},
       nullptr},
      {"SomeoneCallYou with port 0 dropped", withAcceptor, [&] { return someone(0); }, {}, nullptr},
      {"SomeoneCallYou for an existing connection dropped",
       [&](PtlCmdDispatcher& d, Recorder& a, Recorder&, UdtRecorder& u) {
         d.acceptor = &a;
         d.AddUdtCmdHandler(k7, &u);
       },
       [&] { return someone(7); },
       {},
       nullptr},
      {"IPv6SomeoneCallYou to the acceptor",
       withAcceptor,
       [&] { return someone6(7); },
       {"a:IPv6SomeoneCallYou"},
       nullptr},
      {"IPv6SomeoneCallYou while a punch-hole syn waits dropped",
       [&](PtlCmdDispatcher& d, Recorder& a, Recorder& b, UdtRecorder&) {
         d.acceptor = &a;
         d.AddPunchHoleP2PSynHandler(k7, &b);
       },
       [&] { return someone6(7); },
       {},
       nullptr},
      {"PunchHole keyed by its ports",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) {
         d.AddPunchHoleHandler(HandlerKey(kHash, 1, 2), &b);
       },
       [] {
         auto c = std::make_unique<PtlCmdPunchHole>();
         c->peerID = kPeer;
         c->sourcePort = 1;
         c->targetPort = 2;
         return std::unique_ptr<PtlCmd>(std::move(c));
       },
       {"b:PunchHole"},
       nullptr},
      {"P2PSyn with both ports 0",
       withAcceptor,
       [] { return Udt<PtlCmdP2PSyn>(0, 0); },
       {},
       "Invalid virtual port"},
      {"P2PSyn with both ports set",
       withAcceptor,
       [] { return Udt<PtlCmdP2PSyn>(7, 9); },
       {},
       "Invalid virtual port"},
      {"a first P2PSyn to the acceptor",
       withAcceptor,
       [] { return Udt<PtlCmdP2PSyn>(7, 0); },
       {"a:P2PSyn/41"},
       nullptr},
      {"P2PSyn from the accepting side dropped",
       withAcceptor,
       [] { return Udt<PtlCmdP2PSyn>(0, 7); },
       {},
       nullptr},
      {"P2PSyn: the UDT socket before the punch-hole connector",
       [&](PtlCmdDispatcher& d, Recorder& a, Recorder& b, UdtRecorder& u) {
         d.acceptor = &a;
         d.AddPunchHoleP2PSynHandler(k7, &b);
         d.AddUdtCmdHandler(k7, &u);
       },
       [] { return Udt<PtlCmdP2PSyn>(7, 0); },
       {"u:UdtP2PSyn/41"},
       nullptr},
      {"P2PSyn: the punch-hole connector before the broker",
       [&](PtlCmdDispatcher& d, Recorder& a, Recorder& b, UdtRecorder&) {
         d.AddUdpBrokerP2PSynHandler(k7, &a);
         d.AddPunchHoleP2PSynHandler(k7, &b);
       },
       [] { return Udt<PtlCmdP2PSyn>(7, 0); },
       {"b:P2PSyn/41"},
       nullptr},
      {"P2PSyn to the broker",
       [&](PtlCmdDispatcher& d, Recorder& a, Recorder&, UdtRecorder&) {
         d.AddUdpBrokerP2PSynHandler(HandlerKey(kHash, 0, 7), &a);
       },
       [] { return Udt<PtlCmdP2PSyn>(0, 7); },
       {"a:P2PSyn/41"},
       nullptr},
      {"P2PReset",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder&, UdtRecorder& u) {
         d.AddUdtCmdHandler(k7, &u);
       },
       [] { return Udt<PtlCmdP2PReset>(7, 0); },
       {"u:P2PReset"},
       nullptr},
      {"KeepAlive",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder&, UdtRecorder& u) {
         d.AddUdtCmdHandler(k7, &u);
       },
       [] { return Udt<PtlCmdKeepAlive>(7, 0); },
       {"u:KeepAlive"},
       nullptr},
      {"UdpData",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder&, UdtRecorder& u) {
         d.AddUdtCmdHandler(k7, &u);
       },
       [] { return Udt<PtlCmdUdpData>(7, 0); },
       {"u:UdpData"},
       nullptr},
      {"AdvancedAck",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder&, UdtRecorder& u) {
         d.AddUdtCmdHandler(k7, &u);
       },
       [] { return Udt<PtlCmdAdvancedAck>(7, 0); },
       {"u:AdvancedAck"},
       nullptr},
      {"AdvancedData",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder&, UdtRecorder& u) {
         d.AddUdtCmdHandler(k7, &u);
       },
       [] { return Udt<PtlCmdAdvancedData>(7, 0); },
       {"u:AdvancedData"},
       nullptr},
      {"AdvancedData for another key dropped",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder&, UdtRecorder& u) {
         d.AddUdtCmdHandler(k7, &u);
       },
       [] { return Udt<PtlCmdAdvancedData>(8, 0); },
       {},
       nullptr},
      {"PingResp without a client dropped",
       none,
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdPingResp()); },
       {},
       nullptr},
      {"PingResp",
       [](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) { d.pingRespHandler = &b; },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdPingResp()); },
       {"b:PingResp"},
       nullptr},
      {"BindingResponse",
       [](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) {
         d.bindingResponseHandler = &b;
       },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdBindingResponse()); },
       {"b:BindingResponse"},
       nullptr},
      {"IPv6GetPeerSNResp",
       [](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) {
         d.ipv6GetPeerSNRespHandler = &b;
       },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdIPv6GetPeerSNResp()); },
       {"b:IPv6GetPeerSNResp"},
       nullptr},
      {"IPv6GetMySNResp",
       [](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) {
         d.ipv6GetMySNRespHandler = &b;
       },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdIPv6GetMySNResp()); },
       {"b:IPv6GetMySNResp"},
       nullptr},
      {"IPv6PingSNResp",
       [](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) {
         d.ipv6PingSNRespHandler = &b;
       },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdIPv6PingSNResp()); },
       {"b:IPv6PingSNResp"},
       nullptr},
      {"PingSNResp",
       [](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) { d.pingSNRespHandler = &b; },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdPingSNResp()); },
       {"b:PingSNResp"},
       nullptr},
      {"GetMySNResp",
       [](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) { d.getMySNRespHandler = &b; },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdGetMySNResp()); },
       {"b:GetMySNResp"},
       nullptr},
      {"GetPeerSNResp",
       [](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) {
         d.getPeerSNRespHandler = &b;
       },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdGetPeerSNResp()); },
       {"b:GetPeerSNResp"},
       nullptr},
      {"ICallSomeoneResp keyed by the target port",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) {
         d.AddICallSomeoneRespHandler(HandlerKey(kHash, 0, 7), &b);
       },
       [] {
         auto c = std::make_unique<PtlCmdICallSomeoneResp>();
         c->remotePeerID = kPeer;
         c->virtualPort = 7;
         return std::unique_ptr<PtlCmd>(std::move(c));
       },
       {"b:ICallSomeoneResp"},
       nullptr},
      {"IPv6ICallSomeoneResp keyed by the target port",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) {
         d.AddIPv6ICallSomeoneRespHandler(HandlerKey(kHash, 0, 7), &b);
       },
       [] {
         auto c = std::make_unique<PtlCmdIPv6ICallSomeoneResp>();
         c->remotePeerID = kPeer;
         c->virtualPort = 7;
         return std::unique_ptr<PtlCmd>(std::move(c));
       },
       {"b:IPv6ICallSomeoneResp"},
       nullptr},
      {"UdpBrokerCmd to its table",
       [&](PtlCmdDispatcher& d, Recorder& a, Recorder& b, UdtRecorder&) {
         d.acceptor = &a;
         d.AddUdpBrokerCmdHandler(HandlerKey(kHash, 7, 0), &b);
       },
       [&] { return brokerCmd(1, 0x10007); },
       {"b:UdpBrokerCmd"},
       nullptr},
      {"UdpBrokerCmd to the acceptor",
       withAcceptor,
       [&] { return brokerCmd(1, 0x10007); },
       {"a:UdpBrokerCmd"},
       nullptr},
      {"UdpBrokerCmd without a requestor port dropped",
       [&](PtlCmdDispatcher& d, Recorder& a, Recorder& b, UdtRecorder&) {
         d.acceptor = &a;
         d.AddUdpBrokerCmdHandler(HandlerKey(kHash, 7, 0), &b);
       },
       [&] { return brokerCmd(0, 7); },
       {},
       nullptr},
      {"UdpBrokerCmd with a sequence port of 0 dropped",
       withAcceptor,
       [&] { return brokerCmd(1, 0x10000); },
       {},
       nullptr},
      {"UdpBrokerResp keyed by the sequence's port",
       [&](PtlCmdDispatcher& d, Recorder&, Recorder& b, UdtRecorder&) {
         d.AddUdpBrokerRespHandler(HandlerKey(kHash, 0, 7), &b);
       },
       [] {
         auto c = std::make_unique<PtlCmdUdpBrokerResp>();
         c->remotePeerID = kPeer;
         c->seqNum = 0x20007;
         return std::unique_ptr<PtlCmd>(std::move(c));
       },
       {"b:UdpBrokerResp"},
       nullptr},
      {"BrokerResp2 and BrokerCmd2 to their callbacks with the sender",
       [](PtlCmdDispatcher& d, Recorder&, Recorder&, UdtRecorder&) {
         d.brokerResp2Callback = [](const NetAddr* from, const PtlCmdBrokerResp2*,
                                    unsigned long ctx) {
           g_brokerCalls->push_back("resp2:" + std::to_string(ctx) + "@" + NetAddrToString(*from));
         };
         d.brokerResp2Context = 5;
         d.brokerCmd2Callback = [](const NetAddr* from, const PtlCmdBrokerCmd2*,
                                   unsigned long ctx) {
           g_brokerCalls->push_back("cmd2:" + std::to_string(ctx) + "@" + NetAddrToString(*from));
         };
         d.brokerCmd2Context = 6;
       },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdBrokerCmd2()); },
       {"cmd2:6@10.0.0.1:99"},
       nullptr},
      {"BrokerResp2 to its callback",
       [](PtlCmdDispatcher& d, Recorder&, Recorder&, UdtRecorder&) {
         d.brokerResp2Callback = [](const NetAddr* from, const PtlCmdBrokerResp2*,
                                    unsigned long ctx) {
           g_brokerCalls->push_back("resp2:" + std::to_string(ctx) + "@" + NetAddrToString(*from));
         };
         d.brokerResp2Context = 5;
       },
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdBrokerResp2()); },
       {"resp2:5@10.0.0.1:99"},
       nullptr},
      {"BrokerCmd2 without a callback dropped",
       none,
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdBrokerCmd2()); },
       {},
       nullptr},
      {"a type nobody routes",
       withAcceptor,
       [] { return std::unique_ptr<PtlCmd>(new PtlCmdPing()); },
       {},
       "UnDispactch Package!!!"},
  };
  NetAddr from(AF_INET, "10.0.0.1", 99);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> calls, lines;
    Recorder a("a", &calls), b("b", &calls), uRec("u", &calls);
    UdtRecorder u(uRec);
    PtlCmdDispatcher d;
    g_brokerCalls = &calls;
    row.setup(d, a, b, u);
    g_log = &lines;
    slog_set_watcher(&DispatchWatch);
    std::unique_ptr<PtlCmd> cmd = row.cmd();
    d.DispatchCommand(cmd.get(), &from, 41);
    slog_set_watcher(nullptr);
    g_log = nullptr;
    EXPECT_EQ(calls, row.expected);
    bool warned = false;
    for (const auto& l : lines)
      if (row.warning && l.find(row.warning) != std::string::npos &&
          l.find("[WARN]") != std::string::npos)
        warned = true;
    EXPECT_EQ(warned, row.warning != nullptr);
  }
}

TEST(PtlCmdDispatcherTest, FirstWinsLastWinsAndRemoval) {
  std::vector<std::string> calls;
  Recorder a("a", &calls), b("b", &calls), ua("ua", &calls), ub("ub", &calls);
  UdtRecorder u1(ua), u2(ub);
  PtlCmdDispatcher d;
  const uint64_t key = HandlerKey(kHash, 1, 2);
  d.AddPunchHoleHandler(key, &a);
  d.AddPunchHoleHandler(key, &b);
  d.AddUdtCmdHandler(HandlerKey(kHash, 1, 0), &u1);
  d.AddUdtCmdHandler(HandlerKey(kHash, 1, 0), &u2);
  d.RemovePunchHoleHandler(HandlerKey(kHash, 9, 9));
  PtlCmdPunchHole ph;
  ph.peerID = kPeer;
  ph.sourcePort = 1;
  ph.targetPort = 2;
  NetAddr from(AF_INET, "10.0.0.1", 99);
  d.DispatchCommand(&ph, &from, 0);
  auto ka = Udt<PtlCmdKeepAlive>(1, 0);
  d.DispatchCommand(ka.get(), &from, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:PunchHole", "ub:KeepAlive"}));

  // A handler removes its own registration, another destroys itself,
  // inside their calls; the dispatcher serves the next datagram.
  calls.clear();
  a.inside = [&] { d.RemovePunchHoleHandler(key); };
  d.DispatchCommand(&ph, &from, 0);
  d.DispatchCommand(&ph, &from, 0);
  auto* doomed = new Recorder("doomed", &calls);
  doomed->inside = [&d, doomed] {
    d.pingRespHandler = nullptr;
    delete doomed;
  };
  d.pingRespHandler = doomed;
  PtlCmdPingResp pr;
  d.DispatchCommand(&pr, &from, 0);
  d.DispatchCommand(&pr, &from, 0);
  d.pingRespHandler = &b;
  d.DispatchCommand(&pr, &from, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:PunchHole", "doomed:PingResp", "b:PingResp"}));
}

TEST(PtlCmdDispatcherTest, PeerIdHash) {
  struct Row {
    std::string id;
    uint32_t hash;
  } rows[] = {{"", 0},
              {"abc", 0x00006783u},
              {"\xFF", 0x0FFFFF0Fu},
              {std::string("ab\0cd", 5), PeerIdHash("ab")}};
  for (const Row& row : rows) EXPECT_EQ(PeerIdHash(row.id), row.hash) << row.id;
  EXPECT_EQ(PeerIdHash("0123456789abcdefXYZ"), PeerIdHash("0123456789abcdef-other"));
  EXPECT_EQ(HandlerKey(0x11223344u, 0x5566, 0x7788), 0x1122334455667788ull);
}

}  // namespace
}  // namespace PTL
