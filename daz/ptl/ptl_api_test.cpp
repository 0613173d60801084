// The transport's function interface end to end on loopback: start and
// stop, a failed start, connection requests in the wrong state or of a type
// the transport has no way to open, scrambled TCP and UDT connections
// between an outgoing connection and an acceptor (UDT also brokered and
// hole-punched through the python3 fake NAT server and super node), and
// the ping server client, settings and statistics against that fake.
#include "ptl/ptl.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestPaths.h"
#include "ptl/ptl_test_hooks.h"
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
  // Notifies under the lock: the waiting thread may destroy the waiter as
  // soon as it has seen the change.
  template <class F>
  void Set(F change) {
    std::lock_guard<std::mutex> lock(m);
    change();
    cv.notify_all();
  }
};

struct Env {
  Waiter w;
  int inits = 0;
  int32_t result = -1;
  tagPtlHandle* handle = nullptr;
  bool uninitDone = false;
  // The statistics the uninit callback still reads (the environment is
  // deleted by then): the ping server pings sent.
  bool statAtUninit = false;
  uint32_t pingsAtUninit = 0;

  static void OnInit(int32_t result, tagPtlHandle* handle, uint16_t, uint16_t, void* user) {
    auto* e = static_cast<Env*>(user);
    e->w.Set([&] {
      ++e->inits;
      e->result = result;
      e->handle = handle;
    });
  }
  int32_t Start(PtlPortScope udp = PtlPortScope(), const char* peerId = "PTLAPITESTPEER01",
                const char* config = nullptr, uint64_t flags = kPtlFlagNoUPnP) {
    PtlInitParam p;
    p.peerId = peerId;
    p.peerIdLength = static_cast<uint32_t>(std::strlen(peerId));
    p.udtPorts = udp;
    p.config = config;
    p.flags = flags;
    if (PtlInit(&p, &Env::OnInit, this) != 0) return -1;
    w.Wait([&] { return inits > 0; });
    return result;
  }
  void Stop() {
    if (handle == nullptr) return;
    PtlUninit(
        handle,
        [](tagPtlHandle* h, void* user) {
          auto* e = static_cast<Env*>(user);
          const PtlGlobalStat* stat = PtlGetGlobalStat(h);
          e->w.Set([&] {
            e->statAtUninit = stat != nullptr;
            if (stat != nullptr) e->pingsAtUninit = PtlField(stat, 3, 2);
            e->uninitDone = true;
          });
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
  PtlConnectionInfo info{};
  int broken = 0, breaks = 0;
  std::vector<int32_t> sent;
  std::vector<const char*> sentBytes;
  std::vector<int32_t> recvErrors;
  uint32_t received = 0;
  tagPtlConnection* handle = nullptr;

  static PtlConnectionCallbacks Callbacks() {
    PtlConnectionCallbacks cb;
    cb.opened = [](tagPtlConnection*, const PtlConnectionInfo* info, void* u) {
      auto* c = static_cast<Conn*>(u);
      c->w.Set([&] {
        c->opened = true;
        c->info = *info;
      });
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
      // A natted peer at loopback counts as behind our own NAT: it is tried
      // directly, and nobody listens on its port (connection refused).
      {"type 1 given, natted peer at loopback", 1, 0, PeerCapability::kNatted, 111, {}},
      // The super-node lookup has no NAT server name to resolve.
      {"broker without a NAT server", 1, 2, PeerCapability::kNatted, 100, {}},
  };
  rows[1].stat.connectionType = 1;
  rows[1].stat.connectStrategy = 1;
  rows[1].stat.connectResult = 7;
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
  uint16_t port = 0, udpPort = 0;
  bool initDone = false, uninitDone = false;
  tagPtlConnection* incoming = nullptr;
  PtlConnectionInfo incomingInfo{};
  tagePtlConnectionAcceptorHandle* handle = nullptr;

  void Start(tagPtlHandle* env) {
    handle = PtlCreateConnectionAcceptor(env, this);
    PtlAcceptorParam param;
    param.initDone = [](tagePtlConnectionAcceptorHandle*, int32_t result, uint16_t tcpPort,
                        uint16_t udp, void* u) {
      auto* x = static_cast<Acceptor*>(u);
      x->w.Set([&] {
        x->result = result;
        x->port = tcpPort;
        x->udpPort = udp;
        x->initDone = true;
      });
    };
    param.newConnection = [](tagePtlConnectionAcceptorHandle*, tagPtlConnection* conn,
                             const PtlConnectionInfo* info, void* u) {
      auto* x = static_cast<Acceptor*>(u);
      x->w.Set([&] {
        x->incoming = conn;
        x->incomingInfo = *info;
      });
    };
    PtlConnectionAcceptorInit(handle, &param);
    EXPECT_TRUE(w.Wait([&] { return initDone; }));
  }
  void Stop() {
    PtlConnectionAcceptorUninit(handle, [](tagePtlConnectionAcceptorHandle*, void* u) {
      auto* x = static_cast<Acceptor*>(u);
      x->w.Set([&] { x->uninitDone = true; });
    });
    EXPECT_TRUE(w.Wait([&] { return uninitDone; }));
    PtlFreeConnectionAcceptor(handle);
    handle = nullptr;
  }
};

// Opens `out` from `env` to `peer` and accepts, as `in`, the connection the
// acceptor is handed.
void OpenAndAccept(tagPtlHandle* env, const tagPtlPeerInfo& peer, uint32_t type, uint32_t strategy,
                   const PtlConnectionCallbacks& cb, Acceptor& acc, Conn& out, Conn& in) {
  out.handle = PtlCreateConnection(env, &peer, type, strategy, &cb, &out);
  PtlConnectionOpen(out.handle);
  ASSERT_TRUE(out.w.Wait([&] { return out.opened || out.breaks > 0; }));
  ASSERT_TRUE(out.opened) << out.broken;
  ASSERT_TRUE(acc.w.Wait([&] { return acc.incoming != nullptr; }));
  in.handle = acc.incoming;
  PtlConnectionAccept(in.handle, &cb, &in);
}

// Sends `data` (which must outlive the send) from one end; the other takes
// it with one receive of the whole length and must get it unchanged.
void Carry(Conn& from, Conn& to, const std::vector<char>& data) {
  const uint32_t before = to.received;
  const size_t errors = to.recvErrors.size();
  std::vector<char> got(data.size());
  PtlConnectionRecv(to.handle, got.data(), static_cast<uint32_t>(got.size()), kPtlRecvAll);
  PtlConnectionSend(from.handle, data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(to.w.Wait(
      [&] { return to.received == before + data.size() || to.recvErrors.size() > errors; }));
  EXPECT_TRUE(got == data);
}

// `data` from `out` to `in`, received whole and reported sent, then `reply`
// back.
void Exchange(Conn& out, Conn& in, const std::vector<char>& data, const std::vector<char>& reply) {
  ASSERT_NO_FATAL_FAILURE(Carry(out, in, data));
  EXPECT_EQ(in.recvErrors, std::vector<int32_t>{0});
  ASSERT_TRUE(out.w.Wait([&] { return !out.sent.empty(); }));
  EXPECT_EQ(out.sent[0], 0);
  ASSERT_NO_FATAL_FAILURE(Carry(in, out, reply));
}

// The statistics of an outgoing connection that connected of `type` by
// `strategy`.
void ExpectConnectedStat(tagPtlConnection* conn, uint32_t type, uint32_t strategy) {
  PtlConnectionStat stat;
  ASSERT_EQ(PtlConnectionGetStat(conn, &stat), 0);
  EXPECT_EQ(stat.connectionType, type);
  EXPECT_EQ(stat.connectStrategy, strategy);
  EXPECT_EQ(stat.connectResult, 8u);
}

TEST(PtlApiTest, ScrambledConnectionToAnAcceptor) {
  Env e;
  ASSERT_EQ(e.Start(), 0);
  Acceptor a;
  a.Start(e.handle);
  ASSERT_EQ(a.result, 0);
  ASSERT_NE(a.port, 0);

  PtlConnectionCallbacks cb = Conn::Callbacks();
  for (uint32_t capability : {0u, PeerCapability::kVuzoVersions1, PeerCapability::kVuzoVersions4}) {
    SCOPED_TRACE(capability);
    a.w.Set([&] { a.incoming = nullptr; });
    Conn out, in;
    tagPtlPeerInfo peer = Loopback(a.port, capability);
    ASSERT_NO_FATAL_FAILURE(OpenAndAccept(e.handle, peer, 0, 0, cb, a, out, in));

    std::vector<char> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + (i >> 9));
    // And back, with the version the accepted side learnt.
    const std::vector<char> reply(3000, 'r');
    ASSERT_NO_FATAL_FAILURE(Exchange(out, in, data, reply));
    ASSERT_NO_FATAL_FAILURE(ExpectConnectedStat(out.handle, 1, 1));

    // The outgoing side closes; the accepted side sees the stream end.
    std::vector<char> more(10);
    PtlConnectionRecv(in.handle, more.data(), 10, kPtlRecvSome);
    out.CloseAndFree();
    ASSERT_TRUE(in.w.Wait([&] { return in.breaks > 0; }));
    in.CloseAndFree();
  }
  a.Stop();
  e.Stop();
}

// What a connection in the null-buffer receive mode collected, and the
// TCP records and no-delay answers it was given.
struct PushSink : Conn {
  std::vector<char> bytes;
  int deliveries = 0;
  std::vector<bool> tcpInfos;
  std::vector<int32_t> noDelay;

  static void OnReceived(tagPtlConnection*, int32_t error, char* data, uint32_t length, void* u) {
    auto* s = static_cast<PushSink*>(u);
    if (error == 0) {
      s->w.Set([&] {
        s->bytes.insert(s->bytes.end(), data, data + length);
        ++s->deliveries;
      });
    }
    // The array is the transport's: given back once read.
    PtlFreeRecvBuffer(data);
  }
  static void OnTcpInfo(tagPtlConnection*, const tagPtlTcpInfo* info, void* u) {
    auto* s = static_cast<PushSink*>(u);
    s->w.Set([&] { s->tcpInfos.push_back(info != nullptr && info->mss > 0); });
  }
};
PushSink* g_noDelaySink = nullptr;

// A TCP connection made by the direct helper: the accepted end asks with a
// null buffer once and gets everything sent in arrays of the transport's
// own, unchanged. No-delay answers 0 on TCP and 3 on a connection never
// opened; TCP-info polling hands a record at once on the outgoing end and
// nothing on the incoming one; a refused receive reports its length.
TEST(PtlApiTest, NullBufferReceiveModeThroughARealConnection) {
  Env e;
  ASSERT_EQ(e.Start(), 0);
  Acceptor a;
  a.Start(e.handle);
  ASSERT_EQ(a.result, 0);
  PtlConnectionCallbacks cb = Conn::Callbacks();
  Conn out;
  out.handle = PtlCreateTcpDirectConnection(e.handle, "PTLAPIREMOTE0001", htonl(INADDR_LOOPBACK),
                                            a.port, &cb, &out, true);
  ASSERT_NE(out.handle, nullptr);
  PtlConnectionOpen(out.handle);
  ASSERT_TRUE(out.w.Wait([&] { return out.opened || out.breaks > 0; }));
  ASSERT_TRUE(out.opened) << out.broken;
  ASSERT_NO_FATAL_FAILURE(ExpectConnectedStat(out.handle, 1, 1));
  ASSERT_TRUE(a.w.Wait([&] { return a.incoming != nullptr; }));
  PushSink sink;
  sink.handle = a.incoming;
  PtlConnectionCallbacks push = cb;
  push.received = &PushSink::OnReceived;
  PtlConnectionAccept(sink.handle, &push, &sink);
  PtlConnectionRecv(sink.handle, nullptr, 0, kPtlRecvSome);

  std::vector<char> data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + (i >> 10));
  PtlConnectionSend(out.handle, data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(sink.w.Wait([&] { return sink.bytes.size() >= data.size(); }));
  EXPECT_TRUE(sink.bytes == data);
  EXPECT_GT(sink.deliveries, 1);

  // Polling: the incoming end's start is run first and hands nothing.
  PtlConnectionStartGetTcpInfo(sink.handle, 500, &PushSink::OnTcpInfo, &sink);
  PushSink outInfo;
  PtlConnectionStartGetTcpInfo(out.handle, 500, &PushSink::OnTcpInfo, &outInfo);
  ASSERT_TRUE(outInfo.w.Wait([&] { return !outInfo.tcpInfos.empty(); }));
  EXPECT_TRUE(outInfo.tcpInfos[0]);
  EXPECT_TRUE(sink.tcpInfos.empty());
  PtlConnectionStopGetTcpInfo(out.handle);

  PushSink noDelay;
  g_noDelaySink = &noDelay;
  auto answer = [](tagPtlConnection*, int32_t result) {
    g_noDelaySink->w.Set([&] { g_noDelaySink->noDelay.push_back(result); });
  };
  EXPECT_EQ(PtlConnectionNoDelay(out.handle, 1, answer), 0);
  Conn never;
  tagPtlPeerInfo peer = Loopback(1, 0);
  never.handle = PtlCreateConnection(e.handle, &peer, 1, 1, &cb, &never);
  EXPECT_EQ(PtlConnectionNoDelay(never.handle, 1, answer), 0);
  ASSERT_TRUE(noDelay.w.Wait([&] { return noDelay.noDelay.size() == 2; }));
  EXPECT_EQ(noDelay.noDelay, (std::vector<int32_t>{0, 3}));
  g_noDelaySink = nullptr;

  // A receive the connection cannot take reports the length it was asked.
  struct Refused {
    Waiter w;
    int32_t error = -1;
    char* bytes = nullptr;
    uint32_t length = 0;
  } refused;
  PtlConnectionCallbacks refusing = cb;
  refusing.received = [](tagPtlConnection*, int32_t error, char* bytes, uint32_t length, void* u) {
    auto* r = static_cast<Refused*>(u);
    r->w.Set([&] {
      r->error = error;
      r->bytes = bytes;
      r->length = length;
    });
  };
  Conn unopened;
  unopened.handle = PtlCreateConnection(e.handle, &peer, 1, 1, &refusing, &refused);
  char buffer[10];
  PtlConnectionRecv(unopened.handle, buffer, sizeof buffer, kPtlRecvAll);
  ASSERT_TRUE(refused.w.Wait([&] { return refused.error != -1; }));
  EXPECT_EQ(refused.error, 3);
  EXPECT_EQ(refused.bytes, buffer);
  EXPECT_EQ(refused.length, sizeof buffer);
  PtlFreeConnection(unopened.handle);
  PtlFreeConnection(never.handle);

  out.CloseAndFree();
  ASSERT_TRUE(sink.w.Wait([&] { return sink.breaks > 0; }));
  sink.CloseAndFree();
  a.Stop();
  e.Stop();
}

TEST(PtlApiTest, UdtStreamsToAnAcceptorOfAnotherEnvironment) {
  Env a, b;
  ASSERT_EQ(a.Start(PtlPortScope(), "PTLAPIUDTPEERA01"), 0);
  ASSERT_EQ(b.Start(PtlPortScope(), "PTLAPIUDTPEERB01"), 0);
  Acceptor acc;
  acc.Start(a.handle);
  ASSERT_EQ(acc.result, 0);
  ASSERT_NE(acc.udpPort, 0);

  PtlConnectionCallbacks cb = Conn::Callbacks();
  struct Row {
    const char* name;
    uint32_t capability;
  } rows[] = {{"plain", PeerCapability::kNewUdt},
              {"scrambled", PeerCapability::kNewUdt | PeerCapability::kVuzoVersions4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    acc.w.Set([&] { acc.incoming = nullptr; });
    Conn out, in;
    tagPtlPeerInfo peer = Loopback(0, row.capability);
    peer.peerId = "PTLAPIUDTPEERA01";
    peer.udpPort = acc.udpPort;
    ASSERT_NO_FATAL_FAILURE(OpenAndAccept(b.handle, peer, 2, 1, cb, acc, out, in));
    EXPECT_EQ(out.info.transport, 2);
    EXPECT_EQ(out.info.method, 1u);
    EXPECT_EQ(out.info.remotePort, acc.udpPort);
    EXPECT_EQ(acc.incomingInfo.transport, 2);

    std::vector<char> data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 11));
    const std::vector<char> reply(5000, 'u');
    ASSERT_NO_FATAL_FAILURE(Exchange(out, in, data, reply));
    ASSERT_NO_FATAL_FAILURE(ExpectConnectedStat(out.handle, 2, 1));

    out.CloseAndFree();
    in.CloseAndFree();
  }
  acc.Stop();
  b.Stop();
  a.Stop();
}

TEST(PtlApiTest, AnAcceptorFreedWhileListeningStopsByItself) {
  Env e;
  ASSERT_EQ(e.Start(), 0);
  Acceptor acc;
  acc.Start(e.handle);
  ASSERT_EQ(acc.result, 0);
  PtlFreeConnectionAcceptor(acc.handle);
  // The environment's loop ends only once the listen sockets are closed and
  // the UDP transport has no acceptor left to call.
  e.Stop();
  EXPECT_FALSE(acc.uninitDone);
}

// The python3 fake NAT server, which answers the ping server's Ping too,
// on a loopback address of this process's own (the ping server's port is
// fixed); stopped by its pid.
class FakeNatServer {
 public:
  FakeNatServer() {
    unsigned pid = static_cast<unsigned>(::getpid());
    std::string net = "127." + std::to_string(100 + pid % 100) + "." +
                      std::to_string(1 + (pid / 100) % 250) + ".";
    ip_ = net + "11";
    std::string script =
        jv::testing::SourcePath("daz/ptl/transport/discovery/netns/nat_servers.py");
    std::vector<std::string> args = {"python3", script,     "sn",     "--nat4", ip_,
                                     "--sn4",   net + "12", "--port", "8000"};
    std::vector<char*> argv;
    for (auto& x : args) argv.push_back(&x[0]);
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    char line[64] = {};
    // A port held elsewhere ends the script before it is ready.
    ready_ = pid_ > 0 && out != nullptr && std::fgets(line, sizeof(line), out) != nullptr &&
             std::string(line).rfind("ready", 0) == 0;
    if (out != nullptr) std::fclose(out);
  }
  ~FakeNatServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  const std::string& ip() const { return ip_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string ip_;
};

// What one statistics request saw on the transport thread.
struct StatView {
  Waiter w;
  bool done = false;
  bool direct = false;  // PtlGetGlobalStat answered there
  uint32_t pingsSent = 0, responses = 0, serverIPv4 = 0, externalIPv4 = 0;
  int32_t configResult = -1;
  uint64_t packetSize = 0;

  void Ask(tagPtlHandle* h) {
    w.Set([&] { done = false; });
    ASSERT_EQ(PtlRequestGlobalStat(
                  h,
                  [](tagPtlHandle* handle, const PtlGlobalStat* stat, void* u) {
                    auto* v = static_cast<StatView*>(u);
                    PtlGlobalStat* copy = PtlGlobalStatCreate();
                    PtlGlobalStatCopy(stat, copy);
                    const PtlGlobalStat* live = PtlGetGlobalStat(handle);
                    uint64_t size = 0;
                    int32_t rc =
                        PtlDirectGetConfigU64(handle, "UdtSocket", "MaxDataPacketSize", &size);
                    v->w.Set([&] {
                      v->direct = live != nullptr && PtlField(live, 3, 2) == PtlField(copy, 3, 2);
                      v->pingsSent = PtlField(copy, 3, 2);
                      v->responses = PtlField(copy, 3, 3);
                      v->serverIPv4 = PtlField(copy, 3, 4);
                      v->externalIPv4 = PtlField(copy, 3, 5);
                      v->configResult = rc;
                      v->packetSize = size;
                      v->done = true;
                    });
                    PtlGlobalStatDestroy(copy);
                  },
                  this),
              0);
    ASSERT_TRUE(w.Wait([&] { return done; }));
  }
};

TEST(PtlApiTest, TheProductSetStartsThePingServerClientAndTheStatisticsShowIt) {
  FakeNatServer server;
  if (!server.ready()) GTEST_SKIP() << server.ip() << ":8000 is not free";
  std::string config = "Hub{PingHost=\"" + server.ip() + "\"}";
  Env e;
  ASSERT_EQ(e.Start(PtlPortScope(), "PTLAPIPINGPEER01", config.c_str(),
                    kPtlFlagNoPingSN | kPtlFlagNoNatCheck | kPtlFlagNoUPnP),
            0);
  StatView v;
  // Off the transport thread the live record is not handed out.
  EXPECT_EQ(PtlGetGlobalStat(e.handle), nullptr);

  // Transfer figures alone start nothing; neither does nothing at all.
  PtlTransferInfo transfer;
  transfer.uploadBytes = 1234;
  EXPECT_EQ(PtlUpdatePingInfo(e.handle, nullptr, &transfer), 0);
  EXPECT_EQ(PtlUpdatePingInfo(e.handle, nullptr, nullptr), 0);
  v.Ask(e.handle);
  EXPECT_EQ(v.pingsSent, 0u);
  EXPECT_TRUE(v.direct);

  PtlProductInfo product;
  product.applicationVersion = 7;
  product.productFlag = 0x20;
  product.applicationId = "4100";
  PtlProductInfoSet set;
  set.productFlag = 0x20;
  set.applicationId = "4100";
  set.engineVersion = "5.1020.7310.4";
  set.count = 1;
  set.products = &product;
  EXPECT_EQ(PtlUpdatePingInfo(e.handle, &set, &transfer), 0);
  for (int i = 0; i < 300 && v.responses == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    v.Ask(e.handle);
  }
  EXPECT_GE(v.pingsSent, 1u);
  EXPECT_GE(v.responses, 1u);
  PTL::NetAddr at(AF_INET, server.ip().c_str(), 8000);
  EXPECT_EQ(v.serverIPv4, at.v4.sin_addr.s_addr);
  EXPECT_EQ(v.externalIPv4 & 0xFF, 127u);  // the loopback address the ping came from

  // Stopped, then started again by the next set: it pings at once.
  uint32_t before = v.pingsSent;
  EXPECT_EQ(PtlResetPingInfo(e.handle), 0);
  EXPECT_EQ(PtlUpdatePingInfo(e.handle, &set, nullptr), 0);
  v.Ask(e.handle);
  EXPECT_EQ(v.pingsSent, before + 1);

  // A numeric setting, read where it is used.
  EXPECT_EQ(v.configResult, 1);
  EXPECT_EQ(PtlSetConfigU64(e.handle, "UdtSocket", "MaxDataPacketSize", 1200), 0);
  EXPECT_EQ(PtlSetConfigU64(e.handle, nullptr, "MaxDataPacketSize", 1), EINVAL);
  EXPECT_EQ(PtlSetConfigU64(e.handle, "UdtSocket", nullptr, 1), EINVAL);
  v.Ask(e.handle);
  EXPECT_EQ(v.configResult, 0);
  EXPECT_EQ(v.packetSize, 1200u);
  e.Stop();
  EXPECT_TRUE(e.statAtUninit);
  EXPECT_EQ(e.pingsAtUninit, v.pingsSent);
}

// Whether this host has an IPv4 address that is not loopback (the UDT
// broker announces the local address for the callee to call back).
bool HasHostIPv4() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next)
    found = i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
            (i->ifa_flags & IFF_LOOPBACK) == 0;
  ::freeifaddrs(list);
  return found;
}

// Successful PingSN answers of an environment's IPv4 super-node ping.
uint32_t PingSNResponses(tagPtlHandle* h) {
  struct Ask {
    Waiter w;
    bool done = false;
    uint32_t responses = 0;
  } ask;
  PtlRequestGlobalStat(
      h,
      [](tagPtlHandle*, const PtlGlobalStat* stat, void* u) {
        auto* a = static_cast<Ask*>(u);
        a->w.Set([&] {
          a->responses = PtlField(stat, 4, 6);
          a->done = true;
        });
      },
      &ask);
  ask.w.Wait([&] { return ask.done; });
  return ask.responses;
}

TEST(PtlApiTest, UdtThroughTheSuperNodeByBrokerAndByPunchHole) {
  FakeNatServer server;
  if (!server.ready()) GTEST_SKIP() << server.ip() << ":8000 is not free";
  std::string config = "Hub{IPv4NatServerHost=\"" + server.ip() + "\"}";
  const uint64_t flags = kPtlFlagNoNatCheck | kPtlFlagNoUPnP;
  Env a, b;
  ASSERT_EQ(a.Start(PtlPortScope(), "PTLAPISNPEERA001", config.c_str(), flags), 0);
  ASSERT_EQ(b.Start(PtlPortScope(), "PTLAPISNPEERB001", config.c_str(), flags), 0);
  // Both registered with the super node the NAT server named.
  for (int i = 0; i < 300 && (PingSNResponses(a.handle) == 0 || PingSNResponses(b.handle) == 0);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(PingSNResponses(a.handle), 1u);
  ASSERT_GE(PingSNResponses(b.handle), 1u);
  Acceptor acc;
  acc.Start(a.handle);
  ASSERT_EQ(acc.result, 0);

  PtlConnectionCallbacks cb = Conn::Callbacks();
  struct Row {
    const char* name;
    uint32_t strategy;
  } rows[] = {{"broker", 2}, {"punch hole", 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.strategy == 2 && !HasHostIPv4()) continue;
    acc.w.Set([&] { acc.incoming = nullptr; });
    Conn out, in;
    tagPtlPeerInfo peer;
    peer.peerId = "PTLAPISNPEERA001";
    peer.peerIdLength = 16;
    peer.capability = PeerCapability::kNewUdt | PeerCapability::kNatted;
    ASSERT_NO_FATAL_FAILURE(OpenAndAccept(b.handle, peer, 2, row.strategy, cb, acc, out, in));
    EXPECT_EQ(out.info.transport, 2);
    EXPECT_EQ(out.info.method, row.strategy);
    const std::vector<char> data(50000, 'p');
    ASSERT_NO_FATAL_FAILURE(Carry(out, in, data));
    PtlConnectionStat stat;
    ASSERT_EQ(PtlConnectionGetStat(out.handle, &stat), 0);
    EXPECT_EQ(stat.connectStrategy, row.strategy);
    EXPECT_EQ(stat.connectResult, 8u);
    out.CloseAndFree();
    in.CloseAndFree();
  }
  acc.Stop();
  b.Stop();
  a.Stop();
}

}  // namespace
