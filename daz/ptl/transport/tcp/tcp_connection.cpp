#include "ptl/transport/tcp/tcp_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/tcp_socket.h"
#include "ptl/transport/core/transport_form.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/tcp/tcp_broker_connector.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"

namespace PTL {

namespace {
TcpConnection* Owner(TcpObscureSocket* s) {
  return reinterpret_cast<TcpConnection*>(s->GetBindData());
}
}  // namespace

TcpConnection::TcpConnection(PtlContext* context, const std::string& peerId,
                             PeerCapability capability, const NetAddr* remote, uint32_t strategy,
                             ConnecitonEvent* listener, void* user)
    : Connection(context, peerId, capability, remote, kPtlConnectionTcp,
                 static_cast<PtlConnectStrategy>(strategy), listener, user),
      m_directConnector(context != nullptr ? context->GetAsynFrame() : nullptr,
                        &TcpConnection::OnConnectorConnect, reinterpret_cast<uintptr_t>(this)) {
  if (strategy != 1)
    m_brokerConnector = new TcpBrokcerConnector(
        context, m_peerID, &TcpConnection::OnConnectorConnect, reinterpret_cast<uintptr_t>(this));
  PTL_INFO_THIS << "remotePeerID:" << peerId << ", remotePeerCapability:" << capability.ToString()
                << ", pRemoteAddr:"
                << (remote != nullptr ? NetAddrToString(*remote) : std::string())
                << ", connectStrategy:" << strategy
                << ", pEventListener:" << static_cast<const void*>(listener);
}

TcpConnection::TcpConnection(PtlContext* context, TcpObscureSocket* socket, uint32_t strategy)
    : Connection(context, kPtlConnectionTcp, static_cast<PtlConnectStrategy>(strategy), nullptr,
                 nullptr),
      m_directConnector(context != nullptr ? context->GetAsynFrame() : nullptr,
                        &TcpConnection::OnConnectorConnect, reinterpret_cast<uintptr_t>(this)),
      m_socket(socket) {
  PTL_INFO_THIS << "Passive pSocket:" << static_cast<const void*>(socket)
                << ", connectStrategy:" << strategy;
  SetSocketArgs();
}

TcpConnection::~TcpConnection() {
  delete m_brokerConnector;
  delete[] m_pushBuffer;
  // A connection freed with its socket still open leaves the socket to
  // close on its own; nothing reaches this object afterwards.
  if (m_socket != nullptr) {
    m_socket->SetBindData(0);
    m_socket->SetRecvAllocator(nullptr, 0);
    m_socket->StopRecv();
    m_socket->Close([](TcpObscureSocket* s) { s->Release(); });
  }
}

uint8_t TcpConnection::DecideObscureVersion(PtlContext* context, PeerCapability remote) {
  if (remote.IsSameNat()) return 0;
  if (remote.IsSupportVuzoVersions4())
    return context != nullptr ? context->GetObscureVersionEx() : KnownVersion(41, 3);
  if (remote.IsSupportVuzoVersions1()) return context != nullptr ? context->GetObscureVersion() : 3;
  return 0;
}

int TcpConnection::SetupPassiveConnection() {
  if (m_socket == nullptr || m_socket->GetTcpSocket() == nullptr) return UV_ENOTCONN;
  return m_socket->GetTcpSocket()->GetPeerName(m_peerAddr);
}

int TcpConnection::Open() { return DoOpen(); }

int TcpConnection::DoOpen() {
  uint8_t version = DecideObscureVersion(m_context, m_peerCapability);
  int rc;
  if (m_stat.connectStrategy == 1) {
    rc = m_directConnector.Connect(m_peerAddr, version, m_nativeProp);
  } else {
    m_brokerConnector->SetMyNetAddr(m_myIP, m_myPort);
    m_brokerConnector->SetPtlSocketNativeMProp(m_nativeProp);
    rc = m_brokerConnector->Connect(version);
  }
  PTL_INFO_THIS << "connectStrategy:" << m_stat.connectStrategy << ", connResult:" << rc;
  if (rc == 0) {
    UpdateState(kConnecting);
  } else {
    m_stat.connectResult = ErrorCodeToConnectResult(rc);
    UpdateState(kBroken);
  }
  return rc;
}

void TcpConnection::OnConnectorConnect(int result, TcpObscureSocket* socket, uintptr_t user) {
  reinterpret_cast<TcpConnection*>(user)->OnOpen(result, socket);
}

void TcpConnection::OnOpen(int result, TcpObscureSocket* socket) {
  PTL_INFO_THIS << "result:" << result << ", pSocket:" << static_cast<const void*>(socket);
  if (m_stat.connectStrategy == 2 && m_brokerConnector != nullptr)
    m_stat.connectorStat = m_brokerConnector->GetConnectorStat();
  if (result != 0) {
    UpdateState(kBroken);
    NotifyBreak(result);
    return;
  }
  m_socket = socket;
  SetSocketArgs();
  if (m_stat.connectStrategy == 1) {
    UpdateState(kConnected);
    NotifyOpen();
    return;
  }
  int rc = socket->GetTcpSocket()->GetPeerName(m_peerAddr);
  if (rc != 0) {
    PTL_INFO_THIS << "Get remote address fail: " << rc;
    UpdateState(kBroken);
    NotifyBreak(rc);
    return;
  }
  UpdateState(kConnected);
  NotifyOpen();
}

void TcpConnection::SetSocketArgs() {
  m_socket->SetBindData(reinterpret_cast<uintptr_t>(this));
  m_socket->SetRecvAllocator(&TcpConnection::OnRecvAlloc, reinterpret_cast<unsigned long>(this));
  m_socket->SetSendCallback(&TcpConnection::OnStaticSend);
}

int TcpConnection::Send(const uint8_t* data, uint32_t len) {
  int rc = m_socket != nullptr ? m_socket->Send(data, len) : UV_ENOTCONN;
  if (rc != 0) {
    PTL_ERROR_THIS << "Fail: " << rc;
    StopDelivery();
    UpdateState(kBroken);
  }
  return rc;
}

void TcpConnection::OnStaticSend(TcpObscureSocket* s, int status, const void* data, size_t len) {
  TcpConnection* self = Owner(s);
  if (self != nullptr) self->OnSend(status, data, len);
}

void TcpConnection::OnSend(int status, const void* data, size_t len) {
  if (status != 0 && m_state == kConnected) {
    PTL_ERROR_THIS << "SendFailed:" << status;
    StopDelivery();
    UpdateState(kBroken);
  }
  NotifySend(status, static_cast<const uint8_t*>(data), static_cast<uint32_t>(len));
}

void TcpConnection::StopDelivery() {
  if (m_socket != nullptr) m_socket->StopRecv();
  m_recvStarted = false;
}

int TcpConnection::Recv(uint8_t* buffer, uint32_t size, uint32_t flags) {
  if (buffer != nullptr) {
    m_requests.push_back({buffer, size, flags, 0});
    m_requestMode = true;
  } else {
    m_requestMode = false;
  }
  if (m_recvStarted) return 0;
  int rc = StartRecv();
  if (rc != 0) {
    PTL_INFO_THIS << "Fail: " << rc;
    UpdateState(kBroken);
    return rc;
  }
  return 0;
}

int TcpConnection::StartRecv() {
  if (m_socket == nullptr) return UV_ENOTCONN;
  int rc = m_socket->StartRecv(&TcpConnection::OnStaticRecv);
  if (rc == 0) m_recvStarted = true;
  return rc;
}

void TcpConnection::OnRecvAlloc(void*& buf, size_t& len, unsigned long ctx) {
  auto* self = reinterpret_cast<TcpConnection*>(ctx);
  if (!self->m_requests.empty()) {
    RecvRequest& r = self->m_requests.front();
    buf = r.buffer + r.received;
    len = r.size - r.received;
    return;
  }
  if (self->m_pushBuffer == nullptr) self->m_pushBuffer = new uint8_t[kPushBufferSize];
  buf = self->m_pushBuffer;
  len = kPushBufferSize;
}

void TcpConnection::OnStaticRecv(TcpObscureSocket* s, int status, uint8_t* data, size_t len) {
  TcpConnection* self = Owner(s);
  if (self != nullptr) self->OnRecv(status, data, len);
}

void TcpConnection::OnRecv(int status, uint8_t* data, size_t len) {
  if (status < 0) {
    PTL_INFO_THIS << "Fail: " << status;
    StopDelivery();
    UpdateState(kBroken);
    NotifyBreak(status);
    return;
  }
  if (len == 0) return;
  if (!m_requests.empty() && data == m_requests.front().buffer + m_requests.front().received) {
    RecvRequest& r = m_requests.front();
    r.received += len;
    if (r.received < r.size && (r.flags & kRecvAll) != 0) return;
    RecvRequest done = r;
    m_requests.pop_front();
    if (m_requests.empty() && m_requestMode) StopDelivery();
    NotifyRecv(0, done.buffer, static_cast<uint32_t>(done.received));
    return;
  }
  // Push delivery: the array goes to the listener.
  uint8_t* array = m_pushBuffer;
  m_pushBuffer = nullptr;
  if (array == nullptr) return;
  NotifyRecv(0, array, static_cast<uint32_t>(len));
}

bool TcpConnection::Close() {
  std::deque<RecvRequest> waiting;
  waiting.swap(m_requests);
  for (const RecvRequest& r : waiting)
    NotifyRecv(kClosedStatus, r.buffer, static_cast<uint32_t>(r.received));
  if (m_socket != nullptr) {
    PTL_INFO_THIS << "Asyn close. State: " << static_cast<unsigned>(m_state);
    if (m_state == kClosing) return false;
    if (m_state == kConnected) m_socket->ShutDown([](TcpObscureSocket*, int) {});
    m_socket->Close(&TcpConnection::OnStaticClose);
    UpdateState(kClosing);
    return false;
  }
  PTL_INFO_THIS << "Syn close. State: " << static_cast<unsigned>(m_state);
  if (m_state == kConnecting) {
    if (m_stat.connectStrategy == 1) {
      m_directConnector.Cancel();
    } else if (m_brokerConnector != nullptr) {
      m_stat.connectorStat = m_brokerConnector->GetConnectorStat();
      m_brokerConnector->Cancel();
    }
  }
  UpdateState(kClosed);
  return true;
}

void TcpConnection::OnStaticClose(TcpObscureSocket* s) {
  TcpConnection* self = Owner(s);
  if (self != nullptr)
    self->OnClose(s);
  else
    s->Release();
}

void TcpConnection::OnClose(TcpObscureSocket* s) {
  PTL_INFO_THIS << "pSocket:" << static_cast<const void*>(s);
  s->Release();
  m_socket = nullptr;
  UpdateState(kClosed);
  NotifyClose();
}

int TcpConnection::GetPeerName(NetAddr& out) {
  if (m_state != kConnected && m_stat.connectStrategy != 1) return 3;
  out = m_peerAddr;
  return 0;
}

int TcpConnection::GetSockName(NetAddr& out) {
  if (m_socket == nullptr || m_socket->GetTcpSocket() == nullptr) return UV_ENOTCONN;
  return m_socket->GetTcpSocket()->GetSockName(out);
}

const tagPtlTcpInfo* TcpConnection::GetPtlTcpInfo() {
  if (m_state == kClosed || m_socket == nullptr || m_socket->GetTcpSocket() == nullptr) {
    PTL_ERROR_THIS << "GetPtlTcpInfo failed, state:" << static_cast<int>(m_state);
    return nullptr;
  }
  return m_socket->GetTcpSocket()->GetPtlTcpInfo();
}

int TcpConnection::SetNoDelay(bool on) {
  if (m_socket == nullptr || m_socket->GetTcpSocket() == nullptr) return UV_ENOTCONN;
  return uv_tcp_nodelay(m_socket->GetTcpSocket()->Handle(), on ? 1 : 0);
}

}  // namespace PTL
