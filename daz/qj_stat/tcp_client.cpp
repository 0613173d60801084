#include "qj_stat/tcp_client.h"

#include <cstring>
#include <initializer_list>

#include "qj_stat/stat_choices.h"
#include "utility/uv_handle_close.h"

TcpClient::TcpClient(uv_loop_t* loop) : m_loop(loop) {
  uv_tcp_init(loop, &m_tcp);
  m_tcp.data = this;
  uv_timer_init(loop, &m_timer);
  m_timer.data = this;
  m_open_handles = 2;
}

TcpClient::~TcpClient() {
  m_send_buffer = nullptr;
  m_recv_buffer = nullptr;
}

// One timer per client: each operation re-arms it for itself, and only the
// completion of that same operation disarms it.
void TcpClient::arm(Op op, uint64_t timeout_ms) {
  uv_timer_stop(&m_timer);
  m_timed_op = timeout_ms == qjstat::kNoTimeout ? Op::kNone : op;
  if (m_timed_op == Op::kNone) return;
  uv_update_time(m_loop);  // the loop's clock may be stale when called from outside a callback
  uv_timer_start(&m_timer, &TcpClient::OnTimeout, timeout_ms, 0);
}

void TcpClient::disarm(Op op) {
  if (m_timed_op != op) return;
  uv_timer_stop(&m_timer);
  m_timed_op = Op::kNone;
}

// A detached request's completion only frees it.
void TcpClient::detach_requests() {
  if (m_resolve_req != nullptr) {
    m_resolve_req->data = nullptr;
    m_resolve_req = nullptr;
  }
  if (m_connect_req != nullptr) {
    m_connect_req->data = nullptr;
    m_connect_req = nullptr;
  }
}

void TcpClient::stop_reading() {
  if (m_reading) uv_read_stop(reinterpret_cast<uv_stream_t*>(&m_tcp));
  m_reading = false;
}

int TcpClient::connect(const char* host, const char* port, uint64_t timeout_ms) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  auto* req = new uv_getaddrinfo_t;
  req->data = this;
  m_resolve_req = req;
  arm(Op::kConnect, timeout_ms);
  const int rc = uv_getaddrinfo(m_loop, req, &TcpClient::OnResolved, host, port, &hints);
  if (rc != 0) {
    m_resolve_req = nullptr;
    delete req;
    disarm(Op::kConnect);
    if (m_listener != nullptr) m_listener->OnUvTcpClientConnect(this, kNoResolve);
  }
  return rc;
}

void TcpClient::OnResolved(uv_getaddrinfo_t* req, int status, addrinfo* res) {
  auto* self = static_cast<TcpClient*>(req->data);
  delete req;
  if (self == nullptr) {  // closed or timed out meanwhile
    if (res != nullptr) uv_freeaddrinfo(res);
    return;
  }
  self->m_resolve_req = nullptr;
  if (res == nullptr) {
    self->disarm(Op::kConnect);
    if (self->m_listener != nullptr) self->m_listener->OnUvTcpClientConnect(self, kNoResolve);
    return;
  }
  if (self->m_state == kClosed) {
    uv_freeaddrinfo(res);
    return;
  }
  if (status != 0) {
    uv_freeaddrinfo(res);
    self->disarm(Op::kConnect);
    if (self->m_listener != nullptr) self->m_listener->OnUvTcpClientConnect(self, kTimedOut);
    return;
  }
  const addrinfo* ai = res;
  while (ai != nullptr && ai->ai_family != AF_INET6 && ai->ai_family != AF_INET) ai = ai->ai_next;
  self->m_state = kConnecting;
  int rc = UV_EINVAL;
  if (ai != nullptr) {
    auto* creq = new uv_connect_t;
    creq->data = self;
    self->m_connect_req = creq;
    rc = uv_tcp_connect(creq, &self->m_tcp, ai->ai_addr, &TcpClient::OnConnected);
    if (rc != 0) {
      self->m_connect_req = nullptr;
      delete creq;
    }
  }
  uv_freeaddrinfo(res);
  if (rc != 0) {
    self->disarm(Op::kConnect);
    if (self->m_listener != nullptr) self->m_listener->OnUvTcpClientConnect(self, kNoAddress);
  }
}

void TcpClient::OnConnected(uv_connect_t* req, int status) {
  auto* self = static_cast<TcpClient*>(req->data);
  delete req;
  if (self == nullptr) return;
  self->m_connect_req = nullptr;
  if (self->m_state == kClosed || uv_is_closing(reinterpret_cast<uv_handle_t*>(&self->m_tcp)))
    return;
  self->disarm(Op::kConnect);
  if (status == 0) self->m_state = kConnected;
  if (self->m_listener != nullptr) self->m_listener->OnUvTcpClientConnect(self, status);
}

int TcpClient::send(QJStatBuffer* buffer, size_t length, uint64_t timeout_ms) {
  if (m_send_buffer != nullptr) return -1;
  m_send_buffer = buffer;
  m_send_length = length;
  auto* req = new uv_write_t;
  req->data = this;
  uv_buf_t buf =
      uv_buf_init(reinterpret_cast<char*>(buffer != nullptr ? buffer->get_buffer() : nullptr),
                  static_cast<unsigned>(length));
  arm(Op::kSend, timeout_ms);
  const int rc = buffer == nullptr ? UV_EINVAL
                                   : uv_write(req, reinterpret_cast<uv_stream_t*>(&m_tcp), &buf, 1,
                                              &TcpClient::OnWritten);
  if (rc != 0) {
    delete req;
    disarm(Op::kSend);
    m_send_length = 0;
    if (m_listener != nullptr) m_listener->OnUvTcpClientSend(this, buffer, kWriteNotStarted);
    m_send_buffer = nullptr;
    return rc;
  }
  m_write_req = req;
  return 0;
}

void TcpClient::OnWritten(uv_write_t* req, int status) {
  auto* self = static_cast<TcpClient*>(req->data);
  delete req;
  if (self == nullptr) return;  // abandoned at its time-out
  self->m_write_req = nullptr;
  if (self->m_state == kClosed) {
    self->m_send_buffer = nullptr;
    return;
  }
  self->disarm(Op::kSend);
  if (self->m_listener != nullptr)
    self->m_listener->OnUvTcpClientSend(self, self->m_send_buffer, status);
}

int TcpClient::recv(QJStatBuffer* buffer, size_t length, int /*wait_all*/, uint64_t timeout_ms) {
  if (m_recv_buffer != nullptr) return -1;
  m_send_buffer = nullptr;
  m_send_length = 0;
  m_recv_buffer = buffer;
  m_recv_wanted = length;
  arm(Op::kRecv, timeout_ms);
  if (m_reading) return 0;
  const int rc = buffer == nullptr || length > buffer->get_size()
                     ? UV_EINVAL
                     : uv_read_start(reinterpret_cast<uv_stream_t*>(&m_tcp), &TcpClient::OnAlloc,
                                     &TcpClient::OnRead);
  if (rc != 0) {
    disarm(Op::kRecv);
    if (m_listener != nullptr) m_listener->OnUvTcpClientRecv(this, buffer, kReadNotStarted);
    m_recv_buffer = nullptr;
    return rc;
  }
  m_reading = true;
  return 0;
}

void TcpClient::OnAlloc(uv_handle_t* handle, size_t /*suggested*/, uv_buf_t* buf) {
  auto* self = static_cast<TcpClient*>(handle->data);
  if (self->m_recv_buffer == nullptr) {
    *buf = uv_buf_init(nullptr, 0);  // gives UV_ENOBUFS: nothing is wanted
    return;
  }
  *buf =
      uv_buf_init(reinterpret_cast<char*>(self->m_recv_buffer->get_buffer() + self->m_recv_count),
                  static_cast<unsigned>(self->m_recv_wanted - self->m_recv_count));
}

void TcpClient::OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* /*buf*/) {
  auto* self = static_cast<TcpClient*>(stream->data);
  if (self->m_state == kClosed) {
    self->m_recv_buffer = nullptr;
    return;
  }
  if (nread == 0) return;
  QJStatBuffer* buffer = self->m_recv_buffer;
  if (nread < 0) {
    self->stop_reading();
    self->disarm(Op::kRecv);
    if (self->m_listener != nullptr)
      self->m_listener->OnUvTcpClientRecv(self, buffer, static_cast<int>(nread));
    return;
  }
  self->m_recv_count += static_cast<size_t>(nread);
  if (self->m_recv_count == self->m_recv_wanted) {
    self->stop_reading();
    self->disarm(Op::kRecv);
    if (self->m_listener != nullptr) self->m_listener->OnUvTcpClientRecv(self, buffer, 0);
  }
}

void TcpClient::OnTimeout(uv_timer_t* timer) {
  auto* self = static_cast<TcpClient*>(timer->data);
  const Op op = self->m_timed_op;
  self->m_timed_op = Op::kNone;
  if (self->m_state == kClosed || self->m_listener == nullptr) return;
  switch (op) {
    case Op::kConnect:
      self->detach_requests();  // a late resolution or connection is dropped
      self->m_listener->OnUvTcpClientConnect(self, kTimedOut);
      break;
    case Op::kSend:
      if (self->m_write_req != nullptr) {
        self->m_write_req->data = nullptr;
        self->m_write_req = nullptr;
      }
      self->m_listener->OnUvTcpClientSend(self, self->m_send_buffer, kTimedOut);
      break;
    case Op::kRecv:
      self->stop_reading();
      self->m_listener->OnUvTcpClientRecv(self, self->m_recv_buffer, kTimedOut);
      break;
    case Op::kNone:
      break;
  }
}

void TcpClient::close() {
  detach_requests();
  if (m_state == kClosed) return;
  stop_reading();
  m_state = kClosed;
  uv_timer_stop(&m_timer);
  m_timed_op = Op::kNone;
  for (uv_handle_t* h :
       {reinterpret_cast<uv_handle_t*>(&m_tcp), reinterpret_cast<uv_handle_t*>(&m_timer)}) {
    if (!uv_is_closing(h)) {
      CloseUvHandle(h, &TcpClient::OnHandleClosed);
    } else {
      --m_open_handles;
    }
  }
}

// The listener hears of the close once both handles are gone, so that it
// may delete the client there.
void TcpClient::OnHandleClosed(uv_handle_t* handle) {
  auto* self = static_cast<TcpClient*>(handle->data);
  if (--self->m_open_handles == 0 && self->m_listener != nullptr)
    self->m_listener->OnUvTcpSocketClose(self);
}
