// The TCP broker's connecting-back side: told by one of its super nodes, it
// connects to the requestor, writes its control request and reads the
// requestor's control response, plain or scrambled, in whatever pieces it
// comes. The requestor is outside input. Here the fuzz thread is the
// requestor, listening on an address of a network namespace of the run's
// own (the broker never connects to loopback addresses); the loop runs
// between the pieces the response is written in.
//
// Input: one byte picking the sender (plain, a scrambling version, or the
// input as raw wire bytes), one byte picking the piece length, then the
// payload (the control response). After the last piece the requestor ends
// its side: the broker then holds nothing of the connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "ptl/transport/core/obscure_algorithm.h"
#include "ptl/transport/env/ptl_env.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"
#include "ptl/transport/tcp/tcp_passive_broker.h"
#include "support/fuzz_checks.h"

using namespace PTL;

namespace {

constexpr const char* kRequestor = "10.122.0.1";

// A network namespace of this thread's own, its loopback device up and
// carrying kRequestor besides 127.0.0.1: nothing the broker sends leaves it.
// Without root, inside a user namespace of its own too, which gives the
// rights over the new network (the process has no other thread yet).
void PrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0)
    FUZZ_CHECK(errno == EPERM && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  FUZZ_CHECK(fd >= 0);
  ifreq up{};
  std::strcpy(up.ifr_name, "lo");
  FUZZ_CHECK(::ioctl(fd, SIOCGIFFLAGS, &up) == 0);
  up.ifr_flags |= IFF_UP | IFF_RUNNING;
  FUZZ_CHECK(::ioctl(fd, SIOCSIFFLAGS, &up) == 0);
  ifreq alias{};
  std::strcpy(alias.ifr_name, "lo:1");
  auto* in = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  in->sin_family = AF_INET;
  FUZZ_CHECK(::inet_pton(AF_INET, kRequestor, &in->sin_addr) == 1);
  FUZZ_CHECK(::ioctl(fd, SIOCSIFADDR, &alias) == 0);
  ::close(fd);
}

struct Rig {
  Rig() {
    PrivateNetwork();
    FUZZ_CHECK(env.GetAsynFrame()->Init() == 0);
    SNInfo s;
    s.peerID = "SUPERNODE0000001";
    s.addr = sn;
    mySN.push_back(s);
    env.SetMySNSource([this](bool) -> const std::vector<SNInfo>& { return mySN; });
    broker = new TcpPassiveBroker(
        &env,
        [](TcpPassiveBroker*, TcpObscureSocket* s, uintptr_t user) {
          ++reinterpret_cast<Rig*>(user)->handed;
          s->Close([](TcpObscureSocket* c) { c->Release(); });
        },
        reinterpret_cast<uintptr_t>(this));
    broker->Init(&dispatcher);
    FUZZ_CHECK(::inet_pton(AF_INET, kRequestor, &host) == 1);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    FUZZ_CHECK(listener >= 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = host;
    socklen_t len = sizeof at;
    FUZZ_CHECK(::bind(listener, reinterpret_cast<sockaddr*>(&at), len) == 0);
    FUZZ_CHECK(::listen(listener, 16) == 0);
    FUZZ_CHECK(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) == 0);
    port = ntohs(at.sin_port);
  }
  void Spin(int turns) {
    for (int i = 0; i < turns; ++i) env.GetAsynFrame()->loop.RunOnce(UV_RUN_NOWAIT);
  }
  void Command(uint32_t seq, uint8_t version) {
    PtlCmdBrokerCmd2 cmd;
    cmd.seqNum = seq;
    cmd.requestorIP = host;
    cmd.requestorPort = port;
    cmd.vuzoVersion = version;
    dispatcher.brokerCmd2Callback(&sn, &cmd, dispatcher.brokerCmd2Context);
  }
  PtlEnv env{PtlEnvInitParam()};
  std::vector<SNInfo> mySN;
  PtlCmdDispatcher dispatcher;
  TcpPassiveBroker* broker = nullptr;
  NetAddr sn{AF_INET, "198.51.100.1", 5000};
  uint32_t host = 0;
  uint16_t port = 0;
  int listener = -1;
  int handed = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096 + 2) return 0;
  static Rig* rig = new Rig;
  static uint32_t seq = 0;
  static const int kVersions[] = {0, 1, 2, 3, 41, 42, 43, -1};
  const int version = kVersions[data[0] % 8];
  const size_t piece = 1 + data[1] % 64;
  std::vector<uint8_t> payload(data + 2, data + size);
  std::vector<uint8_t> wire;
  if (version > 0) {
    std::unique_ptr<ObscureAlgorithm::Algorithm> alg(ObscureAlgorithm::CreateAlgorithm(version));
    wire.resize(12 + payload.size());
    unsigned k = 0;
    FUZZ_CHECK(alg->CreateKey(nullptr, 0, wire.data(), k));
    alg->Encrypt(payload.data(), wire.data() + k, static_cast<unsigned>(payload.size()));
    wire.resize(k + payload.size());
  } else {
    wire = payload;
  }

  // The broker's request scrambled as the command says (0 for raw wire).
  rig->Command(++seq, static_cast<uint8_t>(version > 0 ? version : 0));
  FUZZ_CHECK(rig->broker->Pending() == 1);
  int fd = -1;
  for (int turns = 0; turns < 20000 && fd < 0; ++turns) {
    rig->Spin(1);
    fd = ::accept4(rig->listener, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0) ::usleep(50);
  }
  FUZZ_CHECK(fd >= 0);
  const int handedBefore = rig->handed;
  for (size_t at = 0; at < wire.size(); at += piece) {
    const size_t n = std::min(piece, wire.size() - at);
    // The broker stops reading once it has decided; what it has not read
    // may then not go out.
    if (::send(fd, wire.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    rig->Spin(2);
  }
  ::shutdown(fd, SHUT_WR);
  for (int turns = 0; turns < 20000 && rig->broker->Pending() != 0; ++turns) {
    rig->Spin(1);
    if (rig->broker->Pending() != 0) ::usleep(50);
  }
  // Whatever came, the connection was handed on or dropped; none is held.
  FUZZ_CHECK(rig->broker->Pending() == 0);
  FUZZ_CHECK(rig->handed - handedBefore <= 1);
  // No time-wait state is left behind: thousands of runs reuse the ports.
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
  rig->Spin(4);
  return 0;
}
