#include "ptl/transport/udt/udt_connection_connector.h"

#include <sys/random.h>

#include <cerrno>

#include "ptl/transport/core/key_random.h"
#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"
#include "ptl/transport/udt/uudt_socket.h"

namespace PTL {

uint32_t UdtSystemRandom32() {
  uint32_t v = 0;
  ssize_t n;
  do {
    n = getrandom(&v, sizeof(v), 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof(v)))
    v = KeyRandom::Next32();  // the entropy-seeded generator
  return v;
}

uint32_t UdtRandomInitSeq() { return UdtSystemRandom32() << 16; }

UdtConnectionConnector::UdtConnectionConnector(PtlContext* context, uint32_t connectionType,
                                               UdtConnectionConnectorEvent* listener)
    : m_context(context), m_connectionType(connectionType), m_listener(listener) {}

UdtConnectionConnector::~UdtConnectionConnector() {
  PTL_INFO_THIS;
  if (m_socket == nullptr) return;
  m_socket->SetEventListener(nullptr);
  // A socket whose close is queued ends by itself, unheard.
  if (m_socket->State() != kUdtClosing) delete m_socket;
}

uint32_t UdtConnectionConnector::LocalHash() const {
  return PeerIdHash(m_context->GetLocalPeerID());
}

uint16_t UdtConnectionConnector::GetUDTMaxPacketSize() {
  uint64_t v = 1427;
  m_context->GetConfigU64("UdtSocket", "MaxDataPacketSize", v, 1427);
  return static_cast<uint16_t>(v);
}

int UdtConnectionConnector::OpenSocket(UdtSocket* socket, const PtlCmdP2PSyn* syn,
                                       const NetAddr* from, uint8_t synVersion, uint32_t initSeq) {
  m_socket = socket;
  int rc = socket->Open(GetUDTMaxPacketSize(), initSeq, syn, from, synVersion);
  if (rc == 0) return 0;
  socket->Close();
  delete socket;
  m_socket = nullptr;
  return rc;
}

int UdtConnectionConnector::CreateUdtSocket(EventLoop* loop, UdpTransport* transport,
                                            uint8_t obscureVersion, uint16_t localVirtualPort,
                                            uint32_t localHash, uint16_t remoteVirtualPort,
                                            uint32_t remoteHash, const NetAddr& remoteAddr,
                                            uint32_t initSeq) {
  if (m_socket != nullptr) return 3;
  UdtSocket* s;
  if (m_connectionType == kPtlConnectionUnreliableUdt)
    s = new UUdtSocket(loop, transport, obscureVersion, localVirtualPort, localHash,
                       remoteVirtualPort, remoteHash, remoteAddr, this);
  else if (m_connectionType == kPtlConnectionUdt)
    s = new UdtSocket(loop, transport, obscureVersion, localVirtualPort, localHash,
                      remoteVirtualPort, remoteHash, remoteAddr, this);
  else
    return 4;
  return OpenSocket(s, nullptr, nullptr, 0, initSeq);
}

int UdtConnectionConnector::CreateUdtSocket(EventLoop* loop, UdpTransport* transport,
                                            uint8_t obscureVersion, uint16_t localVirtualPort,
                                            uint32_t localHash, const PtlCmdP2PSyn* syn,
                                            const NetAddr* from, uint8_t synVersion,
                                            uint32_t initSeq) {
  if (m_socket != nullptr) return 3;
  UdtSocket* s;
  if (m_connectionType == kPtlConnectionUnreliableUdt)
    s = new UUdtSocket(loop, transport, obscureVersion, localVirtualPort, localHash,
                       syn->sourcePort, syn->peerIDHashCode, *from, this);
  else if (m_connectionType == kPtlConnectionUdt)
    s = new UdtSocket(loop, transport, obscureVersion, localVirtualPort, localHash, syn->sourcePort,
                      syn->peerIDHashCode, *from, this);
  else
    return 4;
  return OpenSocket(s, syn, from, synVersion, initSeq);
}

int UdtConnectionConnector::CloseUdtSocket() {
  if (m_socket == nullptr) return 0;
  int rc = m_socket->Close();
  if (rc != kUdtCloseLater) {
    delete m_socket;
    m_socket = nullptr;
  }
  return rc;
}

void UdtConnectionConnector::NotifyError(int code) { m_listener->OnConnectorFailed(this, code); }

void UdtConnectionConnector::OnUdtSocketConnectCallback(UdtSocket* socket) {
  m_socket = nullptr;
  m_listener->OnConnectorConnected(this, socket);
}

void UdtConnectionConnector::OnUdtSocketBreakCallback(UdtSocket*, int code) { NotifyError(code); }

void UdtConnectionConnector::OnUdtSocketClosedCallback(UdtSocket* socket) {
  if (socket == m_socket) m_socket = nullptr;
  delete socket;
  m_listener->OnConnectorClosed(this);
}

}  // namespace PTL
