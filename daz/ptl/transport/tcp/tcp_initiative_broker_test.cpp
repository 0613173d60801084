// The requesting side of the TCP broker with a recording stand-in for the
// UDP transport: which super nodes the request goes to, which answers
// count, the time-out codes, and a peer connecting back on loopback.
#include "ptl/transport/tcp/tcp_initiative_broker.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "ptl/transport/core/obscure_algorithm.h"

#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"
#include "ptl/transport/udt/transfer_layer_control.h"
#include "ptl/transport/udt/udt_transport_link.h"

namespace PTL {
namespace {

struct RecordingBrokerLink : UdtTransportLink {
  struct Sent {
    NetAddr to;
    uint32_t seq;
    std::string snPeer;
  };
  std::vector<Sent> sent;
  PtlCmdDispatcher dispatcher;
  int SendCommand(const NetAddr& to, const PtlCmd* cmd, uint8_t) override {
    auto* req = static_cast<const PtlCmdBrokerReq2*>(cmd);
    sent.push_back({to, req->seqNum, req->snInfo.peerID});
    return 0;
  }
  PtlCmdDispatcher* GetDispatcher() override { return &dispatcher; }
  int GetIPv4SockName(NetAddr&) const override { return UV_ENOTSUP; }
  int GetIPv6SockName(NetAddr&) const override { return UV_ENOTSUP; }
};

SNInfo SnAt(const char* id, const char* ip, uint16_t port) {
  SNInfo s;
  s.peerID = id;
  s.addr = NetAddr(AF_INET, ip, port);
  return s;
}

struct InitiativeRig {
  PtlAsynFrame frame;
  RecordingBrokerLink link;
  std::vector<SNInfo> mySN;
  TcpInitiativeBroker* broker = nullptr;
  std::vector<int> results;
  std::vector<TcpObscureSocket*> sockets;

  InitiativeRig() {
    EXPECT_EQ(frame.Init(), 0);
    TcpInitiativeBroker::InforGetter g;
    g.ownIPv4 = [](uintptr_t) { return static_cast<uint32_t>(htonl(INADDR_LOOPBACK)); };
    g.mySN = [](uintptr_t c) -> const std::vector<SNInfo>& {
      return reinterpret_cast<InitiativeRig*>(c)->mySN;
    };
    g.upnpBrokerPort = [](uintptr_t) { return static_cast<uint16_t>(0); };
    g.context = reinterpret_cast<uintptr_t>(this);
    int err = 0;
    broker = CreateTcpInitiativeBroker(&frame, g, &link, htonl(INADDR_LOOPBACK), 0, 0, err, 3);
    EXPECT_EQ(err, 0);
  }
  ~InitiativeRig() {
    if (broker != nullptr) {
      broker->Close();
      broker->Release();
    }
    for (TcpObscureSocket* s : sockets) s->Close([](TcpObscureSocket* c) { c->Release(); });
    Spin(50);
    frame.Uninit();
    frame.loop.Run();
  }
  static void Done(int result, TcpObscureSocket* s, uintptr_t user) {
    auto* r = reinterpret_cast<InitiativeRig*>(user);
    r->results.push_back(result);
    if (s != nullptr) r->sockets.push_back(s);
  }
  TcpInitiativeBroker::Cookie Request(const std::vector<SNInfo>& peerSNs) {
    return broker->SendReq(peerSNs, "REMOTEPEER000001", 41, &InitiativeRig::Done,
                           reinterpret_cast<uintptr_t>(this), TAG_SocketNativeMProp{}, 0, 0);
  }
  void Answer(const NetAddr& from, uint32_t seq, const char* sn, uint8_t online,
              const char* peer = "REMOTEPEER000001") {
    PtlCmdBrokerResp2 resp;
    resp.seqNum = seq;
    resp.snPeerID = sn;
    resp.remotePeerID = peer;
    resp.isOnline = online;
    if (link.dispatcher.brokerResp2Callback)
      link.dispatcher.brokerResp2Callback(&from, &resp, link.dispatcher.brokerResp2Context);
  }
  void Spin(int turns) {
    for (int i = 0; i < turns; ++i) frame.loop.RunOnce(UV_RUN_NOWAIT);
  }
};

TEST(PtlInitiativeBrokerTest, AnswersCountOnlyFromTheSuperNodesAsked) {
  InitiativeRig rig;
  SNInfo a = SnAt("SNA", "198.51.100.1", 8000), b = SnAt("SNB", "198.51.100.2", 8000);
  rig.Request({a, b});
  ASSERT_EQ(rig.link.sent.size(), 2u);
  uint32_t seq = rig.link.sent[0].seq;
  EXPECT_EQ(rig.link.sent[0].to, a.addr);
  EXPECT_EQ(rig.link.sent[1].to, b.addr);
  // A stranger, another port of a super node, another peer id: dropped.
  rig.Answer(NetAddr(AF_INET, "203.0.113.9", 8000), seq, "SNA", 0);
  rig.Answer(NetAddr(AF_INET, "198.51.100.1", 8001), seq, "SNA", 0);
  rig.Answer(a.addr, seq, "SNA", 0, "SOMEONEELSE00001");
  rig.Answer(a.addr, seq + 1, "SNA", 0);
  EXPECT_EQ(rig.broker->Pending(), 1u);
  // Both asked super nodes say offline: 208 at once.
  rig.Answer(a.addr, seq, "SNA", 0);
  EXPECT_TRUE(rig.results.empty());
  rig.Answer(b.addr, seq, "SNB", 0);
  EXPECT_EQ(rig.results, std::vector<int>{208});
  EXPECT_EQ(rig.broker->Pending(), 0u);
}

TEST(PtlInitiativeBrokerTest, SequenceNumbersStartAtRandomAndCount) {
  InitiativeRig one, two;
  uint32_t s1 = one.broker->NextSeqNum(), s2 = two.broker->NextSeqNum();
  InitiativeRig three;
  // Three draws of 32 bits all equal would mean no randomness at all.
  EXPECT_FALSE(s1 == s2 && s2 == three.broker->NextSeqNum());
  one.Request({SnAt("SNA", "198.51.100.1", 8000)});
  one.Request({SnAt("SNA", "198.51.100.1", 8000)});
  EXPECT_EQ(one.link.sent[0].seq, s1);
  EXPECT_EQ(one.link.sent[1].seq, s1 + 1);
}

TEST(PtlInitiativeBrokerTest, ResendsThenTimesOutWithHowFarItGot) {
  struct Row {
    const char* name;
    int answer;  // -1 none, 0 offline from one of two, 1 online
    int code;
  } rows[] = {{"no answer", -1, 206},
              {"answered, never online", 0, 207},
              {"online, never connected", 1, 209}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InitiativeRig rig;
    rig.mySN = {SnAt("MYSN", "192.0.2.7", 8000)};
    SNInfo a = SnAt("SNA", "198.51.100.1", 8000), b = SnAt("SNB", "198.51.100.2", 8000);
    rig.Request({a, b});
    uint32_t seq = rig.link.sent[0].seq;
    if (row.answer >= 0) rig.Answer(a.addr, seq, "SNA", static_cast<uint8_t>(row.answer));
    uint64_t now = rig.frame.loop.GetTickCount();
    for (int i = 1; i <= 4; ++i) rig.broker->OnTimerTick(now + i * TcpInitiativeBroker::kResendMs);
    EXPECT_EQ(rig.results, std::vector<int>{row.code});
    // The third resend went through this peer's own super node.
    ASSERT_GE(rig.link.sent.size(), 4u);
    EXPECT_EQ(rig.link.sent.back().to, rig.mySN[0].addr);
  }
}

TEST(PtlInitiativeBrokerTest, PeerConnectingBackGetsTheResponseAndTheSocketIsHandedOver) {
  InitiativeRig rig;
  SNInfo a = SnAt("SNA", "198.51.100.1", 8000);
  rig.Request({a});
  uint32_t seq = rig.link.sent[0].seq;
  uint16_t port = rig.broker->GetPort();
  ASSERT_NE(port, 0);
  // A second socket for the same number, and one with a bad request.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  NetAddr to(AF_INET, "127.0.0.1", port);
  ASSERT_EQ(::connect(fd, &to.sa, to.length()), 0);
  uint8_t req[TransferLayerControlCmd::kLength];
  TransferLayerControlCmd::EncodeCmd(seq, req);
  for (size_t i = 0; i < sizeof(req); ++i) {  // one byte per write
    ASSERT_EQ(::send(fd, req + i, 1, 0), 1);
    rig.Spin(3);
    ::usleep(200);
  }
  // The answer comes scrambled with the version the request named (41).
  std::vector<uint8_t> wire;
  ObscureAlgorithm::Recognition r;
  uint8_t buf[64];
  for (int i = 0; i < 4000; ++i) {
    rig.Spin(3);
    ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0)
      wire.insert(wire.end(), buf, buf + n);
    else
      ::usleep(500);
    if (wire.size() >= 5) {
      delete r.algorithm;
      r = ObscureAlgorithm::CreateAlgorithm(wire.data(), wire.size());
      if (r.decided && wire.size() >= r.length + TransferLayerControlRespCmd::kLength) break;
    }
  }
  std::unique_ptr<ObscureAlgorithm::Algorithm> alg(r.algorithm);
  ASSERT_NE(alg, nullptr);
  EXPECT_EQ(alg->GetObscureVersion(), 41);
  ASSERT_EQ(wire.size(), r.length + TransferLayerControlRespCmd::kLength);
  std::vector<uint8_t> resp(wire.begin() + r.length, wire.end());
  alg->Decrypt(resp.data(), resp.data(), static_cast<unsigned>(resp.size()));
  bool ok = false;
  TransferLayerControlRespCmd::DecodeBody(resp.data(), ok);
  EXPECT_TRUE(ok);
  for (int i = 0; i < 2000 && rig.results.empty(); ++i) rig.Spin(3), ::usleep(200);
  EXPECT_EQ(rig.results, std::vector<int>{0});
  EXPECT_EQ(rig.sockets.size(), 1u);
  EXPECT_EQ(rig.broker->Pending(), 0u);

  int late = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(late, &to.sa, to.length()), 0);
  ASSERT_EQ(::send(late, req, sizeof(req), 0), static_cast<ssize_t>(sizeof(req)));
  char c;
  ssize_t n = -1;
  for (int i = 0; i < 4000; ++i) {
    rig.Spin(3);
    n = ::recv(late, &c, 1, MSG_DONTWAIT);
    if (n >= 0) break;
    ::usleep(500);
  }
  EXPECT_EQ(n, 0);  // closed: the number was served already
  ::close(late);
  ::close(fd);
}

TEST(PtlInitiativeBrokerTest, CloseWithdrawsFromTheDispatcherAndTheClock) {
  InitiativeRig rig;
  rig.Request({SnAt("SNA", "198.51.100.1", 8000)});
  EXPECT_NE(rig.link.dispatcher.brokerResp2Callback, nullptr);
  size_t watchers = rig.frame.clocks.clock.WatcherCount();
  EXPECT_GE(watchers, 1u);
  rig.broker->Close();
  EXPECT_EQ(rig.link.dispatcher.brokerResp2Callback, nullptr);
  EXPECT_EQ(rig.frame.clocks.clock.WatcherCount(), watchers - 1);
}

}  // namespace
}  // namespace PTL
