// Two UDT sockets over an in-memory wire with a hand-moved clock and the
// timers' work driven by hand: the handshake, its resends and limit, the
// handshake check, zero-window probes, silence, resets, Close, calls in
// the wrong state and packets from a third address.
#include "ptl/transport/udt/udt_socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/udt/udt_test_fakes.h"
#include "ptl/transport/udt/udt_test_pair.h"
#include "ptl/transport/udt/udt_test_wire.h"

namespace PTL {
namespace {

const NetAddr kAddrA(AF_INET, "192.0.2.1", 5000);
const NetAddr kAddrB(AF_INET, "192.0.2.2", 6000);
const NetAddr kAddrStranger(AF_INET, "192.0.2.99", 6000);
constexpr uint32_t kHashA = 0x1111;
constexpr uint32_t kHashB = 0x2222;
constexpr uint16_t kPortA = 77;  // the opening side's virtual port; the accepting side uses 0

struct SocketPair : WiredSocketPair<UdtSocket> {
  ManualUdtClock clock;

  SocketPair() : WiredSocketPair(kAddrA, kAddrB, kAddrStranger) {}
  void SetUp() override {
    WireUp();
    a = std::make_unique<UdtSocket>(&loop, &linkA, 0, kPortA, kHashA, 0, kHashB, kAddrB, &la);
    a->SetClockForTest(&clock);
    acceptor.onSyn = [this](const PtlCmdP2PSyn* c, const NetAddr* from, uint8_t v) {
      if (b || c->flags != 0) return;
      b = std::make_unique<UdtSocket>(&loop, &linkB, 0, 0, kHashB, c->sourcePort, c->peerIDHashCode,
                                      *from, &lb);
      b->SetClockForTest(&clock);
      b->Open(1427, 5000, c, from, v);
    };
  }
  void Connect() {
    ASSERT_EQ(a->Open(1427, 0xFFFFF000u, nullptr, nullptr, 0), 0);
    wire.Pump();
    ASSERT_TRUE(b);
    ASSERT_EQ(a->State(), kUdtEstablished);
    ASSERT_EQ(b->State(), kUdtEstablished);
  }
  void Tick(UdtSocket* s, int times, uint32_t stepMs = 30) {
    for (int i = 0; i < times && s->State() == kUdtEstablished; ++i) {
      clock.now += stepMs;
      s->OnTransferTimeout();
    }
  }
  void RunDeferred() { loop.CallQueue().OnCallback(); }
  // A command with B's key and ports, as if B had sent it.
  template <class C>
  void FillAsB(C& c) {
    c.sourcePort = 0;
    c.targetPort = kPortA;
    c.peerIDHashCode = kHashB;
  }
};

TEST_F(SocketPair, HandshakeOnBothSidesAndDataBothWays) {
  Connect();
  EXPECT_EQ(la.events, (std::vector<std::string>{"connect"}));
  EXPECT_EQ(lb.events, (std::vector<std::string>{"connect"}));
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrA, 0), 1u);
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrB, 1), 1u);
  EXPECT_EQ(wire.Count(kCmdAdvancedAck, &kAddrA), 1u);
  std::string one(5000, 'x'), two(3000, 'y');
  for (size_t i = 0; i < one.size(); ++i) one[i] = static_cast<char>(i * 7);
  std::vector<uint8_t> inA(3000), inB(5000);
  la.onRecv = [&](UdtSocket*, int r, uint32_t len, uint8_t* d) {
    la.received.append(reinterpret_cast<char*>(d), len);
  };
  lb.onRecv = [&](UdtSocket*, int r, uint32_t len, uint8_t* d) {
    lb.received.append(reinterpret_cast<char*>(d), len);
  };
  ASSERT_EQ(a->Recv(inA.data(), 3000, 1), 0);
  ASSERT_EQ(b->Recv(inB.data(), 5000, 1), 0);
  ASSERT_EQ(a->Send(reinterpret_cast<const uint8_t*>(one.data()), 5000), 0);
  ASSERT_EQ(b->Send(reinterpret_cast<const uint8_t*>(two.data()), 3000), 0);
  for (int i = 0; i < 20 && (la.CountOf("send:0:5000") == 0 || lb.CountOf("send:0:3000") == 0);
       ++i) {
    wire.Pump();
    Tick(a.get(), 4);
    Tick(b.get(), 4);
  }
  EXPECT_EQ(lb.received, one);
  EXPECT_EQ(la.received, two);
  EXPECT_EQ(la.CountOf("send:0:5000"), 1u);
  EXPECT_EQ(lb.CountOf("send:0:3000"), 1u);
}

// The handshake offers the window older engines offer (a sender may send
// all of it before any acknowledgement); the acknowledgements then open the
// larger window, whose right edge only moves forward, as older senders
// require of it.
TEST_F(SocketPair, HandshakeOffersTheOlderWindowAndAcksOpenTheLargerOne) {
  Connect();
  std::vector<uint32_t> synWindows, ackWindows;
  for (const WirePacket& p : wire.log) {
    std::unique_ptr<PtlCmd> cmd(
        UdpTransport::ParseCommand(p.bytes.data(), static_cast<uint32_t>(p.bytes.size())));
    ASSERT_TRUE(cmd);
    if (p.type == kCmdP2PSyn)
      synWindows.push_back(static_cast<const PtlCmdP2PSyn*>(cmd.get())->initWindowSize);
    if (p.type == kCmdAdvancedAck)
      ackWindows.push_back(static_cast<const PtlCmdAdvancedAck*>(cmd.get())->windowSize);
  }
  EXPECT_EQ(synWindows, (std::vector<uint32_t>{327680, 327680}));
  EXPECT_EQ(ackWindows, (std::vector<uint32_t>{UdtSocketRecvBuffer::kWindowBytes}));
  // Both ends took the larger window from the handshake's ack or the
  // first data's.
  EXPECT_EQ(b->SendBuffer()->sendWindow, UdtSocketRecvBuffer::kWindowBytes);
  std::string one(3000, 'q');
  std::vector<uint8_t> in(3000);
  ASSERT_EQ(b->Recv(in.data(), 3000, 1), 0);
  ASSERT_EQ(a->Send(reinterpret_cast<const uint8_t*>(one.data()), 3000), 0);
  for (int i = 0; i < 10 && la.CountOf("send:0:3000") == 0; ++i) {
    wire.Pump();
    Tick(a.get(), 4);
    Tick(b.get(), 4);
  }
  EXPECT_EQ(a->SendBuffer()->sendWindow, UdtSocketRecvBuffer::kWindowBytes);
}

TEST_F(SocketPair, LostSynIsResentTenTimesThenBreaks300) {
  wire.drop = [](const WirePacket& p) { return p.to == kAddrB; };
  ASSERT_EQ(a->Open(1427, 1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(a->State(), kUdtSynSent);
  for (int i = 0; i < 10; ++i) a->OnSendP2PSynTimeout();
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrA, 0), 11u);
  EXPECT_TRUE(la.events.empty());
  a->OnSendP2PSynTimeout();
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrA, 0), 11u);
  EXPECT_EQ(la.events, (std::vector<std::string>{"break:300"}));
  EXPECT_EQ(a->State(), kUdtBroken);
  EXPECT_EQ(a->Close(), 2);
  RunDeferred();
  EXPECT_EQ(la.events.back(), "closed");
}

// The same on the loop's own timers, with the timing table scaled down:
// ten resends at the handshake period, then the break.
TEST_F(SocketPair, LostSynBreaks300OnScaledTimers) {
  PtlTiming::ScaleForTest(200);  // 20 ms handshake period
  auto c = std::make_unique<UdtSocket>(&loop, &linkA, 0, 78, kHashA, 0, kHashB, kAddrB, &la);
  wire.drop = [](const WirePacket&) { return true; };
  ASSERT_EQ(c->Open(1427, 1, nullptr, nullptr, 0), 0);
  Timer* wake = loop.CreateTimer([](Timer*) {}, 0);
  wake->Start(5, 5);
  for (int i = 0; i < 20000 && la.events.empty(); ++i) loop.RunOnce(UV_RUN_ONCE);
  wake->Release();
  EXPECT_EQ(la.events, (std::vector<std::string>{"break:300"}));
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrA, 0), 11u);
  EXPECT_EQ(c->Close(), 2);
  loop.RunOnce(UV_RUN_NOWAIT);
  EXPECT_EQ(la.events.back(), "closed");
  PtlTiming::Reset();
}

TEST_F(SocketPair, LostSynAckIsResentAndRepeatedSynsAnswered) {
  wire.drop = [](const WirePacket& p) { return p.to == kAddrA; };
  ASSERT_EQ(a->Open(1427, 1, nullptr, nullptr, 0), 0);
  wire.Pump();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->State(), kUdtSynReceived);
  a->OnSendP2PSynTimeout();  // the opening side resends its syn
  wire.Pump();
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrB, 1), 2u);
  for (int i = 0; i < 10; ++i) b->OnSendP2PSynTimeout();
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrB, 1), 12u);
  b->OnSendP2PSynTimeout();
  EXPECT_EQ(lb.events, (std::vector<std::string>{"break:300"}));
}

// The handshake timer's waits, read off each socket's own timer as every
// turn arms the next: the opening side resends its first syn after the
// short wait and the rest a period apart, and gives up eleven periods after
// its first syn, as before; the accepting side resends its syn-ack a period
// apart throughout and answers every repeated syn.
TEST_F(SocketPair, HandshakeWaitsOnBothSides) {
  const PtlTiming& t = PtlTiming::Current();
  ASSERT_LT(t.udtHandshakeFirstMs, t.udtHandshakeMs);
  wire.drop = [](const WirePacket& p) { return p.to == kAddrA; };
  ASSERT_EQ(a->Open(1427, 1, nullptr, nullptr, 0), 0);
  wire.Pump();
  ASSERT_TRUE(b);
  std::vector<uint64_t> opening{a->HandshakeDueInForTest()};
  std::vector<uint64_t> accepting{b->HandshakeDueInForTest()};
  for (uint32_t i = 0; i < UdtSocket::kSynRetries; ++i) {
    a->OnSendP2PSynTimeout();
    b->OnSendP2PSynTimeout();
    wire.Pump();
    opening.push_back(a->HandshakeDueInForTest());
    accepting.push_back(b->HandshakeDueInForTest());
  }
  std::vector<uint64_t> wantOpening(11, t.udtHandshakeMs);
  wantOpening.front() = t.udtHandshakeFirstMs;
  wantOpening.back() = 2 * t.udtHandshakeMs - t.udtHandshakeFirstMs;
  EXPECT_EQ(opening, wantOpening);
  EXPECT_EQ(accepting, std::vector<uint64_t>(11, t.udtHandshakeMs));
  uint64_t total = 0;
  for (uint64_t w : opening) total += w;
  EXPECT_EQ(total, 11u * t.udtHandshakeMs);
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrA, 0), 11u);
  // Ten of its own, ten answers to the repeated syns, and the first.
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrB, 1), 21u);
  a->OnSendP2PSynTimeout();
  b->OnSendP2PSynTimeout();
  EXPECT_EQ(la.events, (std::vector<std::string>{"break:300"}));
  EXPECT_EQ(lb.events, (std::vector<std::string>{"break:300"}));
  EXPECT_EQ(a->HandshakeDueInForTest(), 0u);
  EXPECT_EQ(b->HandshakeDueInForTest(), 0u);
}

TEST_F(SocketPair, WrongHandshakeAckGives4) {
  wire.drop = [](const WirePacket& p) { return p.to == kAddrA; };
  ASSERT_EQ(a->Open(1427, 1, nullptr, nullptr, 0), 0);
  wire.Pump();
  ASSERT_TRUE(b);
  PtlCmdAdvancedAck ack;
  FillAsB(ack);
  ack.sourcePort = kPortA;
  ack.targetPort = 0;
  ack.peerIDHashCode = kHashA;
  ack.seqNumber = 2;    // the receive side's nextRecvSeq: right
  ack.ackNumber = 999;  // not initSendSeq + 1
  EXPECT_EQ(b->OnReceivePtlCmdAdvancedAck(&ack, &kAddrA), 4);
  EXPECT_EQ(b->State(), kUdtSynReceived);
  ack.ackNumber = 5001;
  ack.seqNumber = 1;  // before the sequence expected
  EXPECT_EQ(b->OnReceivePtlCmdAdvancedAck(&ack, &kAddrA), 4);
  ack.seqNumber = 2 + b->RecvBuffer()->recvWindowSize + 1;  // past the window
  EXPECT_EQ(b->OnReceivePtlCmdAdvancedAck(&ack, &kAddrA), 4);
  EXPECT_EQ(b->State(), kUdtSynReceived);
  ack.seqNumber = 2;
  ack.windowSize = 327680;
  EXPECT_EQ(b->OnReceivePtlCmdAdvancedAck(&ack, &kAddrA), 0);
  EXPECT_EQ(b->State(), kUdtEstablished);
}

// One handshake packet is lost; what the opening side sends next makes up
// for it.
//
// The opening side's first acknowledgement is lost: it counts itself
// connected, the accepting side does not. Whatever the opening side sends
// first completes the handshake (its data, or its keep-alive when it has
// nothing to send); only when nothing comes does the syn-ack go again,
// answered. The same packets from a third address complete nothing.
//
// The first syn or the first syn-ack is lost: the opening side's first
// resend, due the short wait after its syn rather than a handshake period,
// connects both (the accepting side answers the repeated syn with its
// syn-ack again).
TEST(SocketPairTable, ALostHandshakePacketIsMadeUpByWhatTheOpeningSideSendsNext) {
  enum Lost { kFirstAck, kFirstSyn, kFirstSynAck };
  enum Next { kData, kDataLostToo, kKeepAlive, kNothing, kFirstResend };
  struct Row {
    const char* what;
    Lost lost;
    Next next;
    size_t syns;     // sent by the opening side in all
    size_t synAcks;  // sent by the accepting side in all
  } rows[] = {
      {"ack lost, then data", kFirstAck, kData, 1, 1},
      {"ack lost, then data, its first packet lost too, then sent again", kFirstAck, kDataLostToo,
       1, 1},
      {"ack lost, then a keep-alive", kFirstAck, kKeepAlive, 1, 1},
      {"ack lost, then nothing until the syn-ack goes again", kFirstAck, kNothing, 1, 2},
      {"syn lost, then the opening side's first resend", kFirstSyn, kFirstResend, 2, 1},
      {"syn-ack lost, then the opening side's first resend", kFirstSynAck, kFirstResend, 2, 2},
  };
  // The packet each row loses, the first time it goes.
  auto isLost = [](Lost lost, const WirePacket& p) {
    switch (lost) {
      case kFirstAck:
        return p.to == kAddrB && p.type == kCmdAdvancedAck;
      case kFirstSyn:
        return p.to == kAddrB && p.type == kCmdP2PSyn && p.flags == 0;
      case kFirstSynAck:
        return p.to == kAddrA && p.type == kCmdP2PSyn && p.flags == 1;
    }
    return false;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    struct Pair : SocketPair {
      void TestBody() override {}
    } t;
    t.SetUp();
    int lost = 0, dataLost = 0;
    t.wire.drop = [&](const WirePacket& p) {
      if (lost == 0 && isLost(row.lost, p)) return ++lost != 0;
      if (row.next == kDataLostToo && p.to == kAddrB && p.type == kCmdAdvancedData && dataLost == 0)
        return ++dataLost != 0;
      return false;
    };
    ASSERT_EQ(t.a->Open(1427, 1, nullptr, nullptr, 0), 0);
    t.wire.Pump();
    ASSERT_EQ(lost, 1);
    switch (row.lost) {
      case kFirstAck: {
        ASSERT_TRUE(t.b);
        EXPECT_EQ(t.a->State(), kUdtEstablished);
        EXPECT_EQ(t.b->State(), kUdtSynReceived);
        // Right key and ports, wrong address.
        PtlCmdKeepAlive k;
        k.sourcePort = kPortA;
        k.targetPort = 0;
        k.peerIDHashCode = kHashA;
        EXPECT_NE(t.b->OnReceivePtlCmdKeepAlive(&k, &kAddrStranger), 0);
        EXPECT_EQ(t.b->State(), kUdtSynReceived);
        break;
      }
      case kFirstSyn:
        EXPECT_FALSE(t.b);
        EXPECT_EQ(t.a->State(), kUdtSynSent);
        break;
      case kFirstSynAck:
        ASSERT_TRUE(t.b);
        EXPECT_EQ(t.a->State(), kUdtSynSent);
        EXPECT_EQ(t.b->State(), kUdtSynReceived);
        break;
    }
    std::string data(5000, 'x');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    t.lb.onRecv = [&](UdtSocket*, int, uint32_t len, uint8_t* d) {
      t.lb.received.append(reinterpret_cast<char*>(d), len);
    };
    switch (row.next) {
      case kData:
      case kDataLostToo:
        ASSERT_EQ(t.a->Send(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0);
        t.wire.Pump();
        // Sent again on the opening side's own clock, well before the
        // handshake's.
        for (int i = 0; i < 40 && t.b->State() != kUdtEstablished; ++i) {
          t.Tick(t.a.get(), 1);
          t.wire.Pump();
        }
        break;
      case kKeepAlive:
        t.Tick(t.a.get(), 1, PtlTiming::Current().udtKeepAliveMs);
        EXPECT_EQ(t.wire.Count(kCmdKeepAlive, &kAddrA), 1u);
        t.wire.Pump();
        break;
      case kNothing:
        t.b->OnSendP2PSynTimeout();
        t.wire.Pump();
        break;
      case kFirstResend:
        // The opening side's timer's first turn, due the short wait after
        // its first syn.
        EXPECT_EQ(t.a->HandshakeDueInForTest(), PtlTiming::Current().udtHandshakeFirstMs);
        t.a->OnSendP2PSynTimeout();
        t.wire.Pump();
        break;
    }
    ASSERT_TRUE(t.b);
    ASSERT_EQ(t.b->State(), kUdtEstablished);
    EXPECT_EQ(t.a->State(), kUdtEstablished);
    EXPECT_EQ(t.lb.events, (std::vector<std::string>{"connect"}));
    EXPECT_EQ(t.la.CountOf("connect"), 1u);
    EXPECT_EQ(t.wire.Count(kCmdP2PSyn, &kAddrA, 0), row.syns);
    EXPECT_EQ(t.wire.Count(kCmdP2PSyn, &kAddrB, 1), row.synAcks);
    if (row.next == kData || row.next == kDataLostToo) {
      std::vector<uint8_t> in(data.size());
      ASSERT_EQ(t.b->Recv(in.data(), static_cast<uint32_t>(in.size()), 1), 0);
      for (int i = 0; i < 40 && t.la.CountOf("send:0:5000") == 0; ++i) {
        t.wire.Pump();
        t.Tick(t.a.get(), 4);
        t.Tick(t.b.get(), 4);
      }
      EXPECT_EQ(t.lb.received, data);
      EXPECT_EQ(t.la.CountOf("send:0:5000"), 1u);
    }
    t.TearDown();
  }
}

TEST_F(SocketPair, RepeatedSynAckIsAnsweredWithAnAck) {
  Connect();
  size_t acks = wire.Count(kCmdAdvancedAck, &kAddrA);
  PtlCmdP2PSyn synAck;
  FillAsB(synAck);
  synAck.flags = 1;
  EXPECT_EQ(a->OnReceivePtlCmdP2PSyn(&synAck, &kAddrB, 0), 0);
  EXPECT_EQ(wire.Count(kCmdAdvancedAck, &kAddrA), acks + 1);
  EXPECT_EQ(a->State(), kUdtEstablished);
}

TEST_F(SocketPair, ZeroWindowThenSilenceBreaks302After20Probes) {
  Connect();
  // B reads nothing: its window closes after kWindowBytes.
  constexpr uint32_t kWin = UdtSocketRecvBuffer::kWindowBytes;
  std::vector<uint8_t> big(kWin + 72320, 1);
  ASSERT_EQ(a->Send(big.data(), kWin), 0);
  ASSERT_EQ(a->Send(big.data() + kWin, 72320), 0);
  for (int i = 0; i < 200 && a->SendBuffer()->sendWindow != 0; ++i) {
    wire.Pump();
    Tick(a.get(), 1);
    Tick(b.get(), 5);
  }
  wire.Pump();
  ASSERT_EQ(a->SendBuffer()->sendWindow, 0u);
  // B's last word: window 0. The probes are due 400 ms after it.
  b->SendAck(false);
  wire.Pump();
  wire.drop = [](const WirePacket& p) { return p.to == kAddrA; };
  const size_t probes0 = wire.Count(kCmdP2PSyn, &kAddrA, 2);
  Tick(a.get(), 13);  // 390 ms: not yet due
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrA, 2), probes0);
  Tick(a.get(), 20);
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kAddrA, 2), probes0 + 20);
  EXPECT_EQ(a->State(), kUdtEstablished);
  Tick(a.get(), 1);
  EXPECT_EQ(a->State(), kUdtBroken);
  EXPECT_EQ(la.events.back(), "break:302");
  EXPECT_EQ(la.CountOf("send:0:" + std::to_string(kWin)), 1u);
  EXPECT_EQ(la.CountOf("send:7:72320"), 1u);
}

TEST_F(SocketPair, ProbesAnsweredWithAZeroWindowGoAbout400MsApart) {
  Connect();
  constexpr uint32_t kWin = UdtSocketRecvBuffer::kWindowBytes;
  std::vector<uint8_t> big(kWin + 1000, 1);
  ASSERT_EQ(a->Send(big.data(), kWin), 0);
  ASSERT_EQ(a->Send(big.data() + kWin, 1000), 0);
  for (int i = 0; i < 200 && a->SendBuffer()->sendWindow != 0; ++i) {
    wire.Pump();
    Tick(a.get(), 1);
    Tick(b.get(), 5);
  }
  wire.Pump();
  ASSERT_EQ(a->SendBuffer()->sendWindow, 0u);
  b->SendAck(false);
  wire.Pump();
  // B answers every probe at once, still with window 0.
  const uint64_t start = clock.now;
  std::vector<uint64_t> probeTimes;
  for (int i = 0; i < 2000 && a->State() == kUdtEstablished; ++i) {
    const size_t before = wire.Count(kCmdP2PSyn, &kAddrA, 2);
    Tick(a.get(), 1);
    if (wire.Count(kCmdP2PSyn, &kAddrA, 2) > before) probeTimes.push_back(clock.now - start);
    wire.Pump();
  }
  EXPECT_EQ(la.events.back(), "break:302");
  ASSERT_EQ(probeTimes.size(), 20u);
  for (size_t i = 1; i < probeTimes.size(); ++i) {
    EXPECT_GT(probeTimes[i] - probeTimes[i - 1], 400u);
    EXPECT_LE(probeTimes[i] - probeTimes[i - 1], 430u);
  }
}

TEST_F(SocketPair, SilenceBreaks301DespiteKeepAlives) {
  Connect();
  wire.drop = [](const WirePacket&) { return true; };
  const size_t keepAlives0 = wire.Count(kCmdKeepAlive, &kAddrA);
  Tick(a.get(), 100000, 1000);
  EXPECT_EQ(a->State(), kUdtBroken);
  EXPECT_EQ(la.events.back(), "break:301");
  EXPECT_GE(wire.Count(kCmdKeepAlive, &kAddrA) - keepAlives0, 11u);
}

TEST_F(SocketPair, ResetCancelsSendsAndReadsBefore303) {
  Connect();
  wire.drop = [](const WirePacket& p) {
    return p.type == kCmdAdvancedData || p.type == kCmdAdvancedAck;
  };
  std::vector<uint8_t> out(3000, 3), in(100);
  ASSERT_EQ(a->Send(out.data(), 3000), 0);
  ASSERT_EQ(a->Recv(in.data(), 100, 0), 0);
  wire.drop = nullptr;
  wire.queue.clear();
  ASSERT_EQ(b->Close(), 2);
  wire.Pump();
  EXPECT_EQ(la.events,
            (std::vector<std::string>{"connect", "send:7:3000", "recv:7:0", "break:303"}));
  EXPECT_EQ(a->Send(out.data(), 1), 3);
  // A reset in Broken is ignored.
  PtlCmdP2PReset reset;
  FillAsB(reset);
  EXPECT_EQ(a->OnReceivePtlCmdP2PReset(&reset, &kAddrB), 3);
}

TEST_F(SocketPair, CloseSendsThePendingAckThenTheResetAndClosesNextTurn) {
  Connect();
  std::vector<uint8_t> out(100, 9), in(100);
  ASSERT_EQ(b->Recv(in.data(), 100, 1), 0);
  ASSERT_EQ(a->Send(out.data(), 100), 0);
  wire.drop = [](const WirePacket& p) { return p.to == kAddrA; };
  wire.Pump();
  ASSERT_EQ(lb.CountOf("recv:0:100"), 1u);
  const size_t before = wire.log.size();
  ASSERT_EQ(b->Close(), 2);
  ASSERT_EQ(wire.log.size(), before + 2);
  EXPECT_EQ(wire.log[before].type, kCmdAdvancedAck);
  EXPECT_EQ(wire.log[before + 1].type, kCmdP2PReset);
  EXPECT_EQ(lb.CountOf("closed"), 0u);
  EXPECT_EQ(b->Close(), 2);
  EXPECT_EQ(wire.log.size(), before + 2);
  loop.RunOnce(UV_RUN_NOWAIT);  // the next turn of the loop
  EXPECT_EQ(lb.events.back(), "closed");
  EXPECT_EQ(b->State(), kUdtClosed);
  EXPECT_EQ(b->Close(), 0);
}

TEST_F(SocketPair, SendAndRecvOutsideEstablishedGive3) {
  uint8_t buf[4] = {};
  EXPECT_EQ(a->Send(buf, 4), 3);
  EXPECT_EQ(a->Recv(buf, 4, 0), 3);
  EXPECT_EQ(a->Close(), 0);
  wire.drop = [](const WirePacket&) { return true; };
  ASSERT_EQ(a->Open(1427, 1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(a->Send(buf, 4), 3);
  EXPECT_EQ(a->Recv(buf, 4, 0), 3);
  EXPECT_EQ(a->Open(1427, 1, nullptr, nullptr, 0), 3);
}

TEST_F(SocketPair, OpenWhoseFirstSendFailsLeavesTheSocketIdle) {
  linkA.failSends = 1;
  EXPECT_EQ(a->Open(1427, 1, nullptr, nullptr, 0), -1);
  EXPECT_EQ(a->State(), kUdtIdle);
  EXPECT_EQ(a->Close(), 0);
  EXPECT_TRUE(la.events.empty());
}

TEST_F(SocketPair, UdpDataGives304AndRetransmittedDataIsAckedAt4) {
  Connect();
  PtlCmdUdpData d;
  FillAsB(d);
  EXPECT_EQ(a->OnReceivePtlCmdUdpData(&d, &kAddrB), 304);
  PtlCmdAdvancedData old;
  FillAsB(old);
  old.seqNumber = a->RecvBuffer()->nextRecvSeq - 10;
  old.m_dataSize = 10;
  old.ackNumber = a->SendBuffer()->unackSendSeq;
  old.windowSize = a->SendBuffer()->sendWindow;
  uint8_t bytes[10] = {};
  old.data = bytes;
  const size_t acks = wire.Count(kCmdAdvancedAck, &kAddrA);
  EXPECT_EQ(a->OnReceivePtlCmdAdvancedData(&old, &kAddrB), 4);
  EXPECT_EQ(wire.Count(kCmdAdvancedAck, &kAddrA), acks + 1);
}

TEST_F(SocketPair, AcksOnThePeersDataNeverRetransmitAcksOfTheirOwnDo) {
  // B's data keeps carrying the ack number of A's first segment while that
  // segment is on its way: in a two-way stream that is no loss. Three
  // AdvancedAcks with that number are.
  Connect();
  std::vector<uint8_t> out(1000, 'a');
  ASSERT_EQ(a->Send(out.data(), 1000), 0);
  wire.queue.clear();
  const size_t sent = wire.Count(kCmdAdvancedData, &kAddrA);
  ASSERT_EQ(sent, 1u);
  const uint32_t waiting = a->SendBuffer()->unackSendSeq;
  uint8_t bytes[10] = {};
  for (uint32_t i = 0; i < 6; ++i) {
    PtlCmdAdvancedData d;
    FillAsB(d);
    d.seqNumber = a->RecvBuffer()->nextRecvSeq;
    d.m_packetSeq = i;
    d.m_dataSize = 10;
    d.data = bytes;
    d.ackNumber = waiting;
    d.windowSize = 327680;
    EXPECT_EQ(a->OnReceivePtlCmdAdvancedData(&d, &kAddrB), 0);
  }
  EXPECT_EQ(wire.Count(kCmdAdvancedData, &kAddrA), sent);
  EXPECT_EQ(a->SendBuffer()->cc.ssthresh, UdtSocketRenoCC(1427).ssthresh);
  for (int i = 0; i < 3; ++i) {
    PtlCmdAdvancedAck k;
    FillAsB(k);
    k.seqNumber = a->RecvBuffer()->nextRecvSeq;
    k.ackNumber = waiting;
    k.windowSize = 327680;
    EXPECT_EQ(a->OnReceivePtlCmdAdvancedAck(&k, &kAddrB), 0);
  }
  EXPECT_EQ(wire.Count(kCmdAdvancedData, &kAddrA), sent + 1);
}

TEST_F(SocketPair, PacketsWithTheRightKeyFromAnotherAddressChangeNothing) {
  Connect();
  std::vector<uint8_t> in(10);
  ASSERT_EQ(a->Recv(in.data(), 10, 0), 0);
  const uint32_t next = a->RecvBuffer()->nextRecvSeq;
  const uint64_t events = la.events.size();
  // Sent by a stranger who learnt B's key: each arrives at A's dispatcher.
  PtlCmdP2PReset reset;
  FillAsB(reset);
  linkStranger.SendCommand(kAddrA, &reset, 0);
  PtlCmdAdvancedData d;
  FillAsB(d);
  d.seqNumber = next;
  d.m_dataSize = 10;
  uint8_t evil[10] = {'e', 'v', 'i', 'l'};
  d.data = evil;
  d.ackNumber = a->SendBuffer()->unackSendSeq;
  d.windowSize = a->SendBuffer()->sendWindow;
  linkStranger.SendCommand(kAddrA, &d, 0);
  PtlCmdKeepAlive ka;
  FillAsB(ka);
  linkStranger.SendCommand(kAddrA, &ka, 0);
  PtlCmdP2PSyn probe;
  FillAsB(probe);
  probe.flags = 2;
  linkStranger.SendCommand(kAddrA, &probe, 0);
  PtlCmdAdvancedAck ack;
  FillAsB(ack);
  ack.ackNumber = a->SendBuffer()->unackSendSeq;
  ack.windowSize = 0xFFFFFFFFu;
  linkStranger.SendCommand(kAddrA, &ack, 0);
  const size_t fromA = wire.Count(kCmdAdvancedAck, &kAddrA);
  wire.Pump();
  EXPECT_EQ(a->State(), kUdtEstablished);
  EXPECT_EQ(la.events.size(), events);
  EXPECT_EQ(a->RecvBuffer()->nextRecvSeq, next);
  EXPECT_EQ(wire.Count(kCmdAdvancedAck, &kAddrA), fromA);
  EXPECT_NE(a->SendBuffer()->sendWindow, 0xFFFFFFFFu);
  // The same reset from B itself breaks the stream.
  linkB.SendCommand(kAddrA, &reset, 0);
  wire.Pump();
  EXPECT_EQ(la.events.back(), "break:303");
}

}  // namespace
}  // namespace PTL
