#include "net_reactor/reusable_tcp_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "dl_downloadlib/net_reactor/net_addr_string.h"
#include "net_reactor/net_test_util.h"
#include "utility/pal_timer.h"
#include "utility/qj_errno.h"
#include "utility/thread_test_util.h"

using nettest::Loopback;

namespace {

struct Pipe : ConnectionListener, nettest::ResultLog {
  std::vector<IConnection*> accepted;

  void HandleListen(int r) override { Add("listen", r); }
  void HandleConnect(int r) override { Add("connect", r); }
  void HandleSend(int r, unsigned long, const void*) override { Add("send", r); }
  void HandleRecv(int r, unsigned long, void*) override { Add("recv", r); }
  void HandleAccept(int r, IConnection* c) override {
    if (c != nullptr) accepted.push_back(c);
    Add("accept", r);
  }
  void OnConnectTimeOut() override {}
  void OnSendTimeOut() override {}
  void OnRecvTimeOut() override {}
  int64_t GetDownloadLimit() override { return 1 << 20; }
  void UpdateDownloadLimit(long long) override {}
};

TEST(PoolKey, AddressTlsVerificationAndServerName) {
  NetAddr v4 = MakeNetAddr(inet_addr("127.0.0.1"), uint16_t(80));
  NetAddr v6 = Loopback(AF_INET6, 443);
  EXPECT_EQ(NetAddrToString(v4), "127.0.0.1:80");
  EXPECT_EQ(NetAddrToString(v6), "[::1]:443");
  EXPECT_EQ(NetAddrToString(NetAddr()), "<unknown sa_family>");
  EXPECT_EQ(ReusableTcpConnection::MakePoolKey(v4, false, true, "a.example"),
            "addr=[127.0.0.1:80] bSSL=[0]");
  EXPECT_EQ(ReusableTcpConnection::MakePoolKey(v6, true, true, "a.example"),
            "addr=[[::1]:443] bSSL=[1] bVerify=[1] host=[a.example]");
  struct Pair {
    const char* name;
    std::string a, b;
  } differ[] = {
      {"tls or not", ReusableTcpConnection::MakePoolKey(v4, false, false, "h"),
       ReusableTcpConnection::MakePoolKey(v4, true, false, "h")},
      {"verification", ReusableTcpConnection::MakePoolKey(v4, true, false, "h"),
       ReusableTcpConnection::MakePoolKey(v4, true, true, "h")},
      {"server name", ReusableTcpConnection::MakePoolKey(v4, true, true, "h"),
       ReusableTcpConnection::MakePoolKey(v4, true, true, "other")},
      // Through a proxy: a tunnel to one origin, or under one login, is
      // never handed to a request for another, nor to a direct one.
      {"proxy or direct", ReusableTcpConnection::MakePoolKey(v4, false, true, "h"),
       ReusableTcpConnection::MakePoolKey(v4, false, true, "h", "CONNECT a:80 HTTP/1.1\r\n\r\n")},
      {"tunnel target",
       ReusableTcpConnection::MakePoolKey(v4, false, true, "h", "CONNECT a:80 HTTP/1.1\r\n\r\n"),
       ReusableTcpConnection::MakePoolKey(v4, false, true, "h", "CONNECT b:80 HTTP/1.1\r\n\r\n")},
  };
  EXPECT_EQ(ReusableTcpConnection::MakePoolKey(v4, false, true, "h",
                                               "Proxy-Authorization: Basic c2VjcmV0")
                .find("c2VjcmV0"),
            std::string::npos);
  for (const auto& d : differ) EXPECT_NE(d.a, d.b) << d.name;
}

// An owner thread with a manual timer set and clock, the reactor, and a
// server that accepts connections.
class PoolTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_EQ(qj_net_reactor_init(), 0);
    owner_ = StartWorker(
        [](void* self) { qj_init_thread_timer(&static_cast<PoolTest*>(self)->driver_); }, this);
    On([&] {
      server_ = new DOWNLOADLIB::TcpConnection(&server_pipe_, nullptr, nullptr, false);
      ASSERT_EQ(server_->Init(AF_INET, false, false, "", nullptr, nullptr), 0);
      ASSERT_EQ(server_->Bind(Loopback(AF_INET, 0)), 0);
      ASSERT_EQ(server_->Listen(8, 0), 0);
      addr_ = server_->GetSockName();
    });
    // The listening socket and the clients may sit on different reactors:
    // a client connects only once the listen is reported, as a real peer
    // learns of the port only then.
    ASSERT_EQ(server_pipe_.WaitFor("listen"), 0);
  }
  void TearDown() override {
    On([&] {
      for (IConnection* c : server_pipe_.accepted) c->Close();
      server_->Close();
      ConnectionPoolMgr::DestroyInstance();
      ConnectionPoolMgr::DestroyInstance();  // a second time does nothing
    });
    qj_net_reactor_uninit();
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    EngineThreadTest::TearDown();
  }
  void On(std::function<void()> fn) { RunOn(owner_, std::move(fn)); }
  void Advance(int64_t ms) {
    On([&] { driver_.Advance(ms); });
  }
  size_t Idle() {
    size_t n = 0;
    On([&] { n = ConnectionPoolMgr::GetInstance()->IdleCount(); });
    return n;
  }
  ReusableTcpConnection* NewConnection(Pipe* pipe) {
    auto* c = new ReusableTcpConnection(pipe, nullptr, nullptr, false, 7);
    EXPECT_EQ(c->Init(AF_INET, false, false, "", nullptr, nullptr), 0);
    return c;
  }
  // A new connection to the server, connected (its connect reported).
  ReusableTcpConnection* Connected(Pipe* pipe) {
    ReusableTcpConnection* c = nullptr;
    On([&] {
      c = NewConnection(pipe);
      EXPECT_EQ(c->Connect(addr_, 0), 0);
    });
    EXPECT_EQ(pipe->WaitFor("connect"), 0);
    return c;
  }
  // Ends a clean exchange on `c`, which gives its socket to the pool.
  void FinishAndPool(ReusableTcpConnection* c) {
    On([&] {
      c->allDataRecved();
      c->Close();
    });
  }

  PalManualClock clock_;
  ScopedPalClock scoped_clock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  Pipe server_pipe_;
  DOWNLOADLIB::TcpConnection* server_ = nullptr;
  NetAddr addr_;
  pthread_t owner_ = 0;
};

TEST_F(PoolTest, ReusedWithinKeepTimeClosedAfter) {
  Pipe a, b;
  ReusableTcpConnection *ca = nullptr, *cb = nullptr;
  On([&] {
    ca = NewConnection(&a);
    ASSERT_EQ(ca->Connect(addr_, 0), 0);
  });
  EXPECT_EQ(a.WaitFor("connect"), 0);
  EXPECT_EQ(server_pipe_.WaitFor("accept"), 0);
  On([&] {
    EXPECT_EQ(ca->state(), ReusableTcpConnection::kNewSocket);
    ASSERT_EQ(ca->Send("GET", 3, 0), 0);
    EXPECT_EQ(ca->state(), ReusableTcpConnection::kRequestSent);
  });
  a.WaitFor("send");
  On([&] {
    ca->allDataRecved();
    ca->Close();
  });
  EXPECT_EQ(Idle(), 1u);

  On([&] {
    cb = NewConnection(&b);
    ASSERT_EQ(cb->Connect(addr_, 0), 0);
    EXPECT_EQ(cb->state(), ReusableTcpConnection::kPooledSocket);
    EXPECT_EQ(b.Count("connect"), 0) << "reported on a later loop pass";
  });
  EXPECT_EQ(b.WaitFor("connect"), 0);
  EXPECT_EQ(server_pipe_.Count("accept"), 1) << "no new connection was made";
  On([&] { cb->Close(); });  // unused pooled socket goes back
  EXPECT_EQ(Idle(), 1u);

  // The server notices when the pool finally closes the socket.
  On([&] { ASSERT_EQ(server_pipe_.accepted.at(0)->Recv(16, 0, 0), 0); });
  EXPECT_EQ(server_pipe_.WaitFor("recv"), 0);  // the request sent earlier
  On([&] { ASSERT_EQ(server_pipe_.accepted.at(0)->Recv(16, 0, 0), 0); });
  Advance(10000);
  EXPECT_EQ(Idle(), 1u) << "10000 ms idle is still within the keep time";
  Advance(1000);
  EXPECT_EQ(Idle(), 0u);
  EXPECT_EQ(server_pipe_.WaitFor("recv", 2), QJ_ERR_NET_NORMAL_CLOSE);
}

TEST_F(PoolTest, OnlyCleanExchangesGiveTheSocketBack) {
  Pipe a;
  ReusableTcpConnection* c1 = nullptr;
  On([&] {
    c1 = NewConnection(&a);
    ASSERT_EQ(c1->Connect(addr_, 0), 0);
  });
  a.WaitFor("connect");
  // Closed with the response incomplete: the socket is not given back.
  On([&] {
    ASSERT_EQ(c1->Send("x", 1, 0), 0);
    c1->Close();
  });
  EXPECT_EQ(Idle(), 0u);
}

TEST_F(PoolTest, ClosedBeforeItsConnectedEventRanReportsNothing) {
  Pipe a, b;
  ReusableTcpConnection* ca = nullptr;
  On([&] {
    ca = NewConnection(&a);
    ASSERT_EQ(ca->Connect(addr_, 0), 0);
  });
  a.WaitFor("connect");
  On([&] {
    ca->allDataRecved();
    ca->Close();
    auto* cb = NewConnection(&b);
    ASSERT_EQ(cb->Connect(addr_, 0), 0);
    cb->Close();
  });
  On([] {});  // a later pass: the dropped event would have run by now
  EXPECT_EQ(b.Count("connect"), 0);
  EXPECT_EQ(Idle(), 1u);
}

TEST_F(PoolTest, TlsSocketsStayWithTheirVerificationAndName) {
  On([&] {
    NrTcpSocket* s = NrTcpSocket::CreateInstance(nullptr, AF_INET, 0, true, false, nullptr);
    ASSERT_NE(s, nullptr);
    ConnectionPoolMgr* pool = ConnectionPoolMgr::GetInstance();
    std::string unverified = ReusableTcpConnection::MakePoolKey(addr_, true, false, "a.example");
    pool->PushSocket(unverified, s);
    EXPECT_EQ(pool->PopSocket(ReusableTcpConnection::MakePoolKey(addr_, true, true, "a.example")),
              nullptr);
    EXPECT_EQ(pool->PopSocket(ReusableTcpConnection::MakePoolKey(addr_, true, false, "b.example")),
              nullptr);
    EXPECT_EQ(pool->PopSocket(unverified), s);
    pool->PushSocket(unverified, s);  // the pool closes it at shutdown
  });
}

// Open descriptors of this process.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Polls until `done` holds or about five seconds passed; true when it held.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

TEST_F(PoolTest, SocketsUnderOneKeyComeBackOldestFirst) {
  On([&] {
    ConnectionPoolMgr* pool = ConnectionPoolMgr::GetInstance();
    const std::string key = ReusableTcpConnection::MakePoolKey(addr_, false, false, "");
    const std::string other =
        ReusableTcpConnection::MakePoolKey(Loopback(AF_INET, 9), false, false, "");
    std::vector<NrTcpSocket*> made;
    for (int i = 0; i < 4; ++i)
      made.push_back(NrTcpSocket::CreateInstance(nullptr, AF_INET, 0, false, false, nullptr));
    pool->PushSocket(key, made[0]);
    pool->PushSocket(other, made[1]);
    pool->PushSocket(key, made[2]);
    pool->PushSocket(key, made[3]);
    EXPECT_EQ(pool->PopSocket(key), made[0]);
    pool->PushSocket(key, made[0]);  // given back again: now the newest
    EXPECT_EQ(pool->PopSocket(key), made[2]);
    EXPECT_EQ(pool->PopSocket(key), made[3]);
    EXPECT_EQ(pool->PopSocket(key), made[0]);
    EXPECT_EQ(pool->PopSocket(key), nullptr);
    EXPECT_EQ(pool->PopSocket(other), made[1]);
    for (NrTcpSocket* s : made) pool->PushSocket(key, s);  // closed at shutdown
  });
}

TEST_F(PoolTest, SecondConnectOntoAPooledSocketClosesTheOneItReplaces) {
  Pipe a, b;
  // b connects first on a socket of its own...
  ReusableTcpConnection* cb = Connected(&b);
  // ...then a finishes a clean exchange and gives its socket back.
  FinishAndPool(Connected(&a));
  ASSERT_EQ(server_pipe_.WaitFor("accept", 2), 0);
  ASSERT_EQ(Idle(), 1u);
  const size_t before = OpenDescriptors();

  // b's second Connect takes the pooled socket; its own must be closed.
  On([&] {
    ASSERT_EQ(cb->Connect(addr_, 0), 0);
    EXPECT_EQ(cb->state(), ReusableTcpConnection::kPooledSocket);
  });
  EXPECT_EQ(b.WaitFor("connect", 2), 0);
  // The close is known on the engine thread first: the descriptors are read
  // only after the reactor's close reached it (this thread opens one to read
  // them, which may take the closed one's number).
  size_t closing = 1;
  EXPECT_TRUE(Eventually([&] {
    On([&] { closing = ConnectionPoolMgr::GetInstance()->ClosingCount(); });
    return closing == 0;
  }));
  EXPECT_EQ(OpenDescriptors(), before - 1);
  On([&] { cb->Close(); });
}

TEST_F(PoolTest, DestroyWithSocketsStillClosingFreesThemLater) {
  Pipe a;
  FinishAndPool(Connected(&a));
  ASSERT_EQ(server_pipe_.WaitFor("accept"), 0);
  On([&] {
    ASSERT_EQ(ConnectionPoolMgr::GetInstance()->IdleCount(), 1u);
    // The idle socket is still closing when the pool is released; a new pool
    // may be made meanwhile and is independent of the old one.
    ConnectionPoolMgr::DestroyInstance();
    EXPECT_EQ(ConnectionPoolMgr::GetInstance()->IdleCount(), 0u);
    ConnectionPoolMgr::DestroyInstance();
  });
  // The peer sees the close the released pool finished.
  On([&] { ASSERT_EQ(server_pipe_.accepted.at(0)->Recv(16, 0, 0), 0); });
  EXPECT_EQ(server_pipe_.WaitFor("recv"), QJ_ERR_NET_NORMAL_CLOSE);
}

TEST_F(PoolTest, SessionCacheExpiresAfterTwelveHours) {
  On([&] {
    QuicSessionModule* m = QuicSessionModule::GetInstance();
    const unsigned char one[] = {1, 2, 3}, two[] = {9};
    m->SetSessionCache("k", one, 3);
    m->SetSessionCache("k", two, 1);
    unsigned char* data = nullptr;
    unsigned long len = 0;
    m->GetSessionCache("k", &data, &len);
    ASSERT_EQ(len, 1u);
    EXPECT_EQ(data[0], 9);
    driver_.Advance(43200000);
    data = nullptr;
    m->GetSessionCache("k", &data, &len);
    EXPECT_NE(data, nullptr) << "12 h exactly is still kept";
    driver_.Advance(60000);
    data = nullptr;
    m->GetSessionCache("k", &data, &len);
    EXPECT_EQ(data, nullptr);
    QuicSessionModule::DestroyInstance();
  });
}

}  // namespace
