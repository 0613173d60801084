#include "net_reactor/nr_tcp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "net_reactor/net_test_util.h"
#include "net_reactor/nr_udp_socket.h"
#include "net_reactor/uv_ssl_socket.h"
#include "utility/qj_errno.h"
#include "utility/thread_test_util.h"

using nettest::Loopback;

namespace {

// Collects the proxies' events from the owner thread; the test thread waits
// for them. Every event must arrive on the owner thread.
struct OwnerEvents : NrTcpSocketEvent, NrUdpSocketEvent {
  struct Event {
    std::string kind;
    void* socket;
    int32_t code;
    uint64_t bytes;
    void* context;
    NetAddr addr;
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<Event> events;
  std::vector<NrTcpSocket*> accepted;
  pthread_t owner = 0;
  int wrong_thread = 0;

  void Add(Event e) {
    std::lock_guard<std::mutex> lock(m);
    if (!pthread_equal(pthread_self(), owner)) wrong_thread++;
    events.push_back(std::move(e));
    cv.notify_all();
  }
  int Count(const std::string& kind) {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (const auto& e : events) n += e.kind == kind;
    return n;
  }
  // Waits (bounded) until `n` events of `kind` arrived; returns the last one.
  Event WaitFor(const std::string& kind, int n = 1) {
    std::unique_lock<std::mutex> lock(m);
    bool ok = cv.wait_for(lock, std::chrono::seconds(30), [&] {
      int c = 0;
      for (const auto& e : events) c += e.kind == kind;
      return c >= n;
    });
    EXPECT_TRUE(ok) << "no " << kind << " event";
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->kind == kind) return *it;
    return Event{};
  }

  void OnNrTcpSocketListen(NrTcpSocket* s, int32_t code, void* c) override {
    Add({"listen", s, code, 0, c, {}});
  }
  void OnNrTcpSocketAccept(NrTcpSocket* s, int32_t code, NrTcpSocket* a, void* c) override {
    if (a != nullptr) {
      std::lock_guard<std::mutex> lock(m);
      accepted.push_back(a);
    }
    Add({"accept", s, code, 0, c, {}});
  }
  void OnNrTcpSocketConnect(NrTcpSocket* s, int32_t code, const NetAddr& local, void* c) override {
    Add({"connect", s, code, 0, c, local});
  }
  void OnNrTcpSocketSend(NrTcpSocket* s, int32_t code, uint64_t n, const char*, void* c) override {
    Add({"send", s, code, n, c, {}});
  }
  void OnNrTcpSocketRecv(NrTcpSocket* s, int32_t code, uint64_t n, char*, void* c) override {
    Add({"recv", s, code, n, c, {}});
  }
  void OnNrTcpSocketShutdown(NrTcpSocket* s, int32_t code, void* c) override {
    Add({"shutdown", s, code, 0, c, {}});
  }
  void OnNrTcpSocketClose(NrTcpSocket* s, void* c) override {
    delete s;
    Add({"close", s, 0, 0, c, {}});
  }
  void OnNrUdpSocketSend(NrUdpSocket* s, int32_t code, uint64_t n, const char*, const NetAddr& to,
                         void* c) override {
    Add({"usend", s, code, n, c, to});
  }
  void OnNrUdpSocketRecv(NrUdpSocket* s, int32_t code, uint64_t n, char*, const NetAddr& from,
                         void* c) override {
    Add({"urecv", s, code, n, c, from});
  }
  void OnNrUdpSocketClose(NrUdpSocket* s, void* c) override {
    delete s;
    Add({"uclose", s, 0, 0, c, {}});
  }
};

// The reactor and an owner thread with its own loop; the test drives the
// proxies on the owner through RunOn.
class NrSocketTest : public EngineThreadTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    if (GetParam() == AF_INET6 && !nettest::HasIpv6Loopback()) GTEST_SKIP() << "no ::1";
    ASSERT_EQ(qj_net_reactor_init(), 0);
    reactor_ = true;
    owner_ = StartWorker();
    ev_.owner = owner_;
  }
  void TearDown() override {
    if (reactor_) qj_net_reactor_uninit();
    EngineThreadTest::TearDown();  // the owner drains the last answers
    EXPECT_EQ(ev_.wrong_thread, 0);
  }
  void On(std::function<void()> fn) { RunOn(owner_, std::move(fn)); }

  // A listening proxy, a client connected to it and the accepted proxy.
  void ConnectPair() {
    On([&] {
      listener_ =
          NrTcpSocket::CreateInstance(&ev_, GetParam(), kNrSocketReuseAddr, false, false, nullptr);
      ASSERT_NE(listener_, nullptr);
      NetAddr at = Loopback(GetParam(), 0);
      ASSERT_EQ(listener_->Bind(at), 0);
      port_ = ntohs(at.v4.sin_port);
      ASSERT_NE(port_, 0);
      EXPECT_EQ(ntohs(listener_->GetSockName().v4.sin_port), port_);
      ASSERT_EQ(listener_->Listen(8, &listen_ctx_), 0);
      EXPECT_EQ(listener_->Bind(at), QJ_ERR_SOCKET_WRONG_STATE);
    });
    EXPECT_EQ(ev_.WaitFor("listen").code, 0);
    On([&] {
      client_ = NrTcpSocket::CreateInstance(&ev_, GetParam(), 0, false, false, nullptr);
      ASSERT_EQ(client_->Connect(Loopback(GetParam(), port_), "", nullptr, &connect_ctx_), 0);
      EXPECT_EQ(client_->Connect(Loopback(GetParam(), port_), "", nullptr, nullptr),
                QJ_ERR_SOCKET_WRONG_STATE);
      EXPECT_EQ(client_->Listen(1, nullptr), QJ_ERR_SOCKET_WRONG_STATE);
    });
    auto c = ev_.WaitFor("connect");
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.context, &connect_ctx_);
    EXPECT_EQ(c.addr.family(), GetParam());
    ev_.WaitFor("accept");
    ASSERT_EQ(ev_.accepted.size(), 1u);
    peer_ = ev_.accepted[0];
    On([&] {
      EXPECT_EQ(ntohs(peer_->GetSockName().v4.sin_port), port_);
      EXPECT_EQ(peer_->GetPeerName().v4.sin_port, client_->GetSockName().v4.sin_port);
      EXPECT_GE(client_->GetConnectDuration(), 1u);
      EXPECT_EQ(client_->GetHandshakeDuration(), 0u);
      EXPECT_EQ(client_->GetTcpInfo(), nullptr);
    });
  }
  void CloseAll() {
    int closes = ev_.Count("close");
    int n = 0;
    On([&] {
      for (NrTcpSocket* s : {client_, peer_, listener_})
        if (s != nullptr) {
          EXPECT_EQ(s->Close(false, nullptr), 0);
          n++;
        }
    });
    ev_.WaitFor("close", closes + n);
    client_ = peer_ = listener_ = nullptr;
  }

  OwnerEvents ev_;
  pthread_t owner_ = 0;
  bool reactor_ = false;
  NrTcpSocket* listener_ = nullptr;
  NrTcpSocket* client_ = nullptr;
  NrTcpSocket* peer_ = nullptr;
  uint16_t port_ = 0;
  int listen_ctx_ = 0, connect_ctx_ = 0;
};

TEST_P(NrSocketTest, DataFlowsAndEndOfStreamIsReported) {
  ConnectPair();
  char buf[11];
  int rc = 0, sc = 0;
  On([&] {
    ASSERT_EQ(peer_->Recv(buf, sizeof(buf), kRecvFillWholeBuffer, &rc), 0);
    ASSERT_EQ(client_->Send("hello world", 11, &sc), 0);
  });
  auto r = ev_.WaitFor("recv");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.bytes, 11u);
  EXPECT_EQ(r.context, &rc);
  EXPECT_EQ(std::string(buf, 11), "hello world");
  EXPECT_EQ(ev_.WaitFor("send").bytes, 11u);

  On([&] {
    ASSERT_EQ(peer_->Recv(buf, sizeof(buf), 0, nullptr), 0);
    ASSERT_EQ(client_->ShutDown(&sc), 0);
    EXPECT_EQ(client_->ShutDown(nullptr), 0);  // in flight already
  });
  EXPECT_EQ(ev_.WaitFor("shutdown").context, &sc);
  auto eof = ev_.WaitFor("recv", 2);
  EXPECT_EQ(eof.code, QJ_ERR_NET_NORMAL_CLOSE);
  EXPECT_EQ(eof.bytes, 0u);
  EXPECT_EQ(ev_.Count("shutdown"), 1);
  CloseAll();
}

TEST_P(NrSocketTest, CloseWithCancelReportsQueuedReceivesFirst) {
  ConnectPair();
  char a[4], b[4];
  int ua = 0, ub = 0, cc = 0;
  On([&] {
    ASSERT_EQ(peer_->Recv(a, 4, 0, &ua), 0);
    ASSERT_EQ(peer_->Recv(b, 4, 0, &ub), 0);
    ASSERT_EQ(peer_->Close(true, &cc), 0);
    EXPECT_EQ(peer_->Close(true, nullptr), 0);  // in flight already
  });
  ev_.WaitFor("close");
  peer_ = nullptr;
  std::vector<OwnerEvents::Event> e;
  {
    std::lock_guard<std::mutex> lock(ev_.m);
    e = ev_.events;
  }
  ASSERT_GE(e.size(), 3u);
  size_t n = e.size();
  // Both receives end cancelled before the close. Their mutual order depends
  // on whether the first had already reached the reactor when the close came.
  EXPECT_EQ(e[n - 3].kind, "recv");
  EXPECT_EQ(e[n - 3].code, QJ_ERR_CANCELLED);
  EXPECT_EQ(e[n - 2].kind, "recv");
  EXPECT_EQ(e[n - 2].code, QJ_ERR_CANCELLED);
  std::set<const void*> cancelled = {e[n - 3].context, e[n - 2].context};
  EXPECT_EQ(cancelled, (std::set<const void*>{&ua, &ub}));
  EXPECT_EQ(e[n - 1].kind, "close");
  EXPECT_EQ(e[n - 1].context, &cc);
  CloseAll();
}

TEST_P(NrSocketTest, VerifyingTlsProxyChecksTheServer) {
  nettest::TestCa ca;
  ASSERT_TRUE(ca.ok());
  std::string host = GetParam() == AF_INET6 ? "::1" : "127.0.0.1";
  std::unique_ptr<nettest::ChildServer> server(
      nettest::StartPeer({"tls", host, ca.cert(), ca.key()}));
  ASSERT_NE(server->port(), 0);
  ASSERT_EQ(set_net_ssl_ca_file_path(ca.ca().c_str(), nullptr), 1);
  struct Case {
    const char* name;
    const char* host;
    bool ok;
  } cases[] = {{"right name", "localhost", true}, {"wrong name", "other.example", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NrTcpSocket* s = nullptr;
    char buf[3];
    On([&] {
      s = NrTcpSocket::CreateInstance(&ev_, GetParam(), 0, true, true, nullptr);
      ASSERT_EQ(s->Connect(Loopback(GetParam(), server->port()), c.host, nullptr, nullptr), 0);
    });
    auto conn = ev_.WaitFor("connect", ++n);
    if (c.ok) {
      ASSERT_EQ(conn.code, 0);
      On([&] {
        EXPECT_GE(s->GetHandshakeDuration(), 1u);
        ASSERT_EQ(s->Recv(buf, 3, kRecvFillWholeBuffer, nullptr), 0);
        ASSERT_EQ(s->Send("ECHO\nabc", 8, nullptr), 0);
      });
      EXPECT_EQ(ev_.WaitFor("recv").bytes, 3u);
      EXPECT_EQ(std::string(buf, 3), "abc");
    } else {
      EXPECT_TRUE(UvSslSocket::IsUserSslX509VerifyCertErrors(conn.code)) << conn.code;
    }
    int closes = ev_.Count("close");
    On([&] { ASSERT_EQ(s->Close(false, nullptr), 0); });
    ev_.WaitFor("close", closes + 1);
  }
}

TEST_P(NrSocketTest, WrongStateAndMissingLoopSocket) {
  NrTcpSocket* s = nullptr;
  On([&] {
    s = NrTcpSocket::CreateInstance(&ev_, GetParam(), 0, true, true, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Listen(1, nullptr), QJ_ERR_SOCKET_SSL_NO_LISTEN);
    ASSERT_EQ(s->Send("x", 1, nullptr), 0);
  });
  EXPECT_EQ(ev_.WaitFor("send").code, UV_EBADF);
  On([&] { ASSERT_EQ(s->Close(false, nullptr), 0); });
  ev_.WaitFor("close");

  // Without a listener a proxy deletes itself when its close completes (the
  // leak checker of the sanitizer build watches this one).
  On([&] {
    NrTcpSocket* orphan =
        NrTcpSocket::CreateInstance(nullptr, GetParam(), 0, false, false, nullptr);
    ASSERT_NE(orphan, nullptr);
    ASSERT_EQ(orphan->Close(false, nullptr), 0);
  });
}

// Closes refused because the reactors have stopped: the owner deletes its
// proxies itself, and the loop sockets the stopped reactors' loops closed go
// with them (the leak checker of the sanitizer build watches this one).
TEST_P(NrSocketTest, ClosesRefusedOnceTheReactorsStoppedLeaveNothingBehind) {
  ConnectPair();
  // The listener closes first: its reactor drains until no handle waits.
  On([&] { ASSERT_EQ(listener_->Close(false, nullptr), 0); });
  ev_.WaitFor("close");
  listener_ = nullptr;
  qj_net_reactor_uninit();
  reactor_ = false;
  On([&] {
    for (NrTcpSocket* s : {client_, peer_}) {
      EXPECT_EQ(s->Close(false, nullptr), QJ_ERR_THREAD_QUIT);
      delete s;
    }
  });
  client_ = peer_ = nullptr;
}

TEST_P(NrSocketTest, UdpDatagramsAndCancelledReceive) {
  NrUdpSocket *a = nullptr, *b = nullptr;
  NetAddr at = Loopback(GetParam(), 0);
  char buf[16];
  On([&] {
    a = NrUdpSocket::CreateInstance(&ev_, GetParam(), 0, nullptr);
    b = NrUdpSocket::CreateInstance(&ev_, GetParam(), 0, nullptr);
    ASSERT_EQ(a->Bind(at), 0);
    ASSERT_NE(at.v4.sin_port, 0);
    ASSERT_EQ(a->Recv(buf, sizeof(buf), nullptr), 0);
    EXPECT_EQ(a->Bind(at), QJ_ERR_SOCKET_WRONG_STATE);
    ASSERT_EQ(b->Send(at, "dgram", 5, nullptr), 0);
  });
  auto r = ev_.WaitFor("urecv");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.bytes, 5u);
  EXPECT_EQ(r.addr.family(), GetParam());
  EXPECT_EQ(std::string(buf, 5), "dgram");
  EXPECT_EQ(ev_.WaitFor("usend").bytes, 5u);
  On([&] {
    ASSERT_EQ(a->Recv(buf, sizeof(buf), nullptr), 0);
    ASSERT_EQ(a->Close(true, nullptr), 0);
    ASSERT_EQ(b->Close(false, nullptr), 0);
  });
  ev_.WaitFor("uclose", 2);
  EXPECT_EQ(ev_.WaitFor("urecv", 2).code, QJ_ERR_CANCELLED);
}

INSTANTIATE_TEST_SUITE_P(Families, NrSocketTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "v4" : "v6"; });

TEST(NrTcpSocketResult, CodeRule) {
  struct Case {
    const char* name;
    uint32_t cancelled;
    int32_t result, status, tcp, udp;
  } cases[] = {
      {"cancelled wins", 1, 5, -1, QJ_ERR_CANCELLED, QJ_ERR_CANCELLED},
      {"result word", 0, 111026, 3, 111026, 111026},
      {"end of stream", 0, 0, UV_EOF, QJ_ERR_NET_NORMAL_CLOSE, UV_EOF},
      {"loop code", 0, 0, UV_ECONNRESET, UV_ECONNRESET, UV_ECONNRESET},
      {"bytes", 0, 0, 42, 0, 0},
  };
  for (const auto& c : cases) {
    TAG_MSG m{};
    m.cancelled = c.cancelled;
    m.result = c.result;
    m.status = c.status;
    EXPECT_EQ(NrTcpSocket::MakeResult(&m), c.tcp) << c.name;
    EXPECT_EQ(NrUdpSocket::MakeResult(&m), c.udp) << c.name;
  }
}

}  // namespace
