// 16 MiB each way at once between two UDP transports on 127.0.0.1, plain
// and scrambled with version 41: every byte arrives as sent, and each Send
// gets exactly one callback.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/udt/udp_transport.h"
#include "ptl/transport/udt/udt_socket.h"
#include "ptl/transport/udt/udt_stream_end.h"

namespace PTL {
namespace {

struct StreamAcceptor : PtlCmdAcceptor {
  EventLoop* loop = nullptr;
  UdpTransport* transport = nullptr;
  UdtStreamEnd* end = nullptr;
  std::unique_ptr<UdtSocket> socket;
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* c, const NetAddr* from, uint8_t v) override {
    if (socket || c->flags != 0) return;
    socket = std::make_unique<UdtSocket>(loop, transport, 0, 0, 0xB0B, c->sourcePort,
                                         c->peerIDHashCode, *from, end);
    end->Attach(socket.get());
    socket->Open(1427, 0x89ABCDEFu, c, from, v);
  }
  void OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd*, const NetAddr*) override {}
  void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou*, const NetAddr*) override {}
  void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou*, const NetAddr*) override {
  }
};

class UdtStreamTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(UdtStreamTest, SixteenMiBEachWayAtOnce) {
  PtlTiming::Reset();
  constexpr uint64_t kTotal = 16ull << 20;
  EventLoop loop;
  ASSERT_EQ(loop.Init(), 0);
  UdpTransport ta(&loop), tb(&loop);
  const uint32_t lo = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(ta.Open(lo, 0, 0), 0);
  ASSERT_EQ(tb.Open(lo, 0, 0), 0);
  UdtStreamEnd ea(kTotal, 1, kTotal, 2), eb(kTotal, 2, kTotal, 1);
  StreamAcceptor acc;
  acc.loop = &loop;
  acc.transport = &tb;
  acc.end = &eb;
  tb.GetDispatcher()->acceptor = &acc;
  const NetAddr to(AF_INET, "127.0.0.1", tb.GetIPv4Port());
  auto a = std::make_unique<UdtSocket>(&loop, &ta, GetParam(), 4242, 0xA0A, 0, 0xB0B, to, &ea);
  ea.Attach(a.get());
  ASSERT_EQ(a->Open(1427, 0xFFFFFF00u, nullptr, nullptr, 0), 0);
  // Bounded by turns of the loop, never by wall time; the socket's own
  // 30 ms tick keeps the loop turning.
  for (long i = 0; i < 5000000 && !(ea.Done() && eb.Done()); ++i) {
    if (ea.breakCode != 0 || eb.breakCode != 0) break;
    loop.RunOnce(UV_RUN_ONCE);
  }
  EXPECT_EQ(ea.breakCode, 0);
  EXPECT_EQ(eb.breakCode, 0);
  EXPECT_EQ(ea.received, kTotal);
  EXPECT_EQ(eb.received, kTotal);
  EXPECT_EQ(ea.mismatchAt, -1);
  EXPECT_EQ(eb.mismatchAt, -1);
  EXPECT_EQ(ea.sendCallbacks, ea.sends);
  EXPECT_EQ(eb.sendCallbacks, eb.sends);
  EXPECT_EQ(ea.sendFailures, 0u);
  EXPECT_EQ(eb.sendFailures, 0u);
  EXPECT_EQ(ea.sends, kTotal / UdtStreamEnd::kChunk);

  EXPECT_EQ(a->Close(), 2);
  if (acc.socket) {
    EXPECT_EQ(acc.socket->Close(), 2);
  }
  for (int i = 0; i < 1000 && !(ea.closed && (!acc.socket || eb.closed)); ++i)
    loop.RunOnce(UV_RUN_NOWAIT);
  EXPECT_TRUE(ea.closed);
  a.reset();
  acc.socket.reset();
  ta.Close();
  tb.Close();
  loop.Run();
}

INSTANTIATE_TEST_SUITE_P(PlainAndScrambled, UdtStreamTest,
                         ::testing::Values(uint8_t{0}, uint8_t{41}));

}  // namespace
}  // namespace PTL
