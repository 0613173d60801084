// The TCP broker's answering side: a peer told by its super node to
// connect back opens a TCP connection to this peer's broker port and sends
// its control request, plain or scrambled. Anyone may connect to that
// port. The acceptor listens on 127.0.0.1 and the fuzz thread is the peer
// on a real loopback connection; the loop runs between the pieces the
// request is written in, so the obscure layer's prefix cache and the
// request reader both take it in parts.
//
// Input: one byte picking the sender (plain, a scrambling version, or the
// input as raw wire bytes), one byte picking the piece length, then the
// payload (the control request). After the last piece the peer ends its
// side: the acceptor must then hold nothing of the connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ptl/transport/core/obscure_algorithm.h"
#include "ptl/transport/env/ptl_test_context.h"
#include "ptl/transport/tcp/tcp_initiative_broker.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"
#include "support/fuzz_checks.h"
#include "support/loopback_client.h"

using namespace PTL;

namespace {

int g_accepted = 0;

struct Rig {
  Rig() : ctx(1, htonl(INADDR_LOOPBACK), 0), acceptor(&ctx.frame, &Rig::OnAccept, 0) {
    FUZZ_CHECK(acceptor.Init(htonl(INADDR_LOOPBACK), 0, 0, 16) == 0);
    port = acceptor.GetPort();
  }
  static void OnAccept(TcpObscureSocket* s, uint32_t, uintptr_t) {
    ++g_accepted;
    s->Close([](TcpObscureSocket* x) { x->Release(); });
  }
  void Spin(int turns) {
    for (int i = 0; i < turns; ++i) ctx.frame.loop.RunOnce(UV_RUN_NOWAIT);
  }
  TestPtlContext ctx;
  TcpBrokerAcceptor acceptor;
  uint16_t port = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096 + 2) return 0;
  static Rig* rig = new Rig;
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

  const int fd = ConnectLoopback(rig->port);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (int turns = 0; turns < 1000 && rig->acceptor.Pending() == 0; ++turns) rig->Spin(1);
  const int acceptedBefore = g_accepted;
  for (size_t at = 0; at < wire.size(); at += piece) {
    const size_t n = std::min(piece, wire.size() - at);
    // The acceptor stops reading once it has decided; what it has not read
    // may then not go out.
    if (::send(fd, wire.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    rig->Spin(2);
  }
  ::shutdown(fd, SHUT_WR);
  for (int turns = 0; turns < 2000 && rig->acceptor.Pending() != 0; ++turns) rig->Spin(1);
  // Whatever came, the connection was handed on or dropped; none is held.
  FUZZ_CHECK(rig->acceptor.Pending() == 0);
  FUZZ_CHECK(g_accepted - acceptedBefore <= 1);
  CloseWithoutTimeWait(fd);
  rig->Spin(4);
  return 0;
}
