#include "common/daz_uv_tcp_socket.h"

#include "dl_downloadlib/net_reactor/net_addr_string.h"
#include "utility/slog.h"
#include "utility/uv_handle_close.h"

namespace {
SLogId g_log("DAZ");

struct WriteRequest {
  uv_write_t req;
  uv_buf_t buf;
  void* userData;
};
}  // namespace

dazUvTcpSocket::dazUvTcpSocket(uv_loop_t* loop) : m_loop(loop) {
  SLOG_DEBUG(g_log, "Construct instance.");
  m_tcp.data = this;
  m_connect.data = this;
  m_shutdown.data = this;
}

dazUvTcpSocket::~dazUvTcpSocket() {
  SLOG_DEBUG(g_log, "Destruct instance.");
  for (RecvRequest* r : m_recvRequestList) delete r;
  m_recvRequestList.clear();
}

dazUvTcpSocket* dazUvTcpSocket::CreateInstance(dazUvTcpSocketEvent* listener, uv_loop_t* loop,
                                               int fd) {
  auto* socket = new dazUvTcpSocket(loop);
  int rc = uv_tcp_init(loop, &socket->m_tcp);
  if (rc != 0) {
    SLOG_ERROR(g_log, "uv_tcp_init failed, result:%d, pEventListener:%p", rc, (void*)listener);
    delete socket;
    return nullptr;
  }
  if (fd != -1) {
    rc = uv_tcp_open(&socket->m_tcp, fd);
    if (rc != 0) {
      SLOG_ERROR(g_log, "uv_tcp_open failed, result:%d, pEventListener:%p", rc, (void*)listener);
      socket->Close(nullptr);  // no listener: frees itself when closed
      return nullptr;
    }
  }
  SLOG_DEBUG(g_log, "Create new pTcpSocket:%p, pEventListener:%p, socket:%u", (void*)socket,
             (void*)listener, (unsigned)fd);
  socket->m_pEventListener = listener;
  return socket;
}

void dazUvTcpSocket::SetListener(dazUvTcpSocketEvent* listener) {
  SLOG_DEBUG(g_log, "pEventListener:%p", (void*)listener);
  m_pEventListener = listener;
}

int dazUvTcpSocket::Bind(const NetAddr& addr, unsigned flags) {
  SLOG_DEBUG(g_log, "localAddr:%s, flags:%d", NetAddrToString(addr).c_str(), flags);
  return uv_tcp_bind(&m_tcp, addr.get(), flags);
}

int dazUvTcpSocket::Listen(unsigned backlog, void* userData) {
  if (m_listenUserData || m_connectUserData) return UV_EALREADY;
  int rc = uv_listen(reinterpret_cast<uv_stream_t*>(&m_tcp), (int)backlog, &OnUvListenCallback);
  if (rc == 0) m_listenUserData = userData;
  SLOG_DEBUG(g_log, "uv_listen return listenResult:%d, backlog:%u", rc, backlog);
  return rc;
}

int dazUvTcpSocket::Connect(const NetAddr& addr, void* userData) {
  if (m_listenUserData || m_connectUserData) return UV_EALREADY;
  int rc = uv_tcp_connect(&m_connect, &m_tcp, addr.get(), &OnUvTcpConnectCallback);
  if (rc == 0) m_connectUserData = userData;
  SLOG_DEBUG(g_log, "uv_tcp_connect return connectResult:%d, remoteAddr:%s, pUserData:%p", rc,
             NetAddrToString(addr).c_str(), userData);
  return rc;
}

int dazUvTcpSocket::Send(const char* buffer, uint64_t size, void* userData) {
  SLOG_DEBUG(g_log, "pBuffer:%p, bufferSize:%llu, pUserData:%p", (const void*)buffer,
             (unsigned long long)size, userData);
  auto* w = new WriteRequest;
  w->buf = uv_buf_init(const_cast<char*>(buffer), (unsigned)size);
  w->userData = userData;
  w->req.data = this;
  int rc =
      uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&m_tcp), &w->buf, 1, &OnUvTcpSendCallback);
  if (rc != 0) {
    SLOG_ERROR(g_log, "uv_write failed, writeResult:%d", rc);
    delete w;
  }
  return rc;
}

int dazUvTcpSocket::Recv(char* buffer, uint64_t size, uint32_t flags, void* userData) {
  SLOG_DEBUG(g_log, "pBuffer:%p, bufferSize:%llu, flags:%u, pUserData:%p", (void*)buffer,
             (unsigned long long)size, flags, userData);
  if (!m_reading) {
    int rc = uv_read_start(reinterpret_cast<uv_stream_t*>(&m_tcp), &OnUvTcpAllocCallback,
                           &OnUvTcpRecvCallback);
    if (rc != 0) {
      SLOG_ERROR(g_log, "uv_read_start failed, readResult:%d", rc);
      return rc;
    }
    m_reading = true;
  }
  auto* r = new RecvRequest;
  r->m_flags = flags;
  r->m_uvBuffer = uv_buf_init(buffer, (unsigned)size);
  r->m_userData = userData;
  m_recvRequestList.push_back(r);
  return 0;
}

int dazUvTcpSocket::ShutDown(void* userData) {
  SLOG_DEBUG(g_log, "pUserData:%p", userData);
  if (m_shutdownUserData) return UV_EALREADY;
  m_shutdownUserData = userData;
  return uv_shutdown(&m_shutdown, reinterpret_cast<uv_stream_t*>(&m_tcp), &OnUvTcpShutDownCallback);
}

int dazUvTcpSocket::Close(void* userData) {
  if (uv_is_closing(reinterpret_cast<uv_handle_t*>(&m_tcp))) {
    SLOG_DEBUG(g_log, "Closing, do nothing");
    return UV_EALREADY;
  }
  SLOG_DEBUG(g_log, "pUserData:%p", userData);
  m_closeUserData = userData;
  CloseUvHandle(reinterpret_cast<uv_handle_t*>(&m_tcp), &OnUvCloseCallback);
  return 0;
}

int dazUvTcpSocket::GetSockName(NetAddr& addr) {
  int len = sizeof(addr);
  return uv_tcp_getsockname(&m_tcp, &addr.sa, &len);
}

int dazUvTcpSocket::GetPeerName(NetAddr& addr) {
  int len = sizeof(addr);
  return uv_tcp_getpeername(&m_tcp, &addr.sa, &len);
}

void dazUvTcpSocket::stopReading() {
  if (!m_reading) return;
  uv_read_stop(reinterpret_cast<uv_stream_t*>(&m_tcp));
  m_reading = false;
}

// ---------------------------------------------------------------- handlers

void dazUvTcpSocket::HandleUvListen(int status) {
  if (status != 0) {
    SLOG_ERROR(g_log, "listen failed, result:%d", status);
    if (m_pEventListener)
      m_pEventListener->OnUvTcpSocketAccept(this, status, nullptr, m_listenUserData);
    return;
  }
  auto* accepted = new dazUvTcpSocket(m_loop);
  int rc = uv_tcp_init(m_loop, &accepted->m_tcp);
  if (rc != 0) {
    SLOG_ERROR(g_log, "uv_tcp_init failed, initResult:%d", rc);
    delete accepted;
    if (m_pEventListener)
      m_pEventListener->OnUvTcpSocketAccept(this, rc, nullptr, m_listenUserData);
    return;
  }
  rc = uv_accept(reinterpret_cast<uv_stream_t*>(&m_tcp),
                 reinterpret_cast<uv_stream_t*>(&accepted->m_tcp));
  if (rc != 0) {
    SLOG_ERROR(g_log, "uv_accept failed, acceptResult:%d", rc);
    accepted->Close(nullptr);
    if (m_pEventListener)
      m_pEventListener->OnUvTcpSocketAccept(this, rc, nullptr, m_listenUserData);
    return;
  }
  accepted->m_pEventListener = m_pEventListener;
  SLOG_DEBUG(g_log, "uv_accept success, pAcceptedSocket:%p, pEventListener:%p", (void*)accepted,
             (void*)m_pEventListener);
  if (m_pEventListener) m_pEventListener->OnUvTcpSocketAccept(this, 0, accepted, m_listenUserData);
}

void dazUvTcpSocket::HandleUvTcpConnect(int status) {
  SLOG_DEBUG(g_log, "status:%d", status);
  HandleConnectResult(status);
}

void dazUvTcpSocket::HandleConnectResult(int status) {
  if (uv_is_closing(reinterpret_cast<uv_handle_t*>(&m_tcp))) {
    SLOG_DEBUG(g_log, "uv_tcp_t is closing, callback with cancel.");
    status = UV_ECANCELED;
  }
  if (m_pEventListener) m_pEventListener->OnUvTcpSocketConnect(this, status, m_connectUserData);
  if (m_reading && (status != 0 || m_recvRequestList.empty())) stopReading();
}

void dazUvTcpSocket::HandleUvTcpSend(uv_write_t* request, int status) {
  auto* w = reinterpret_cast<WriteRequest*>(request);
  int result = status < 0 ? status : (int)w->buf.len;
  SLOG_DEBUG(g_log, "pBuffer:%p, result:%d", (void*)w->buf.base, result);
  if (m_pEventListener) m_pEventListener->OnUvTcpSocketSend(this, result, w->buf.base, w->userData);
  delete w;
}

void dazUvTcpSocket::HandleUvTcpAlloc(size_t, uv_buf_t* buffer) {
  if (m_recvRequestList.empty()) {
    *buffer = uv_buf_init(nullptr, 0);
    return;
  }
  RecvRequest* r = m_recvRequestList.front();
  *buffer = uv_buf_init(r->m_uvBuffer.base + r->m_recvSize,
                        (unsigned)(r->m_uvBuffer.len - r->m_recvSize));
  SLOG_TRACE(g_log, "pBuffer:%p, base:%p len:%llu", (void*)r->m_uvBuffer.base, (void*)buffer->base,
             (unsigned long long)buffer->len);
}

void dazUvTcpSocket::HandleUvTcpRecv(ssize_t nread) {
  if (m_recvRequestList.empty()) {
    SLOG_DEBUG(g_log, "m_recvRequestList.empty()");
    // Nothing asked for: stop reading, so that an end of stream or an error
    // is not lost before the next request.
    if (nread < 0) stopReading();
    return;
  }
  if (nread == 0) {
    SLOG_TRACE(g_log, "Nothing to read, keep waiting");
    return;
  }
  RecvRequest* r = m_recvRequestList.front();
  if (nread < 0) {
    r->m_recvSize = nread;
    HandleRecvRequestResult(nread);
    return;
  }
  r->m_recvSize += nread;
  if ((r->m_flags & kRecvAll) && (uint64_t)r->m_recvSize < r->m_uvBuffer.len) return;
  SLOG_DEBUG(g_log,
             "Need callback, dataSize:%d, pRecvRequest->m_flags:%d, pRecvRequest->m_recvSize:%lld, "
             "pRecvRequest->m_uvBuffer.len:%llu",
             (int)nread, r->m_flags, (long long)r->m_recvSize,
             (unsigned long long)r->m_uvBuffer.len);
  HandleRecvRequestResult(r->m_recvSize);
}

void dazUvTcpSocket::HandleRecvRequestResult(int64_t result) {
  RecvRequest* r = m_recvRequestList.front();
  m_recvRequestList.pop_front();
  if (result < 0) stopReading();
  if (m_pEventListener)
    m_pEventListener->OnUvTcpSocketRecv(this, (int)result, r->m_uvBuffer.base, r->m_userData);
  delete r;
  if (result >= 0 && m_reading && m_recvRequestList.empty()) {
    SLOG_TRACE(g_log, "m_recvRequestList.empty(), call uv_read_stop");
    stopReading();
  }
}

void dazUvTcpSocket::HandleUvTcpShutdown(int status) {
  SLOG_DEBUG(g_log, "result:%d", status);
  if (m_pEventListener) m_pEventListener->OnUvTcpSocketShutDown(this, status, m_shutdownUserData);
}

void dazUvTcpSocket::HandleUvClose() {
  SLOG_DEBUG(g_log, "m_pEventListener:%p", (void*)m_pEventListener);
  if (!m_pEventListener) {
    delete this;
    return;
  }
  m_reading = false;
  while (!m_recvRequestList.empty()) {
    RecvRequest* r = m_recvRequestList.front();
    m_recvRequestList.pop_front();
    m_pEventListener->OnUvTcpSocketRecv(this, UV_ECANCELED, r->m_uvBuffer.base, r->m_userData);
    delete r;
  }
  m_pEventListener->OnUvTcpSocketClose(this, m_closeUserData);
}

// ---------------------------------------------------------------- libuv callbacks

void dazUvTcpSocket::OnUvListenCallback(uv_stream_t* server, int status) {
  static_cast<dazUvTcpSocket*>(server->data)->HandleUvListen(status);
}
void dazUvTcpSocket::OnUvTcpConnectCallback(uv_connect_t* request, int status) {
  static_cast<dazUvTcpSocket*>(request->data)->HandleUvTcpConnect(status);
}
void dazUvTcpSocket::OnUvTcpSendCallback(uv_write_t* request, int status) {
  static_cast<dazUvTcpSocket*>(request->data)->HandleUvTcpSend(request, status);
}
void dazUvTcpSocket::OnUvTcpAllocCallback(uv_handle_t* handle, size_t suggested, uv_buf_t* buffer) {
  static_cast<dazUvTcpSocket*>(handle->data)->HandleUvTcpAlloc(suggested, buffer);
}
void dazUvTcpSocket::OnUvTcpRecvCallback(uv_stream_t* stream, ssize_t nread, const uv_buf_t*) {
  static_cast<dazUvTcpSocket*>(stream->data)->HandleUvTcpRecv(nread);
}
void dazUvTcpSocket::OnUvTcpShutDownCallback(uv_shutdown_t* request, int status) {
  static_cast<dazUvTcpSocket*>(request->data)->HandleUvTcpShutdown(status);
}
void dazUvTcpSocket::OnUvCloseCallback(uv_handle_t* handle) {
  static_cast<dazUvTcpSocket*>(handle->data)->HandleUvClose();
}
