/*
 * Carries one request over one connection, driven by the callbacks of a dazUvTcpSocket. reqConnect
 * resolves the host, creates the descriptor and starts the connect; the connect callback sends the
 * request, and a complete send is reported to the client. Receives are started from outside, one
 * at a time, and each result goes back to the client. m_state moves from kNew through kConnecting
 * to kConnected, and close() sets kClosing, after which the callbacks stop starting work. The
 * socket object is deleted only in its close callback.
 */
#include "common/daz_tcp_connection.h"

#include <errno.h>
#include <netdb.h>
#include <string.h>

#include "common/daz_http_client.h"
#include "common/daz_socket.h"
#include "dl_downloadlib/net_reactor/net_addr_string.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
}

dazTcpConnection::dazTcpConnection(dazHttpClient* client, const std::string& host, uint16_t port,
                                   uv_loop_t* loop)
    : m_host(host), m_port(port), m_client(client), m_loop(loop) {}

dazTcpConnection::~dazTcpConnection() {
  SLOG_DEBUG(g_log, "delete tcp");
  // Closes the descriptor only while no socket object has adopted it, for example when Init
  // succeeded but nothing took it over. Once m_socket is set, the descriptor is closed through
  // that object.
  if (m_socket == nullptr && m_fd != -1) daz_close_socket(m_fd);
}

int dazTcpConnection::Init() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  std::string port = std::to_string(m_port);
  // This lookup is synchronous: the calling thread waits for the resolver, and a loop run by that
  // thread stands still meanwhile.
  int rc = getaddrinfo(m_host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    SLOG_ERROR(
        g_log,
        "dazTcpConnection::Init getaddrinfo failed, rc=[%d] errno=[%d] strerrno=[%s] host=[%s]", rc,
        errno, gai_strerror(rc), m_host.c_str());
    return -1;
  }
  if (res == nullptr) {
    SLOG_ERROR(g_log, "dazTcpConnection::Init res is nullptr, host=[%s]", m_host.c_str());
    return -2;
  }
  // Only the first address of the list is used. With AF_UNSPEC it may be IPv4 or IPv6, so the
  // socket takes its family from the result.
  rc = daz_create_socket(res->ai_family, res->ai_socktype, res->ai_protocol, &m_fd);
  if (rc != 0) {
    SLOG_ERROR(
        g_log,
        "dazTcpConnection::Init create_socket failed, rc=[%d] host=[%s] errno=[%d] strerrno=[%s]",
        rc, m_host.c_str(), errno, strerror(errno));
    freeaddrinfo(res);
    m_fd = -1;
    return rc;
  }
  m_target = NetAddr();
  // Into the member of the union's whole size (a plain record).
  memcpy(&m_target.v6, res->ai_addr, std::min<size_t>(res->ai_addrlen, sizeof(m_target.v6)));
  // The list can go now, because m_target holds its own copy of the address.
  freeaddrinfo(res);
  SLOG_DEBUG(g_log, "dazTcpConnection::Init create_socket host = [%s] addr=[%s], szPort=[%s]",
             m_host.c_str(), NetAddrToString(m_target).c_str(), port.c_str());
  return 0;
}

int dazTcpConnection::reqConnect(const char* request, uint32_t length) {
  if (m_state != kNew) return 1;
  if (request == nullptr || length == 0) return -107;
  int rc = Init();
  if (rc != 0) return rc;
  // Keeps the pointer, not the text: the caller's buffer has to stay valid and unchanged until the
  // send has completed.
  m_request = request;
  m_requestLength = length;
  m_socket = dazUvTcpSocket::CreateInstance(this, m_loop, m_fd);
  if (m_socket == nullptr) {
    m_fd = -1;  // adopted (and closed) by the failed socket object
    return 1;
  }
  rc = m_socket->Connect(m_target, this);
  // The state is still kNew here but m_socket is set, so close() still has a socket to close and
  // returns 2.
  if (rc != 0) return rc;
  SLOG_DEBUG(g_log, "dazTcpConnection::TcpConnect req connect success. Sock=[%u]", (unsigned)m_fd);
  m_state = kConnecting;
  return 0;
}

int dazTcpConnection::recv(char* buffer, unsigned size, uint32_t flags) {
  // One receive at a time: a second call gets -100 until OnUvTcpSocketRecv has reported the first.
  // The buffer belongs to the pending receive until then.
  if (m_recvPending) return -100;
  if (!m_socket || m_socket->Recv(buffer, size, flags, this) != 0) {
    SLOG_ERROR(g_log, "TcpRecvAll failed");
    return -102;
  }
  m_recvPending = true;
  SLOG_TRACE(g_log, "TcpRecvAll end");
  return 0;
}

int dazTcpConnection::TcpRecvOnce(char* buffer, unsigned size) { return recv(buffer, size, 0); }
int dazTcpConnection::TcpRecvAll(char* buffer, unsigned size) {
  return recv(buffer, size, dazUvTcpSocket::kRecvAll);
}

int dazTcpConnection::SendData() {
  // Null before reqConnect and again after a complete send, so a request that went out is not sent
  // twice.
  if (m_request == nullptr) return -100;
  return m_socket && m_socket->Send(m_request, m_requestLength, this) == 0 ? 0 : -101;
}

int dazTcpConnection::close() {
  SLOG_DEBUG(g_log, "dazTcpConnection::close");
  if (m_state == kClosing || m_socket == nullptr) return 0;
  m_socket->Close(this);
  m_state = kClosing;
  return 2;
}

void dazTcpConnection::OnUvTcpSocketAccept(dazUvTcpSocket*, int result, dazUvTcpSocket*, void*) {
  SLOG_DEBUG(g_log, "OnUvTcpSocketAccept result=%d", result);
}

void dazTcpConnection::OnUvTcpSocketShutDown(dazUvTcpSocket*, int result, void*) {
  SLOG_DEBUG(g_log, "OnUvTcpSocketShutDown result=%d", result);
}

void dazTcpConnection::OnUvTcpSocketConnect(dazUvTcpSocket*, int result, void*) {
  SLOG_DEBUG(g_log, "OnUvTcpSocketConnect result=%d", result);
  if (result != 0) {
    m_client->OnTcpConnectionError(this, result);
    return;
  }
  // A close() made while connecting has already set kClosing; a connect that still succeeds then
  // sends nothing.
  if (m_state != kConnecting) return;
  m_state = kConnected;
  if (SendData() != 0) SLOG_WARN(g_log, "send of the request refused");
}

void dazTcpConnection::OnUvTcpSocketSend(dazUvTcpSocket*, int result, char*, void*) {
  SLOG_DEBUG(g_log, "OnUvTcpSocketSend result=%d", result);
  // For a 300-byte request only a result of 300 passes and is reported to the client.
  if (result != (int)m_requestLength) return;
  m_request = nullptr;
  m_sent = (uint32_t)result;
  m_client->OnTcpConnectionSend(this, result);
}

void dazTcpConnection::OnUvTcpSocketRecv(dazUvTcpSocket*, int result, char*, void*) {
  SLOG_DEBUG(g_log, "OnUvTcpSocketRecv result=%d", result);
  // Cleared before the client is called, so that it can start the next receive from inside its
  // callback.
  m_recvPending = false;
  if (result < 1) {
    // End of stream or an error: the request stays unanswered; the client
    // closes this connection and tells its listener (a cancelled receive
    // comes from our own close and needs nothing).
    if (result != UV_ECANCELED && m_state != kClosing) m_client->OnTcpConnectionEnd(this, result);
    return;
  }
  SLOG_TRACE(g_log, "sock[%d] NotifyRecvResult read_byte=%d, errno=%d", m_fd, result, 0);
  m_client->OnTcpConnectionRecv(this, result);
}

void dazTcpConnection::OnUvTcpSocketClose(dazUvTcpSocket* socket, void*) {
  SLOG_DEBUG(g_log, "OnUvTcpSocketClose");
  // Forgotten because the socket has closed it. With m_socket null below, the destructor would
  // otherwise close that number again, and it may by then belong to another file.
  m_fd = -1;
  delete socket;
  m_socket = nullptr;
  m_client->OnTcpConnectionClose(this);  // may delete this
}
