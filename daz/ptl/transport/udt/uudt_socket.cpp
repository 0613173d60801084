#include "ptl/transport/udt/uudt_socket.h"

#include <cstring>

#include "ptl/transport/core/ptl_log.h"

namespace PTL {

UUdtSocket::UUdtSocket(EventLoop* loop, UdtTransportLink* transport, uint8_t obscureVersion,
                       uint16_t localPort, uint32_t localHash, uint16_t remotePort,
                       uint32_t remoteHash, const NetAddr& remote, UdtSocketEvent* listener)
    : UdtSocket(loop, transport, obscureVersion, localPort, localHash, remotePort, remoteHash,
                remote, listener) {
  PTL_INFO_THIS << "Construct";
}

UUdtSocket::~UUdtSocket() { PTL_INFO_THIS << "Destruct"; }

int UUdtSocket::Open(uint16_t, uint32_t, const PtlCmdP2PSyn* syn, const NetAddr* from,
                     uint8_t obscureVersion) {
  if (m_state != kUdtIdle) return kUdtInvalidState;
  if (!CreateSynTimer()) return kUdtRefused;
  synRetryCount = 0;
  return StartHandshake(syn, from, obscureVersion, 5, [this] { return SendSyn(4); });
}

int UUdtSocket::Close() {
  PTL_INFO_THIS << "m_state:" << UdtSocketStateName(m_state);
  if (m_state == kUdtIdle || m_state == kUdtClosed) return 0;
  if (m_state == kUdtClosing) return kUdtCloseLater;
  EnterState(kUdtClosing, 0);
  QueueClosed();
  return kUdtCloseLater;
}

int UUdtSocket::Send(const uint8_t* buffer, uint32_t length) {
  if (m_state != kUdtEstablished) {
    PTL_WARN_THIS << "Invalid call in state:" << UdtSocketStateName(m_state);
    return kUdtInvalidState;
  }
  PtlCmdUdpData c;
  FillPorts(c.sourcePort, c.targetPort, c.peerIDHashCode);
  c.m_dataSize = length;
  c.data = buffer;
  int rc = m_transport->SendCommand(remoteAddr, &c, localObscureVersion);
  if (rc != 0) return rc;
  if (pEventListener != nullptr) pEventListener->OnUdtSocketSendCallback(this, 0, length, buffer);
  return 0;
}

int UUdtSocket::Recv(uint8_t* buffer, uint32_t, uint32_t) {
  if (m_state != kUdtEstablished) {
    PTL_WARN_THIS << "Invalid call in state:" << UdtSocketStateName(m_state);
    return kUdtInvalidState;
  }
  if (buffer != nullptr) {
    PTL_WARN_THIS << "Not implement";
    return kUdtNotSupported;
  }
  readStarted = true;
  return 0;
}

int UUdtSocket::SendSyn(uint32_t flags) {
  const bool allowed = flags == 4 ? (m_state == kUdtIdle || m_state == kUdtSynSent)
                                  : (m_state == kUdtIdle || m_state == kUdtSynReceived);
  if (!allowed) {
    PTL_WARN_THIS << "Invalid call in state:" << UdtSocketStateName(m_state);
    return kUdtInvalidState;
  }
  PtlCmdP2PSyn c;
  FillPorts(c.sourcePort, c.targetPort, c.peerIDHashCode);
  c.flags = flags;
  c.udtVersion = 2;
  return SendLogged(c, true);
}

int UUdtSocket::SendHandshakeAck() {
  if (m_state != kUdtSynSent && m_state != kUdtEstablished) {
    PTL_WARN_THIS << "Invalid call in state:" << UdtSocketStateName(m_state);
    return kUdtInvalidState;
  }
  PtlCmdAdvancedAck c;
  FillPorts(c.sourcePort, c.targetPort, c.peerIDHashCode);
  return SendLogged(c, m_state == kUdtSynSent);
}

int UUdtSocket::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from, uint8_t) {
  if (!FromPeer(from)) return kUdtRefused;
  PTL_INFO_THIS << "From:" << NetAddrToString(*from) << ", cmd:" << cmd->ToString();
  int rc = 0;
  switch (m_state) {
    case kUdtIdle:
      if (cmd->flags != 4) return 0;
      remoteAddr = *from;
      rc = SendSyn(5);
      if (rc == 0) EnterState(kUdtSynReceived, 0);
      return rc;
    case kUdtSynSent:
      if (cmd->flags != 5) return 0;
      remoteAddr = *from;
      rc = SendHandshakeAck();
      if (rc == 0) EnterState(kUdtEstablished, 0);
      return rc;
    case kUdtSynReceived:
      return cmd->flags == 4 ? SendSyn(5) : 0;
    case kUdtEstablished:
      return cmd->flags == 5 ? SendHandshakeAck() : 0;
    default:
      return 0;
  }
}

int UUdtSocket::OnReceivePtlCmdAdvancedAck(const PtlCmdAdvancedAck* cmd, const NetAddr* from) {
  if (!FromPeer(from)) return kUdtRefused;
  if (m_state == kUdtSynReceived) {
    PTL_INFO_THIS << "From:" << NetAddrToString(*from) << ", cmd:" << cmd->ToString();
    EnterState(kUdtEstablished, 0);
    return 0;
  }
  PTL_INFO_THIS << "Ignore AdvancedAck in state:" << UdtSocketStateName(m_state);
  return kUdtInvalidState;
}

int UUdtSocket::OnReceivePtlCmdUdpData(const PtlCmdUdpData* cmd, const NetAddr* from) {
  if (!FromPeer(from)) return kUdtRefused;
  if (m_state != kUdtEstablished) {
    PTL_INFO_THIS << "Ignore UdpData in state:" << UdtSocketStateName(m_state);
    return kUdtInvalidState;
  }
  if (!readStarted) {
    PTL_INFO_THIS << "Ignore UdpData before start read";
    return kUdtNotReading;
  }
  uint8_t* copy = nullptr;
  if (cmd->m_dataSize > 0) {
    copy = new uint8_t[cmd->m_dataSize];
    memcpy(copy, cmd->data, cmd->m_dataSize);
  }
  if (pEventListener != nullptr)
    pEventListener->OnUdtSocketRecvCallback(this, 0, cmd->m_dataSize, copy);
  else
    delete[] copy;
  return 0;
}

int UUdtSocket::OnReceivePtlCmdAdvancedData(const PtlCmdAdvancedData*, const NetAddr*) {
  return kUdtNotSupported;
}
int UUdtSocket::OnReceivePtlCmdKeepAlive(const PtlCmdKeepAlive*, const NetAddr*) {
  return kUdtNotSupported;
}
int UUdtSocket::OnReceivePtlCmdP2PReset(const PtlCmdP2PReset*, const NetAddr*) {
  return kUdtNotSupported;
}

void UUdtSocket::OnSendP2PSynTimeout() {
  if (m_state != kUdtSynSent && m_state != kUdtSynReceived) {
    PTL_WARN_THIS << "Unexpected error, Timer should have be stop in state:"
                  << UdtSocketStateName(m_state);
    return;
  }
  if (synRetryCount < kSynRetries) {
    ++synRetryCount;
    ArmSynTimer();
    SendSyn(m_state == kUdtSynSent ? 4 : 5);
    return;
  }
  PTL_INFO_THIS << "Syn retry exceed limit:" << synRetryCount;
  EnterState(kUdtBroken, kUdtBreakSynRetry);
}

}  // namespace PTL
