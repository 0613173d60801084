#include "ptl/transport/udt/udt_connection.h"

#include <atomic>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/discovery/sender_check.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"
#include "ptl/transport/udt/udt_broker_connectors.h"
#include "ptl/transport/udt/udt_ipv6_punch_hole_connectors.h"
#include "ptl/transport/udt/udt_punch_hole_connectors.h"
#include "ptl/transport/udt/uudt_socket.h"

namespace PTL {

namespace {

// The process-wide counter; its first value comes from the system's
// random source, so that a stranger cannot guess the ports in use.
std::atomic<uint32_t> g_nextVirtualPort{0x10000};  // above 16 bits: not drawn yet

std::string From(const NetAddr* from) { return from ? NetAddrToString(*from) : std::string(); }

}  // namespace

uint16_t UdtConnection::AllocLocalVirtualPort() {
  uint32_t v = g_nextVirtualPort.load();
  if (v > 0xFFFF) v = UdtSystemRandom32() & 0xFFFF;
  uint16_t port = static_cast<uint16_t>(v == 0 ? 1 : v);
  g_nextVirtualPort.store(static_cast<uint16_t>(port + 1));
  return port;
}

void UdtConnection::SetVirtualPortCounterForTest(uint16_t next) { g_nextVirtualPort.store(next); }

UdtConnection::UdtConnection(PtlContext* context, const std::string& remotePeerID,
                             PeerCapability capability, const NetAddr* remoteAddr,
                             PtlConnectionType type, PtlConnectStrategy strategy,
                             ConnecitonEvent* listener, void* userData)
    : Connection(context, remotePeerID, capability, remoteAddr, type, strategy, listener, userData),
      m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()) {
  PTL_INFO_THIS << "remotePeerID:" << remotePeerID
                << ", remotePeerCapability:" << capability.ToString()
                << ", pRemoteAddr:" << (remoteAddr ? NetAddrToString(*remoteAddr) : std::string())
                << ", connectionType:" << static_cast<uint32_t>(type)
                << ", connectStrategy:" << static_cast<uint32_t>(strategy)
                << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnection::UdtConnection(PtlContext* context, UdtSocket* socket, PtlConnectionType type,
                             PtlConnectStrategy strategy, ConnecitonEvent* listener, void* userData)
    : Connection(context, type, strategy, listener, userData),
      m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()),
      m_socket(socket) {
  socket->SetEventListener(this);
  PTL_INFO_THIS << "Passive pUdtSocket:" << static_cast<const void*>(socket)
                << ", connectionType:" << static_cast<uint32_t>(type)
                << ", connectStrategy:" << static_cast<uint32_t>(strategy)
                << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnection::~UdtConnection() {
  // The owner closes first; whatever is left goes quietly.
  if (m_connector != nullptr) {
    m_connector->Stop();
    delete m_connector;
  }
  if (m_socket != nullptr) {
    m_socket->SetEventListener(nullptr);
    // A socket whose close is queued ends by itself, unheard.
    if (m_socket->State() != kUdtClosing) delete m_socket;
  }
}

void UdtConnection::CopyConnectorStat() {
  if (m_connector != nullptr) m_stat.connectorStat = m_connector->GetConnectorStat();
}

int UdtConnection::Open() {
  if (m_state != kReady) {
    PTL_ERROR_THIS << "Invalid state";
    return 3;
  }
  uint8_t version = 0;
  if (m_peerCapability.IsSupportVuzoVersions4())
    version = m_context->GetObscureVersionEx();
  else if (m_peerCapability.IsSupportVuzoVersions1())
    version = m_context->GetObscureVersion();
  uint16_t port = AllocLocalVirtualPort();
  if (m_strategy == kPtlStrategyBroker) {
    NetAddr local;
    if (m_myIP != 0 && m_myPort != 0) {
      in_addr a{};
      a.s_addr = m_myIP;
      local = NetAddr(a, m_myPort);
    } else if (m_context->IsUPnPToWan()) {
      in_addr a{};
      a.s_addr = m_context->GetUPnPExternalIP();
      local = NetAddr(a, m_context->GetUPnPUploadPort());
    } else {
      in_addr a{};
      a.s_addr = m_context->GetLocalIPv4();
      local = NetAddr(a, m_context->GetUdpIPv4ListenPort());
    }
    m_connector =
        new UdtConnectionBrokerConnector(m_context, version, port, local, m_peerID, m_type, this);
  } else if (m_strategy == kPtlStrategyDirect) {
    m_connector = new UdtConnectionDirectConnector(m_context, version, port, PeerIdHash(m_peerID),
                                                   m_peerAddr, m_type, this);
  } else if (m_peerAddr.family() == AF_INET6) {
    m_connector = new UdtConnectionIPv6PunchHoleConnector(m_context, version, port, m_peerID,
                                                          m_peerAddr, m_type, this);
  } else {
    m_connector =
        new UdtConnectionPunchHoleConnector(m_context, version, port, m_peerID, m_type, this);
  }
  // The connector may report synchronously from inside Start: be connecting
  // before it runs.
  UpdateState(kConnecting);
  int rc = m_connector->Start();
  if (rc != 0) {
    delete m_connector;
    m_connector = nullptr;
    UpdateState(kReady);
    m_stat.connectResult = ErrorCodeToConnectResult(rc);
    return rc;
  }
  return 0;
}

int UdtConnection::Accept() {
  if (m_socket == nullptr) {
    PTL_ERROR_THIS << "Invalid state";
    return 3;
  }
  return 0;
}

bool UdtConnection::Close() {
  if (m_state == kReady || m_state == kClosed) {
    PTL_INFO_THIS << "Ready/Closed, without callback";
    return true;
  }
  if (m_state == kClosing) {
    PTL_INFO_THIS << "Closing, wait for callback";
    return false;
  }
  UpdateState(kClosing);
  if (m_connector != nullptr) {
    CopyConnectorStat();
    if (m_connector->Stop() != 2) {
      delete m_connector;
      m_connector = nullptr;
    }
  }
  if (m_socket != nullptr) {
    if (m_socket->Close() == kUdtCloseLater) return false;
    delete m_socket;
    m_socket = nullptr;
  }
  if (m_connector != nullptr) return false;
  UpdateState(kClosed);
  return true;
}

int UdtConnection::Send(const uint8_t* data, uint32_t length) {
  return m_socket == nullptr ? 3 : m_socket->Send(data, length);
}

int UdtConnection::Recv(uint8_t* buffer, uint32_t length, uint32_t flags) {
  return m_socket == nullptr ? 3 : m_socket->Recv(buffer, length, flags);
}

int UdtConnection::GetPeerName(NetAddr& out) {
  if (m_socket == nullptr) return 3;
  out = m_socket->remoteAddr;
  return 0;
}

int UdtConnection::GetSockName(NetAddr& out) {
  return m_socket == nullptr ? 3 : m_socket->GetSockName(out);
}

void UdtConnection::OnConnectorConnected(UdtConnectionConnector* connector, UdtSocket* socket) {
  PTL_INFO_THIS << "pConnector:" << static_cast<const void*>(connector)
                << ", pUdtSocket:" << static_cast<const void*>(socket);
  m_socket = socket;
  socket->SetEventListener(this);
  if (m_state != kConnecting) return;
  CopyConnectorStat();
  UpdateState(kConnected);
  NotifyOpen();
}

void UdtConnection::OnConnectorFailed(UdtConnectionConnector* connector, int code) {
  PTL_ERROR_THIS << "pConnector:" << static_cast<const void*>(connector) << ", result:" << code;
  if (m_state == kBroken || m_state == kClosing || m_state == kClosed) return;
  CopyConnectorStat();
  UpdateState(kBroken);
  NotifyBreak(code);
}

void UdtConnection::OnConnectorClosed(UdtConnectionConnector* connector) {
  PTL_INFO_THIS << "pConnector:" << static_cast<const void*>(connector);
  if (connector == m_connector) m_connector = nullptr;
  delete connector;
  if (m_socket != nullptr) return;
  UpdateState(kClosed);
  NotifyClose();
}

void UdtConnection::OnUdtSocketConnectCallback(UdtSocket* socket) {
  PTL_INFO_THIS << "pUdtSocket:" << static_cast<const void*>(socket);
  if (m_state != kConnecting) return;
  UpdateState(kConnected);
  NotifyOpen();
}

void UdtConnection::OnUdtSocketSendCallback(UdtSocket*, int result, uint32_t length,
                                            const uint8_t* data) {
  NotifySend(result, data, length);
}

void UdtConnection::OnUdtSocketRecvCallback(UdtSocket*, int result, uint32_t length,
                                            uint8_t* data) {
  NotifyRecv(result, data, length);
}

void UdtConnection::OnUdtSocketBreakCallback(UdtSocket* socket, int code) {
  PTL_ERROR_THIS << "pUdtSocket:" << static_cast<const void*>(socket) << ", result:" << code;
  if (m_state == kBroken || m_state == kClosing || m_state == kClosed) return;
  UpdateState(kBroken);
  NotifyBreak(code);
}

void UdtConnection::OnUdtSocketClosedCallback(UdtSocket* socket) {
  PTL_INFO_THIS << "pUdtSocket:" << static_cast<const void*>(socket);
  if (socket == m_socket) m_socket = nullptr;
  delete socket;
  if (m_connector != nullptr) return;
  UpdateState(kClosed);
  NotifyClose();
}

// ---- acceptor ----

UdtConnectionAcceptor::UdtConnectionAcceptor(PtlContext* context,
                                             UdtConnectionAcceptorEvent* listener, void* userData)
    : m_context(context),
      m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()),
      m_listener(listener),
      m_userData(userData) {
  PTL_INFO_THIS << "pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionAcceptor::~UdtConnectionAcceptor() { PTL_INFO_THIS; }

int UdtConnectionAcceptor::Open() {
  m_transport->GetDispatcher()->acceptor = this;
  return 0;
}

bool UdtConnectionAcceptor::FromMySuperNode(const NetAddr* from, const char* what) const {
  // A relayed call makes this peer send many packets to an address the
  // call names: only a super node this peer is registered with may relay.
  if (IsFromMySuperNode(m_context, from)) return true;
  PTL_WARN_THIS << what << " not relayed by one of my super nodes: " << From(from);
  return false;
}

void UdtConnectionAcceptor::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn, const NetAddr* from,
                                                  uint8_t obscureVersion) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << syn->ToString();
  if (m_closing || from == nullptr) return;
  UdtSocket* s;
  uint32_t localHash = PeerIdHash(m_context->GetLocalPeerID());
  if (syn->flags == 0)
    s = new UdtSocket(m_loop, m_transport, obscureVersion, 0, localHash, syn->sourcePort,
                      syn->peerIDHashCode, *from, this);
  else if (syn->flags == 4)
    s = new UUdtSocket(m_loop, m_transport, obscureVersion, 0, localHash, syn->sourcePort,
                       syn->peerIDHashCode, *from, this);
  else
    return;
  uint64_t size = 1427;
  m_context->GetConfigU64("UdtSocket", "MaxDataPacketSize", size, 1427);
  m_sockets.insert(s);
  int rc = s->Open(static_cast<uint16_t>(size), UdtRandomInitSeq(), syn, from, obscureVersion);
  if (rc != 0) {
    m_sockets.erase(s);
    s->Close();
    delete s;
  }
}

void UdtConnectionAcceptor::StartPassive(UdtConnectionConnector* connector) {
  m_connectors.insert(connector);
  if (connector->Start() != 0) {
    m_connectors.erase(connector);
    delete connector;
  }
}

void UdtConnectionAcceptor::OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd* cmd,
                                                        const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  if (m_closing || !FromMySuperNode(from, "UdpBrokerCmd")) return;
  in_addr ip{};
  ip.s_addr = cmd->requestorIP;
  StartPassive(new UdtConnectionPassiveBrokerConnector(
      m_context, 0, static_cast<uint16_t>(cmd->seqNum & 0xFFFF), cmd->requestorPeerID,
      NetAddr(ip, cmd->requestorPort), cmd->vuzoVersion, 2 + (cmd->flags & 1), this));
}

void UdtConnectionAcceptor::OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou* cmd,
                                                          const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  if (m_closing || !FromMySuperNode(from, "SomeoneCallYou")) return;
  StartPassive(new UdtConnectionPassivePunchHoleConnector(
      m_context, cmd->virtualPort, cmd->sourcePeerID, cmd->sourceIP, cmd->m_sourcePort,
      cmd->guessedRemotePort, cmd->latestRemotePort, cmd->vuzoVersion, 2 + (cmd->flags & 1), this));
}

void UdtConnectionAcceptor::OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou* cmd,
                                                              const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  if (m_closing || !FromMySuperNode(from, "IPv6SomeoneCallYou")) return;
  StartPassive(new UdtConnectionPassiveIPv6PunchHoleConnector(
      m_context, cmd->virtualPort, cmd->sourcePeerID, NetAddr(cmd->sourceIP, cmd->m_sourcePort, 0),
      cmd->vuzoVersion, 2 + (cmd->flags & 1), this));
}

void UdtConnectionAcceptor::OnUdtSocketConnectCallback(UdtSocket* socket) {
  PTL_INFO_THIS << "pUdtSocket:" << static_cast<const void*>(socket);
  m_sockets.erase(socket);
  auto* c = new UdtConnection(m_context, socket,
                              static_cast<PtlConnectionType>(socket->GetConnectionType()),
                              kPtlStrategyDirect, nullptr, m_userData);
  m_listener->OnUdtConnectionAcceptorAccept(c);
}

void UdtConnectionAcceptor::OnConnectorConnected(UdtConnectionConnector* connector,
                                                 UdtSocket* socket) {
  PTL_INFO_THIS << "pConnector:" << static_cast<const void*>(connector)
                << ", pUdtSocket:" << static_cast<const void*>(socket);
  auto strategy = static_cast<PtlConnectStrategy>(connector->GetStrategy());
  if (connector->Stop() != 2) {
    m_connectors.erase(connector);
    delete connector;
  }
  auto* c = new UdtConnection(m_context, socket,
                              static_cast<PtlConnectionType>(socket->GetConnectionType()), strategy,
                              nullptr, m_userData);
  m_listener->OnUdtConnectionAcceptorAccept(c);
}

void UdtConnectionAcceptor::OnUdtSocketBreakCallback(UdtSocket* socket, int code) {
  PTL_INFO_THIS << "pUdtSocket:" << static_cast<const void*>(socket) << ", result:" << code;
  if (socket->Close() == kUdtCloseLater) return;
  m_sockets.erase(socket);
  delete socket;
  CheckClosed();
}

void UdtConnectionAcceptor::OnUdtSocketClosedCallback(UdtSocket* socket) {
  PTL_INFO_THIS << "pUdtSocket:" << static_cast<const void*>(socket);
  m_sockets.erase(socket);
  delete socket;
  CheckClosed();
}

void UdtConnectionAcceptor::OnConnectorFailed(UdtConnectionConnector* connector, int code) {
  PTL_INFO_THIS << "pConnector:" << static_cast<const void*>(connector) << ", result:" << code;
  if (connector->Stop() == 2) return;
  m_connectors.erase(connector);
  delete connector;
  CheckClosed();
}

void UdtConnectionAcceptor::OnConnectorClosed(UdtConnectionConnector* connector) {
  PTL_INFO_THIS << "pConnector:" << static_cast<const void*>(connector);
  m_connectors.erase(connector);
  delete connector;
  CheckClosed();
}

void UdtConnectionAcceptor::CheckClosed() {
  if (!m_closing || !m_sockets.empty() || !m_connectors.empty()) return;
  PTL_INFO_THIS << "closed";
  m_closing = false;
  m_listener->OnUdtConnectionAcceptorClosed();
}

int UdtConnectionAcceptor::Close() {
  if (m_closing) {
    PTL_INFO_THIS << "Closing, wait for callback";
    return 2;
  }
  PTL_INFO_THIS << "Start to close";
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d != nullptr && d->acceptor == this) d->acceptor = nullptr;
  for (auto it = m_sockets.begin(); it != m_sockets.end();) {
    UdtSocket* s = *it;
    if (s->Close() == kUdtCloseLater) {
      ++it;
      continue;
    }
    it = m_sockets.erase(it);
    delete s;
  }
  for (auto it = m_connectors.begin(); it != m_connectors.end();) {
    UdtConnectionConnector* c = *it;
    if (c->Stop() == 2) {
      ++it;
      continue;
    }
    it = m_connectors.erase(it);
    delete c;
  }
  bool waiting = !m_sockets.empty() || !m_connectors.empty();
  m_closing = waiting;
  PTL_INFO_THIS << (waiting ? "wait for closing" : "closed");
  return waiting ? 2 : 0;
}

}  // namespace PTL
