// The connecting-back side of the TCP broker: which relayed commands it
// follows, and one whole exchange with a requestor on this host's own
// (non-loopback) address.
#include "ptl/transport/tcp/tcp_passive_broker.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>
#include <uv.h>

#include <functional>
#include <memory>
#include <vector>

#include "ptl/transport/core/obscure_algorithm.h"
#include "ptl/transport/env/ptl_env.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"
#include "ptl/transport/udt/transfer_layer_control.h"

namespace PTL {
namespace {

uint32_t Ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

TEST(PtlPassiveBrokerTest, RequestorAddressRows) {
  struct Row {
    const char* ip;
    uint16_t port;
    bool ok;
  } rows[] = {
      {"127.0.0.1", 80, false},  {"127.1.2.3", 80, false},       {"0.0.0.0", 80, false},
      {"224.0.0.1", 80, false},  {"239.255.255.250", 80, false}, {"255.255.255.255", 80, false},
      {"203.0.113.5", 0, false}, {"203.0.113.5", 4000, true},    {"10.0.0.2", 4000, true},
      {"192.168.1.20", 1, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(TcpPassiveBroker::IsConnectableRequestor(Ip(r.ip), r.port), r.ok) << r.ip;
}

// The environment as context, its frame driven by the test, its own super
// nodes from a fake list.
struct PassiveRig {
  PtlEnv env{PtlEnvInitParam()};
  std::vector<SNInfo> mySN;
  PtlCmdDispatcher dispatcher;
  TcpPassiveBroker* broker = nullptr;
  std::vector<TcpObscureSocket*> handed;
  // Called with each socket handed over, inside the hand-over.
  std::function<void(TcpObscureSocket*)> onHanded;
  NetAddr sn{AF_INET, "198.51.100.1", 5000};

  PassiveRig() {
    EXPECT_EQ(env.GetAsynFrame()->Init(), 0);
    SNInfo s;
    s.peerID = "SUPERNODE0000001";
    s.addr = sn;
    mySN.push_back(s);
    env.SetMySNSource([this](bool) -> const std::vector<SNInfo>& { return mySN; });
    broker = new TcpPassiveBroker(
        &env,
        [](TcpPassiveBroker*, TcpObscureSocket* s, uintptr_t user) {
          auto* rig = reinterpret_cast<PassiveRig*>(user);
          rig->handed.push_back(s);
          if (rig->onHanded) rig->onHanded(s);
        },
        reinterpret_cast<uintptr_t>(this));
    broker->Init(&dispatcher);
  }
  ~PassiveRig() {
    if (broker != nullptr) Stop();
    for (TcpObscureSocket* s : handed) s->Close([](TcpObscureSocket* c) { c->Release(); });
    Spin(50);
    env.GetAsynFrame()->Uninit();
    env.GetAsynFrame()->loop.Run();
  }
  void Stop() {
    broker->Uninit();
    broker->Release();
    broker = nullptr;
  }
  void Command(const NetAddr& from, uint32_t ip, uint16_t port, uint32_t seq, uint8_t version) {
    PtlCmdBrokerCmd2 cmd;
    cmd.seqNum = seq;
    cmd.requestorIP = ip;
    cmd.requestorPort = port;
    cmd.vuzoVersion = version;
    ASSERT_NE(dispatcher.brokerCmd2Callback, nullptr);
    dispatcher.brokerCmd2Callback(&from, &cmd, dispatcher.brokerCmd2Context);
  }
  void Spin(int turns) {
    for (int i = 0; i < turns; ++i) env.GetAsynFrame()->loop.RunOnce(UV_RUN_NOWAIT);
  }
  // Turns the loop until `done` holds, for some seconds at most.
  void SpinUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      Spin(5);
      ::usleep(500);
    }
  }
  // The connection the broker made to the listening socket `lfd`, accepted
  // with `flags`; -1 when none came within some seconds.
  int Accept(int lfd, int flags) {
    int fd = -1;
    for (int i = 0; i < 2000 && fd < 0; ++i) {
      Spin(5);
      fd = ::accept4(lfd, nullptr, nullptr, flags);
      if (fd < 0) ::usleep(1000);
    }
    return fd;
  }
  // What the broker wrote on `fd` until `want` bytes or some seconds.
  std::vector<uint8_t> Receive(int fd, size_t want) {
    std::vector<uint8_t> wire;
    uint8_t buf[256];
    for (int i = 0; i < 2000 && wire.size() < want; ++i) {
      Spin(5);
      ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n > 0)
        wire.insert(wire.end(), buf, buf + n);
      else
        ::usleep(1000);
    }
    return wire;
  }
};

TEST(PtlPassiveBrokerTest, CommandsFromStrangersOrNamingLoopbackOpenNothing) {
  PassiveRig rig;
  rig.Command(NetAddr(AF_INET, "198.51.100.9", 5000), Ip("203.0.113.5"), 4000, 1, 0);
  EXPECT_EQ(rig.broker->Pending(), 0u);
  rig.Command(NetAddr(AF_INET, "198.51.100.1", 5001), Ip("203.0.113.5"), 4000, 2, 0);
  EXPECT_EQ(rig.broker->Pending(), 0u);
  rig.Command(rig.sn, Ip("127.0.0.1"), 4000, 3, 0);
  EXPECT_EQ(rig.broker->Pending(), 0u);
  rig.Command(rig.sn, Ip("255.255.255.255"), 4000, 4, 0);
  EXPECT_EQ(rig.broker->Pending(), 0u);
  // After Uninit the dispatcher no longer knows the broker.
  rig.Stop();
  EXPECT_EQ(rig.dispatcher.brokerCmd2Callback, nullptr);
}

// This host's first IPv4 address that is not loopback; 0 when none.
uint32_t HostAddress() {
  uv_interface_address_t* list = nullptr;
  int count = 0;
  uint32_t found = 0;
  if (uv_interface_addresses(&list, &count) != 0) return 0;
  for (int i = 0; i < count && found == 0; ++i)
    if (!list[i].is_internal && list[i].address.address4.sin_family == AF_INET)
      found = list[i].address.address4.sin_addr.s_addr;
  uv_free_interface_addresses(list, count);
  return TcpPassiveBroker::IsConnectableRequestor(found, 1) ? found : 0;
}

// A socket listening on `host` at a port the system chose.
void ListenOn(uint32_t host, int& lfd, uint16_t& port) {
  lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  in_addr a;
  a.s_addr = host;
  NetAddr at(a, 0);
  socklen_t len = sizeof(sockaddr_in);
  ASSERT_EQ(::bind(lfd, &at.sa, at.length()), 0);
  ASSERT_EQ(::listen(lfd, 4), 0);
  ASSERT_EQ(::getsockname(lfd, &at.sa, &len), 0);
  port = at.port();
}

TEST(PtlPassiveBrokerTest, ConnectsBackSendsTheScrambledRequestAndHandsOverOnSuccess) {
  uint32_t host = HostAddress();
  if (host == 0) GTEST_SKIP() << "skipped: no non-loopback IPv4 address";
  int lfd = -1;
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(ListenOn(host, lfd, port));

  PassiveRig rig;
  rig.Command(rig.sn, host, port, 77, 41);
  rig.Command(rig.sn, host, port, 77, 41);  // relayed twice: one connection
  EXPECT_EQ(rig.broker->Pending(), 1u);
  int fd = rig.Accept(lfd, SOCK_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> wire = rig.Receive(fd, 12 + TransferLayerControlCmd::kLength);
  ObscureAlgorithm::Recognition r = ObscureAlgorithm::CreateAlgorithm(wire.data(), wire.size());
  std::unique_ptr<ObscureAlgorithm::Algorithm> alg(r.algorithm);
  ASSERT_NE(alg, nullptr);
  EXPECT_EQ(alg->GetObscureVersion(), 41);
  ASSERT_EQ(wire.size(), r.length + TransferLayerControlCmd::kLength);
  std::vector<uint8_t> body(wire.begin() + r.length, wire.end());
  alg->Decrypt(body.data(), body.data(), static_cast<unsigned>(body.size()));
  uint32_t seq = 0;
  ASSERT_TRUE(TransferLayerControlCmd::DecodeBody(body.data(), body.size(), seq));
  EXPECT_EQ(seq, 77u);

  // The answer, plain, in two writes.
  uint8_t resp[TransferLayerControlRespCmd::kLength];
  TransferLayerControlRespCmd::EncodeCmd(TransferLayerControlRespCmd::kSuccess, resp);
  ASSERT_EQ(::send(fd, resp, 6, 0), 6);
  rig.Spin(20);
  ::usleep(2000);
  ASSERT_EQ(::send(fd, resp + 6, 7, 0), 7);
  rig.SpinUntil([&] { return !rig.handed.empty(); });
  ASSERT_EQ(rig.handed.size(), 1u);
  EXPECT_EQ(rig.broker->Pending(), 0u);
  ::close(fd);
  ::close(lfd);
}

TEST(PtlPassiveBrokerTest, AFailedAnswerClosesTheSocket) {
  uint32_t host = HostAddress();
  if (host == 0) GTEST_SKIP() << "skipped: no non-loopback IPv4 address";
  int lfd = -1;
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(ListenOn(host, lfd, port));
  PassiveRig rig;
  rig.Command(rig.sn, host, port, 5, 0);  // version 0: the request goes plain
  int fd = rig.Accept(lfd, SOCK_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> wire = rig.Receive(fd, TransferLayerControlCmd::kLength);
  uint32_t seq = 0;
  ASSERT_TRUE(TransferLayerControlCmd::DecodeBody(wire.data(), wire.size(), seq));
  EXPECT_EQ(seq, 5u);
  uint8_t resp[TransferLayerControlRespCmd::kLength];
  TransferLayerControlRespCmd::EncodeCmd(static_cast<TransferLayerControlRespCmd::Result>(0), resp);
  ASSERT_EQ(::send(fd, resp, sizeof(resp), 0), static_cast<ssize_t>(sizeof(resp)));
  rig.SpinUntil([&] { return rig.broker->Pending() == 0; });
  EXPECT_EQ(rig.broker->Pending(), 0u);
  EXPECT_TRUE(rig.handed.empty());
  ::close(fd);
  ::close(lfd);
}

// A socket's new owner after the hand-over, reading as a connection does:
// its own allocator and bind data, then receiving.
struct StreamOwner {
  uint8_t buf[64];
  std::vector<uint8_t> got;
  bool failed = false;

  void Take(TcpObscureSocket* s) {
    s->SetBindData(reinterpret_cast<uintptr_t>(this));
    s->SetRecvAllocator(
        [](void*& buf, size_t& len, unsigned long user) {
          buf = reinterpret_cast<StreamOwner*>(user)->buf;
          len = sizeof(StreamOwner::buf);
        },
        reinterpret_cast<unsigned long>(this));
    TcpObscureSocket::OnRecvFun onRecv = [](TcpObscureSocket* sock, int status, uint8_t* data,
                                            size_t n) {
      auto* o = reinterpret_cast<StreamOwner*>(sock->GetBindData());
      if (status < 0) o->failed = true;
      if (data != nullptr) o->got.insert(o->got.end(), data, data + n);
    };
    ASSERT_EQ(s->StartRecv(onRecv), 0);
  }
  void Leave(TcpObscureSocket* s) {
    s->StopRecv();
    s->SetRecvAllocator(nullptr, 0);
    s->SetBindData(0);
  }
};

// The requesting side's connection starts sending right after its answer;
// on a busy host both come in one read. The socket is handed over all the
// same, and every byte after the answer reaches the new owner, in order:
// those of that read, and those that come later straight from the socket.
// The owner takes the socket inside the hand-over (as the transport's
// acceptor does) or after it.
TEST(PtlPassiveBrokerTest, BytesAfterTheAnswerInTheSameReadGoToTheNewOwner) {
  uint32_t host = HostAddress();
  if (host == 0) GTEST_SKIP() << "skipped: no non-loopback IPv4 address";
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "taken inside the hand-over" : "taken after it");
    int lfd = -1;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(ListenOn(host, lfd, port));
    StreamOwner owner;
    PassiveRig rig;
    if (inside) rig.onHanded = [&owner](TcpObscureSocket* s) { owner.Take(s); };
    rig.Command(rig.sn, host, port, 9, 0);
    int fd = rig.Accept(lfd, SOCK_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(rig.Receive(fd, TransferLayerControlCmd::kLength).size(),
              TransferLayerControlCmd::kLength);
    std::vector<uint8_t> wire(TransferLayerControlRespCmd::kLength);
    TransferLayerControlRespCmd::EncodeCmd(TransferLayerControlRespCmd::kSuccess, wire.data());
    std::vector<uint8_t> stream;
    for (int i = 0; i < 300; ++i) stream.push_back(static_cast<uint8_t>(i * 7 + 1));
    wire.insert(wire.end(), stream.begin(), stream.begin() + 115);
    ASSERT_EQ(::send(fd, wire.data(), wire.size(), 0), static_cast<ssize_t>(wire.size()));
    rig.SpinUntil([&] { return !rig.handed.empty(); });
    ASSERT_EQ(rig.handed.size(), 1u);
    EXPECT_EQ(rig.broker->Pending(), 0u);
    TcpObscureSocket* s = rig.handed[0];
    if (!inside) {
      ASSERT_NO_FATAL_FAILURE(owner.Take(s));
    }
    rig.SpinUntil([&] { return owner.got.size() >= 115 || owner.failed; });
    ASSERT_EQ(::send(fd, stream.data() + 115, stream.size() - 115, 0),
              static_cast<ssize_t>(stream.size() - 115));
    rig.SpinUntil([&] { return owner.got.size() >= stream.size() || owner.failed; });
    EXPECT_FALSE(owner.failed);
    EXPECT_EQ(owner.got, stream);
    owner.Leave(s);
    ::close(fd);
    ::close(lfd);
  }
}

TEST(PtlPassiveBrokerTest, UninitWhileTheRequestIsWrittenKeepsEntryAndBrokerUntilTheClose) {
  uint32_t host = HostAddress();
  if (host == 0) GTEST_SKIP() << "skipped: no non-loopback IPv4 address";
  int lfd = -1;
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(ListenOn(host, lfd, port));
  PassiveRig rig;
  rig.Command(rig.sn, host, port, 9, 0);
  // The connect completes, the request goes out and its write completes in
  // one loop turn. A pipe made readable after the connect has completed is
  // seen in that turn after the socket: its callback finds the request
  // being written and stops the broker there.
  struct Probe {
    PassiveRig* rig;
    TcpPassiveBroker* broker;
    int fds[2];
    size_t pendingAfterStop = 0, sendingAfterStop = 9;
    bool stopped = false;
    uv_poll_t poll{};
  } probe{&rig, rig.broker, {-1, -1}};
  ASSERT_EQ(::pipe2(probe.fds, O_NONBLOCK), 0);
  probe.poll.data = &probe;
  ASSERT_EQ(uv_poll_init(rig.env.GetAsynFrame()->loop.Loop(), &probe.poll, probe.fds[0]), 0);
  uv_poll_start(&probe.poll, UV_READABLE, [](uv_poll_t* h, int, int) {
    auto* p = static_cast<Probe*>(h->data);
    char c[16];
    while (::read(p->fds[0], c, sizeof(c)) > 0) {
    }
    if (p->stopped || p->broker->Sending() != 1) return;
    p->rig->Stop();  // Uninit and the owner's release
    p->stopped = true;
    // Still there: the entry waits for its socket's close.
    p->pendingAfterStop = p->broker->Pending();
    p->sendingAfterStop = p->broker->Sending();
  });
  for (int i = 0; i < 500 && !probe.stopped && probe.broker->Pending() == 1; ++i) {
    ::usleep(20000);
    ASSERT_EQ(::write(probe.fds[1], "x", 1), 1);
    rig.env.GetAsynFrame()->loop.RunOnce(UV_RUN_NOWAIT);
  }
  uv_close(reinterpret_cast<uv_handle_t*>(&probe.poll), nullptr);
  rig.Spin(2);
  ::close(probe.fds[0]);
  ::close(probe.fds[1]);
  ASSERT_TRUE(probe.stopped);
  EXPECT_EQ(probe.pendingAfterStop, 1u);
  EXPECT_EQ(probe.sendingAfterStop, 0u);
  int fd = rig.Accept(lfd, 0);
  // The requestor sees the stream end: the socket was shut down and closed
  // (the entry and the broker went with it; a sanitizer build checks that
  // both are freed exactly once).
  if (fd >= 0) {
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    uint8_t buf[64];
    ssize_t n = 0;
    size_t total = 0;
    while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) total += static_cast<size_t>(n);
    EXPECT_LE(total, TransferLayerControlCmd::kLength);
    EXPECT_EQ(n, 0);
    ::close(fd);
  }
  ::close(lfd);
}

}  // namespace
}  // namespace PTL
