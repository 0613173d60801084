#include "ptl/transport/udt/udt_socket.h"

#include <algorithm>
#include <cstdio>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/protocol/peer_id_hash.h"

namespace PTL {

const char* UdtSocketStateName(uint32_t state) {
  static const char* const kNames[] = {"Idle",   "SynSent", "SynReceived", "Established",
                                       "Broken", "Closing", "Closed"};
  return state < 7 ? kNames[state] : "Unknown";
}

UdtSocket::UdtSocket(EventLoop* loop, UdtTransportLink* transport, uint8_t obscureVersion,
                     uint16_t localPort, uint32_t localHash, uint16_t remotePort,
                     uint32_t remoteHash, const NetAddr& remote, UdtSocketEvent* listener)
    : remoteAddr(remote),
      m_loop(loop),
      m_transport(transport),
      pEventListener(listener),
      localVirtualPort(localPort),
      localPeerIDHashCode(localHash),
      remoteVirtualPort(remotePort),
      remotePeerIDHashCode(remoteHash),
      localObscureVersion(obscureVersion),
      m_loopClock(loop),
      m_clock(&m_loopClock) {
  PTL_INFO_THIS << "localObscureVersion:" << static_cast<unsigned>(localObscureVersion)
                << ", localVirtualPort:" << static_cast<unsigned>(localVirtualPort)
                << ", localPeerIDHashCode:" << localPeerIDHashCode
                << ", remoteVirtualPort:" << static_cast<unsigned>(remoteVirtualPort)
                << ", remotePeerIDHashCode:" << remotePeerIDHashCode
                << ", remoteAddr:" << NetAddrToString(remoteAddr)
                << ", pEventListener:" << static_cast<const void*>(pEventListener);
}

UdtSocket::~UdtSocket() {
  PTL_INFO_THIS << "m_state:" << UdtSocketStateName(m_state);
  if (m_state != kUdtClosed) InternalClose();
}

uint64_t UdtSocket::DispatcherKey() const {
  return HandlerKey(remotePeerIDHashCode, remoteVirtualPort, localVirtualPort);
}

void UdtSocket::Register() {
  if (m_registered) return;
  m_transport->GetDispatcher()->AddUdtCmdHandler(DispatcherKey(), this);
  m_registered = true;
}

void UdtSocket::Unregister() {
  if (!m_registered) return;
  m_registered = false;
  if (PtlCmdDispatcher* d = m_transport->GetDispatcher()) d->RemoveUdtCmdHandler(DispatcherKey());
}

bool UdtSocket::CreateSynTimer() {
  synTimer = m_loop->CreateTimer([this](Timer*) { OnSendP2PSynTimeout(); }, 0);
  return synTimer != nullptr;
}

uint32_t UdtSocket::HandshakeWaitMs(uint32_t state, uint32_t resends) {
  const PtlTiming& t = PtlTiming::Current();
  const uint32_t period = t.udtHandshakeMs;
  if (state != kUdtSynSent) return period;
  const uint32_t first = std::min(t.udtHandshakeFirstMs, period);
  if (resends == 0) return first;
  if (resends < kSynRetries) return period;
  return 2 * period - first;
}

void UdtSocket::ArmSynTimer() {
  if (synTimer != nullptr) synTimer->Start(HandshakeWaitMs(m_state, synRetryCount), 0);
}

void UdtSocket::ReleaseTimers() {
  if (synTimer != nullptr) synTimer->Release();
  if (transferTimer != nullptr) transferTimer->Release();
  synTimer = transferTimer = nullptr;
}

void UdtSocket::InternalClose() {
  pSendBuffer.reset();
  pRecvBuffer.reset();
  ReleaseTimers();
  Unregister();
}

void UdtSocket::QueueClosed() {
  m_loop->CallQueue().Push([this] { EnterState(kUdtClosed, 0); });
}

bool UdtSocket::FromPeer(const NetAddr* from) const {
  return !m_peerFixed || (from != nullptr && *from == m_peerAddr);
}

int UdtSocket::Open(uint16_t maxPacketSize, uint32_t initSendSeq, const PtlCmdP2PSyn* syn,
                    const NetAddr* from, uint8_t obscureVersion) {
  if (m_state != kUdtIdle) return kUdtInvalidState;
  if (!CreateSynTimer()) return kUdtRefused;
  transferTimer = m_loop->CreateTimer([this](Timer*) { OnTransferTimeout(); }, 0);
  if (transferTimer == nullptr) {
    ReleaseTimers();
    return kUdtRefused;
  }
  synRetryCount = 0;
  ackDeadline = persistDeadline = kNone;
  persistRetryCount = 0;
  pSendBuffer = std::make_unique<UdtSocketSendBuffer>(m_clock, this, initSendSeq, maxPacketSize);
  pRecvBuffer = std::make_unique<UdtSocketRecvBuffer>(this);
  // A read of what there is completes once the datagrams read together are
  // in, not at the first of them.
  pRecvBuffer->SetDeferPartialReads(true);
  char line[160];
  snprintf(line, sizeof line, "%p|%p|%p", static_cast<void*>(this),
           static_cast<void*>(pSendBuffer.get()), static_cast<void*>(pRecvBuffer.get()));
  PTL_INFO_THIS << "For log trace, this|pSendBuffer|pRecvBuffer:" << line
                << ", CC is previous line. Trace them in editor by Regular Expression 'X|X|X|X'";
  return StartHandshake(syn, from, obscureVersion, 1, [this] { return SendP2PSyn(); });
}

int UdtSocket::StartHandshake(const PtlCmdP2PSyn* syn, const NetAddr* from, uint8_t obscureVersion,
                              uint32_t synAckFlags, const std::function<int()>& sendFirstSyn) {
  Register();
  int rc = 0;
  if (syn == nullptr) {
    rc = sendFirstSyn();
    if (rc == 0) {
      EnterState(kUdtSynSent, 0);
      return 0;
    }
  } else {
    if (syn->flags == synAckFlags)
      EnterState(kUdtSynSent, 0);
    else if (localObscureVersion == 0)
      localObscureVersion = obscureVersion;
    rc = OnReceivePtlCmdP2PSyn(syn, from, obscureVersion);
    if (rc == 0) return 0;
  }
  InternalClose();
  m_state = kUdtIdle;
  return rc;
}

int UdtSocket::Close() {
  PTL_INFO_THIS << "m_state:" << UdtSocketStateName(m_state);
  switch (m_state) {
    case kUdtIdle:
    case kUdtClosed:
      return 0;
    case kUdtClosing:
      return kUdtCloseLater;
    case kUdtEstablished:
      if (ackDeadline != kNone) SendAdvanceAck();
      SendReset();
      break;
    case kUdtSynSent:
    case kUdtSynReceived:
      SendReset();
      break;
    default:
      break;
  }
  EnterState(kUdtClosing, 0);
  QueueClosed();
  return kUdtCloseLater;
}

namespace {
// The sends the send buffer makes in one of its calls form one run of the
// transport's.
class SendRun {
 public:
  explicit SendRun(UdtTransportLink* link) : m_link(link) {
    if (m_link != nullptr) m_link->BeginSendRun();
  }
  ~SendRun() {
    if (m_link != nullptr) m_link->EndSendRun();
  }
  SendRun(const SendRun&) = delete;
  SendRun& operator=(const SendRun&) = delete;

 private:
  UdtTransportLink* m_link;
};
}  // namespace

int UdtSocket::Send(const uint8_t* buffer, uint32_t length) {
  if (m_state != kUdtEstablished) {
    PTL_WARN_THIS << "Invalid call in state:" << UdtSocketStateName(m_state);
    return kUdtInvalidState;
  }
  SendRun run(m_transport);
  return pSendBuffer->PushData(buffer, length);
}

int UdtSocket::Recv(uint8_t* buffer, uint32_t length, uint32_t flags) {
  if (m_state != kUdtEstablished) {
    PTL_WARN_THIS << "Invalid call in state:" << UdtSocketStateName(m_state);
    return kUdtInvalidState;
  }
  return pRecvBuffer->Recv(buffer, length, flags);
}

int UdtSocket::GetSockName(NetAddr& out) const {
  return remoteAddr.family() == AF_INET6 ? m_transport->GetIPv6SockName(out)
                                         : m_transport->GetIPv4SockName(out);
}

bool UdtSocket::EnterState(uint32_t state, int code) {
  const uint32_t old = m_state;
  bool ok = false;
  switch (state) {
    case kUdtSynSent:
    case kUdtSynReceived:
      ok = old == kUdtIdle;
      break;
    case kUdtEstablished:
      ok = old == kUdtSynSent || old == kUdtSynReceived;
      break;
    case kUdtBroken:
      ok = old <= kUdtEstablished;
      break;
    case kUdtClosing:
      ok = old != kUdtClosing && old != kUdtClosed;
      break;
    case kUdtClosed:
      ok = old == kUdtClosing;
      break;
    default:
      break;
  }
  if (!ok) {
    PTL_WARN_THIS << "Invalid state change, from " << UdtSocketStateName(old) << " to "
                  << UdtSocketStateName(state);
    return false;
  }
  PTL_INFO_THIS << "Change state from " << UdtSocketStateName(old) << " to "
                << UdtSocketStateName(state);
  m_state = state;
  if (old == kUdtSynSent || old == kUdtSynReceived) {
    if (synTimer != nullptr) synTimer->Stop();
    synRetryCount = 0;
  }
  if (old == kUdtEstablished) {
    ackDeadline = persistDeadline = kNone;
    persistRetryCount = 0;
    if (transferTimer != nullptr) transferTimer->Stop();
    if (pSendBuffer) pSendBuffer->Cancel();
    if (pRecvBuffer) pRecvBuffer->Cancel();
  }
  const PtlTiming& t = PtlTiming::Current();
  switch (state) {
    case kUdtSynSent:
    case kUdtSynReceived:
      ArmSynTimer();
      break;
    case kUdtEstablished:
      m_peerFixed = true;
      m_peerAddr = remoteAddr;
      if (transferTimer != nullptr) transferTimer->Start(t.udtTickMs, t.udtTickMs);
      if (pEventListener != nullptr) pEventListener->OnUdtSocketConnectCallback(this);
      break;
    case kUdtBroken:
      if (pEventListener != nullptr) pEventListener->OnUdtSocketBreakCallback(this, code);
      break;
    case kUdtClosed:
      InternalClose();
      if (pEventListener != nullptr) pEventListener->OnUdtSocketClosedCallback(this);
      break;
    default:
      break;
  }
  return true;
}

// ---- received commands ----

int UdtSocket::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                                     uint8_t obscureVersion) {
  if (!FromPeer(from)) return kUdtRefused;
  PTL_INFO_THIS << "From:" << NetAddrToString(*from) << ", cmd:" << cmd->ToString()
                << ", obscureVersion:" << static_cast<unsigned>(obscureVersion);
  if (pRecvBuffer) pRecvBuffer->lastRecvSeq = cmd->seqNumber;
  lastRecvTime = Now();
  switch (m_state) {
    case kUdtIdle:
    case kUdtSynSent: {
      const bool idle = m_state == kUdtIdle;
      if (cmd->flags != (idle ? 0u : 1u)) return 0;
      remoteAddr = *from;
      pSendBuffer->OnRecvSyn(cmd->initWindowSize);
      pRecvBuffer->OnRecvSyn(cmd->seqNumber);
      int rc = idle ? SendP2PSynAck() : SendAdvanceAck();
      if (rc == 0) EnterState(idle ? kUdtSynReceived : kUdtEstablished, 0);
      return rc;
    }
    case kUdtSynReceived:
      return cmd->flags == 0 ? SendP2PSynAck() : 0;
    case kUdtEstablished:
      return cmd->flags == 1 || cmd->flags == 2 ? SendAdvanceAck() : 0;
    default:
      return kUdtInvalidState;
  }
}

int UdtSocket::OnReceivePtlCmdAdvancedData(const PtlCmdAdvancedData* cmd, const NetAddr* from) {
  if (!FromPeer(from)) return kUdtRefused;
  if (pRecvBuffer) pRecvBuffer->lastRecvSeq = cmd->seqNumber;
  lastRecvTime = Now();
  // Data from the opening side that acknowledges the syn-ack: it counted
  // itself connected, and its acknowledgement was lost on the way.
  if (m_state == kUdtSynReceived && from != nullptr && *from == remoteAddr &&
      cmd->ackNumber == pSendBuffer->initSendSeq + 1) {
    PTL_INFO_THIS << "The opening side's data completes the handshake, from:"
                  << NetAddrToString(*from);
    EnterState(kUdtEstablished, 0);
    // The connect callback may have closed the socket.
    if (m_state != kUdtEstablished) return 0;
  }
  if (m_state != kUdtEstablished) {
    PTL_INFO_THIS << "Ignore AdvancedData in state:" << UdtSocketStateName(m_state);
    return kUdtInvalidState;
  }
  if (!pRecvBuffer->IsSeqInRecvWindow(cmd->seqNumber, cmd->m_dataSize) ||
      !pRecvBuffer->IsPacketSeqInRecvWindow(cmd->m_packetSeq)) {
    SendAdvanceAck();
    return kUdtRefused;
  }
  pRecvBuffer->OnRecvData(cmd->seqNumber, cmd->m_packetSeq, cmd->m_dataSize, PayloadSource(*cmd));
  // A read completion may have closed the socket.
  if (m_state != kUdtEstablished) return 0;
  if (!pSendBuffer->IsAckInSendWindow(cmd->ackNumber, cmd->windowSize)) return kUdtRefused;
  {
    SendRun run(m_transport);
    pSendBuffer->OnRecvDataAck(cmd->ackNumber, cmd->windowSize);
  }
  if (m_state == kUdtEstablished) PersistUpdate();
  return 0;
}

int UdtSocket::HandleEstablishedAck(const PtlCmdAdvancedAck* cmd) {
  if (!pSendBuffer->IsAckInSendWindow(cmd->ackNumber, cmd->windowSize)) return kUdtRefused;
  {
    SendRun run(m_transport);
    pSendBuffer->OnRecvSAck(cmd->ackNumber, cmd->ackedSeq, cmd->windowSize, cmd->bitmapBase,
                            cmd->bitmap);
  }
  if (m_state == kUdtEstablished) PersistUpdate();
  return 0;
}

int UdtSocket::OnReceivePtlCmdAdvancedAck(const PtlCmdAdvancedAck* cmd, const NetAddr* from) {
  if (!FromPeer(from)) return kUdtRefused;
  if (m_state == kUdtSynReceived) {
    PTL_INFO_THIS << "From:" << NetAddrToString(*from) << ", cmd:" << cmd->ToString();
  }
  if (pRecvBuffer) pRecvBuffer->lastRecvSeq = cmd->seqNumber;
  lastRecvTime = Now();
  if (cmd->bitmapAsBytes) byteBitmap = true;
  if (m_state == kUdtSynReceived) {
    // The opening side's first acknowledgement carries the sequence this
    // side expects next; when that one was lost, the opening side has sent
    // data since (which this side dropped and the opening side sends again)
    // and its next acknowledgement, the answer to a repeated syn-ack, carries
    // a sequence further on, inside the window. Holding out for the first
    // sequence left the handshake to end in the syn-ack's retry limit.
    const int32_t ahead = static_cast<int32_t>(cmd->seqNumber - pRecvBuffer->nextRecvSeq);
    if (ahead < 0 || static_cast<uint32_t>(ahead) > pRecvBuffer->recvWindowSize ||
        cmd->ackNumber != pSendBuffer->initSendSeq + 1)
      return kUdtRefused;
    EnterState(kUdtEstablished, 0);
    // The connect callback may have closed the socket.
    if (m_state != kUdtEstablished) return 0;
    return HandleEstablishedAck(cmd);
  }
  if (m_state == kUdtEstablished) return HandleEstablishedAck(cmd);
  PTL_INFO_THIS << "Ignore AdvancedAck in state:" << UdtSocketStateName(m_state);
  return kUdtInvalidState;
}

int UdtSocket::OnReceivePtlCmdUdpData(const PtlCmdUdpData*, const NetAddr*) {
  return kUdtNoDatagrams;
}

int UdtSocket::OnReceivePtlCmdKeepAlive(const PtlCmdKeepAlive*, const NetAddr* from) {
  if (!FromPeer(from)) return kUdtRefused;
  // Only a connected opening side keeps the connection alive: its
  // acknowledgement of the syn-ack was lost.
  if (m_state == kUdtSynReceived && from != nullptr && *from == remoteAddr) {
    PTL_INFO_THIS << "The opening side's keep-alive completes the handshake, from:"
                  << NetAddrToString(*from);
    EnterState(kUdtEstablished, 0);
    if (m_state != kUdtEstablished) return 0;
  }
  if (m_state == kUdtEstablished) {
    lastRecvTime = Now();
    return 0;
  }
  PTL_INFO_THIS << "Ignore KeepAlive in state:" << UdtSocketStateName(m_state);
  return kUdtInvalidState;
}

int UdtSocket::OnReceivePtlCmdP2PReset(const PtlCmdP2PReset* cmd, const NetAddr* from) {
  if (!FromPeer(from)) return kUdtRefused;
  PTL_INFO_THIS << "From:" << NetAddrToString(*from) << ", cmd:" << cmd->ToString();
  if (m_state <= kUdtEstablished) {
    EnterState(kUdtBroken, kUdtBreakReset);
    return 0;
  }
  PTL_INFO_THIS << "Ignore P2PReset in state:" << UdtSocketStateName(m_state);
  return kUdtInvalidState;
}

// ---- sending ----

void UdtSocket::FillPorts(uint16_t& source, uint16_t& target, uint32_t& hash) const {
  source = localVirtualPort;
  target = remoteVirtualPort;
  hash = localPeerIDHashCode;
}

int UdtSocket::SendLogged(const PtlCmd& cmd, bool logAfter) {
  int rc = m_transport->SendCommand(remoteAddr, &cmd, localObscureVersion);
  if (rc == 0 && logAfter) {
    PTL_INFO_THIS << "To:" << NetAddrToString(remoteAddr) << ", cmd:" << cmd.ToString()
                  << ", obscureVersion:" << static_cast<unsigned>(localObscureVersion);
  }
  return rc;
}

#define PTL_UDT_ALLOWED(cond)                                                 \
  if (!(cond)) {                                                              \
    PTL_WARN_THIS << "Invalid call in state:" << UdtSocketStateName(m_state); \
    return kUdtInvalidState;                                                  \
  }

int UdtSocket::SendSynPacket(uint32_t flags, uint32_t seqNumber, uint32_t ackNumber) {
  PtlCmdP2PSyn c;
  FillPorts(c.sourcePort, c.targetPort, c.peerIDHashCode);
  c.flags = flags;
  c.seqNumber = seqNumber;
  c.ackNumber = ackNumber;
  c.initWindowSize = std::min(pRecvBuffer->recvWindowSize, UdtSocketRecvBuffer::kSynWindowBytes);
  c.udtVersion = 2;
  int rc = SendLogged(c, true);
  if (rc == 0) lastSendTime = Now();
  return rc;
}

int UdtSocket::SendP2PSyn() {
  PTL_UDT_ALLOWED(m_state == kUdtIdle || m_state == kUdtSynSent);
  return SendSynPacket(0, pSendBuffer->initSendSeq, 0);
}

int UdtSocket::SendP2PSynAck() {
  PTL_UDT_ALLOWED(m_state == kUdtIdle || m_state == kUdtSynReceived);
  return SendSynPacket(1, pSendBuffer->initSendSeq, pRecvBuffer->nextRecvSeq);
}

int UdtSocket::SendPersist() {
  PTL_UDT_ALLOWED(m_state == kUdtEstablished);
  return SendSynPacket(2, pSendBuffer->nextSendSeq, pRecvBuffer->nextRecvSeq);
}

int UdtSocket::SendReset() {
  PTL_UDT_ALLOWED(m_state == kUdtSynSent || m_state == kUdtSynReceived ||
                  m_state == kUdtEstablished);
  PtlCmdP2PReset c;
  FillPorts(c.sourcePort, c.targetPort, c.peerIDHashCode);
  PTL_INFO_THIS << "To:" << NetAddrToString(remoteAddr) << ", cmd:" << c.ToString()
                << ", obscureVersion:" << static_cast<unsigned>(localObscureVersion);
  return SendLogged(c, false);
}

int UdtSocket::SendAdvanceAck() {
  PTL_UDT_ALLOWED(m_state == kUdtSynSent || m_state == kUdtEstablished);
  PtlCmdAdvancedAck c;
  FillPorts(c.sourcePort, c.targetPort, c.peerIDHashCode);
  c.windowSize = pRecvBuffer->recvWindowSize;
  c.seqNumber = pSendBuffer->nextSendSeq;
  c.ackNumber = pRecvBuffer->nextRecvSeq;
  c.ackedSeq = pRecvBuffer->lastRecvSeq;
  pRecvBuffer->GetBitmap(
      c.bitmapBase, c.bitmap,
      byteBitmap ? UdtSocketRecvBuffer::kByteFormBits : UdtSocketRecvBuffer::kWindowPackets);
  c.bitmapAsBytes = byteBitmap;
  int rc = SendLogged(c, false);
  if (rc != 0) return rc;
  if (m_state == kUdtSynSent) {
    PTL_INFO_THIS << "To:" << NetAddrToString(remoteAddr) << ", cmd:" << c.ToString()
                  << ",  obscureVersion:" << static_cast<unsigned>(localObscureVersion);
  }
  lastSendTime = Now();
  ackDeadline = kNone;
  return 0;
}

int UdtSocket::SendKeepAlive() {
  PTL_UDT_ALLOWED(m_state == kUdtEstablished);
  PtlCmdKeepAlive c;
  FillPorts(c.sourcePort, c.targetPort, c.peerIDHashCode);
  int rc = SendLogged(c, false);
  if (rc == 0) lastSendTime = Now();
  return rc;
}

#undef PTL_UDT_ALLOWED

int UdtSocket::SendData(UdtSocketSendItem* item) {
  PtlCmdAdvancedData c;
  FillPorts(c.sourcePort, c.targetPort, c.peerIDHashCode);
  c.seqNumber = item->seq;
  c.ackNumber = pRecvBuffer ? pRecvBuffer->nextRecvSeq : 0;
  c.windowSize = pRecvBuffer ? pRecvBuffer->recvWindowSize : 0;
  c.m_dataSize = item->size;
  c.m_packetSeq = item->packetSeq;
  c.data = item->data;
  int rc = m_transport->SendCommand(remoteAddr, &c, localObscureVersion);
  if (rc != 0) return rc;
  item->lastSend = lastSendTime = Now();
  ackDeadline = kNone;
  return 0;
}

void UdtSocket::SendAck(bool delay) {
  if (!delay || ackDeadline != kNone) {
    SendAdvanceAck();
    return;
  }
  ackDeadline = Now() + PtlTiming::Current().udtDelayedAckMs;
}

void UdtSocket::FlushLater() {
  std::weak_ptr<UdtSocket*> self = m_self;
  m_loop->CallQueue().Push([self] {
    if (auto alive = self.lock())
      if ((*alive)->pRecvBuffer) (*alive)->pRecvBuffer->Flush();
  });
}

void UdtSocket::PersistUpdate() {
  if (pSendBuffer->sendWindow != 0) {
    persistRetryCount = 0;
    persistDeadline = kNone;
  } else {
    persistDeadline = Now() + PtlTiming::Current().udtPersistMs;
  }
}

// ---- timers ----

void UdtSocket::OnSendP2PSynTimeout() {
  if (m_state != kUdtSynSent && m_state != kUdtSynReceived) {
    PTL_WARN_THIS << "Unexpected error, Timer should have be stop in state:"
                  << UdtSocketStateName(m_state);
    return;
  }
  if (synRetryCount < kSynRetries) {
    ++synRetryCount;
    ArmSynTimer();
    if (m_state == kUdtSynSent)
      SendP2PSyn();
    else
      SendP2PSynAck();
    return;
  }
  PTL_INFO_THIS << "Syn retry exceed limit:" << synRetryCount;
  EnterState(kUdtBroken, kUdtBreakSynRetry);
}

void UdtSocket::OnTransferTimeout() {
  if (m_state != kUdtEstablished || !pSendBuffer) {
    PTL_WARN_THIS << "Unexpected error, Timer should have be stop in state:"
                  << UdtSocketStateName(m_state);
    return;
  }
  const PtlTiming& t = PtlTiming::Current();
  uint64_t now = Now();
  if (now > persistDeadline) {
    if (persistRetryCount >= 20) {
      PTL_INFO_THIS << "Persist retry exceed limit:" << persistRetryCount;
      EnterState(kUdtBroken, kUdtBreakPersist);
      return;
    }
    ++persistRetryCount;
    SendPersist();
  }
  if (now >= lastRecvTime + t.udtSilenceMs) {
    PTL_INFO_THIS << "Break for long time no receive from remote.";
    EnterState(kUdtBroken, kUdtBreakSilence);
    return;
  }
  if (now >= lastSendTime + t.udtKeepAliveMs) SendKeepAlive();
  if (now > ackDeadline) SendAdvanceAck();
  SendRun run(m_transport);
  pSendBuffer->OnCCATimeout();
}

// ---- buffer delegates ----

void UdtSocket::OnDataAcked(uint32_t length, const uint8_t* origin) {
  if (pEventListener != nullptr) pEventListener->OnUdtSocketSendCallback(this, 0, length, origin);
}

void UdtSocket::OnDataCancel(uint32_t length, const uint8_t* origin) {
  if (pEventListener != nullptr)
    pEventListener->OnUdtSocketSendCallback(this, kUdtCancelled, length, origin);
}

void UdtSocket::OnRecvData(int result, uint32_t length, uint8_t* data) {
  if (pEventListener != nullptr)
    pEventListener->OnUdtSocketRecvCallback(this, result, length, data);
  else if (result == 0 && data != nullptr && !pRecvBuffer->requestMode)
    delete[] data;
}

}  // namespace PTL
