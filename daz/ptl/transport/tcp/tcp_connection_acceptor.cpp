#include "ptl/transport/tcp/tcp_connection_acceptor.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/tcp_listen_socket.h"
#include "ptl/transport/core/tcp_socket.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/tcp/tcp_connection.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"
#include "ptl/transport/tcp/tcp_passive_broker.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

TcpConnectionAcceptor::TcpConnectionAcceptor(PtlContext* context, Callback cb, uintptr_t user)
    : m_context(context), m_cb(cb), m_user(user) {}

TcpConnectionAcceptor::~TcpConnectionAcceptor() {
  CloseListenSocket();
  if (m_broker != nullptr) {
    m_broker->Uninit();
    m_broker->Release();
  }
}

int TcpConnectionAcceptor::Init(uint32_t families, uint16_t portBeg, uint16_t portLast,
                                uint32_t backlog) {
  int rc = InitTCPListenSocket(families, portBeg, portLast, backlog);
  PTL_INFO_THIS << "Result: " << rc << ". IPv4 port: " << m_ipv4Port
                << ". IPv6 port: " << m_ipv6Port;
  if (rc == 0) {
    m_broker = new TcpPassiveBroker(m_context, &TcpConnectionAcceptor::OnBrokerTcpSocket,
                                    reinterpret_cast<uintptr_t>(this));
    UdpTransport* udp = m_context->GetUdpTransport();
    m_broker->Init(udp != nullptr ? udp->GetDispatcher() : nullptr);
  }
  return rc;
}

int TcpConnectionAcceptor::InitTCPListenSocket(uint32_t families, uint16_t portBeg,
                                               uint16_t portLast, uint32_t backlog) {
  EventLoop* loop = &m_context->GetAsynFrame()->loop;
  auto onNew = [this](TcpListenSocket* l, int status, TcpSocket* s) {
    OnNewTcpSocket(l, status, s);
  };
  int rc4 = 4, rc6 = 4;
  if ((families & kIPv4) != 0) {
    NetIP ip;
    ip.family = AF_INET;
    uint32_t bind = m_context->GetBindIPv4();
    std::memcpy(ip.address, &bind, 4);
    rc4 = CreateListenSocket(loop, ip, portBeg, portLast, backlog, onNew,
                             reinterpret_cast<uintptr_t>(this), m_ipv4, m_ipv4Port);
  }
  if ((families & kIPv6) != 0) {
    NetIP ip;
    ip.family = AF_INET6;
    // Both families on one port number where they can: the IPv4 port
    // first, then the range.
    rc6 = UV_EADDRINUSE;
    if (m_ipv4 != nullptr)
      rc6 = CreateListenSocket(loop, ip, m_ipv4Port, m_ipv4Port, backlog, onNew,
                               reinterpret_cast<uintptr_t>(this), m_ipv6, m_ipv6Port);
    if (rc6 != 0)
      rc6 = CreateListenSocket(loop, ip, portBeg, portLast, backlog, onNew,
                               reinterpret_cast<uintptr_t>(this), m_ipv6, m_ipv6Port);
  }
  if (families == kBoth) return rc4 == 0 ? 0 : rc6;
  if (families == kIPv4) return rc4;
  return rc6;
}

namespace {
// Descriptors kept free for what the engine itself opens (downloads, its
// store, logs, name lookups): an incoming connection that would eat into
// them is closed at once. Descriptors are handed out lowest first, so the
// new socket's number tells how many are open.
bool IntoFileReserve(uv_os_fd_t fd) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  const rlim_t reserve = std::max<rlim_t>(64, limit.rlim_cur / 8);
  return limit.rlim_cur <= reserve || static_cast<rlim_t>(fd) >= limit.rlim_cur - reserve;
}
}  // namespace

void TcpConnectionAcceptor::OnNewTcpSocket(TcpListenSocket* listen, int status, TcpSocket* socket) {
  if (status != 0) {
    PTL_WARN_THIS << "Accept a error socket. error code: " << status;
    return;
  }
  uv_os_fd_t fd = -1;
  if (uv_fileno(reinterpret_cast<const uv_handle_t*>(socket->Handle()), &fd) == 0 &&
      IntoFileReserve(fd)) {
    PTL_WARN_THIS << "Too many open files, incoming connection refused, fd:" << fd;
    socket->Close([](TcpSocket* closed) { closed->Release(); });
    return;
  }
  PTL_INFO_THIS << "pListenSocket:" << static_cast<const void*>(listen)
                << ", pNewSock:" << static_cast<const void*>(socket);
  uv_tcp_nodelay(socket->Handle(), 1);
  auto* wrapped = new TcpObscureSocket(socket, TcpObscureSocket::kFollowPeer, 0);
  auto* conn = new TcpConnection(m_context, wrapped, 1);
  if (m_cb) {
    m_cb(this, conn, m_user);
  } else {
    DestroyOrphanConnection(conn);
  }
}

void TcpConnectionAcceptor::OnBrokerTcpSocket(TcpPassiveBroker* broker, TcpObscureSocket* socket,
                                              uintptr_t user) {
  auto* self = reinterpret_cast<TcpConnectionAcceptor*>(user);
  PTL_INFO << "pListenSocket:" << static_cast<const void*>(broker)
           << ", pNewSock:" << static_cast<const void*>(socket);
  auto* conn = new TcpConnection(self->m_context, socket, 2);
  if (self->m_cb) {
    self->m_cb(self, conn, self->m_user);
  } else {
    DestroyOrphanConnection(conn);
  }
}

void TcpConnectionAcceptor::CloseListenSocket() {
  for (TcpListenSocket** s : {&m_ipv4, &m_ipv6}) {
    if (*s == nullptr) continue;
    (*s)->Close([](TcpListenSocket* closed) { closed->Release(); });
    *s = nullptr;
  }
}

void TcpConnectionAcceptor::Uninit() {
  PTL_INFO_THIS << "";
  CloseListenSocket();
  if (m_broker != nullptr) {
    m_broker->Uninit();
    m_broker->Release();
    m_broker = nullptr;
  }
}

}  // namespace PTL
