/*
 * Turns the loop's C callbacks for one TCP handle into listener events and keeps the queue of
 * pending receives. Each static callback finds its socket through a data pointer and calls a
 * virtual handler, which a derived socket can replace. Reading runs only while receives are
 * queued: Recv starts it, and the handlers stop it once the queue is empty or a read fails. With a
 * proxy request set, a private receive and write come between the TCP connect and the connect
 * event, and m_proxyHandshake hides them from the listener. Closing drains the queue and then
 * sends the close event, the last use of the socket here.
 */
#include "net_reactor/uv_tcp_socket.h"

#include "net_reactor/uv_buffer_size.h"

#include <cstring>

#include "utility/basic_type_conversion.h"
#include "utility/pal_time.h"
#include "utility/slog.h"
#include "utility/uv_handle_close.h"

namespace {
SLogId s_logId("UvTcpSocket");
}

// The loop's C structures start zeroed, then get the pointers through which the static callbacks
// find this socket.
UvTcpSocket::UvTcpSocket(UvTcpSocketEvent* listener) : m_pEventListener(listener) {
  memset(&m_tcp, 0, sizeof(m_tcp));
  memset(&m_connectReq, 0, sizeof(m_connectReq));
  memset(&m_shutdownReq, 0, sizeof(m_shutdownReq));
  memset(m_proxyReply, 0, sizeof(m_proxyReply));
  m_tcp.data = this;
  m_connectReq.data = this;
  m_shutdownReq.data = this;
}

// Frees leftover requests without reporting them. With a listener, HandleUvClose has normally
// emptied the queue before this.
UvTcpSocket::~UvTcpSocket() {
  for (RecvRequest* r : m_recvRequestList) delete r;
  m_recvRequestList.clear();
}

UvTcpSocket* UvTcpSocket::CreateInstance(UvTcpSocketEvent* listener, uv_loop_t* loop, int fd) {
  // Starts without a listener, so a socket that fails to open can be closed and will delete itself
  // with no event.
  auto* s = new UvTcpSocket(nullptr);
  int ret = uv_tcp_init(loop, &s->m_tcp);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_tcp_init failed, result:%d, pEventListener:%p", ret,
               static_cast<void*>(listener));
    // The handle never joined the loop, so it can be deleted at once. After a successful init it
    // has to go through Close.
    delete s;
    return nullptr;
  }
  s->m_tcp.data = s;
  if (fd != -1) {
    ret = uv_tcp_open(&s->m_tcp, fd);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "uv_tcp_open failed, result:%d, pEventListener:%p", ret,
                 static_cast<void*>(listener));
      s->Close(nullptr);  // no listener yet: it deletes itself
      return nullptr;
    }
  }
  // The listener is attached only when nothing more can fail.
  s->m_pEventListener = listener;
  return s;
}

int32_t UvTcpSocket::Bind(const NetAddr& address, unsigned flags) {
  return uv_tcp_bind(&m_tcp, address.get(), flags);
}

int32_t UvTcpSocket::Listen(unsigned backlog, void* context) {
  if (m_listenStarted || m_connectStarted) return UV_EALREADY;
  int ret = uv_listen(reinterpret_cast<uv_stream_t*>(&m_tcp), static_cast<int>(backlog),
                      OnUvListenCallback);
  if (ret != 0) return ret;
  // Set only on success, so a failed Listen does not block another try.
  m_listenStarted = true;
  m_listenContext = context;
  return 0;
}

int32_t UvTcpSocket::Connect(const NetAddr& address, void* context) {
  if (m_listenStarted || m_connectStarted) return UV_EALREADY;
  // Taken before the attempt starts, so GetConnectTime covers the whole connect.
  m_connectStart = static_cast<uint64_t>(pal_current_tick_ms());
  int ret = uv_tcp_connect(&m_connectReq, &m_tcp, address.get(), OnUvTcpConnectCallback);
  if (ret != 0) return ret;
  m_connectStarted = true;
  m_connectContext = context;
  return 0;
}

int32_t UvTcpSocket::Send(const char* data, uint64_t length, void* user_data) {
  auto* w = new WriteRequest;
  // The completion callback gets only the libuv request, so this pointer leads back to the whole
  // WriteRequest. HandleUvTcpSend frees it; when uv_write fails no callback comes, so it is freed
  // here.
  w->req.data = w;
  w->buf = uv_buf_init(const_cast<char*>(data), static_cast<uint32_t>(length));
  w->user_data = user_data;
  int ret =
      uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&m_tcp), &w->buf, 1, OnUvTcpSendCallback);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_write failed, writeResult:%d", ret);
    delete w;
    return ret;
  }
  return 0;
}

// Leaves m_reading alone; the caller sets it once the start has succeeded.
int32_t UvTcpSocket::StartReading() {
  return uv_read_start(reinterpret_cast<uv_stream_t*>(&m_tcp), OnUvTcpAllocCallback,
                       OnUvTcpRecvCallback);
}

void UvTcpSocket::StopReading() {
  if (!m_reading) return;
  uv_read_stop(reinterpret_cast<uv_stream_t*>(&m_tcp));
  m_reading = false;
}

int32_t UvTcpSocket::Recv(char* buffer, uint64_t length, unsigned flags, void* user_data) {
  auto* r = new RecvRequest;
  r->m_flags = flags;
  r->m_uvBuffer = uv_buf_init(buffer, static_cast<uint32_t>(length));
  r->user_data = user_data;
  // The first queued receive starts the reading and later ones only join the queue. If the start
  // fails, the request is dropped before it is queued, so no event follows.
  if (!m_reading) {
    int ret = StartReading();
    if (ret != 0) {
      SLOG_ERROR(s_logId, "uv_read_start failed, readResult:%d", ret);
      delete r;
      return ret;
    }
    m_reading = true;
  }
  m_recvRequestList.push_back(r);
  return 0;
}

int32_t UvTcpSocket::ShutDown(void* context) {
  if (m_shutdownStarted) return UV_EALREADY;
  // Set before the attempt, so a later call gets UV_EALREADY whatever this one returns.
  m_shutdownStarted = true;
  m_shutdownContext = context;
  return uv_shutdown(&m_shutdownReq, reinterpret_cast<uv_stream_t*>(&m_tcp),
                     OnUvTcpShutDownCallback);
}

int32_t UvTcpSocket::Close(void* context) {
  if (IsClosing()) {
    SLOG_ERROR(s_logId, "Closing, do nothing");
    return UV_EALREADY;
  }
  // Stored only by the call that starts the close, so a refused second call cannot replace the
  // context. The rest happens in HandleUvClose.
  m_closeContext = context;
  CloseUvHandle(reinterpret_cast<uv_handle_t*>(&m_tcp), OnUvCloseCallback);
  return 0;
}

int32_t UvTcpSocket::GetSockName(NetAddr& address) {
  // Tells libuv how much room the address has; the length it writes back is not used.
  int len = sizeof(NetAddr);
  return uv_tcp_getsockname(&m_tcp, &address.sa, &len);
}

int32_t UvTcpSocket::GetPeerName(NetAddr& address) {
  int len = sizeof(NetAddr);
  return uv_tcp_getpeername(&m_tcp, &address.sa, &len);
}

// The last argument of the uv_buffer_size calls picks the buffer: true for send, false for
// receive.
int32_t UvTcpSocket::GetSendBufferSize(uint64_t& size) {
  return uv_buffer_size::Get(reinterpret_cast<uv_handle_t*>(&m_tcp), size, true);
}
int32_t UvTcpSocket::GetRecvBufferSize(uint64_t& size) {
  return uv_buffer_size::Get(reinterpret_cast<uv_handle_t*>(&m_tcp), size, false);
}
int32_t UvTcpSocket::SetSendBufferSize(uint64_t size) {
  return uv_buffer_size::Set(reinterpret_cast<uv_handle_t*>(&m_tcp), size, true);
}
int32_t UvTcpSocket::SetRecvBufferSize(uint64_t size) {
  return uv_buffer_size::Set(reinterpret_cast<uv_handle_t*>(&m_tcp), size, false);
}

uint64_t UvTcpSocket::GetConnectTime() const {
  // A zero end time means not connected yet. Start 5000 and end 5012 give 12; an equal or earlier
  // end gives 1, which keeps 0 unambiguous and avoids an unsigned wrap.
  if (m_connectEnd == 0) return 0;
  return m_connectEnd > m_connectStart ? m_connectEnd - m_connectStart : 1;
}

int32_t UvTcpSocket::GetTcpInfo(PAL_TCP_INFO* info) {
  return info != nullptr ? UV_ENOSYS : UV_EINVAL;
}

bool UvTcpSocket::IsProxyConnected(const std::string& text) {
  // Only the phrase counts, not the status number: "HTTP/1.1 200 Connection Established" passes
  // and "HTTP/1.1 200 OK" does not.
  std::string lower = text;
  BasicTypeConversion::ToLower(lower);
  return lower.find("connection established") != std::string::npos;
}

// --- Loop events ---

void UvTcpSocket::HandleUvListen(int status) {
  if (status != 0) {
    SLOG_ERROR(s_logId, "listen failed, result:%d", status);
    m_pEventListener->OnUvTcpSocketAccept(this, status, nullptr, m_listenContext);
    return;
  }
  // As in CreateInstance, it has no listener until the accept succeeds, so closing it after a
  // failure makes it delete itself.
  auto* accepted = new UvTcpSocket(nullptr);
  int ret = uv_tcp_init(m_tcp.loop, &accepted->m_tcp);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_tcp_init failed, initResult:%d", ret);
    delete accepted;
    m_pEventListener->OnUvTcpSocketAccept(this, ret, nullptr, m_listenContext);
    return;
  }
  accepted->m_tcp.data = accepted;
  ret = uv_accept(reinterpret_cast<uv_stream_t*>(&m_tcp),
                  reinterpret_cast<uv_stream_t*>(&accepted->m_tcp));
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_accept failed, acceptResult:%d", ret);
    accepted->Close(nullptr);
    m_pEventListener->OnUvTcpSocketAccept(this, ret, nullptr, m_listenContext);
    return;
  }
  // The new socket reports to the listening socket's listener until that is changed. It is set
  // before the event so the listener can use the socket right away.
  accepted->m_pEventListener = m_pEventListener;
  m_pEventListener->OnUvTcpSocketAccept(this, 0, accepted, m_listenContext);
}

void UvTcpSocket::HandleUvTcpConnect(int status) {
  // For a proxied connection this runs after the proxy's reply, so the connect time includes
  // setting up the tunnel.
  if (status == 0) m_connectEnd = static_cast<uint64_t>(pal_current_tick_ms());
  HandleConnectResult(status);
}

void UvTcpSocket::HandleConnectResult(int32_t status) {
  // A connect that succeeded while the socket was being closed is still reported as canceled.
  int32_t reported = IsClosing() ? UV_ECANCELED : status;
  m_pEventListener->OnUvTcpSocketConnect(this, reported, m_connectContext);
  // Checked after the event because the listener may have queued a receive inside it, in which
  // case reading goes on.
  if (m_reading && (reported != 0 || m_recvRequestList.empty())) StopReading();
}

void UvTcpSocket::HandleProxyConnect() {
  // Its flags stay 0, so the first bytes that arrive complete it. It is queued before the request
  // is written, so the reply has a buffer waiting.
  auto* r = new RecvRequest;
  r->m_uvBuffer = uv_buf_init(m_proxyReply, sizeof(m_proxyReply));
  if (!m_reading) {
    int ret = StartReading();
    if (ret != 0) {
      delete r;
      HandleUvTcpConnect(ret);
      return;
    }
    m_reading = true;
  }
  m_recvRequestList.push_back(r);

  auto* w = new WriteRequest;
  w->req.data = w;
  w->proxy = true;
  w->buf = uv_buf_init(m_proxyRequest.data(), static_cast<uint32_t>(m_proxyRequest.size()));
  int ret =
      uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&m_tcp), &w->buf, 1, OnUvTcpSendCallback);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_write failed, writeResult:%d", ret);
    delete w;
    HandleUvTcpConnect(ret);
    return;
  }
  // Callbacks run later from the loop, so the flag is in place before the reply or the write
  // completion is handled.
  m_proxyHandshake = true;
}

void UvTcpSocket::HandleUvTcpSend(WriteRequest* request, int status) {
  // The mark on the request is needed as well: the reply may already have cleared m_proxyHandshake
  // when the proxy write completes.
  if (!m_proxyHandshake && !request->proxy) {
    m_pEventListener->OnUvTcpSocketSend(
        this, status != 0 ? status : static_cast<int32_t>(request->buf.len), request->buf.base,
        request->user_data);
  }
  // Freed after the event, which still reads from it. The virtual destructor also covers requests
  // of derived types.
  delete request;
}

void UvTcpSocket::HandleUvTcpAlloc(size_t, uv_buf_t* buf) {
  // With an empty buffer libuv reads nothing and reports an error instead, which HandleUvTcpRecv
  // drops because the queue is empty.
  if (m_recvRequestList.empty()) {
    *buf = uv_buf_init(nullptr, 0);
    return;
  }
  // Offers just the unfilled rest of the front buffer. With 30 of 100 bytes received, the next
  // read gets base + 30 and room for 70, so it cannot run past the end.
  RecvRequest* r = m_recvRequestList.front();
  *buf = uv_buf_init(r->m_uvBuffer.base + r->m_recvSize,
                     static_cast<unsigned>(r->m_uvBuffer.len - r->m_recvSize));
}

void UvTcpSocket::HandleUvTcpRecv(ssize_t nread, const uv_buf_t*) {
  if (m_recvRequestList.empty()) {
    SLOG_ERROR(s_logId, "m_recvRequestList.empty()");
    return;
  }
  // Zero means nothing to read right now, not the end of the stream, which arrives as UV_EOF.
  if (nread == 0) return;
  if (nread < 0) {
    HandleRecvRequestResult(static_cast<int32_t>(nread));
    return;
  }
  RecvRequest* r = m_recvRequestList.front();
  r->m_recvSize += static_cast<uint64_t>(nread);
  // Take a buffer of 100 and reads of 60 and 40. With the fill flag the first read only adds up
  // and the second reports 100; without it the first reports 60 at once.
  if (!(r->m_flags & kRecvFillWholeBuffer) || r->m_recvSize == r->m_uvBuffer.len)
    HandleRecvRequestResult(static_cast<int32_t>(r->m_recvSize));
}

void UvTcpSocket::HandleRecvRequestResult(int32_t result) {
  if (m_recvRequestList.empty()) return;
  RecvRequest* r = m_recvRequestList.front();
  // Taken off the queue before the event, so a receive or close made inside it does not meet this
  // request again.
  m_recvRequestList.pop_front();
  if (result < 0) {
    // Reading stops before the event, so a Recv made inside it starts reading anew. Only the front
    // request ends here; the others stay queued.
    StopReading();
    if (!m_proxyHandshake)
      m_pEventListener->OnUvTcpSocketRecv(this, result, r->m_uvBuffer.base, r->user_data);
  } else if (m_proxyHandshake && r->m_uvBuffer.base == m_proxyReply) {
    // Built from the received length, because the reply need not end in a zero byte.
    std::string reply(m_proxyReply, static_cast<size_t>(result));
    memset(m_proxyReply, 0, sizeof(m_proxyReply));
    delete r;
    r = nullptr;
    if (IsProxyConnected(reply)) {
      // Cleared before the connect is reported, or sends and receive errors following from that
      // event would be hidden as well.
      m_proxyHandshake = false;
      // Stopped before the connect event, so a receive queued inside it starts reading afresh.
      if (m_reading && m_recvRequestList.empty()) StopReading();
      HandleUvTcpConnect(0);
      return;
    }
  } else {
    m_pEventListener->OnUvTcpSocketRecv(this, result, r->m_uvBuffer.base, r->user_data);
  }
  delete r;
  // Checked after the event, which may have queued another receive. With none waiting, further
  // bytes stay in the system's buffer and flow control slows the sender.
  if (m_reading && m_recvRequestList.empty()) StopReading();
}

void UvTcpSocket::HandleUvTcpShutdown(int status) {
  m_pEventListener->OnUvTcpSocketShutDown(this, status, m_shutdownContext);
}

void UvTcpSocket::HandleUvClose(uv_handle_t*) {
  // The end of sockets that failed to open or to be accepted; the destructor frees any queued
  // receives.
  if (m_pEventListener == nullptr) {
    delete this;
    return;
  }
  // Canceled receives are reported in queue order, before the close event. Only the first
  // StopReading has an effect.
  while (!m_recvRequestList.empty()) {
    RecvRequest* r = m_recvRequestList.front();
    m_recvRequestList.pop_front();
    StopReading();
    if (!m_proxyHandshake)
      m_pEventListener->OnUvTcpSocketRecv(this, UV_ECANCELED, r->m_uvBuffer.base, r->user_data);
    delete r;
  }
  // The listener may delete the socket inside this event, so no member may be touched afterwards.
  m_pEventListener->OnUvTcpSocketClose(this, m_closeContext);
}

// --- Loop callbacks: find the socket, hand over to its (virtual) handler ---

void UvTcpSocket::OnUvListenCallback(uv_stream_t* server, int status) {
  static_cast<UvTcpSocket*>(server->data)->HandleUvListen(status);
}

void UvTcpSocket::OnUvTcpConnectCallback(uv_connect_t* req, int status) {
  auto* s = static_cast<UvTcpSocket*>(req->data);
  // A socket already closing skips the proxy exchange and goes straight to the connect result,
  // which is then reported as canceled.
  if (status == 0 && !s->m_proxyRequest.empty() && !s->IsClosing())
    s->HandleProxyConnect();
  else
    s->HandleUvTcpConnect(status);
}

void UvTcpSocket::OnUvTcpSendCallback(uv_write_t* req, int status) {
  // The socket comes from the handle because the request's own data pointer holds the
  // WriteRequest.
  auto* s = static_cast<UvTcpSocket*>(req->handle->data);
  s->HandleUvTcpSend(static_cast<WriteRequest*>(req->data), status);
}

void UvTcpSocket::OnUvTcpAllocCallback(uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
  static_cast<UvTcpSocket*>(handle->data)->HandleUvTcpAlloc(suggested, buf);
}

void UvTcpSocket::OnUvTcpRecvCallback(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
  static_cast<UvTcpSocket*>(stream->data)->HandleUvTcpRecv(nread, buf);
}

void UvTcpSocket::OnUvTcpShutDownCallback(uv_shutdown_t* req, int status) {
  static_cast<UvTcpSocket*>(req->data)->HandleUvTcpShutdown(status);
}

void UvTcpSocket::OnUvCloseCallback(uv_handle_t* handle) {
  static_cast<UvTcpSocket*>(handle->data)->HandleUvClose(handle);
}
