/*
 * Wraps one libuv UDP handle, whose static callbacks find the object again through the handle's
 * data pointer. Receive requests wait in a queue: OnAlloc lends libuv the front buffer, and OnRecv
 * pops that same entry and reports it. Reading starts with the first queued request and stops when
 * the queue runs empty, which leaves later datagrams in the kernel's buffer. Close starts the
 * teardown, and OnClose finishes it on the loop.
 */
#include "net_reactor/uv_udp_socket.h"

#include "net_reactor/uv_buffer_size.h"

#include <cstring>

#include "utility/slog.h"
#include "utility/uv_handle_close.h"

namespace {
SLogId s_logId("UvUdpSocket");

// Copies as many bytes as the family calls for. A null address or another family yields a default
// NetAddr.
NetAddr ToNetAddr(const sockaddr* addr) {
  NetAddr out;
  if (addr == nullptr) return out;
  if (addr->sa_family == AF_INET6)
    memcpy(&out.v6, addr, sizeof(sockaddr_in6));
  else if (addr->sa_family == AF_INET)
    memcpy(&out.v4, addr, sizeof(sockaddr_in));
  return out;
}
}  // namespace

UvUdpSocket::UvUdpSocket(UvUdpSocketEvent* listener) : m_pEventListener(listener) {
  memset(&m_udp, 0, sizeof(m_udp));
  m_udp.data = this;
}

UvUdpSocket::~UvUdpSocket() = default;

UvUdpSocket* UvUdpSocket::CreateInstance(UvUdpSocketEvent* listener, uv_loop_t* loop, int fd) {
  // The listener stays null until setup has succeeded, so that closing after a failed open makes
  // OnClose delete the object without reporting anything.
  auto* s = new UvUdpSocket(nullptr);
  int ret = uv_udp_init(loop, &s->m_udp);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_udp_init failed, result:%d, pEventListener:%p", ret,
               static_cast<void*>(listener));
    delete s;
    return nullptr;
  }
  s->m_udp.data = s;
  if (fd != -1) {
    ret = uv_udp_open(&s->m_udp, fd);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "uv_udp_open failed, result:%d, pEventListener:%p", ret,
                 static_cast<void*>(listener));
      // After uv_udp_init the loop knows the handle, so the object may only be freed from the
      // close callback, not deleted here.
      s->Close(nullptr);
      return nullptr;
    }
  }
  s->m_pEventListener = listener;
  return s;
}

int32_t UvUdpSocket::Bind(const NetAddr& address, unsigned flags) {
  return uv_udp_bind(&m_udp, address.get(), flags);
}

int32_t UvUdpSocket::Send(const NetAddr& to, const char* data, uint64_t length, void* user_data) {
  auto* r = new UdpSendRequest;
  r->req.data = r;
  // The bytes are not copied: the caller must keep them valid until the send event.
  r->buf = uv_buf_init(const_cast<char*>(data), static_cast<uint32_t>(length));
  r->to = to;
  r->user_data = user_data;
  int ret = uv_udp_send(&r->req, &m_udp, &r->buf, 1, r->to.get(), OnSend);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_udp_send failed, sendResult:%d", ret);
    // libuv does not call OnSend for a send it refused, so the request is freed here.
    delete r;
    return ret;
  }
  return 0;
}

int32_t UvUdpSocket::Recv(char* buffer, uint64_t length, void* user_data) {
  if (!m_receiving) {
    int ret = uv_udp_recv_start(&m_udp, OnAlloc, OnRecv);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "uv_udp_recv_start failed, readResult:%d", ret);
      return ret;
    }
    m_receiving = true;
  }
  // Queuing after the start is early enough, since libuv calls OnAlloc only from a later turn of
  // the loop.
  m_recvRequestList.push_back({uv_buf_init(buffer, static_cast<uint32_t>(length)), user_data});
  return 0;
}

void UvUdpSocket::StopReceiving() {
  if (!m_receiving) return;
  uv_udp_recv_stop(&m_udp);
  m_receiving = false;
}

int32_t UvUdpSocket::Close(void* context) {
  if (uv_is_closing(reinterpret_cast<uv_handle_t*>(&m_udp))) {
    SLOG_ERROR(s_logId, "Closing, do nothing");
    return UV_EALREADY;
  }
  // Stored only past the check above, so a refused second close leaves the first context in place.
  m_closeContext = context;
  CloseUvHandle(reinterpret_cast<uv_handle_t*>(&m_udp), OnClose);
  return 0;
}

int32_t UvUdpSocket::GetSockName(NetAddr& address) {
  int len = sizeof(NetAddr);
  return uv_udp_getsockname(&m_udp, &address.sa, &len);
}

int32_t UvUdpSocket::GetSendBufferSize(uint64_t& size) {
  return uv_buffer_size::Get(reinterpret_cast<uv_handle_t*>(&m_udp), size, true);
}
int32_t UvUdpSocket::GetRecvBufferSize(uint64_t& size) {
  return uv_buffer_size::Get(reinterpret_cast<uv_handle_t*>(&m_udp), size, false);
}
int32_t UvUdpSocket::SetSendBufferSize(uint64_t size) {
  return uv_buffer_size::Set(reinterpret_cast<uv_handle_t*>(&m_udp), size, true);
}
int32_t UvUdpSocket::SetRecvBufferSize(uint64_t size) {
  return uv_buffer_size::Set(reinterpret_cast<uv_handle_t*>(&m_udp), size, false);
}

// With an empty queue, libuv gets a null buffer and reports UV_ENOBUFS to OnRecv instead of
// reading.
void UvUdpSocket::OnAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf) {
  auto* s = static_cast<UvUdpSocket*>(handle->data);
  *buf = s->m_recvRequestList.empty() ? uv_buf_init(nullptr, 0) : s->m_recvRequestList.front().buf;
}

void UvUdpSocket::OnRecv(uv_udp_t* handle, ssize_t nread, const uv_buf_t*, const sockaddr* addr,
                         unsigned flags) {
  auto* s = static_cast<UvUdpSocket*>(handle->data);
  // An empty datagram also has nread 0 but comes with an address, so it completes a request with
  // result 0.
  if (nread == 0 && addr == nullptr) return;  // nothing more to read
  if (s->m_recvRequestList.empty()) {
    SLOG_ERROR(s_logId, "m_recvRequestList.empty()");
    return;
  }
  // Copied and popped before the listener runs, because the listener may queue another receive
  // from inside its callback.
  UdpRecvRequest r = s->m_recvRequestList.front();
  s->m_recvRequestList.pop_front();
  s->m_pEventListener->OnUvUdpSocketRecv(s, static_cast<int32_t>(nread), r.buf.base,
                                         ToNetAddr(addr), flags, r.user_data);
  // Tested after the callback, so a receive queued there keeps the reading going.
  if (s->m_receiving && s->m_recvRequestList.empty()) s->StopReceiving();
}

void UvUdpSocket::OnSend(uv_udp_send_t* req, int status) {
  auto* r = static_cast<UdpSendRequest*>(req->data);
  auto* s = static_cast<UvUdpSocket*>(req->handle->data);
  s->m_pEventListener->OnUvUdpSocketSend(s, status != 0 ? status : static_cast<int32_t>(r->buf.len),
                                         r->buf.base, r->to, r->user_data);
  // Freed last, since the listener was given a reference to r->to.
  delete r;
}

void UvUdpSocket::OnClose(uv_handle_t* handle) {
  auto* s = static_cast<UvUdpSocket*>(handle->data);
  if (s->m_pEventListener == nullptr) {
    delete s;
    return;
  }
  NetAddr none;
  while (!s->m_recvRequestList.empty()) {
    UdpRecvRequest r = s->m_recvRequestList.front();
    s->m_recvRequestList.pop_front();
    s->m_pEventListener->OnUvUdpSocketRecv(s, UV_ECANCELED, r.buf.base, none, 0, r.user_data);
  }
  // Nothing may touch s after this call; the listener is free to delete it.
  s->m_pEventListener->OnUvUdpSocketClose(s, s->m_closeContext);
}
