// The transport's function interface end to end on loopback: start and
// stop, a failed start, connection requests in the wrong state or of a type
// the transport has no way to open, and a scrambled TCP connection between
// an outgoing connection and an acceptor.
#include "ptl/ptl.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ptl/transport/core/net_addr.h"

namespace {

// Waits (for many seconds at most) until a condition set from the
// transport thread holds.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  template <class F>
  bool Wait(F done) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), done);
  }
  template <class F>
  void Set(F change) {
    {
      std::lock_guard<std::mutex> lock(m);
      change();
    }
    cv.notify_all();
  }
};

struct Env {
  Waiter w;
  int inits = 0;
  int32_t result = -1;
  tagPtlHandle* handle = nullptr;
  bool uninitDone = false;

  static void OnInit(int32_t result, tagPtlHandle* handle, uint16_t, uint16_t, void* user) {
    auto* e = static_cast<Env*>(user);
    e->w.Set([&] {
      ++e->inits;
      e->result = result;
      e->handle = handle;
    });
  }
  int32_t Start(PtlPortScope udp = PtlPortScope()) {
    PtlInitParam p;
    p.peerId = "PTLAPITESTPEER01";
    p.peerIdLength = 16;
    p.udtPorts = udp;
    if (PtlInit(&p, &Env::OnInit, this) != 0) return -1;
    w.Wait([&] { return inits > 0; });
    return result;
  }
  void Stop() {
    if (handle == nullptr) return;
    PtlUninit(
        handle, [](tagPtlHandle*, void* user) {
          auto* e = static_cast<Env*>(user);
          e->w.Set([&] { e->uninitDone = true; });
        },
        this);
    EXPECT_TRUE(w.Wait([&] { return uninitDone; }));
    handle = nullptr;
  }
};

TEST(PtlApiTest, FailedStartCallsBackOnceWithoutHandle) {
  // Both families of one UDP port held elsewhere, and a scope of that port.
  int fd4 = ::socket(AF_INET, SOCK_DGRAM, 0), fd6 = ::socket(AF_INET6, SOCK_DGRAM, 0);
  PTL::NetAddr any(AF_INET, "0.0.0.0", 0);
  socklen_t len = sizeof(sockaddr_in);
  ASSERT_EQ(::bind(fd4, &any.sa, any.length()), 0);
  ASSERT_EQ(::getsockname(fd4, &any.sa, &len), 0);
  int on = 1;
  ::setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  PTL::NetAddr any6(AF_INET6, "::", any.port());
  bool v6 = ::bind(fd6, &any6.sa, any6.length()) == 0;
  Env e;
  PtlPortScope scope;
  scope.first = scope.last = any.port();
  int32_t rc = e.Start(scope);
  if (v6) {
    EXPECT_NE(rc, 0);
    EXPECT_EQ(e.handle, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(e.inits, 1);
  }
  e.Stop();
  ::close(fd4);
  ::close(fd6);
}

TEST(PtlApiTest, StartAndStopAHundredTimesFromAnotherThread) {
  int started = 0;
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) {
      Env e;
      if (e.Start() != 0) break;
      ++started;
      // The super-node ping starts with the environment; with no NAT
      // server named its name resolution fails at once.
      EXPECT_EQ(PtlGetIPv6PingResult(e.handle), 100);
      e.Stop();
    }
  });
  t.join();
  EXPECT_EQ(started, 100);
  EXPECT_EQ(PtlGetIPv6PingResult(nullptr), 11);
}

// One connection's events as the test thread sees them.
struct Conn {
  Waiter w;
  bool opened = false, closed = false;
  int broken = 0, breaks = 0;
  std::vector<int32_t> sent;
  std::vector<const char*> sentBytes;
  std::vector<int32_t> recvErrors;
  uint32_t received = 0;
  tagPtlConnection* handle = nullptr;

  static PtlConnectionCallbacks Callbacks() {
    PtlConnectionCallbacks cb;
    cb.opened = [](tagPtlConnection*, const PtlConnectionInfo*, void* u) {
      auto* c = static_cast<Conn*>(u);
      c->w.Set([&] { c->opened = true; });
    };
    cb.sent = [](tagPtlConnection*, int32_t error, const char* bytes, uint32_t, void* u) {
      auto* c = static_cast<Conn*>(u);
      c->w.Set([&] {
        c->sent.push_back(error);
        c->sentBytes.push_back(bytes);
      });
    };
    cb.received = [](tagPtlConnection*, int32_t error, char*, uint32_t length, void* u) {
      auto* c = static_cast<Conn*>(u);
      c->w.Set([&] {
        c->recvErrors.push_back(error);
        c->received += length;
      });
    };
    cb.broken = [](tagPtlConnection*, int32_t error, void* u) {
      auto* c = static_cast<Conn*>(u);
      c->w.Set([&] {
        c->broken = error;
        ++c->breaks;
      });
    };
    cb.closed = [](tagPtlConnection*, void* u) {
      auto* c = static_cast<Conn*>(u);
      c->w.Set([&] { c->closed = true; });
    };
    return cb;
  }
  void CloseAndFree() {
    PtlConnectionClose(handle);
    EXPECT_TRUE(w.Wait([&] { return closed; }));
    PtlFreeConnection(handle);
    handle = nullptr;
  }
};

tagPtlPeerInfo Loopback(uint16_t port, uint32_t capability) {
  tagPtlPeerInfo peer;
  peer.peerId = "PTLAPIREMOTE0001";
  peer.peerIdLength = 16;
  peer.capability = capability;
  peer.family = kPtlFamilyIPv4;
  uint32_t ip = htonl(INADDR_LOOPBACK);
  std::memcpy(peer.address, &ip, 4);
  peer.tcpPort = port;
  return peer;
}

TEST(PtlApiTest, RequestsInTheWrongStateOrWithoutAWay) {
  Env e;
  ASSERT_EQ(e.Start(), 0);
  PtlConnectionCallbacks cb = Conn::Callbacks();
  {
    SCOPED_TRACE("send before open");
    Conn c;
    tagPtlPeerInfo peer = Loopback(1, 0);
    c.handle = PtlCreateConnection(e.handle, &peer, 1, 1, &cb, &c);
    static const char bytes[] = "early";
    PtlConnectionSend(c.handle, bytes, 5);
    ASSERT_TRUE(c.w.Wait([&] { return !c.sent.empty(); }));
    EXPECT_EQ(c.sent[0], 3);
    EXPECT_EQ(c.sentBytes[0], bytes);
    // Closing a connection never opened reports the close at once.
    c.CloseAndFree();
  }
  struct Row {
    const char* name;
    uint32_t type, strategy, capability;
    int32_t error;
    PtlConnectionStat stat;
  } rows[] = {
      {"unsupported type", 5, 1, 0, 10, {}},
      // No external address known yet: this side counts as natted too.
      {"type 1 given, both natted", 1, 0, PeerCapability::kNatted, 4, {}},
      // The super-node lookup has no NAT server name to resolve.
      {"broker without a NAT server", 1, 2, PeerCapability::kNatted, 100, {}},
  };
  rows[1].stat.connectResult = 1;
  rows[2].stat.connectionType = 1;
  rows[2].stat.connectStrategy = 2;
  rows[2].stat.connectResult = 2;
  rows[0].stat.connectResult = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Conn c;
    tagPtlPeerInfo peer = Loopback(1, row.capability);
    c.handle = PtlCreateConnection(e.handle, &peer, row.type, row.strategy, &cb, &c);
    PtlConnectionOpen(c.handle);
    ASSERT_TRUE(c.w.Wait([&] { return c.breaks > 0; }));
    EXPECT_EQ(c.broken, row.error);
    PtlConnectionStat stat;
    ASSERT_EQ(PtlConnectionGetStat(c.handle, &stat), 0);
    EXPECT_EQ(stat.connectionType, row.stat.connectionType);
    EXPECT_EQ(stat.connectStrategy, row.stat.connectStrategy);
    EXPECT_EQ(stat.connectResult, row.stat.connectResult);
    c.CloseAndFree();
  }
  e.Stop();
}

struct Acceptor {
  Waiter w;
  int32_t result = -1;
  uint16_t port = 0;
  bool initDone = false, uninitDone = false;
  tagPtlConnection* incoming = nullptr;
};

TEST(PtlApiTest, ScrambledConnectionToAnAcceptor) {
  Env e;
  ASSERT_EQ(e.Start(), 0);
  Acceptor a;
  tagePtlConnectionAcceptorHandle* acc = PtlCreateConnectionAcceptor(e.handle, &a);
  PtlAcceptorParam param;
  param.initDone = [](tagePtlConnectionAcceptorHandle*, int32_t result, uint16_t tcpPort, uint16_t, void* u) {
    auto* x = static_cast<Acceptor*>(u);
    x->w.Set([&] {
      x->result = result;
      x->port = tcpPort;
      x->initDone = true;
    });
  };
  param.newConnection = [](tagePtlConnectionAcceptorHandle*, tagPtlConnection* conn, const PtlConnectionInfo*,
                           void* u) {
    auto* x = static_cast<Acceptor*>(u);
    x->w.Set([&] { x->incoming = conn; });
  };
  PtlConnectionAcceptorInit(acc, &param);
  ASSERT_TRUE(a.w.Wait([&] { return a.initDone; }));
  ASSERT_EQ(a.result, 0);
  ASSERT_NE(a.port, 0);

  PtlConnectionCallbacks cb = Conn::Callbacks();
  for (uint32_t capability : {0u, PeerCapability::kVuzoVersions1, PeerCapability::kVuzoVersions4}) {
    SCOPED_TRACE(capability);
    a.incoming = nullptr;
    Conn out, in;
    tagPtlPeerInfo peer = Loopback(a.port, capability);
    out.handle = PtlCreateConnection(e.handle, &peer, 0, 0, &cb, &out);
    PtlConnectionOpen(out.handle);
    ASSERT_TRUE(out.w.Wait([&] { return out.opened || out.breaks > 0; }));
    ASSERT_TRUE(out.opened);
    ASSERT_TRUE(a.w.Wait([&] { return a.incoming != nullptr; }));
    in.handle = a.incoming;
    PtlConnectionAccept(in.handle, &cb, &in);

    std::vector<char> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + (i >> 9));
    std::vector<char> got(data.size());
    PtlConnectionRecv(in.handle, got.data(), static_cast<uint32_t>(got.size()), kPtlRecvAll);
    PtlConnectionSend(out.handle, data.data(), static_cast<uint32_t>(data.size()));
    ASSERT_TRUE(in.w.Wait([&] { return in.received == data.size(); }));
    EXPECT_EQ(in.recvErrors, std::vector<int32_t>{0});
    EXPECT_TRUE(got == data);
    ASSERT_TRUE(out.w.Wait([&] { return !out.sent.empty(); }));
    EXPECT_EQ(out.sent[0], 0);

    // And back, with the version the accepted side learnt.
    std::vector<char> reply(3000, 'r'), back(3000);
    PtlConnectionRecv(out.handle, back.data(), 3000, kPtlRecvAll);
    PtlConnectionSend(in.handle, reply.data(), 3000);
    ASSERT_TRUE(out.w.Wait([&] { return out.received == 3000; }));
    EXPECT_TRUE(back == reply);

    PtlConnectionStat stat;
    ASSERT_EQ(PtlConnectionGetStat(out.handle, &stat), 0);
    EXPECT_EQ(stat.connectionType, 1u);
    EXPECT_EQ(stat.connectStrategy, 1u);
    EXPECT_EQ(stat.connectResult, 8u);

    // The outgoing side closes; the accepted side sees the stream end.
    std::vector<char> more(10);
    PtlConnectionRecv(in.handle, more.data(), 10, kPtlRecvSome);
    out.CloseAndFree();
    ASSERT_TRUE(in.w.Wait([&] { return in.breaks > 0; }));
    in.CloseAndFree();
  }
  PtlConnectionAcceptorUninit(acc, [](tagePtlConnectionAcceptorHandle*, void* u) {
    auto* x = static_cast<Acceptor*>(u);
    x->w.Set([&] { x->uninitDone = true; });
  });
  ASSERT_TRUE(a.w.Wait([&] { return a.uninitDone; }));
  PtlFreeConnectionAcceptor(acc);
  e.Stop();
}

}  // namespace
