/*
 * Listens on a libuv TCP handle, accepts each connection into a new TcpSocket and passes it to the
 * owner's callback. The handle's data pointer leads the static libuv callbacks back to their
 * object. Init comes first, then Listen, and Close last; the object has to live until the close
 * callback, where the owner drops its reference. The functions at the end create and listen in one
 * step, on one address or on the first port of a range that is not in use.
 */
#include "ptl/transport/core/tcp_listen_socket.h"

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/string_utility.h"
#include "ptl/transport/core/tcp_socket.h"
#include "utility/uv_handle_close.h"

namespace PTL {

TcpListenSocket::TcpListenSocket(unsigned long bindData) : m_bindData(bindData) {
  m_handle.data = this;
}

int TcpListenSocket::Init(uv_loop_t* loop) {
  int rc = uv_tcp_init(loop, &m_handle);
  m_handle.data = this;
  return rc;
}

int TcpListenSocket::Listen(const sockaddr& addr, unsigned flags, const OnNewSocket& cb,
                            unsigned backlog) {
  int rc = uv_tcp_bind(&m_handle, &addr, flags);
  if (rc != 0) return rc;
  m_onNewSocket = cb;
  // libuv may hold back an address-in-use error found while binding and return it here, so a busy
  // port can show up as the result of this call.
  return uv_listen(reinterpret_cast<uv_stream_t*>(&m_handle), static_cast<int>(backlog),
                   &TcpListenSocket::OnNewUVSocket);
}

int TcpListenSocket::Close(const OnClose& cb) {
  m_onClose = cb;
  // libuv must not be asked to close a handle twice. A second Close before the end only replaces
  // the callback.
  if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(&m_handle)))
    CloseUvHandle(reinterpret_cast<uv_handle_t*>(&m_handle), &TcpListenSocket::OnUvClose);
  return kCloseLater;
}

int TcpListenSocket::GetSockName(NetAddr& out) const {
  int len = sizeof(NetAddr);
  return uv_tcp_getsockname(&m_handle, &out.sa, &len);
}

void TcpListenSocket::Release() {
  // The last reference may go only after the close callback, as libuv uses the handle inside this
  // object until then.
  if (--m_refCount == 0) delete this;
}

void TcpListenSocket::OnNewUVSocket(uv_stream_t* server, int status) {
  TcpListenSocket* self = static_cast<TcpListenSocket*>(server->data);
  if (status != 0) {
    if (self->m_onNewSocket) self->m_onNewSocket(self, status, nullptr);
    return;
  }
  TcpSocket* s = new TcpSocket(0);
  int rc = s->Init(server->loop);
  if (rc != 0) {
    // Plain delete is right here because the failed Init left no open handle in the loop.
    delete s;
    if (self->m_onNewSocket) self->m_onNewSocket(self, rc, nullptr);
    return;
  }
  rc = uv_accept(server, reinterpret_cast<uv_stream_t*>(s->Handle()));
  if (rc != 0) {
    // From a successful Init on, the loop knows the handle, so the socket has to be closed first
    // and freed in its close callback.
    s->Close([](TcpSocket* closed) { closed->Release(); });
    if (self->m_onNewSocket) self->m_onNewSocket(self, rc, nullptr);
    return;
  }
  // The callback takes over the socket with its one reference. Without a callback nobody would own
  // it, so it is closed at once.
  if (self->m_onNewSocket) {
    self->m_onNewSocket(self, 0, s);
  } else {
    s->Close([](TcpSocket* closed) { closed->Release(); });
  }
}

void TcpListenSocket::OnUvClose(uv_handle_t* handle) {
  TcpListenSocket* self = static_cast<TcpListenSocket*>(handle->data);
  // The callback may release the last reference, so self must not be touched after it.
  if (self->m_onClose) self->m_onClose(self);
}

TcpListenSocket* TcpListenSocketCreator::Create(uv_loop_t* loop, unsigned long bindData, int& err) {
  TcpListenSocket* s = new TcpListenSocket(bindData);
  err = s->Init(loop);
  if (err != 0) {
    delete s;
    return nullptr;
  }
  return s;
}

int CreateTcpListenSocket(EventLoop* loop, const NetAddr& addr, uint32_t backlog,
                          const TcpListenSocket::OnNewSocket& cb, uintptr_t context,
                          TcpListenSocket*& out, uint16_t& port) {
  int err = 0;
  TcpListenSocket* s = loop->CreateTcpListenSocket(context, err);
  if (s == nullptr) return err;
  // Keeps an IPv6 listener from also taking IPv4 connections, which leaves the same port number
  // usable for a separate IPv4 socket.
  unsigned flags = addr.family() == AF_INET6 ? UV_TCP_IPV6ONLY : 0;
  err = s->Listen(addr.sa, flags, cb, backlog);
  if (err != 0) {
    s->Close([](TcpListenSocket* closed) { closed->Release(); });
    out = nullptr;
    return err;
  }
  out = s;
  uint16_t p = 0;
  // With port 0 in the address the system chooses, so the real port is read back. If that fails,
  // port keeps the caller's value and the call still succeeds.
  if (GetSocketListenPort(s, p) == 0) port = p;
  return 0;
}

int CreateListenSocket(EventLoop* loop, const NetIP& ip, uint16_t first, uint16_t last,
                       uint32_t backlog, const TcpListenSocket::OnNewSocket& cb, uintptr_t context,
                       TcpListenSocket*& out, uint16_t& port) {
  // A 32-bit counter: with a 16-bit one a range ending at 65535 would wrap
  // to 0 and bind a port of the system's choosing, outside the range.
  uint32_t p = first;
  int rc = 0;
  // The first port is tried before the range is checked. With 30000 to 30002 and the first two
  // busy, the third try returns 0; with all three busy, the result is UV_EADDRINUSE.
  do {
    NetAddr addr(ip, static_cast<unsigned short>(p));
    rc = CreateTcpListenSocket(loop, addr, backlog, cb, context, out, port);
    PTL_INFO << "TryBind: " << StringUtility::IPToString(ip) << ":" << p << ". Result: " << rc;
    if (rc != UV_EADDRINUSE) return rc;
    ++p;
  } while (p <= last);
  return rc;
}

int GetSocketListenPort(TcpListenSocket* socket, uint16_t& port) {
  NetAddr addr;
  int rc = socket->GetSockName(addr);
  if (rc == 0) port = addr.port();
  return rc;
}

}  // namespace PTL
