// A scrambled socket on the loop facing a plain blocking socket the test
// drives by hand over 127.0.0.1: what the test writes arrives in the reads
// it chooses, and what the socket sends the test reads back raw.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"

namespace PTL {

struct ObscureRig {
  EventLoop loop;
  int listenFd = -1;
  int peerFd = -1;
  TcpObscureSocket* sock = nullptr;
  bool connected = false;
  bool closed = false;
  bool ok = false;
  // What the owner side received: bytes, reads, errors.
  std::vector<uint8_t> got;
  std::vector<size_t> reads;
  std::vector<int> errors;
  std::vector<const uint8_t*> errorBuffers;
  size_t allocSize = 4096;
  bool stopInCallback = false;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);

  void StartOwnerRecv() {
    sock->SetRecvAllocator(
        [](void*& buf, size_t& len, unsigned long user) {
          auto* r = reinterpret_cast<ObscureRig*>(user);
          buf = r->buffer.data();
          len = r->allocSize;
        },
        reinterpret_cast<unsigned long>(this));
    sock->StartRecv([](TcpObscureSocket* s, int status, uint8_t* data, size_t len) {
      auto* r = reinterpret_cast<ObscureRig*>(s->GetBindData());
      if (status != 0) {
        r->errors.push_back(status);
        r->errorBuffers.push_back(data);
        return;
      }
      if (len == 0) return;
      r->got.insert(r->got.end(), data, data + len);
      r->reads.push_back(len);
      if (r->stopInCallback) s->StopRecv();
    });
  }

  explicit ObscureRig(uint32_t version) {
    if (loop.Init() != 0) return;
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    NetAddr any(AF_INET, "127.0.0.1", 0);
    socklen_t len = sizeof(sockaddr_in);
    if (::bind(listenFd, &any.sa, any.length()) != 0 || ::listen(listenFd, 1) != 0 ||
        ::getsockname(listenFd, &any.sa, &len) != 0)
      return;
    sock = new TcpObscureSocket(version, reinterpret_cast<uintptr_t>(this));
    if (sock->InitTcpSocket(&loop) != 0) return;
    int rc = sock->Connect(
        any.sa,
        [](TcpObscureSocket* s, int status) {
          reinterpret_cast<ObscureRig*>(s->GetBindData())->connected = status == 0;
        },
        nullptr);
    if (rc != 0) return;
    for (int i = 0; i < 20000 && !connected; ++i) loop.RunOnce(UV_RUN_ONCE);
    peerFd = ::accept(listenFd, nullptr, nullptr);
    int on = 1;
    ::setsockopt(peerFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    ok = connected && peerFd >= 0;
  }
  ~ObscureRig() {
    CloseSocket();
    if (peerFd >= 0) ::close(peerFd);
    if (listenFd >= 0) ::close(listenFd);
  }
  void CloseSocket() {
    if (sock == nullptr) return;
    sock->Close([](TcpObscureSocket* s) {
      reinterpret_cast<ObscureRig*>(s->GetBindData())->closed = true;
      s->Release();
    });
    sock = nullptr;
    for (int i = 0; i < 20000 && !closed; ++i) loop.RunOnce(UV_RUN_ONCE);
  }
  // Bytes the socket has not read yet.
  int Unread() {
    int n = 0;
    if (sock == nullptr || sock->GetTcpSocket() == nullptr) return 0;
    ::ioctl(sock->GetTcpSocket()->GetSocket(), FIONREAD, &n);
    return n;
  }
  // Writes the bytes and turns the loop until the socket has read them
  // (or stopped reading and left them).
  void Feed(const void* data, size_t len) {
    if (len > 0 && ::write(peerFd, data, len) != static_cast<ssize_t>(len)) return;
    for (int i = 0; i < 2000 && Unread() > 0; ++i) {
      loop.RunOnce(UV_RUN_NOWAIT);
      if (Unread() > 0) ::usleep(1000);
    }
  }
  void Feed(const std::vector<uint8_t>& v) { Feed(v.data(), v.size()); }
  // Turns the loop a few times without blocking.
  void Spin(int turns = 20) {
    for (int i = 0; i < turns; ++i) loop.RunOnce(UV_RUN_NOWAIT);
  }
  // Reads exactly n bytes the socket sent, turning the loop meanwhile.
  std::vector<uint8_t> ReadPeer(size_t n) {
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    for (int i = 0; i < 20000 && out.size() < n; ++i) {
      loop.RunOnce(UV_RUN_NOWAIT);
      ssize_t got = ::recv(peerFd, buf, std::min(sizeof(buf), n - out.size()), MSG_DONTWAIT);
      if (got > 0)
        out.insert(out.end(), buf, buf + got);
      else
        ::usleep(500);
    }
    return out;
  }
};

}  // namespace PTL
