// The unreliable socket over the in-memory wire: its own handshake flags,
// datagrams dropped until delivery starts, the send callback inside Send,
// the handshake limit, and what it ignores.
#include "ptl/transport/udt/uudt_socket.h"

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

const NetAddr kUA(AF_INET, "198.51.100.1", 5000);
const NetAddr kUB(AF_INET, "198.51.100.2", 6000);
const NetAddr kUStranger(AF_INET, "198.51.100.9", 6000);

struct UPair : WiredSocketPair<UUdtSocket> {
  std::vector<uint32_t> synFlagsSeen;

  UPair() : WiredSocketPair(kUA, kUB, kUStranger) {}
  void SetUp() override {
    WireUp();
    la.pushMode = lb.pushMode = true;
    a = std::make_unique<UUdtSocket>(&loop, &linkA, 0, 9, 0xA, 0, 0xB, kUB, &la);
    acceptor.onSyn = [this](const PtlCmdP2PSyn* c, const NetAddr* from, uint8_t v) {
      synFlagsSeen.push_back(c->flags);
      if (b || c->flags != 4) return;
      b = std::make_unique<UUdtSocket>(&loop, &linkB, 0, 0, 0xB, c->sourcePort, c->peerIDHashCode,
                                       *from, &lb);
      b->Open(0, 0, c, from, v);
    };
  }
  void Connect() {
    ASSERT_EQ(a->Open(1427, 1, nullptr, nullptr, 0), 0);
    wire.Pump();
    ASSERT_TRUE(b);
    ASSERT_EQ(a->State(), kUdtEstablished);
    ASSERT_EQ(b->State(), kUdtEstablished);
  }
};

TEST_F(UPair, HandshakeUsesFlags4And5Only) {
  Connect();
  EXPECT_EQ(synFlagsSeen, (std::vector<uint32_t>{4}));
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kUB, 5), 1u);
  EXPECT_EQ(wire.Count(kCmdAdvancedAck, &kUA), 1u);
  EXPECT_EQ(a->GetConnectionType(), 3);
  // A reliable syn-ack reaching the opening side is ignored.
  UUdtSocket c(&loop, &linkA, 0, 10, 0xA, 0, 0xB, kUB, &la);
  ASSERT_EQ(c.Open(0, 0, nullptr, nullptr, 0), 0);
  PtlCmdP2PSyn reliableSynAck;
  reliableSynAck.flags = 1;
  EXPECT_EQ(c.OnReceivePtlCmdP2PSyn(&reliableSynAck, &kUB, 0), 0);
  EXPECT_EQ(c.State(), kUdtSynSent);
  // A reliable syn reaching an idle unreliable socket is ignored.
  UUdtSocket d(&loop, &linkB, 0, 0, 0xB, 11, 0xA, kUA, &lb);
  PtlCmdP2PSyn reliableSyn;
  reliableSyn.flags = 0;
  EXPECT_EQ(d.Open(0, 0, &reliableSyn, &kUA, 0), 0);
  EXPECT_EQ(d.State(), kUdtIdle);
  EXPECT_EQ(c.Close(), 2);
  loop.CallQueue().OnCallback();
}

TEST_F(UPair, DatagramsBeforeDeliveryStartsAreDroppedWith11) {
  Connect();
  PtlCmdUdpData dg;
  dg.sourcePort = 0;
  dg.targetPort = 9;
  dg.peerIDHashCode = 0xB;
  const uint8_t early[] = "early";
  dg.data = early;
  dg.m_dataSize = 5;
  EXPECT_EQ(a->OnReceivePtlCmdUdpData(&dg, &kUB), 11);
  EXPECT_EQ(a->Recv(nullptr, 0, 0), 0);
  uint8_t buf[4];
  EXPECT_EQ(a->Recv(buf, 4, 0), 10);
  std::vector<std::string> sent = {"one", "", "three", "four"};
  for (const std::string& s : sent) {
    ASSERT_EQ(b->Send(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())),
              0);
    // The send callback came before Send returned.
    EXPECT_EQ(lb.events.back(), "send:0:" + std::to_string(s.size()));
  }
  wire.Pump();
  EXPECT_EQ(la.received, "onethreefour");
  EXPECT_EQ(la.events,
            (std::vector<std::string>{"connect", "recv:0:3", "recv:0:0", "recv:0:5", "recv:0:4"}));
  // Another address with the right key feeds nothing.
  linkStranger.SendCommand(kUA, &dg, 0);
  wire.Pump();
  EXPECT_EQ(la.received, "onethreefour");
}

TEST_F(UPair, IgnoresStreamCommandsAndResets) {
  Connect();
  PtlCmdP2PReset reset;
  EXPECT_EQ(a->OnReceivePtlCmdP2PReset(&reset, &kUB), 10);
  PtlCmdKeepAlive ka;
  EXPECT_EQ(a->OnReceivePtlCmdKeepAlive(&ka, &kUB), 10);
  PtlCmdAdvancedData d;
  EXPECT_EQ(a->OnReceivePtlCmdAdvancedData(&d, &kUB), 10);
  EXPECT_EQ(a->State(), kUdtEstablished);
  const size_t sent = wire.log.size();
  EXPECT_EQ(a->Close(), 2);
  EXPECT_EQ(wire.log.size(), sent);  // nothing goes to the peer
  loop.CallQueue().OnCallback();
  EXPECT_EQ(la.events.back(), "closed");
  uint8_t x = 0;
  EXPECT_EQ(a->Send(&x, 1), 3);
}

// The reliable socket's handshake waits: the first resend soon, the give-up
// eleven periods after the first syn.
TEST_F(UPair, ElevenSynsThenBreak300) {
  const PtlTiming& t = PtlTiming::Current();
  wire.drop = [](const WirePacket&) { return true; };
  ASSERT_EQ(a->Open(0, 0, nullptr, nullptr, 0), 0);
  uint64_t total = a->HandshakeDueInForTest();
  EXPECT_EQ(total, t.udtHandshakeFirstMs);
  for (int i = 0; i < 10; ++i) {
    a->OnSendP2PSynTimeout();
    total += a->HandshakeDueInForTest();
  }
  EXPECT_EQ(total, 11u * t.udtHandshakeMs);
  a->OnSendP2PSynTimeout();
  EXPECT_EQ(wire.Count(kCmdP2PSyn, &kUA, 4), 11u);
  EXPECT_EQ(la.events, (std::vector<std::string>{"break:300"}));
  uint8_t x = 0;
  EXPECT_EQ(a->Send(&x, 1), 3);
}

TEST_F(UPair, RefusedSendReturnsTheErrorWithoutCallback) {
  Connect();
  linkB.failSends = 1;
  uint8_t x = 0;
  EXPECT_EQ(b->Send(&x, 1), -1);
  EXPECT_EQ(lb.CountOf("send:0:1"), 0u);
}

}  // namespace
}  // namespace PTL
