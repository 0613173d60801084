/*
 * Runs one TCP stream on a libuv handle and passes libuv's results on as plain function-pointer
 * callbacks that receive the socket. The handle and the requests carry a data pointer that leads
 * back to their object. Connect and shutdown each use one request inside the socket, while each
 * send allocates its own. Received data goes into memory from a replaceable allocator, by default
 * one buffer that the socket owns and reuses. Init comes before any other use of the handle, and
 * the last Release belongs in or after the close callback.
 */
#include "ptl/transport/core/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "ptl/transport/env/ptl_shared_records.h"
#include "utility/uv_handle_close.h"

namespace PTL {
namespace {

// Carries one send until it completes, so several can be pending, each with its own callback and
// values. OnUvWrite frees it, or Send does when the write fails at once.
struct WriteReq {
  uv_write_t req;
  TcpSocket* socket;
  TcpSocket::SendCb cb;
  unsigned long u1;
  unsigned long u2;
};

}  // namespace

void TcpSocket::DefaultAllocator::Alloc(void*& buf, size_t& len, unsigned long ctx) {
  // ctx is the address of the pointer field, not of a buffer. The first read allocates and stores
  // the buffer there, and later reads get the same one, so a receiver must use or copy its data
  // before the next read.
  void** field = reinterpret_cast<void**>(ctx);
  if (*field == nullptr) *field = std::malloc(kSize);
  buf = *field;
  len = kSize;
}

void TcpSocket::DefaultAllocator::Clean(void** field) {
  // Freeing null does nothing, so this also works when no read ever took place.
  std::free(*field);
  *field = nullptr;
}

TcpSocket::TcpSocket(unsigned long bindData) : m_bindData(bindData) {
  m_handle.data = this;
  m_connectReq.data = this;
  m_shutdownReq.data = this;
  // Points into this object, which is one reason the socket must stay at its address.
  m_allocCtx = reinterpret_cast<unsigned long>(&m_defaultBuf);
}

TcpSocket::~TcpSocket() {
  delete m_tcpInfo;
  DefaultAllocator::Clean(&m_defaultBuf);
}

int TcpSocket::Init(uv_loop_t* loop) {
  int rc = uv_tcp_init(loop, &m_handle);
  m_handle.data = this;
  return rc;
}

bool TcpSocket::IsClosing() const {
  return uv_is_closing(reinterpret_cast<const uv_handle_t*>(&m_handle)) != 0;
}

int TcpSocket::BindAddr(const sockaddr& addr, unsigned flags) {
  return uv_tcp_bind(&m_handle, &addr, flags);
}

int TcpSocket::Connect(const sockaddr& addr, ConnectCb cb, const TAG_SocketNativeMProp*) {
  // There is one connect request and one callback slot, so a second connect must not start while
  // the first is pending.
  m_connectCb = cb;
  return uv_tcp_connect(&m_connectReq, &m_handle, &addr, &TcpSocket::OnUvTcpConnect);
}

int TcpSocket::ShutDown(ShutdownCb cb) {
  m_shutdownCb = cb;
  return uv_shutdown(&m_shutdownReq, reinterpret_cast<uv_stream_t*>(&m_handle),
                     &TcpSocket::OnUvTcpShut);
}

int TcpSocket::Send(const void* data, size_t len, SendCb cb, unsigned long u1, unsigned long u2) {
  uv_buf_t buf =
      uv_buf_init(static_cast<char*>(const_cast<void*>(data)), static_cast<unsigned>(len));
  // libuv copies the buffer descriptor, so the local one may go out of scope. The bytes themselves
  // are not copied and must stay valid until cb runs.
  return Send(&buf, 1, cb, u1, u2);
}

int TcpSocket::Send(const uv_buf_t* bufs, size_t count, SendCb cb, unsigned long u1,
                    unsigned long u2) {
  auto* w = new WriteReq{{}, this, cb, u1, u2};
  w->req.data = w;
  int rc = uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&m_handle), bufs,
                    static_cast<unsigned>(count), &TcpSocket::OnUvWrite);
  // When uv_write fails at once it does not call back, so the request is freed here and the caller
  // learns of the failure from the return value, not through cb.
  if (rc != 0) delete w;
  return rc;
}

int TcpSocket::StartRecv(RecvCb cb) {
  m_recvCb = cb;
  return uv_read_start(reinterpret_cast<uv_stream_t*>(&m_handle), &TcpSocket::OnUvAlloc,
                       &TcpSocket::OnUvTcpRecv);
}

int TcpSocket::StopRecv() { return uv_read_stop(reinterpret_cast<uv_stream_t*>(&m_handle)); }

void TcpSocket::SetRecvAllocator(AllocFn fn, unsigned long ctx) {
  // Data already handed out from the default buffer is gone after this call.
  DefaultAllocator::Clean(&m_defaultBuf);
  m_allocFn = fn;
  m_allocCtx = ctx;
}

void TcpSocket::ResetRecvAllocator() {
  m_allocFn = &DefaultAllocator::Alloc;
  // The default buffer is allocated again at the next read. Memory from the replaced allocator is
  // left to whoever supplied it.
  m_allocCtx = reinterpret_cast<unsigned long>(&m_defaultBuf);
}

int TcpSocket::GetSockName(NetAddr& out) const {
  int len = sizeof(NetAddr);
  return uv_tcp_getsockname(&m_handle, &out.sa, &len);
}

int TcpSocket::GetPeerName(NetAddr& out) const {
  int len = sizeof(NetAddr);
  return uv_tcp_getpeername(&m_handle, &out.sa, &len);
}

int TcpSocket::GetSocket() const {
  // Stays -1 when libuv has no descriptor to give; GetPtlTcpInfo tests for that.
  uv_os_fd_t fd = -1;
  uv_fileno(reinterpret_cast<const uv_handle_t*>(&m_handle), &fd);
  return fd;
}

int TcpSocket::TagSocketApplyNativeProp(const TAG_SocketNativeMProp*) { return UV_EPROTONOSUPPORT; }

const PtlTcpInfo* TcpSocket::GetPtlTcpInfo() {
  if (IsClosing()) return nullptr;
  int fd = GetSocket();
  if (fd < 0) return nullptr;
  // Zeroed first, because a kernel may fill in less than the whole structure; the fields it leaves
  // out then read 0.
  tcp_info info{};
  socklen_t len = sizeof(info);
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return nullptr;
  // Allocated once and reused: the returned pointer stays valid until the socket is deleted, but
  // the next successful call overwrites its values.
  if (m_tcpInfo == nullptr) m_tcpInfo = new PtlTcpInfo{};
  m_tcpInfo->rtt = info.tcpi_rtt;
  m_tcpInfo->rttVar = info.tcpi_rttvar;
  m_tcpInfo->sendCwnd = info.tcpi_snd_cwnd;
  m_tcpInfo->retransmits = info.tcpi_total_retrans;
  m_tcpInfo->lost = info.tcpi_lost;
  m_tcpInfo->mss = info.tcpi_snd_mss;
  return m_tcpInfo;
}

int TcpSocket::Close(CloseCb cb) {
  m_closeCb = cb;
  // Closing a handle twice is an error in libuv, so a repeated Close only replaces the callback
  // that will be told.
  if (!IsClosing()) CloseUvHandle(reinterpret_cast<uv_handle_t*>(&m_handle), &TcpSocket::OnUvClose);
  return kCloseLater;
}

void TcpSocket::Release() {
  if (--m_refCount == 0) delete this;
}

void TcpSocket::OnUvTcpConnect(uv_connect_t* req, int status) {
  TcpSocket* self = static_cast<TcpSocket*>(req->data);
  // Closing during a connect makes libuv complete the request with UV_ECANCELED. That result is
  // dropped here, and the owner hears only of the close.
  if (self->IsClosing()) return;
  if (self->m_connectCb) self->m_connectCb(self, status);
}

void TcpSocket::OnUvWrite(uv_write_t* req, int status) {
  auto* w = static_cast<WriteReq*>(req->data);
  TcpSocket* s = w->socket;
  // Everything is copied out so that the request can be freed before the callback, which may then
  // send again or give up the socket. Unlike a connect result, a write cancelled by Close is still
  // reported, with UV_ECANCELED.
  SendCb cb = w->cb;
  unsigned long u1 = w->u1, u2 = w->u2;
  delete w;
  if (cb) cb(s, status, u1, u2);
}

void TcpSocket::OnUvAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf) {
  TcpSocket* self = static_cast<TcpSocket*>(handle->data);
  void* p = nullptr;
  size_t len = 0;
  // If the allocator gives a null or empty buffer, libuv reports UV_ENOBUFS to the receive
  // callback instead of reading.
  self->m_allocFn(p, len, self->m_allocCtx);
  *buf = uv_buf_init(static_cast<char*>(p), static_cast<unsigned>(len));
}

void TcpSocket::OnUvTcpRecv(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
  TcpSocket* self = static_cast<TcpSocket*>(stream->data);
  // The count is passed on unfiltered: negative for an error or UV_EOF, and 0 when there was
  // nothing to read just now. The receiver has to check it before using the data.
  if (self->m_recvCb)
    self->m_recvCb(self, static_cast<long>(nread), reinterpret_cast<unsigned char*>(buf->base));
}

void TcpSocket::OnUvTcpShut(uv_shutdown_t* req, int status) {
  TcpSocket* self = static_cast<TcpSocket*>(req->data);
  if (self->m_shutdownCb) self->m_shutdownCb(self, status);
}

void TcpSocket::OnUvClose(uv_handle_t* handle) {
  TcpSocket* self = static_cast<TcpSocket*>(handle->data);
  // The callback usually calls Release, which may delete the socket, so nothing may follow it.
  // Without a callback the reference is not dropped here.
  if (self->m_closeCb) self->m_closeCb(self);
}

TcpSocket* TcpSocketCreator::Create(uv_loop_t* loop, unsigned long bindData, int& err) {
  TcpSocket* s = new TcpSocket(bindData);
  err = s->Init(loop);
  if (err != 0) {
    // The socket can be deleted directly only because Init failed; after a successful Init it has
    // to go through Close.
    delete s;
    return nullptr;
  }
  return s;
}

}  // namespace PTL
