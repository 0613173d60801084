#include "data_pipe/p2p_ptl_module.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "ptl/ptl_test_hooks.h"
#include "utility/thread_test_util.h"

namespace {

// ---- without a transport thread ----

TEST(PtlGlueTest, ErrorsAboveZeroAreOffsetOthersPass) {
  const std::pair<int32_t, int32_t> cases[] = {{5, 150005}, {-3, -3}, {0, 0}, {111, 150111}};
  for (const auto& c : cases) EXPECT_EQ(PtlMapError(c.first), c.second) << c.first;
}

TEST(PtlGlueTest, TheTransportMapsPortsUnlessTheEnvironmentSaysOff) {
  const std::pair<const char*, uint64_t> cases[] = {
      {nullptr, 0}, {"", 0}, {"on", 0}, {"OFF", 0}, {"off", kPtlFlagNoUPnP}};
  for (const auto& c : cases)
    EXPECT_EQ(PtlInitFlags(c.first), c.second) << (c.first ? c.first : "(unset)");
}

TEST(PtlGlueTest, NetworkFactsAsTables) {
  P2PPTLModule module;
  // Without a transport: natted, no UPnP, the natted default word.
  EXPECT_TRUE(module.IsNatted());
  EXPECT_FALSE(module.IsUPnPToWan());
  EXPECT_EQ(module.GetLocalPeerCapability(),
            static_cast<uint32_t>(PeerCapability::GetLocalDefaultCapability(true, false)));
  EXPECT_EQ(module.GetUPnPResult(), 0);
  EXPECT_FALSE(P2PPTLModule::IsDualStack());

  struct Case {
    const char* name;
    uint32_t local, external, upnpIp;
    uint16_t upnpPort;
    bool natted, upnpToWan;
  };
  const uint32_t a = inet_addr("203.0.113.7");
  const uint32_t b = inet_addr("192.168.1.2");
  const Case cases[] = {
      {"public address", a, a, 0, 0, false, false},
      // No external address learnt: nothing says natted, so peers may try
      // plain TCP.
      {"nothing known", 0, 0, 0, 0, false, false},
      {"no external address learnt", b, 0, 0, 0, false, false},
      {"behind a NAT", b, a, 0, 0, true, false},
      {"UPnP to the internet", b, a, a, 4000, true, true},
      {"UPnP without a port", b, a, a, 0, true, false},
      {"UPnP to another address", b, a, b, 4000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PTLInstance instance;
    module.SetInstance(&instance);
    PTLInstance::OnNetworkInfo(c.local, 0xFFFFFF00u, c.external, 3, &instance);
    PTLInstance::OnUPnP(c.upnpPort != 0 ? 0 : 7, c.upnpIp, c.upnpPort, 0, &instance);
    EXPECT_EQ(module.IsNatted(), c.natted);
    EXPECT_EQ(module.IsUPnPToWan(), c.upnpToWan);
    EXPECT_EQ(
        module.GetLocalPeerCapability(),
        static_cast<uint32_t>(PeerCapability::GetLocalDefaultCapability(c.natted, c.upnpToWan)));
    EXPECT_EQ(module.GetUPnPResult(), c.upnpPort != 0 ? 1 : 7);
    EXPECT_EQ(module.GetNatCheckType(), 3u);
    module.SetInstance(nullptr);
  }
  // With no transport running, Uninit calls nothing back.
  EXPECT_TRUE(module.Uninit(nullptr, nullptr));
}

// ---- on real threads ----

uint8_t PatternByte(uint64_t i, uint8_t seed) {
  return static_cast<uint8_t>(i * 31 + (i >> 16) + seed);
}

bool ThreadNamed(const char* name) {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) found = true;
  }
  closedir(dir);
  return found;
}

bool HasIPv6Loopback() {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  ::close(fd);
  return ok;
}

// One side of a transfer: sends `total` bytes of its pattern, receives and
// checks `total` bytes of the other's, then reports.
class Side : public PTLConnection::Event {
 public:
  Side(pthread_t engine, uint8_t sendSeed, uint8_t recvSeed, uint64_t total)
      : engine_(engine),
        sendSeed_(sendSeed),
        recvSeed_(recvSeed),
        total_(total),
        out_(1u << 20),
        in_(256u * 1024) {}

  void Start(PTLConnection* conn) {
    conn_ = conn;
    conn->SetListener(this);
  }
  void OnConnectionOpen(PTLConnection* conn) override {
    CheckThread();
    opened = true;
    SendNext(conn);
    conn->Recv(in_.data(), static_cast<uint32_t>(in_.size()), kPtlRecvSome);
  }
  void OnConnectionSend(PTLConnection* conn, int32_t error, const char*, uint32_t length) override {
    CheckThread();
    if (error != 0) {
      failures++;
      return;
    }
    sent += length;
    SendNext(conn);
  }
  void OnConnectionRecv(PTLConnection* conn, int32_t error, char* bytes, uint32_t length) override {
    CheckThread();
    for (uint32_t k = 0; k < length; ++k) {
      if (static_cast<uint8_t>(bytes[k]) != PatternByte(received + k, recvSeed_)) {
        corrupt++;
        break;
      }
    }
    received += length;
    if (error != 0) return;
    if (received < total_) {
      conn->Recv(in_.data(), static_cast<uint32_t>(in_.size()), kPtlRecvSome);
    }
    MaybeDone();
  }
  void OnConnectionBreak(PTLConnection*, int32_t error) override {
    CheckThread();
    breakError = error;
    broken.Open();
  }
  void OnConnectionClose(PTLConnection*, const PtlConnectionStat& s) override {
    CheckThread();
    stat = s;
    if (order != nullptr) order->push_back("close");
    closed.Open();
  }
  void OnConnectionGetTcpInfo(PTLConnection*, const tagPtlTcpInfo* info) override {
    CheckThread();
    if (!gotTcpInfo.exchange(true)) {
      if (info != nullptr) tcpInfo = *info;
      tcpInfoLatch.Open();
    }
  }

  void SendNext(PTLConnection* conn) {
    if (sendAt_ >= total_) {
      MaybeDone();
      return;
    }
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(out_.size(), total_ - sendAt_));
    for (uint32_t k = 0; k < n; ++k)
      out_[k] = static_cast<char>(PatternByte(sendAt_ + k, sendSeed_));
    sendAt_ += n;
    conn->Send(out_.data(), n);
  }
  void MaybeDone() {
    if (sent == total_ && received == total_ && !doneOpened_) {
      doneOpened_ = true;
      done.Open();
    }
  }
  void CheckThread() {
    if (pthread_self() != engine_) wrongThread++;
  }

  pthread_t engine_;
  uint8_t sendSeed_, recvSeed_;
  uint64_t total_;
  std::vector<char> out_, in_;
  uint64_t sendAt_ = 0;
  PTLConnection* conn_ = nullptr;
  bool doneOpened_ = false;

  bool opened = false;
  uint64_t sent = 0, received = 0;
  int corrupt = 0, failures = 0;
  std::atomic<int> wrongThread{0};
  int32_t breakError = 0;
  PtlConnectionStat stat{};
  TestLatch done, broken, closed, tcpInfoLatch;
  std::atomic<bool> gotTcpInfo{false};
  tagPtlTcpInfo tcpInfo{};
  std::vector<std::string>* order = nullptr;
};

class AcceptorSide : public PTLConnectionAcceptor::Event {
 public:
  void OnAcceptorInit(PTLConnectionAcceptor* acceptor, int32_t r) override {
    result = r;
    port = acceptor->GetTcpPort();
    inited.Open();
  }
  void OnAcceptorNewConnection(PTLConnectionAcceptor*, PTLConnection* connection) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.push_back(connection);
      added_.notify_all();
    }
    if (onNew) onNew(connection);
  }
  // The connections accepted so far (on the acceptor's engine thread), once
  // there are at least `count` of them (bounded).
  std::vector<PTLConnection*> Connections(size_t count = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    added_.wait_for(lock, std::chrono::seconds(30), [&] { return connections_.size() >= count; });
    return connections_;
  }
  void OnAcceptorUninit(PTLConnectionAcceptor*) override { uninited.Open(); }

  int32_t result = -1;
  uint16_t port = 0;
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<PTLConnection*> connections_;
  std::function<void(PTLConnection*)> onNew;
  TestLatch inited, uninited;
};

class PtlGlueThreadTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    a_ = StartWorker();
    b_ = StartWorker();
    RunOn(a_, [&] {
      moduleA_ = std::make_unique<P2PPTLModule>();
      ASSERT_EQ(moduleA_->Init("PEERAAAAAAAAAAAA", {}, {}, ""), 0);
    });
    RunOn(b_, [&] {
      moduleB_ = std::make_unique<P2PPTLModule>();
      ASSERT_EQ(moduleB_->Init("PEERBBBBBBBBBBBB", {}, {}, ""), 0);
    });
  }
  void TearDown() override {
    ShutDown(a_, moduleA_);
    ShutDown(b_, moduleB_);
    EngineThreadTest::TearDown();
  }
  void ShutDown(pthread_t worker, std::unique_ptr<P2PPTLModule>& module) {
    if (!module) return;
    TestLatch down;
    bool immediate = false;
    RunOn(worker, [&] {
      immediate = module->Uninit(
          [](P2PPTLModule*, PtlGlobalStat* stat, void* user) {
            PtlGlobalStatDestroy(stat);
            static_cast<TestLatch*>(user)->Open();
          },
          &down);
    });
    if (!immediate) down.Wait();
    RunOn(worker, [&] { module.reset(); });
  }

  // Starts an acceptor on A; returns its port.
  uint16_t Listen(AcceptorSide* side) {
    RunOn(a_, [&] {
      acceptor_ = moduleA_->GetInstance()->CreateP2PPTLAcceptor();
      acceptor_->SetListener(side);
      ASSERT_EQ(acceptor_->Init({}), 0);
    });
    side->inited.Wait();
    EXPECT_EQ(side->result, 0);
    return side->port;
  }
  void StopListening(AcceptorSide* side) {
    RunOn(a_, [&] { acceptor_->Uninit(); });
    side->uninited.Wait();
    RunOn(a_, [&] {
      delete acceptor_;
      acceptor_ = nullptr;
    });
  }

  PTLConnection* Connect(uint16_t family, uint16_t port, Side* side) {
    PTLConnection* conn = nullptr;
    RunOn(b_, [&] {
      tagPtlPeerInfo peer;
      peer.family = family;
      if (family == kPtlFamilyIPv4) {
        uint32_t lo = htonl(INADDR_LOOPBACK);
        std::memcpy(peer.address, &lo, 4);
      } else {
        std::memcpy(peer.address, &in6addr_loopback, 16);
      }
      peer.tcpPort = port;
      conn = moduleB_->GetInstance()->CreateConnection(peer, 0, 0);
      side->Start(conn);
      ASSERT_EQ(conn->Open(), 0);
    });
    return conn;
  }

  void Exchange(uint16_t family);

  pthread_t a_ = 0, b_ = 0;
  std::unique_ptr<P2PPTLModule> moduleA_, moduleB_;
  PTLConnectionAcceptor* acceptor_ = nullptr;
};

TEST_F(PtlGlueThreadTest, TransportThreadIsNamedAndRefusedConnectErrorIsMapped) {
  EXPECT_TRUE(ThreadNamed("eng_ptl"));
  // A port nobody listens on: bind one, learn it, close it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  socklen_t len = sizeof(sa);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  Side side(b_, 1, 2, 0);
  PTLConnection* conn = Connect(kPtlFamilyIPv4, ntohs(sa.sin_port), &side);
  side.broken.Wait();
  EXPECT_EQ(side.breakError, 150000 + ECONNREFUSED);
  EXPECT_EQ(side.wrongThread.load(), 0);
  RunOn(b_, [&] {
    EXPECT_EQ(conn->GetState(), PTLConnection::kBroken);
    conn->Close();
  });
  side.closed.Wait();
  EXPECT_EQ(side.stat.transport, 1u);
  EXPECT_EQ(side.stat.method, 1u);
  // Every failure of a direct TCP connection counts as timed out.
  EXPECT_EQ(side.stat.result, 7u);
  RunOn(b_, [&] { delete conn; });
}

void PtlGlueThreadTest::Exchange(uint16_t family) {
  const uint64_t kTotal = 64ull << 20;
  AcceptorSide acceptorSide;
  uint16_t port = Listen(&acceptorSide);
  Side server(a_, 7, 9, kTotal);
  acceptorSide.onNew = [&](PTLConnection* conn) {
    server.Start(conn);
    server.OnConnectionOpen(conn);  // accepted connections come open
  };
  Side client(b_, 9, 7, kTotal);
  PTLConnection* conn = Connect(family, port, &client);
  client.done.Wait();
  server.done.Wait();
  // The TCP-information record is the transport's for the length of its
  // callback only; the notice carries a copy. Only the outgoing end polls.
  RunOn(b_, [&] { EXPECT_EQ(conn->StartGetTcpInfo(10), 0); });
  client.tcpInfoLatch.Wait();
  EXPECT_GT(client.tcpInfo.mss, 0u);
  EXPECT_EQ(client.corrupt + server.corrupt, 0);
  EXPECT_EQ(client.received, kTotal);
  EXPECT_EQ(server.received, kTotal);
  EXPECT_EQ(client.wrongThread.load() + server.wrongThread.load(), 0);
  ASSERT_EQ(acceptorSide.Connections(1).size(), 1u);
  PTLConnection* accepted = acceptorSide.Connections()[0];
  RunOn(a_, [&] { accepted->Close(); });
  RunOn(b_, [&] {
    conn->StopGetTcpInfo();
    conn->Close();
  });
  server.closed.Wait();
  client.closed.Wait();
  EXPECT_EQ(client.stat.result, 8u);
  RunOn(a_, [&] { delete accepted; });
  RunOn(b_, [&] { delete conn; });
  StopListening(&acceptorSide);
}

TEST_F(PtlGlueThreadTest, Exchanges64MiBBothWaysOverIPv4) { Exchange(kPtlFamilyIPv4); }

TEST_F(PtlGlueThreadTest, Exchanges64MiBBothWaysOverIPv6) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "skipped: this host has no ::1";
  Exchange(kPtlFamilyIPv6);
}

TEST_F(PtlGlueThreadTest, UninitWaitsForTheSecondClose) {
  AcceptorSide acceptorSide;
  uint16_t port = Listen(&acceptorSide);
  Side one(b_, 1, 1, 0), two(b_, 2, 2, 0);
  PTLConnection* c1 = Connect(kPtlFamilyIPv4, port, &one);
  PTLConnection* c2 = Connect(kPtlFamilyIPv4, port, &two);
  one.done.Wait();
  two.done.Wait();

  std::vector<std::string> order;
  one.order = &order;
  two.order = &order;
  TestLatch down;
  struct Ctx {
    std::vector<std::string>* order;
    TestLatch* down;
  } ctx{&order, &down};
  RunOn(b_, [&] {
    c1->Close();
    c2->Close();
    PTLInstance* instance = moduleB_->GetInstance();
    EXPECT_EQ(instance->ClosingObjects(), 2u);
    EXPECT_FALSE(moduleB_->Uninit(
        [](P2PPTLModule*, PtlGlobalStat* stat, void* user) {
          auto* c = static_cast<Ctx*>(user);
          EXPECT_NE(stat, nullptr);
          PtlGlobalStatDestroy(stat);
          c->order->push_back("uninit");
          c->down->Open();
        },
        &ctx));
    EXPECT_TRUE(instance->UninitPending());
  });
  down.Wait();
  EXPECT_EQ(order, (std::vector<std::string>{"close", "close", "uninit"}));
  EXPECT_EQ(moduleB_->GetInstance(), nullptr);
  EXPECT_EQ(moduleB_->InstanceCount(), 0u);
  RunOn(b_, [&] {
    delete c1;
    delete c2;
  });
  const std::vector<PTLConnection*> accepted = acceptorSide.Connections(2);
  ASSERT_EQ(accepted.size(), 2u);
  for (PTLConnection* c : accepted) {
    RunOn(a_, [&] { c->Close(); });
  }
  StopListening(&acceptorSide);
  for (PTLConnection* c : accepted) RunOn(a_, [&] { delete c; });
  RunOn(b_, [&] { moduleB_.reset(); });
}

// Connections deleted before the transport reported them closed, one while
// closing and one open: the transport may still call back for them, so each
// closes (the open one now) and its close, when it comes, frees the
// transport's connection and still counts for the instance, whose uninit
// waits for both.
TEST_F(PtlGlueThreadTest, ConnectionsDeletedBeforeTheirCloseStillReportIt) {
  AcceptorSide acceptorSide;
  uint16_t port = Listen(&acceptorSide);
  Side one(b_, 1, 1, 0), two(b_, 2, 2, 0);
  PTLConnection* closing = Connect(kPtlFamilyIPv4, port, &one);
  PTLConnection* open = Connect(kPtlFamilyIPv4, port, &two);
  one.done.Wait();
  two.done.Wait();
  TestLatch down;
  RunOn(b_, [&] {
    closing->Close();
    delete closing;
    delete open;
    PTLInstance* instance = moduleB_->GetInstance();
    EXPECT_EQ(instance->ClosingObjects(), 2u);
    EXPECT_FALSE(moduleB_->Uninit(
        [](P2PPTLModule*, PtlGlobalStat* stat, void* user) {
          PtlGlobalStatDestroy(stat);
          static_cast<TestLatch*>(user)->Open();
        },
        &down));
  });
  down.Wait();
  EXPECT_EQ(moduleB_->GetInstance(), nullptr);
  const std::vector<PTLConnection*> accepted = acceptorSide.Connections(2);
  ASSERT_EQ(accepted.size(), 2u);
  for (PTLConnection* c : accepted) {
    RunOn(a_, [&] {
      c->Close();
      delete c;
    });
  }
  StopListening(&acceptorSide);
  RunOn(b_, [&] { moduleB_.reset(); });
}

// A listener that goes without closing its open connection abandons it: the
// connection closes (the remote reads the end), the transport counts it as
// closing until the close is reported, and it frees itself then (the leak
// checker of the sanitizer run sees it go). One never opened goes at once.
TEST_F(PtlGlueThreadTest, AnAbandonedConnectionClosesAndFreesItself) {
  AcceptorSide acceptorSide;
  uint16_t port = Listen(&acceptorSide);
  Side side(b_, 1, 1, 0);
  std::vector<std::string> told;
  side.order = &told;
  PTLConnection* conn = Connect(kPtlFamilyIPv4, port, &side);
  side.done.Wait();
  ASSERT_EQ(acceptorSide.Connections(1).size(), 1u);
  Side far(a_, 2, 2, 0);
  PTLConnection* accepted = acceptorSide.Connections()[0];
  RunOn(a_, [&] {
    far.Start(accepted);
    far.OnConnectionOpen(accepted);
  });
  RunOn(b_, [&] {
    conn->Abandon();
    EXPECT_EQ(moduleB_->GetInstance()->ClosingObjects(), 1u);
    tagPtlPeerInfo nowhere{};
    PTLConnection* unopened = moduleB_->GetInstance()->CreateConnection(nowhere, 0, 0);
    unopened->Abandon();
  });
  for (int i = 0; i < 500; ++i) {
    uint32_t closing = 1;
    RunOn(b_, [&] { closing = moduleB_->GetInstance()->ClosingObjects(); });
    if (closing == 0) break;
    usleep(10000);
  }
  RunOn(b_, [&] { EXPECT_EQ(moduleB_->GetInstance()->ClosingObjects(), 0u); });
  EXPECT_EQ(side.wrongThread.load(), 0);
  RunOn(b_, [&] {
    EXPECT_TRUE(told.empty()) << "the abandoned connection still told its old listener";
  });
  RunOn(a_, [&] { accepted->Close(); });
  far.closed.Wait();
  RunOn(a_, [&] { delete accepted; });
  StopListening(&acceptorSide);
}

TEST_F(PtlGlueThreadTest, ConnectionOfferedWhileClosingIsRefused) {
  AcceptorSide acceptorSide;
  uint16_t port = Listen(&acceptorSide);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  uint32_t before = PtlDirectAcceptedCount();
  // The offer reaches the engine thread only after it began closing.
  RunOn(a_, [&] {
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    PtlDirectWaitAccepted(before + 1);
    acceptor_->Uninit();
    EXPECT_EQ(acceptor_->GetState(), PTLConnectionAcceptor::kClosing);
  });
  acceptorSide.uninited.Wait();
  EXPECT_TRUE(acceptorSide.Connections().empty());
  // The refused connection was closed: the client reads the end.
  char byte;
  EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
  ::close(client);
  RunOn(a_, [&] {
    EXPECT_EQ(acceptor_->GetState(), PTLConnectionAcceptor::kClosed);
    EXPECT_EQ(acceptor_->RefusedClosing(), 0u);
    EXPECT_EQ(moduleA_->GetInstance()->ClosingObjects(), 0u);
    delete acceptor_;
    acceptor_ = nullptr;
  });
}

TEST_F(PtlGlueThreadTest, AcceptorClosedWhileStartingFinishesWithoutListening) {
  AcceptorSide side;
  RunOn(a_, [&] {
    acceptor_ = moduleA_->GetInstance()->CreateP2PPTLAcceptor();
    acceptor_->SetListener(&side);
    ASSERT_EQ(acceptor_->Init({}), 0);
    EXPECT_EQ(acceptor_->GetState(), PTLConnectionAcceptor::kInitialising);
    acceptor_->Uninit();
    EXPECT_EQ(acceptor_->GetState(), PTLConnectionAcceptor::kClosing);
  });
  side.uninited.Wait();
  RunOn(a_, [&] {
    EXPECT_EQ(side.result, -1) << "no init notice once closing";
    EXPECT_EQ(acceptor_->GetState(), PTLConnectionAcceptor::kClosed);
    EXPECT_EQ(moduleA_->GetInstance()->ClosingObjects(), 0u);
    EXPECT_EQ(moduleA_->GetInstance()->OpenAcceptors(), 0u);
    delete acceptor_;
    acceptor_ = nullptr;
  });
}

}  // namespace
