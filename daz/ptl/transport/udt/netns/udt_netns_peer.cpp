// One peer of a UDT stream for the namespace tests and the bench: opens a
// UDP transport on the given address and port, connects to the other peer
// (or accepts its call), sends a seeded pattern while it receives the
// other's, and prints one JSON line: bytes received and their SHA-1, sends
// and send callbacks, the break code, wall and CPU time, and when the
// first byte came. The accepting side prints "ready" first, once its port
// is open; with --first-byte-line 1 a line "first byte" goes out the
// moment the first byte comes (for timing the peer from outside).
//
//   udt_netns_peer --role connect|accept --bind IP --port P [--peer IP:PORT]
//                  (the IPv6 socket takes the same port on every address)
//                  --send BYTES --recv BYTES --send-seed S --recv-seed R
//                  [--obscure V] [--hash 0] [--first-byte-line 1]
// Every received byte is checked against the pattern ("mismatch" is the
// first wrong offset); --hash 0 leaves out the SHA-1, for measuring.
#include <arpa/inet.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/udt/udp_transport.h"
#include "ptl/transport/udt/udt_socket.h"
#include "ptl/transport/udt/udt_stream_end.h"

using namespace PTL;

namespace {

struct HashingEnd : UdtStreamEnd {
  using UdtStreamEnd::UdtStreamEnd;
  EVP_MD_CTX* sha = nullptr;
  bool hash = true;
  uint64_t okCallbacks = 0;
  std::function<void()> onChange;
  void OnUdtSocketRecvCallback(UdtSocket* s, int result, uint32_t length, uint8_t* data) override {
    if (result == 0 && length > 0 && hash) EVP_DigestUpdate(sha, data, length);
    UdtStreamEnd::OnUdtSocketRecvCallback(s, result, length, data);
    if (onChange) onChange();
  }
  void OnUdtSocketSendCallback(UdtSocket* s, int result, uint32_t length,
                               const uint8_t* buffer) override {
    if (result == 0) ++okCallbacks;
    UdtStreamEnd::OnUdtSocketSendCallback(s, result, length, buffer);
    if (onChange) onChange();
  }
  void OnUdtSocketConnectCallback(UdtSocket* s) override {
    UdtStreamEnd::OnUdtSocketConnectCallback(s);
    if (onChange) onChange();
  }
  void OnUdtSocketBreakCallback(UdtSocket* s, int code) override {
    UdtStreamEnd::OnUdtSocketBreakCallback(s, code);
    if (onChange) onChange();
  }
  void OnUdtSocketClosedCallback(UdtSocket* s) override {
    UdtStreamEnd::OnUdtSocketClosedCallback(s);
    if (onChange) onChange();
  }
};

struct Acceptor : PtlCmdAcceptor {
  EventLoop* loop = nullptr;
  UdpTransport* transport = nullptr;
  HashingEnd* end = nullptr;
  std::unique_ptr<UdtSocket> socket;
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* c, const NetAddr* from, uint8_t v) override {
    if (socket || c->flags != 0) return;
    socket = std::make_unique<UdtSocket>(loop, transport, 0, 0, 0xB0B, c->sourcePort,
                                         c->peerIDHashCode, *from, end);
    end->Attach(socket.get());
    socket->Open(1427, 0x12345678u, c, from, v);
  }
  void OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd*, const NetAddr*) override {}
  void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou*, const NetAddr*) override {}
  void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou*, const NetAddr*) override {
  }
};

const char* Arg(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool connect = strcmp(Arg(argc, argv, "--role", "connect"), "connect") == 0;
  const std::string bind = Arg(argc, argv, "--bind", "127.0.0.1");
  const uint16_t port = static_cast<uint16_t>(atoi(Arg(argc, argv, "--port", "0")));
  const std::string peer = Arg(argc, argv, "--peer", "");
  const uint64_t sendBytes = strtoull(Arg(argc, argv, "--send", "0"), nullptr, 10);
  const uint64_t recvBytes = strtoull(Arg(argc, argv, "--recv", "0"), nullptr, 10);
  const uint32_t sendSeed = static_cast<uint32_t>(atoi(Arg(argc, argv, "--send-seed", "1")));
  const uint32_t recvSeed = static_cast<uint32_t>(atoi(Arg(argc, argv, "--recv-seed", "2")));
  const uint8_t obscure = static_cast<uint8_t>(atoi(Arg(argc, argv, "--obscure", "0")));
  // An upper bound on the run, in the loop's own ticks; never a pass mark.
  const uint64_t limitMs = strtoull(Arg(argc, argv, "--limit-ms", "600000"), nullptr, 10);
  const bool firstByteLine = atoi(Arg(argc, argv, "--first-byte-line", "0")) != 0;

  EventLoop loop;
  if (loop.Init() != 0) return 2;
  UdpTransport transport(&loop);
  in_addr ip{};
  inet_pton(AF_INET, bind.c_str(), &ip);
  if (transport.Open(ip.s_addr, port, port) != 0) {
    fprintf(stderr, "cannot open UDP %s:%u\n", bind.c_str(), port);
    return 2;
  }
  if (!connect) {
    printf("ready\n");
    fflush(stdout);
  }
  HashingEnd end(sendBytes, sendSeed, recvBytes, recvSeed);
  end.hash = atoi(Arg(argc, argv, "--hash", "1")) != 0;
  end.sha = EVP_MD_CTX_new();
  EVP_DigestInit_ex(end.sha, EVP_sha1(), nullptr);
  Acceptor acceptor;
  std::unique_ptr<UdtSocket> own;
  UdtSocket* socket = nullptr;
  bool stop = false, closing = false;
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = CpuMs();
  auto sinceStart = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  double connectedMs = -1, firstByteMs = -1, recvDoneMs = -1, recvDoneCpuMs = -1;
  Timer* linger = nullptr;
  auto startClose = [&] {
    if (closing) return;
    closing = true;
    UdtSocket* s = own ? own.get() : acceptor.socket.get();
    if (s == nullptr || s->Close() != 2) stop = true;
  };
  end.onChange = [&] {
    if (end.closed) stop = true;
    if (connectedMs < 0 && end.connected) connectedMs = sinceStart();
    if (firstByteMs < 0 && end.received > 0) {
      firstByteMs = sinceStart();
      if (firstByteLine) {
        printf("first byte\n");
        fflush(stdout);
      }
    }
    if (recvDoneMs < 0 && end.RecvDone() && end.received > 0) {
      recvDoneMs = sinceStart();
      recvDoneCpuMs = CpuMs() - cpu0;
    }
    if (closing) return;
    if (end.breakCode != 0) {
      startClose();
      return;
    }
    // The opening side ends the stream once both directions are done, after
    // a linger that lets its last acknowledgements reach the peer (five
    // delayed-ack periods; a send of the peer's still unacknowledged when
    // the reset comes gets its callback as cancelled); the accepting side
    // waits for the reset, but only for a while: on a lossy path the reset
    // itself can be lost.
    if (end.Done() && linger == nullptr) {
      linger = loop.CreateTimer([&](Timer*) { startClose(); }, 0);
      linger->Start(connect ? 500 : 10000, 0);
    }
  };
  if (connect) {
    const size_t colon = peer.rfind(':');
    // The port follows the last colon; a host with colons of its own is an
    // IPv6 address, reached through the transport's IPv6 socket.
    const std::string host = peer.substr(0, colon);
    const unsigned short family = host.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    NetAddr to(family, host.c_str(), static_cast<unsigned short>(atoi(peer.c_str() + colon + 1)));
    own = std::make_unique<UdtSocket>(&loop, &transport, obscure, 4242, 0xA0A, 0, 0xB0B, to, &end);
    socket = own.get();
    end.Attach(socket);
    if (socket->Open(1427, 0xFFFFF000u, nullptr, nullptr, 0) != 0) return 2;
  } else {
    acceptor.loop = &loop;
    acceptor.transport = &transport;
    acceptor.end = &end;
    transport.GetDispatcher()->acceptor = &acceptor;
  }
  Timer* guard = loop.CreateTimer(
      [&](Timer*) {
        startClose();
        stop = true;
      },
      0);
  guard->Start(limitMs, 0);
  Timer* wake = loop.CreateTimer([](Timer*) {}, 0);
  wake->Start(50, 50);
  while (!stop) loop.RunOnce(UV_RUN_ONCE);
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const double cpuMs = CpuMs() - cpu0;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int dlen = 0;
  EVP_DigestFinal_ex(end.sha, digest, &dlen);
  EVP_MD_CTX_free(end.sha);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < dlen; ++i) {
    snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  printf(
      "{\"role\":\"%s\",\"received\":%llu,\"sha1\":\"%s\",\"sends\":%llu,\"callbacks\":%llu,"
      "\"ok_callbacks\":%llu,\"break\":%d,\"mismatch\":%lld,\"elapsed_ms\":%.1f,\"cpu_ms\":%.1f,"
      "\"connected_ms\":%.1f,\"first_byte_ms\":%.1f,\"recv_done_ms\":%.1f,"
      "\"recv_done_cpu_ms\":%.1f}\n",
      connect ? "connect" : "accept", static_cast<unsigned long long>(end.received), hex.c_str(),
      static_cast<unsigned long long>(end.sends),
      static_cast<unsigned long long>(end.sendCallbacks),
      static_cast<unsigned long long>(end.okCallbacks), end.breakCode,
      static_cast<long long>(end.mismatchAt), elapsedMs, cpuMs, connectedMs, firstByteMs,
      recvDoneMs, recvDoneCpuMs);
  fflush(stdout);
  guard->Release();
  wake->Release();
  if (linger) linger->Release();
  own.reset();
  acceptor.socket.reset();
  transport.Close();
  loop.Run();
  return 0;
}
