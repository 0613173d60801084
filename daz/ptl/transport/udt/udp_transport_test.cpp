// Two transports on the loopback addresses exchange every routed command,
// plain and under each scrambling version; a lost socket is made again on
// its port; the brokered stream's control pair.
#include "ptl/transport/udt/udp_transport.h"

#include <arpa/inet.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/string_utility.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/protocol/ptl_cmd_udt.h"
#include "ptl/transport/udt/transfer_layer_control.h"

namespace PTL {
namespace {

const std::string kFarPeer = "peer-on-the-other-side";
const uint32_t kFarHash = PeerIdHash(kFarPeer);

// Records every command that reaches it, with the version P2PSyn came with.
struct Sink : PtlCmdGetPeerSNRespHandler,
              PtlCmdIPv6GetPeerSNRespHandler,
              PtlCmdGetMySNRespHandler,
              PtlCmdIPv6GetMySNRespHandler,
              PtlCmdPingSNRespHandler,
              PtlCmdIPv6PingSNRespHandler,
              PtlCmdPingRespHandler,
              PtlCmdBindingResponseHandler,
              PtlCmdUdpBrokerRespHandler,
              PtlCmdICallSomeoneRespHandler,
              PtlCmdIPv6ICallSomeoneRespHandler,
              PtlCmdPunchHoleHandler,
              PtlCmdAcceptor {
  std::vector<std::string> got;
  void Note(const PtlCmd* c, const std::string& extra = "") {
    got.push_back(PtlCmd::GetCmdNameByType(c->cmdType) + extra);
  }
  void OnReceivePtlCmdGetPeerSNResp(const PtlCmdGetPeerSNResp* c, const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdIPv6GetPeerSNResp(const PtlCmdIPv6GetPeerSNResp* c, const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdGetMySNResp(const PtlCmdGetMySNResp* c, const NetAddr*) override { Note(c); }
  void OnReceivePtlCmdIPv6GetMySNResp(const PtlCmdIPv6GetMySNResp* c, const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdPingSNResp(const PtlCmdPingSNResp* c, const NetAddr*) override { Note(c); }
  void OnReceivePtlCmdIPv6PingSNResp(const PtlCmdIPv6PingSNResp* c, const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdPingResp(const PtlCmdPingResp* c, const NetAddr*) override { Note(c); }
  void OnReceivePtlCmdBindingResponse(const PtlCmdBindingResponse* c, const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdUdpBrokerResp(const PtlCmdUdpBrokerResp* c, const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdICallSomeoneResp(const PtlCmdICallSomeoneResp* c, const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdIPv6ICallSomeoneResp(const PtlCmdIPv6ICallSomeoneResp* c,
                                           const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* c, const NetAddr*) override { Note(c); }
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* c, const NetAddr*, uint8_t v) override {
    Note(c, "/" + std::to_string(v));
  }
  void OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd* c, const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou* c, const NetAddr*) override {
    Note(c);
  }
  void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou* c,
                                         const NetAddr*) override {
    Note(c);
  }
};

struct UdtSink : UdtCmdHandler {
  Sink& s;
  explicit UdtSink(Sink& sink) : s(sink) {}
  int OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* c, const NetAddr*, uint8_t v) override {
    s.Note(c, "/" + std::to_string(v));
    return 0;
  }
  int OnReceivePtlCmdAdvancedData(const PtlCmdAdvancedData* c, const NetAddr*) override {
    // As a stream's reader takes it: out of the datagram in two pieces.
    std::string payload(c->m_dataSize, '\0');
    PayloadSource source(*c);
    const uint32_t first = c->m_dataSize / 3;
    source.CopyOut(reinterpret_cast<uint8_t*>(payload.data()), first);
    source.CopyOut(reinterpret_cast<uint8_t*>(payload.data()) + first, c->m_dataSize - first);
    s.Note(c, "/" + payload);
    return 0;
  }
  int OnReceivePtlCmdAdvancedAck(const PtlCmdAdvancedAck* c, const NetAddr*) override {
    s.Note(c);
    return 0;
  }
  int OnReceivePtlCmdUdpData(const PtlCmdUdpData* c, const NetAddr*) override {
    s.Note(c);
    return 0;
  }
  int OnReceivePtlCmdKeepAlive(const PtlCmdKeepAlive* c, const NetAddr*) override {
    s.Note(c);
    return 0;
  }
  int OnReceivePtlCmdP2PReset(const PtlCmdP2PReset* c, const NetAddr*) override {
    s.Note(c);
    return 0;
  }
};

Sink* g_sink = nullptr;

void Register(PtlCmdDispatcher* d, Sink* sink, UdtSink* udt) {
  d->acceptor = sink;
  d->getPeerSNRespHandler = sink;
  d->ipv6GetPeerSNRespHandler = sink;
  d->getMySNRespHandler = sink;
  d->ipv6GetMySNRespHandler = sink;
  d->pingSNRespHandler = sink;
  d->ipv6PingSNRespHandler = sink;
  d->pingRespHandler = sink;
  d->bindingResponseHandler = sink;
  d->AddUdtCmdHandler(HandlerKey(kFarHash, 7, 0), udt);
  d->AddPunchHoleHandler(HandlerKey(kFarHash, 1, 2), sink);
  d->AddICallSomeoneRespHandler(HandlerKey(kFarHash, 0, 7), sink);
  d->AddIPv6ICallSomeoneRespHandler(HandlerKey(kFarHash, 0, 7), sink);
  d->AddUdpBrokerRespHandler(HandlerKey(kFarHash, 0, 7), sink);
  g_sink = sink;
  d->brokerResp2Callback = [](const NetAddr*, const PtlCmdBrokerResp2* c, unsigned long) {
    g_sink->Note(c);
  };
  d->brokerCmd2Callback = [](const NetAddr* from, const PtlCmdBrokerCmd2* c, unsigned long) {
    g_sink->Note(c, from != nullptr && from->port() != 0 ? "" : "/no sender");
  };
}

// One command of every type the factory makes, filled to reach the sink.
std::vector<std::unique_ptr<PtlCmd>> EveryRoutedCommand() {
  std::vector<std::unique_ptr<PtlCmd>> out;
  for (int t = 0; t < 256; ++t) {
    std::unique_ptr<PtlCmd> c(PtlCmdFactory::CreatePtlCmd(static_cast<uint8_t>(t)));
    if (!c) continue;
    switch (t) {
      case kCmdSomeoneCallYou: {
        auto* s = static_cast<PtlCmdSomeoneCallYou*>(c.get());
        s->sourcePeerID = kFarPeer;
        s->virtualPort = 9;
        break;
      }
      case kCmdIPv6SomeoneCallYou: {
        auto* s = static_cast<PtlCmdIPv6SomeoneCallYou*>(c.get());
        s->sourcePeerID = kFarPeer;
        s->virtualPort = 9;
        break;
      }
      case kCmdPunchHole: {
        auto* s = static_cast<PtlCmdPunchHole*>(c.get());
        s->peerID = kFarPeer;
        s->sourcePort = 1;
        s->targetPort = 2;
        break;
      }
      case kCmdP2PSyn: {
        auto* s = static_cast<PtlCmdP2PSyn*>(c.get());
        s->peerIDHashCode = kFarHash;
        s->sourcePort = 7;
        break;
      }
      case kCmdP2PReset:
      case kCmdKeepAlive: {
        auto* s = static_cast<PtlCmdUdtPortsBase*>(c.get());
        s->peerIDHashCode = kFarHash;
        s->sourcePort = 7;
        break;
      }
      case kCmdUdpData: {
        auto* s = static_cast<PtlCmdUdpData*>(c.get());
        s->peerIDHashCode = kFarHash;
        s->sourcePort = 7;
        break;
      }
      case kCmdAdvancedAck: {
        auto* s = static_cast<PtlCmdAdvancedAck*>(c.get());
        s->peerIDHashCode = kFarHash;
        s->sourcePort = 7;
        s->bitmap.Resize(20);
        s->bitmap.Set(3, true);
        break;
      }
      case kCmdAdvancedData: {
        static const uint8_t kBytes[] = "payload";
        auto* s = static_cast<PtlCmdAdvancedData*>(c.get());
        s->peerIDHashCode = kFarHash;
        s->sourcePort = 7;
        s->data = kBytes;
        s->m_dataSize = 7;
        break;
      }
      case kCmdIPv6ICallSomeoneResp:
        static_cast<PtlCmdIPv6ICallSomeoneResp*>(c.get())->remotePeerID = kFarPeer;
        static_cast<PtlCmdIPv6ICallSomeoneResp*>(c.get())->virtualPort = 7;
        break;
      case kCmdICallSomeoneResp:
        static_cast<PtlCmdICallSomeoneResp*>(c.get())->remotePeerID = kFarPeer;
        static_cast<PtlCmdICallSomeoneResp*>(c.get())->virtualPort = 7;
        break;
      case kCmdUdpBrokerCmd: {
        auto* s = static_cast<PtlCmdUdpBrokerCmd*>(c.get());
        s->requestorPeerID = kFarPeer;
        s->requestorPort = 1;
        s->seqNum = 9;
        break;
      }
      case kCmdUdpBrokerResp:
        static_cast<PtlCmdUdpBrokerResp*>(c.get())->remotePeerID = kFarPeer;
        static_cast<PtlCmdUdpBrokerResp*>(c.get())->seqNum = 7;
        break;
      default:
        break;
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::string Expected(const PtlCmd* c, uint8_t version) {
  std::string name = PtlCmd::GetCmdNameByType(c->cmdType);
  if (c->cmdType == kCmdP2PSyn) return name + "/" + std::to_string(version);
  if (c->cmdType == kCmdAdvancedData) return name + "/payload";
  return name;
}

struct Pair {
  EventLoop loop;
  UdpTransport a{&loop}, b{&loop};
  Sink sink;
  UdtSink udt{sink};
  Pair() {
    EXPECT_EQ(loop.Init(), 0);
    uint32_t lo = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(a.Open(lo, 0, 0), 0);
    EXPECT_EQ(b.Open(lo, 0, 0), 0);
    Register(b.GetDispatcher(), &sink, &udt);
  }
  ~Pair() {
    a.Close();
    b.Close();
    loop.Run();
  }
  // A lost datagram must not hang the test: a ticking timer wakes the loop,
  // and the wait ends after many seconds' worth of ticks.
  void RunUntil(size_t count) {
    Timer* tick = loop.CreateTimer([](Timer*) {}, 0);
    tick->Start(20, 20);
    for (int i = 0; i < 2000 && sink.got.size() < count; ++i) loop.RunOnce(UV_RUN_ONCE);
    tick->Release();
  }
  void RunUntilFlag(const std::function<bool()>& done) {
    Timer* tick = loop.CreateTimer([](Timer*) {}, 0);
    tick->Start(20, 20);
    for (int i = 0; i < 2000 && !done(); ++i) loop.RunOnce(UV_RUN_ONCE);
    tick->Release();
  }
  NetAddr To(bool v6) {
    return v6 ? NetAddr(AF_INET6, "::1", b.GetIPv6Port())
              : NetAddr(AF_INET, "127.0.0.1", b.GetIPv4Port());
  }
};

TEST(PtlUdpTransportTest, EveryRoutedCommandPlainAndUnderEachVersion) {
  Pair p;
  ASSERT_NE(p.b.GetIPv4Port(), 0);
  ASSERT_NE(p.b.GetIPv6Port(), 0);
  std::vector<std::unique_ptr<PtlCmd>> cmds = EveryRoutedCommand();
  ASSERT_EQ(cmds.size(), 23u);
  for (bool v6 : {false, true}) {
    for (uint8_t version : {0, 1, 2, 3, 41, 42, 43}) {
      SCOPED_TRACE(std::string(v6 ? "::1" : "127.0.0.1") + " version " + std::to_string(version));
      p.sink.got.clear();
      std::vector<std::string> expected;
      for (const auto& c : cmds) {
        ASSERT_EQ(p.a.SendCommand(p.To(v6), c.get(), version), 0) << c->ToString();
        expected.push_back(Expected(c.get(), version));
        // One at a time keeps the order the loopback keeps anyway.
        p.RunUntil(expected.size());
      }
      EXPECT_EQ(p.sink.got, expected);
    }
  }
}

// A stream's data datagram takes its payload straight from the caller's
// bytes, scrambled on the way in. On the wire it must be what the command
// encoded whole and scrambled afterwards gives, under the same key: every
// version, fresh keys, random fields and payloads of every length a
// segment has (none, a byte, a few, up to a full datagram).
TEST(PtlUdpTransportTest, ScrambledDataIsTheWholeEncodingScrambledUnderItsKey) {
  Pair p;
  std::mt19937 rng(20261229);
  for (uint8_t version : {1, 2, 3, 41, 42, 43}) {
    SCOPED_TRACE("version " + std::to_string(version));
    for (uint32_t round = 0; round < 300; ++round) {
      const uint32_t size = round < 40 ? round : rng() % 1450;
      std::vector<uint8_t> payload(size);
      for (uint8_t& b : payload) b = static_cast<uint8_t>(rng());
      PtlCmdAdvancedData cmd;
      cmd.sourcePort = static_cast<uint16_t>(rng());
      cmd.targetPort = static_cast<uint16_t>(rng());
      cmd.peerIDHashCode = rng();
      cmd.seqNumber = rng();
      cmd.ackNumber = rng();
      cmd.windowSize = rng();
      cmd.m_packetSeq = rng();
      cmd.m_dataSize = size;
      cmd.data = size != 0 ? payload.data() : nullptr;
      uint8_t* datagram = nullptr;
      uint32_t length = 0;
      ASSERT_EQ(p.a.EncodeCommand(&cmd, version, &datagram, length), 0) << size;
      const std::vector<uint8_t> sent(datagram, datagram + length);
      p.a.ReleaseEncoded(datagram);
      // The old way, under the key the datagram opens with.
      std::unique_ptr<ObscureAlgorithm::Algorithm> alg(ObscureAlgorithm::CreateAlgorithm(version));
      ASSERT_TRUE(alg != nullptr);
      unsigned prefix = 0;
      ASSERT_TRUE(alg->CreateKey(sent.data(), length, nullptr, prefix));
      std::vector<uint8_t> whole(cmd.GetLength());
      uint32_t written = 0;
      ASSERT_EQ(cmd.Encode(whole.data(), static_cast<uint32_t>(whole.size()), &written), 0);
      alg->Encrypt(whole.data(), whole.data(), written);
      ASSERT_EQ(length, prefix + written) << size;
      ASSERT_EQ(std::vector<uint8_t>(sent.begin() + prefix, sent.end()), whole) << size;
    }
  }
  // Unscrambled, the command is its encoding as it stands.
  static const uint8_t kBytes[] = "plain payload";
  PtlCmdAdvancedData cmd;
  cmd.m_dataSize = sizeof(kBytes);
  cmd.data = kBytes;
  uint8_t* datagram = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(p.a.EncodeCommand(&cmd, 0, &datagram, length), 0);
  std::vector<uint8_t> whole(cmd.GetLength());
  uint32_t written = 0;
  ASSERT_EQ(cmd.Encode(whole.data(), static_cast<uint32_t>(whole.size()), &written), 0);
  EXPECT_EQ(std::vector<uint8_t>(datagram, datagram + length), whole);
  p.a.ReleaseEncoded(datagram);
}

// Inside a send run a data payload waits for the next one and the two are
// scrambled side by side. What arrives is what was sent, under every
// version and unscrambled: payloads of every length (under the pairing
// threshold too), other commands between them, an odd one left over at the
// run's end, a run that opens inside another, and sends outside any run.
TEST(PtlUdpTransportTest, DataSentInARunArrivesAsSent) {
  Pair p;
  std::mt19937 rng(1229);
  for (bool v6 : {false, true}) {
    for (uint8_t version : {0, 1, 2, 3, 41, 42, 43}) {
      SCOPED_TRACE(std::string(v6 ? "::1" : "127.0.0.1") + " version " + std::to_string(version));
      p.sink.got.clear();
      std::vector<std::string> expected;
      std::vector<std::vector<uint8_t>> payloads;
      payloads.reserve(64);
      const int count = 25 + static_cast<int>(rng() % 12);
      p.a.BeginSendRun();
      for (int i = 0; i < count; ++i) {
        if (i == count / 2) p.a.BeginSendRun();
        if (i == count - 3) p.a.EndSendRun();
        if (i == count - 2) p.a.EndSendRun();  // the last two go outside a run
        if (rng() % 5 == 0) {
          PtlCmdKeepAlive keep;
          keep.peerIDHashCode = kFarHash;
          keep.sourcePort = 7;
          ASSERT_EQ(p.a.SendCommand(p.To(v6), &keep, version), 0);
          expected.push_back(PtlCmd::GetCmdNameByType(kCmdKeepAlive));
        }
        const uint32_t size = rng() % 4 == 0 ? rng() % 80 : 1300 + rng() % 128;
        payloads.emplace_back(size);
        for (uint8_t& b : payloads.back()) b = static_cast<uint8_t>('a' + rng() % 26);
        PtlCmdAdvancedData cmd;
        cmd.peerIDHashCode = kFarHash;
        cmd.sourcePort = 7;
        cmd.seqNumber = static_cast<uint32_t>(i);
        cmd.m_dataSize = size;
        cmd.data = size != 0 ? payloads.back().data() : nullptr;
        ASSERT_EQ(p.a.SendCommand(p.To(v6), &cmd, version), 0) << i;
        expected.push_back(std::string(PtlCmd::GetCmdNameByType(kCmdAdvancedData)) + "/" +
                           std::string(payloads.back().begin(), payloads.back().end()));
      }
      p.RunUntil(expected.size());
      EXPECT_EQ(p.sink.got, expected);
    }
  }
}

// Data datagrams of one read from the kernel are unscrambled two at a
// time. A burst from a plain socket, each datagram under a key of its own:
// every version and key length, neighbours of one version and length (the
// pairs) and of others, payloads under the pairing threshold, plain data
// and other commands between. Every payload arrives as it was, in order.
TEST(PtlUdpTransportTest, DataReceivedInABurstArrivesAsSent) {
  Pair p;
  std::mt19937 rng(20261230);
  const uint8_t versions[] = {1, 2, 3, 41, 42, 43};
  std::vector<std::string> datagrams, expected;
  uint8_t version = 43;
  unsigned wanted = 12;
  for (uint32_t i = 0; i < 160; ++i) {
    // Mostly the same version and key length as the one before.
    if (rng() % 4 == 0) version = versions[rng() % 6];
    if (rng() % 4 == 0) wanted = 5 + rng() % 8;
    const bool plain = rng() % 12 == 0;
    std::unique_ptr<PtlCmd> cmd;
    std::vector<uint8_t> payload;
    if (rng() % 8 == 0) {
      auto keep = std::make_unique<PtlCmdKeepAlive>();
      keep->peerIDHashCode = kFarHash;
      keep->sourcePort = 7;
      cmd = std::move(keep);
      expected.push_back(PtlCmd::GetCmdNameByType(kCmdKeepAlive));
    } else {
      const uint32_t size = rng() % 5 == 0 ? rng() % 80 : 1300 + rng() % 128;
      payload.resize(size);
      for (uint8_t& b : payload) b = static_cast<uint8_t>('a' + rng() % 26);
      auto data = std::make_unique<PtlCmdAdvancedData>();
      data->peerIDHashCode = kFarHash;
      data->sourcePort = 7;
      data->seqNumber = i;
      data->m_dataSize = size;
      data->data = size != 0 ? payload.data() : nullptr;
      cmd = std::move(data);
      expected.push_back(std::string(PtlCmd::GetCmdNameByType(kCmdAdvancedData)) + "/" +
                         std::string(payload.begin(), payload.end()));
    }
    std::string datagram(ObscureAlgorithm::kMaxKeyLength + cmd->GetLength(), '\0');
    auto* at = reinterpret_cast<uint8_t*>(datagram.data());
    unsigned prefix = 0;
    std::unique_ptr<ObscureAlgorithm::Algorithm> alg(ObscureAlgorithm::CreateAlgorithm(version));
    if (!plain) {
      ASSERT_TRUE(alg->CreateKeyOfLength(wanted, at, prefix));
    }
    uint32_t written = 0;
    ASSERT_EQ(cmd->Encode(at + prefix, cmd->GetLength(), &written), 0);
    if (!plain) alg->Encrypt(at + prefix, at + prefix, written);
    datagram.resize(prefix + written);
    datagrams.push_back(std::move(datagram));
  }
  int sent = 0;
  UdpSocket* tx = p.loop.CreateUdpSocket([&](UdpSocket*, int, unsigned long) { ++sent; }, nullptr,
                                         [](UdpSocket* s) { s->Release(); }, 0, 64);
  ASSERT_EQ(tx->BindAddr(NetAddr(AF_INET, "127.0.0.1", 0), 0), 0);
  for (const std::string& d : datagrams) ASSERT_EQ(tx->Send(p.To(false), d.data(), d.size(), 0), 0);
  p.RunUntil(expected.size());
  tx->Close();
  EXPECT_EQ(sent, static_cast<int>(datagrams.size()));
  EXPECT_EQ(p.sink.got, expected);
  EXPECT_GT(p.b.PayloadsUnscrambledInPairs(), 20u);
}

TEST(PtlUdpTransportTest, ShortDatagramsAndWireVersionBits) {
  Pair p;
  int raw = 0;
  std::vector<uint8_t> seen;
  UdpSocket* probe = p.loop.CreateUdpSocket(
      nullptr,
      [&](UdpSocket*, long n, unsigned char* d, const NetAddr* from, int) {
        if (n > 0 && from) {
          seen.assign(d, d + n);
          ++raw;
        }
      },
      [](UdpSocket* s) { s->Release(); }, 0, 1500);
  ASSERT_EQ(probe->BindAddr(NetAddr(AF_INET, "127.0.0.1", 0), 0), 0);
  ASSERT_EQ(probe->StartRecv(), 0);
  NetAddr probeAddr;
  ASSERT_EQ(probe->GetSockName(probeAddr), 0);
  PtlCmdKeepAlive ka;
  ASSERT_EQ(p.a.SendCommand(probeAddr, &ka, 41), 0);
  p.RunUntilFlag([&] { return raw != 0; });
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[3] >> 5, 4);

  // Four bytes carry no command; the datagram after them still arrives.
  const uint8_t four[4] = {70, 0, 0, 0};
  int sent = 0;
  UdpSocket* tx = p.loop.CreateUdpSocket([&](UdpSocket*, int, unsigned long) { ++sent; }, nullptr,
                                         [](UdpSocket* s) { s->Release(); }, 0, 64);
  ASSERT_EQ(tx->Send(p.To(false), four, sizeof(four), 0), 0);
  auto syn = std::make_unique<PtlCmdP2PSyn>();
  syn->peerIDHashCode = kFarHash;
  syn->sourcePort = 7;
  p.RunUntilFlag([&] { return sent != 0; });
  ASSERT_EQ(p.a.SendCommand(p.To(false), syn.get(), 0), 0);
  p.RunUntil(1);
  EXPECT_EQ(p.sink.got, (std::vector<std::string>{"P2PSyn/0"}));
  EXPECT_EQ(p.a.SendCommand(NetAddr(), syn.get(), 0), 4);
  EXPECT_EQ(p.a.SendCommand(p.To(false), nullptr, 0), 4);
  EXPECT_EQ(UdpTransport::ParseCommand(four, 4), nullptr);
  probe->Close();
  tx->Close();
}

TEST(PtlUdpTransportTest, LostConnectionRecreatesBothSocketsOnTheirPorts) {
  Pair p;
  uint16_t v4 = p.b.GetIPv4Port(), v6 = p.b.GetIPv6Port();
  UdpSocket* old4 = p.b.IPv4Socket();
  UdpSocket* old6 = p.b.IPv6Socket();
  p.b.OnRecv(p.b.IPv6Socket(), UV_ENOTCONN, nullptr, nullptr, 0);
  EXPECT_NE(p.b.IPv4Socket(), nullptr);
  EXPECT_NE(p.b.IPv6Socket(), nullptr);
  EXPECT_NE(p.b.IPv4Socket(), old4);
  EXPECT_NE(p.b.IPv6Socket(), old6);
  EXPECT_EQ(p.b.GetIPv4Port(), v4);
  EXPECT_EQ(p.b.GetIPv6Port(), v6);
  ASSERT_NE(p.b.GetDispatcher(), nullptr);
  // An error on a socket of an earlier generation changes nothing.
  UdpSocket* now4 = p.b.IPv4Socket();
  p.b.OnRecv(old4, UV_ENOTCONN, nullptr, nullptr, 0);
  EXPECT_EQ(p.b.IPv4Socket(), now4);

  PtlCmdPingResp pr;
  for (bool v6fam : {false, true}) {
    size_t before = p.sink.got.size();
    ASSERT_EQ(p.a.SendCommand(p.To(v6fam), &pr, 42), 0);
    p.RunUntil(before + 1);
  }
  EXPECT_EQ(p.sink.got, (std::vector<std::string>{"PingResp", "PingResp"}));

  // After Close the same error is ignored.
  p.b.Close();
  p.b.OnRecv(now4, UV_ENOTCONN, nullptr, nullptr, 0);
  EXPECT_EQ(p.b.IPv4Socket(), nullptr);
}

// The kernel doubles what it is asked for; without CAP_NET_ADMIN it grants
// no more than the system's limit.
int ExpectedKernelBuffer(const char* limitFile) {
  long limit = 0;
  if (FILE* f = fopen(limitFile, "r")) {
    if (fscanf(f, "%ld", &limit) != 1) limit = 0;
    fclose(f);
  }
  long asked = UdpTransport::kKernelBufSize;
  if (geteuid() != 0 && limit > 0 && limit < asked) asked = limit;
  return static_cast<int>(2 * asked);
}

TEST(PtlUdpTransportTest, SocketsGetLargeKernelBuffersAlsoWhenMadeAgain) {
  Pair p;
  const int wantRecv = ExpectedKernelBuffer("/proc/sys/net/core/rmem_max");
  const int wantSend = ExpectedKernelBuffer("/proc/sys/net/core/wmem_max");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (UdpSocket* s : {p.b.IPv4Socket(), p.b.IPv6Socket()}) {
      ASSERT_NE(s, nullptr);
      int recv = 0, send = 0;
      ASSERT_EQ(s->GetKernelBufferSizes(recv, send), 0);
      EXPECT_GE(recv, wantRecv);
      EXPECT_GE(send, wantSend);
    }
    p.b.OnRecv(p.b.IPv4Socket(), UV_ENOTCONN, nullptr, nullptr, 0);
  }
}

TEST(PtlUdpTransportTest, OpenAndCloseLeavesNoHandle) {
  EventLoop loop;
  ASSERT_EQ(loop.Init(), 0);
  {
    UdpTransport t(&loop);
    ASSERT_EQ(t.Open(htonl(INADDR_LOOPBACK), 0, 0), 0);
    EXPECT_EQ(t.Open(htonl(INADDR_LOOPBACK), 0, 0), 0);  // already open: nothing
    t.Close();
    t.Close();
    loop.Run();
    EXPECT_TRUE(t.IsIdle());
    EXPECT_EQ(t.GetDispatcher(), nullptr);
  }
  int handles = 0;
  uv_walk(
      loop.Loop(),
      [](uv_handle_t* h, void* arg) {
        if (!uv_is_closing(h) && h->type != UV_IDLE) ++*static_cast<int*>(arg);
      },
      &handles);
  EXPECT_EQ(handles, 0);
}

TEST(PtlTransferLayerControlTest, RequestAndResponse) {
  uint8_t req[21];
  TransferLayerControlCmd::EncodeCmd(0x01020304, req);
  // The digest is pinned: the request's first 13 bytes and two more texts.
  EXPECT_EQ(StringUtility::ToHexLower(req, 13), "3b0000000d0000008404030201");
  EXPECT_EQ(TransferLayerControlCmd::CalcuHash(req, 13), 0xf01f9cff2db60f9bull);
  EXPECT_EQ(TransferLayerControlCmd::CalcuHash("abc", 3), 0x000000000073a011ull);
  EXPECT_EQ(TransferLayerControlCmd::CalcuHash("", 0), 0x5Bull);

  uint32_t total = 0;
  EXPECT_EQ(TransferLayerControlCmd::DecodeLength(req, 8, total), 2);
  EXPECT_EQ(TransferLayerControlCmd::DecodeLength(req, 21, total), 0);
  EXPECT_EQ(total, 21u);
  uint8_t wrongType[21];
  std::copy(req, req + 21, wrongType);
  wrongType[8] = 133;
  EXPECT_EQ(TransferLayerControlCmd::DecodeLength(wrongType, 21, total), 1);
  uint32_t seq = 0;
  EXPECT_TRUE(TransferLayerControlCmd::DecodeBody(req, 21, seq));
  EXPECT_EQ(seq, 0x01020304u);
  uint8_t changed[21];
  std::copy(req, req + 21, changed);
  changed[10] ^= 0x01;
  seq = 0;
  EXPECT_FALSE(TransferLayerControlCmd::DecodeBody(changed, 21, seq));
  EXPECT_EQ(seq, 0u);

  uint8_t resp[13];
  TransferLayerControlRespCmd::EncodeCmd(TransferLayerControlRespCmd::kSuccess, resp);
  EXPECT_EQ(TransferLayerControlRespCmd::DecodeLength(resp, 13, total), 0);
  EXPECT_EQ(total, 13u);
  EXPECT_EQ(TransferLayerControlRespCmd::DecodeLength(req, 21, total), 1);
  bool ok = false;
  TransferLayerControlRespCmd::DecodeBody(resp, ok);
  EXPECT_TRUE(ok);
  resp[9] = 2;
  TransferLayerControlRespCmd::DecodeBody(resp, ok);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace PTL
