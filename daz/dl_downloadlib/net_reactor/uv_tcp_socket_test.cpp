/*
 * Drives UvTcpSocket and UvUdpSocket over real loopback sockets, on a loop that the tests pump
 * themselves. A call only starts an operation and returns a code; its outcome reaches a recorder
 * once RunUntil or Settle has run the loop, so tests check the return code first and the events
 * afterwards. The TCP cases share a fixture that runs once per address family, and the proxy cases
 * reuse its listener as the tunnel's target. Context pointers are addresses of locals, used only
 * to match an event to its call.
 */
#include "net_reactor/uv_tcp_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "net_reactor/net_test_util.h"
#include "net_reactor/uv_udp_socket.h"

using nettest::Loopback;
using nettest::Recorder;
using nettest::TestLoop;

namespace {

// A listening socket on loopback and a client connected to it.
class TcpPairTest : public ::testing::TestWithParam<int> {
 protected:
  // Binding to port 0 lets the system choose a free port, and GetSockName reads it back into
  // bound_ for the clients. On a skip, server_ stays null and TearDown still runs.
  void SetUp() override {
    if (GetParam() == AF_INET6 && !nettest::HasIpv6Loopback()) GTEST_SKIP() << "no ::1";
    server_ = UvTcpSocket::CreateInstance(&server_events_, loop_.get());
    ASSERT_NE(server_, nullptr);
    ASSERT_EQ(server_->Bind(Loopback(GetParam(), 0), 0), 0);
    ASSERT_EQ(server_->Listen(8, &listen_ctx_), 0);
    ASSERT_EQ(server_->GetSockName(bound_), 0);
  }
  // Closing only starts here. Settle then runs the loop so that the close events arrive while the
  // recorders still exist.
  void TearDown() override {
    for (UvTcpSocket* s : {client_, server_})
      if (s != nullptr) s->Close(nullptr);
    for (UvTcpSocket* a : server_events_.accepted) a->Close(nullptr);
    loop_.Settle();
  }
  // sin_port and sin6_port lie at the same offset, so reading through v4 serves both families.
  uint16_t Port() const { return ntohs(bound_.v4.sin_port); }

  // Connects a client and waits until both ends stand.
  void Connect() {
    client_ = UvTcpSocket::CreateInstance(&client_events_, loop_.get());
    ASSERT_NE(client_, nullptr);
    EXPECT_EQ(client_->GetConnectTime(), 0u);
    ASSERT_EQ(client_->Connect(bound_, &connect_ctx_), 0);
    // The client's connect event and the server's accept event may come in either order, so both
    // are awaited.
    ASSERT_TRUE(loop_.RunUntil([&] {
      return client_events_.Count("connect") == 1 && server_events_.accepted.size() == 1;
    }));
    EXPECT_EQ(client_events_.Last("connect")->result, 0);
    EXPECT_EQ(client_events_.Last("connect")->context, &connect_ctx_);
    EXPECT_EQ(server_events_.Last("accept")->context, &listen_ctx_);
    // Even a nearly instant loopback connect must give a nonzero time, since 0 was the reading
    // before the connect.
    EXPECT_GE(client_->GetConnectTime(), 1u);
    peer_ = server_events_.accepted[0];
  }

  // Declared ahead of the recorders and therefore destroyed after them.
  TestLoop loop_;
  Recorder server_events_, client_events_;
  UvTcpSocket* server_ = nullptr;
  UvTcpSocket* client_ = nullptr;
  // Borrowed from server_events_.accepted; TearDown closes it through that list and not through
  // this pointer.
  UvTcpSocket* peer_ = nullptr;
  NetAddr bound_;
  int listen_ctx_ = 0, connect_ctx_ = 0;
};

// Two receives of 5 and 6 bytes are queued before anything is sent. The single 11-byte send must
// fill the first with "hello" and the second with " world", each reported with its own context.
TEST_P(TcpPairTest, QueuedReceivesFillInOrder) {
  Connect();
  char first[5], second[6];
  int u1 = 0, u2 = 0;
  ASSERT_EQ(peer_->Recv(first, sizeof(first), kRecvFillWholeBuffer, &u1), 0);
  ASSERT_EQ(peer_->Recv(second, sizeof(second), kRecvFillWholeBuffer, &u2), 0);
  const char msg[] = "hello world";
  int su = 0;
  ASSERT_EQ(client_->Send(msg, 11, &su), 0);
  ASSERT_TRUE(loop_.RunUntil([&] { return server_events_.Count("recv") == 2; }));
  ASSERT_EQ(client_events_.Count("send"), 1);
  EXPECT_EQ(client_events_.Last("send")->result, 11);
  EXPECT_EQ(client_events_.Last("send")->context, &su);
  // The accept event sits earlier in the same list, so the two receives are addressed from its
  // end.
  EXPECT_EQ(server_events_.events[server_events_.events.size() - 2].context, &u1);
  EXPECT_EQ(server_events_.events.back().context, &u2);
  EXPECT_EQ(std::string(first, 5), "hello");
  EXPECT_EQ(std::string(second, 6), " world");
}

TEST_P(TcpPairTest, PartialReceiveCompletesWithFirstBytes) {
  Connect();
  char buf[64];
  // Without kRecvFillWholeBuffer, 3 bytes are enough to complete a 64-byte receive.
  ASSERT_EQ(peer_->Recv(buf, sizeof(buf), 0, nullptr), 0);
  ASSERT_EQ(client_->Send("abc", 3, nullptr), 0);
  ASSERT_TRUE(loop_.RunUntil([&] { return server_events_.Count("recv") == 1; }));
  EXPECT_EQ(server_events_.Last("recv")->result, 3);
  // The peer's end of stream ends the next receive with UV_EOF.
  ASSERT_EQ(peer_->Recv(buf, sizeof(buf), kRecvFillWholeBuffer, nullptr), 0);
  ASSERT_EQ(client_->ShutDown(&connect_ctx_), 0);
  // The first shutdown has been accepted but its event is still due, so a second one is refused
  // rather than queued.
  EXPECT_EQ(client_->ShutDown(nullptr), UV_EALREADY);
  ASSERT_TRUE(loop_.RunUntil([&] { return server_events_.Count("recv") == 2; }));
  EXPECT_EQ(server_events_.Last("recv")->result, UV_EOF);
  EXPECT_EQ(client_events_.Last("shutdown")->result, 0);
}

// Both receives are still pending when the peer closes. They must be reported as cancelled in the
// order they were queued, with the close event last.
TEST_P(TcpPairTest, CloseCancelsQueuedReceivesBeforeTheCloseEvent) {
  Connect();
  char a[4], b[4];
  int ua = 0, ub = 0, close_ctx = 0;
  ASSERT_EQ(peer_->Recv(a, sizeof(a), 0, &ua), 0);
  ASSERT_EQ(peer_->Recv(b, sizeof(b), 0, &ub), 0);
  ASSERT_EQ(peer_->Close(&close_ctx), 0);
  // The refused call must not replace the stored context: the close event below still has to carry
  // &close_ctx.
  EXPECT_EQ(peer_->Close(nullptr), UV_EALREADY);
  // TearDown closes every socket left in this list, and this one is already closing.
  server_events_.accepted.clear();
  ASSERT_TRUE(loop_.RunUntil([&] { return server_events_.Count("close") == 1; }));
  const auto& ev = server_events_.events;
  ASSERT_GE(ev.size(), 3u);
  size_t n = ev.size();
  EXPECT_EQ(ev[n - 3].kind, "recv");
  EXPECT_EQ(ev[n - 3].result, UV_ECANCELED);
  EXPECT_EQ(ev[n - 3].context, &ua);
  EXPECT_EQ(ev[n - 2].kind, "recv");
  EXPECT_EQ(ev[n - 2].context, &ub);
  EXPECT_EQ(ev[n - 1].kind, "close");
  EXPECT_EQ(ev[n - 1].context, &close_ctx);
}

// A socket takes one role once: a connected client can neither listen nor connect again, and a
// listener cannot connect.
TEST_P(TcpPairTest, SecondListenOrConnectIsRefused) {
  Connect();
  EXPECT_EQ(client_->Listen(1, nullptr), UV_EALREADY);
  EXPECT_EQ(client_->Connect(bound_, nullptr), UV_EALREADY);
  EXPECT_EQ(server_->Connect(bound_, nullptr), UV_EALREADY);
  PAL_TCP_INFO info;
  EXPECT_EQ(client_->GetTcpInfo(&info), UV_ENOSYS);
  // The null argument is judged before the missing support is, hence UV_EINVAL here and UV_ENOSYS
  // above.
  EXPECT_EQ(client_->GetTcpInfo(nullptr), UV_EINVAL);
  uint64_t size = 0;
  EXPECT_EQ(client_->GetRecvBufferSize(size), 0);
  EXPECT_GT(size, 0u);
  NetAddr peer;
  ASSERT_EQ(client_->GetPeerName(peer), 0);
  EXPECT_EQ(peer.family(), GetParam());
}

// The loop does not run between Connect and Close, so the connect is still pending when the close
// begins. Exactly two events may follow: the cancelled connect, then the close. The socket stays
// in a local, which keeps TearDown from closing it again.
TEST_P(TcpPairTest, ConnectOutcomeWhileClosingIsCancelled) {
  auto* s = UvTcpSocket::CreateInstance(&client_events_, loop_.get());
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Connect(bound_, &connect_ctx_), 0);
  ASSERT_EQ(s->Close(nullptr), 0);
  ASSERT_TRUE(loop_.RunUntil([&] { return client_events_.Count("close") == 1; }));
  ASSERT_EQ(client_events_.events.size(), 2u);
  EXPECT_EQ(client_events_.events[0].kind, "connect");
  EXPECT_EQ(client_events_.events[0].result, UV_ECANCELED);
}

INSTANTIATE_TEST_SUITE_P(Families, TcpPairTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "v4" : "v6"; });

// Status 200 alone is not enough: "200 OK" must be rejected, while "Connection established" counts
// in either capitalisation.
TEST(UvTcpSocketProxy, ReplyPhraseIgnoresCase) {
  struct Case {
    const char* name;
    const char* text;
    bool tunnel;
  } cases[] = {
      {"lower", "HTTP/1.1 200 Connection established\r\n\r\n", true},
      {"capitals", "HTTP/1.0 200 Connection Established\r\n\r\n", true},
      {"plain ok", "HTTP/1.1 200 OK\r\n\r\n", false},
      {"denied", "HTTP/1.1 403 Forbidden\r\n\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UvTcpSocket::IsProxyConnected(c.text), c.tunnel) << c.name;
}

// A connect through an HTTP CONNECT proxy started by the test.
class ProxyTest : public TcpPairTest {};

TEST_P(ProxyTest, TunnelThenDataFlowsToTheTarget) {
  std::unique_ptr<nettest::ChildServer> proxy(
      nettest::StartPeer({"proxy", GetParam() == AF_INET6 ? "::1" : "127.0.0.1", "upper"}));
  ASSERT_NE(proxy->port(), 0);
  client_ = UvTcpSocket::CreateInstance(&client_events_, loop_.get());
  // An IPv6 address needs brackets here because a colon also separates the port, as in
  // "[::1]:4000".
  std::string host = GetParam() == AF_INET6 ? "[::1]" : "127.0.0.1";
  std::string target = host + ":" + std::to_string(Port());
  client_->SetProxyRequest("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
  // The client dials the proxy's port, not bound_, so an accept on server_ proves that the tunnel
  // reached the target.
  ASSERT_EQ(client_->Connect(Loopback(GetParam(), proxy->port()), nullptr), 0);
  ASSERT_TRUE(loop_.RunUntil(
      [&] { return client_events_.Count("connect") == 1 && server_events_.accepted.size() == 1; }));
  EXPECT_EQ(client_events_.Last("connect")->result, 0);
  EXPECT_EQ(client_events_.Count("send"), 0) << "the proxy request is not reported";
  peer_ = server_events_.accepted[0];
  char buf[4];
  ASSERT_EQ(peer_->Recv(buf, 4, kRecvFillWholeBuffer, nullptr), 0);
  ASSERT_EQ(client_->Send("ping", 4, nullptr), 0);
  ASSERT_TRUE(loop_.RunUntil([&] { return server_events_.Count("recv") == 1; }));
  EXPECT_EQ(std::string(buf, 4), "ping");
}

TEST_P(ProxyTest, RefusedTunnelLeavesTheConnectUnreported) {
  std::unique_ptr<nettest::ChildServer> proxy(
      nettest::StartPeer({"proxy", GetParam() == AF_INET6 ? "::1" : "127.0.0.1", "deny"}));
  ASSERT_NE(proxy->port(), 0);
  client_ = UvTcpSocket::CreateInstance(&client_events_, loop_.get());
  client_->SetProxyRequest("CONNECT 127.0.0.1:1 HTTP/1.1\r\n\r\n");
  ASSERT_EQ(client_->Connect(Loopback(GetParam(), proxy->port()), nullptr), 0);
  // Without the listener, the client is the loop's only handle: once it has
  // read the proxy's 403 it stops reading and the loop runs dry.
  server_->Close(nullptr);
  // Already closed above; null makes TearDown skip it.
  server_ = nullptr;
  loop_.Settle();
  EXPECT_EQ(client_events_.Count("connect"), 0);
  // The proxy's refusal must not leak out as received data either.
  EXPECT_EQ(client_events_.Count("recv"), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, ProxyTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "v4" : "v6"; });

// --- UDP ---

struct UdpRecorder : UvUdpSocketEvent {
  struct Event {
    std::string kind;
    int32_t result;
    unsigned flags;
    NetAddr addr;
  };
  std::vector<Event> events;
  // The address is stored by value, because the reference points into a request that the socket
  // deletes after this call.
  void OnUvUdpSocketSend(UvUdpSocket*, int32_t r, const char*, const NetAddr& to, void*) override {
    events.push_back({"send", r, 0, to});
  }
  void OnUvUdpSocketRecv(UvUdpSocket*, int32_t r, char*, const NetAddr& from, unsigned flags,
                         void*) override {
    events.push_back({"recv", r, flags, from});
  }
  // The close event is the socket's last use of itself, so the listener may delete it here.
  void OnUvUdpSocketClose(UvUdpSocket* s, void*) override {
    events.push_back({"close", 0, 0, NetAddr()});
    delete s;
  }
  int Count(const std::string& k) const {
    int n = 0;
    for (const auto& e : events) n += e.kind == k;
    return n;
  }
};

// A 10-byte datagram meets a 4-byte buffer: the receiver keeps "0123" with UV_UDP_PARTIAL set and
// the rest is lost, while the sender still sees a result of 10.
TEST(UvUdpSocket, DatagramCutToBufferThenCancelledAtClose) {
  TestLoop loop;
  UdpRecorder rx_events, tx_events;
  auto* rx = UvUdpSocket::CreateInstance(&rx_events, loop.get());
  auto* tx = UvUdpSocket::CreateInstance(&tx_events, loop.get());
  ASSERT_EQ(rx->Bind(Loopback(AF_INET, 0), 0), 0);
  NetAddr to;
  ASSERT_EQ(rx->GetSockName(to), 0);
  char small[4];
  ASSERT_EQ(rx->Recv(small, sizeof(small), nullptr), 0);
  // tx was never bound; libuv binds an unbound socket to a free port on its first send.
  ASSERT_EQ(tx->Send(to, "0123456789", 10, nullptr), 0);
  ASSERT_TRUE(loop.RunUntil([&] { return rx_events.Count("recv") == 1; }));
  EXPECT_EQ(tx_events.events.at(0).result, 10);
  EXPECT_TRUE(rx_events.events[0].flags & UV_UDP_PARTIAL);
  EXPECT_EQ(rx_events.events[0].addr.family(), AF_INET);
  EXPECT_EQ(std::string(small, 4), "0123");

  char again[4];
  // Left pending on purpose so that Close has a receive to cancel. With the datagram and the close
  // event this makes three events.
  ASSERT_EQ(rx->Recv(again, sizeof(again), nullptr), 0);
  ASSERT_EQ(rx->Close(nullptr), 0);
  EXPECT_EQ(rx->Close(nullptr), UV_EALREADY);
  ASSERT_EQ(tx->Close(nullptr), 0);
  ASSERT_TRUE(loop.RunUntil(
      [&] { return rx_events.Count("close") == 1 && tx_events.Count("close") == 1; }));
  ASSERT_EQ(rx_events.events.size(), 3u);
  EXPECT_EQ(rx_events.events[1].result, UV_ECANCELED);
  // A cancelled receive has no sender, so its address comes back cleared, with family 0.
  EXPECT_EQ(rx_events.events[1].addr.family(), 0);
}

}  // namespace
