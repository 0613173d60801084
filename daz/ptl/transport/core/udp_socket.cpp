#include "ptl/transport/core/udp_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace PTL {
namespace {

struct SendReq {
  uv_udp_send_t req;
  UdpSocket* socket;
  unsigned long user;
};

constexpr size_t kHeadSize = (sizeof(UdpSocket) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                             alignof(std::max_align_t);

}  // namespace

UdpSocket::UdpSocket(SendCb s, RecvCb r, CloseCb c, unsigned long bindData, size_t bufSize)
    : m_sendCb(std::move(s)), m_recvCb(std::move(r)), m_closeCb(std::move(c)), m_bindData(bindData),
      m_buf(reinterpret_cast<unsigned char*>(this) + kHeadSize), m_bufSize(bufSize) {
  m_handle.data = this;
}

void UdpSocket::Destroy(UdpSocket* s) {
  s->~UdpSocket();
  std::free(s);
}

int UdpSocket::Init(uv_loop_t* loop) {
  int rc = uv_udp_init(loop, &m_handle);
  m_handle.data = this;
  return rc;
}

int UdpSocket::BindAddr(const NetAddr& addr, unsigned flags) { return uv_udp_bind(&m_handle, &addr.sa, flags); }

int UdpSocket::Send(const NetAddr& to, const void* data, size_t len, unsigned long user) {
  uv_buf_t buf = uv_buf_init(static_cast<char*>(const_cast<void*>(data)), static_cast<unsigned>(len));
  return Send(to, &buf, 1, user);
}

int UdpSocket::Send(const NetAddr& to, const uv_buf_t* bufs, size_t count, unsigned long user) {
  auto* r = new SendReq{{}, this, user};
  r->req.data = r;
  int rc = uv_udp_send(&r->req, &m_handle, bufs, static_cast<unsigned>(count), &to.sa, &UdpSocket::OnUvSend);
  if (rc != 0) delete r;
  return rc;
}

int UdpSocket::StartRecv() { return uv_udp_recv_start(&m_handle, &UdpSocket::AllocRecvBuf, &UdpSocket::OnUvRecv); }
int UdpSocket::StopRecv() { return uv_udp_recv_stop(&m_handle); }

int UdpSocket::GetSockName(NetAddr& out) const {
  int len = sizeof(NetAddr);
  return uv_udp_getsockname(&m_handle, &out.sa, &len);
}

int UdpSocket::SetKernelBufferSize(int bytes) {
  uv_os_fd_t fd;
  if (uv_fileno(reinterpret_cast<const uv_handle_t*>(&m_handle), &fd) != 0) return 0;
  for (auto [forced, plain] : {std::pair{SO_RCVBUFFORCE, SO_RCVBUF}, std::pair{SO_SNDBUFFORCE, SO_SNDBUF}}) {
    if (setsockopt(fd, SOL_SOCKET, forced, &bytes, sizeof bytes) != 0)
      setsockopt(fd, SOL_SOCKET, plain, &bytes, sizeof bytes);
  }
  int granted = 0;
  socklen_t len = sizeof granted;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) return 0;
  return granted;
}

int UdpSocket::GetKernelBufferSizes(int& recv, int& send) const {
  uv_os_fd_t fd;
  int rc = uv_fileno(reinterpret_cast<const uv_handle_t*>(&m_handle), &fd);
  if (rc != 0) return rc;
  socklen_t len = sizeof recv;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recv, &len) != 0) return -errno;
  len = sizeof send;
  if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send, &len) != 0) return -errno;
  return 0;
}

int UdpSocket::Close() {
  if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(&m_handle)))
    uv_close(reinterpret_cast<uv_handle_t*>(&m_handle), &UdpSocket::OnUvClose);
  return kCloseLater;
}

void UdpSocket::Release() {
  if (--m_refCount == 0) Destroy(this);
}

void UdpSocket::OnUvSend(uv_udp_send_t* req, int status) {
  auto* r = static_cast<SendReq*>(req->data);
  UdpSocket* s = r->socket;
  unsigned long user = r->user;
  delete r;
  if (s->m_sendCb) s->m_sendCb(s, status, user);
}

void UdpSocket::AllocRecvBuf(uv_handle_t* handle, size_t, uv_buf_t* buf) {
  UdpSocket* s = static_cast<UdpSocket*>(handle->data);
  *buf = uv_buf_init(reinterpret_cast<char*>(s->m_buf), static_cast<unsigned>(s->m_bufSize));
}

void UdpSocket::OnUvRecv(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf, const sockaddr* addr,
                         unsigned flags) {
  UdpSocket* s = static_cast<UdpSocket*>(handle->data);
  NetAddr from;
  if (addr != nullptr) {
    std::memcpy(&from, addr, addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
  }
  if (s->m_recvCb)
    s->m_recvCb(s, static_cast<long>(nread), reinterpret_cast<unsigned char*>(buf->base),
                addr != nullptr ? &from : nullptr, static_cast<int>(flags));
}

void UdpSocket::OnUvClose(uv_handle_t* handle) {
  UdpSocket* s = static_cast<UdpSocket*>(handle->data);
  if (s->m_closeCb) s->m_closeCb(s);
}

UdpSocket* UdpSocketCreator::Create(uv_loop_t* loop, UdpSocket::SendCb s, UdpSocket::RecvCb r,
                                    UdpSocket::CloseCb c, unsigned long bindData, size_t recvBufSize, int& err) {
  void* block = std::malloc(kHeadSize + recvBufSize);
  if (block == nullptr) {
    err = UV_ENOMEM;
    return nullptr;
  }
  UdpSocket* sock = new (block) UdpSocket(std::move(s), std::move(r), std::move(c), bindData, recvBufSize);
  err = sock->Init(loop);
  if (err != 0) {
    UdpSocket::Destroy(sock);
    return nullptr;
  }
  return sock;
}

}  // namespace PTL
