#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/protocol/peer_id_hash.h"

namespace PTL {

void PtlCmdDispatcher::DispatchCommand(const PtlCmd* cmd, const NetAddr* from,
                                       uint8_t obscureVersion) {
  switch (cmd->cmdType) {
    case kCmdSomeoneCallYou:
      return DispatchSomeoneCallYou(static_cast<const PtlCmdSomeoneCallYou*>(cmd), from);
    case kCmdPunchHole:
      return DispatchPunchHole(static_cast<const PtlCmdPunchHole*>(cmd), from);
    case kCmdP2PSyn:
      return DispatchP2PSyn(static_cast<const PtlCmdP2PSyn*>(cmd), from, obscureVersion);
    case kCmdP2PReset:
      return DispatchP2PReset(static_cast<const PtlCmdP2PReset*>(cmd), from);
    case kCmdKeepAlive:
      return DispatchKeepAlive(static_cast<const PtlCmdKeepAlive*>(cmd), from);
    case kCmdPingResp:
      return DispatchPingResp(static_cast<const PtlCmdPingResp*>(cmd), from);
    case kCmdUdpData:
      return DispatchUdpData(static_cast<const PtlCmdUdpData*>(cmd), from);
    case kCmdAdvancedAck:
      return DispatchAdvancedAck(static_cast<const PtlCmdAdvancedAck*>(cmd), from);
    case kCmdAdvancedData:
      return DispatchAdvancedData(static_cast<const PtlCmdAdvancedData*>(cmd), from);
    case kCmdBindingResponse:
      return DispatchBindingResponse(static_cast<const PtlCmdBindingResponse*>(cmd), from);
    case kCmdIPv6GetPeerSNResp:
      return DispatchIPv6GetPeerSNResp(static_cast<const PtlCmdIPv6GetPeerSNResp*>(cmd), from);
    case kCmdIPv6GetMySNResp:
      return DispatchIPv6GetMySNResp(static_cast<const PtlCmdIPv6GetMySNResp*>(cmd), from);
    case kCmdIPv6PingSNResp:
      return DispatchIPv6PingSNResp(static_cast<const PtlCmdIPv6PingSNResp*>(cmd), from);
    case kCmdIPv6ICallSomeoneResp:
      return DispatchIPv6ICallSomeoneResp(static_cast<const PtlCmdIPv6ICallSomeoneResp*>(cmd),
                                          from);
    case kCmdIPv6SomeoneCallYou:
      return DispatchIPv6SomeoneCallYou(static_cast<const PtlCmdIPv6SomeoneCallYou*>(cmd), from);
    case kCmdBrokerResp2:
      if (brokerResp2Callback)
        brokerResp2Callback(from, static_cast<const PtlCmdBrokerResp2*>(cmd), brokerResp2Context);
      return;
    case kCmdBrokerCmd2:
      if (brokerCmd2Callback)
        brokerCmd2Callback(from, static_cast<const PtlCmdBrokerCmd2*>(cmd), brokerCmd2Context);
      return;
    case kCmdUdpBrokerCmd:
      return DispatchUdpBrokerCmd(static_cast<const PtlCmdUdpBrokerCmd*>(cmd), from);
    case kCmdUdpBrokerResp:
      return DispatchUdpBrokerResp(static_cast<const PtlCmdUdpBrokerResp*>(cmd), from);
    case kCmdICallSomeoneResp:
      return DispatchICallSomeoneResp(static_cast<const PtlCmdICallSomeoneResp*>(cmd), from);
    case kCmdPingSNResp:
      return DispatchPingSNResp(static_cast<const PtlCmdPingSNResp*>(cmd), from);
    case kCmdGetMySNResp:
      return DispatchGetMySNResp(static_cast<const PtlCmdGetMySNResp*>(cmd), from);
    case kCmdGetPeerSNResp:
      return DispatchGetPeerSNResp(static_cast<const PtlCmdGetPeerSNResp*>(cmd), from);
    default:
      PTL_WARN << "UnDispactch Package!!!";
      return;
  }
}

void PtlCmdDispatcher::DispatchGetPeerSNResp(const PtlCmdGetPeerSNResp* cmd, const NetAddr* from) {
  if (getPeerSNRespHandler) getPeerSNRespHandler->OnReceivePtlCmdGetPeerSNResp(cmd, from);
}
void PtlCmdDispatcher::DispatchIPv6GetPeerSNResp(const PtlCmdIPv6GetPeerSNResp* cmd,
                                                 const NetAddr* from) {
  if (ipv6GetPeerSNRespHandler)
    ipv6GetPeerSNRespHandler->OnReceivePtlCmdIPv6GetPeerSNResp(cmd, from);
}
void PtlCmdDispatcher::DispatchGetMySNResp(const PtlCmdGetMySNResp* cmd, const NetAddr* from) {
  if (getMySNRespHandler) getMySNRespHandler->OnReceivePtlCmdGetMySNResp(cmd, from);
}
void PtlCmdDispatcher::DispatchIPv6GetMySNResp(const PtlCmdIPv6GetMySNResp* cmd,
                                               const NetAddr* from) {
  if (ipv6GetMySNRespHandler) ipv6GetMySNRespHandler->OnReceivePtlCmdIPv6GetMySNResp(cmd, from);
}
void PtlCmdDispatcher::DispatchPingSNResp(const PtlCmdPingSNResp* cmd, const NetAddr* from) {
  if (pingSNRespHandler) pingSNRespHandler->OnReceivePtlCmdPingSNResp(cmd, from);
}
void PtlCmdDispatcher::DispatchIPv6PingSNResp(const PtlCmdIPv6PingSNResp* cmd,
                                              const NetAddr* from) {
  if (ipv6PingSNRespHandler) ipv6PingSNRespHandler->OnReceivePtlCmdIPv6PingSNResp(cmd, from);
}
void PtlCmdDispatcher::DispatchPingResp(const PtlCmdPingResp* cmd, const NetAddr* from) {
  if (pingRespHandler) pingRespHandler->OnReceivePtlCmdPingResp(cmd, from);
}
void PtlCmdDispatcher::DispatchBindingResponse(const PtlCmdBindingResponse* cmd,
                                               const NetAddr* from) {
  if (bindingResponseHandler) bindingResponseHandler->OnReceivePtlCmdBindingResponse(cmd, from);
}

void PtlCmdDispatcher::DispatchICallSomeoneResp(const PtlCmdICallSomeoneResp* cmd,
                                                const NetAddr* from) {
  if (auto* h =
          Find(m_iCallSomeoneResp, HandlerKey(PeerIdHash(cmd->remotePeerID), 0, cmd->virtualPort)))
    h->OnReceivePtlCmdICallSomeoneResp(cmd, from);
}

void PtlCmdDispatcher::DispatchIPv6ICallSomeoneResp(const PtlCmdIPv6ICallSomeoneResp* cmd,
                                                    const NetAddr* from) {
  if (auto* h = Find(m_ipv6ICallSomeoneResp,
                     HandlerKey(PeerIdHash(cmd->remotePeerID), 0, cmd->virtualPort)))
    h->OnReceivePtlCmdIPv6ICallSomeoneResp(cmd, from);
}

bool PtlCmdDispatcher::AcceptorMayTake(uint64_t key, uint16_t port) const {
  return acceptor != nullptr && port != 0 && m_udtCmd.count(key) == 0 &&
         m_udpBrokerP2PSyn.count(key) == 0 && m_punchHoleP2PSyn.count(key) == 0;
}

void PtlCmdDispatcher::DispatchSomeoneCallYou(const PtlCmdSomeoneCallYou* cmd,
                                              const NetAddr* from) {
  uint64_t key = HandlerKey(PeerIdHash(cmd->sourcePeerID), cmd->virtualPort, 0);
  if (auto* h = Find(m_someoneCallYou, key)) return h->OnReceivePtlCmdSomeoneCallYou(cmd, from);
  if (AcceptorMayTake(key, cmd->virtualPort)) acceptor->OnReceivePtlCmdSomeoneCallYou(cmd, from);
}

void PtlCmdDispatcher::DispatchIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou* cmd,
                                                  const NetAddr* from) {
  uint64_t key = HandlerKey(PeerIdHash(cmd->sourcePeerID), cmd->virtualPort, 0);
  if (auto* h = Find(m_ipv6SomeoneCallYou, key))
    return h->OnReceivePtlCmdIPv6SomeoneCallYou(cmd, from);
  if (AcceptorMayTake(key, cmd->virtualPort))
    acceptor->OnReceivePtlCmdIPv6SomeoneCallYou(cmd, from);
}

void PtlCmdDispatcher::DispatchPunchHole(const PtlCmdPunchHole* cmd, const NetAddr* from) {
  if (auto* h =
          Find(m_punchHole, HandlerKey(PeerIdHash(cmd->peerID), cmd->sourcePort, cmd->targetPort)))
    h->OnReceivePtlCmdPunchHole(cmd, from);
}

void PtlCmdDispatcher::DispatchP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                                      uint8_t obscureVersion) {
  if ((cmd->sourcePort == 0) == (cmd->targetPort == 0)) {
    PTL_WARN << "Invalid virtual port";
    return;
  }
  uint64_t key = HandlerKey(cmd->peerIDHashCode, cmd->sourcePort, cmd->targetPort);
  if (auto* h = Find(m_udtCmd, key)) {
    h->OnReceivePtlCmdP2PSyn(cmd, from, obscureVersion);
    return;
  }
  if (auto* h = Find(m_punchHoleP2PSyn, key))
    return h->OnReceivePtlCmdP2PSyn(cmd, from, obscureVersion);
  if (auto* h = Find(m_udpBrokerP2PSyn, key))
    return h->OnReceivePtlCmdP2PSyn(cmd, from, obscureVersion);
  if (cmd->sourcePort != 0 && acceptor != nullptr)
    acceptor->OnReceivePtlCmdP2PSyn(cmd, from, obscureVersion);
}

void PtlCmdDispatcher::DispatchP2PReset(const PtlCmdP2PReset* cmd, const NetAddr* from) {
  if (auto* h = Find(m_udtCmd, HandlerKey(cmd->peerIDHashCode, cmd->sourcePort, cmd->targetPort)))
    h->OnReceivePtlCmdP2PReset(cmd, from);
}
void PtlCmdDispatcher::DispatchKeepAlive(const PtlCmdKeepAlive* cmd, const NetAddr* from) {
  if (auto* h = Find(m_udtCmd, HandlerKey(cmd->peerIDHashCode, cmd->sourcePort, cmd->targetPort)))
    h->OnReceivePtlCmdKeepAlive(cmd, from);
}
void PtlCmdDispatcher::DispatchAdvancedData(const PtlCmdAdvancedData* cmd, const NetAddr* from) {
  if (auto* h = Find(m_udtCmd, HandlerKey(cmd->peerIDHashCode, cmd->sourcePort, cmd->targetPort)))
    h->OnReceivePtlCmdAdvancedData(cmd, from);
}
void PtlCmdDispatcher::DispatchAdvancedAck(const PtlCmdAdvancedAck* cmd, const NetAddr* from) {
  if (auto* h = Find(m_udtCmd, HandlerKey(cmd->peerIDHashCode, cmd->sourcePort, cmd->targetPort)))
    h->OnReceivePtlCmdAdvancedAck(cmd, from);
}
void PtlCmdDispatcher::DispatchUdpData(const PtlCmdUdpData* cmd, const NetAddr* from) {
  if (auto* h = Find(m_udtCmd, HandlerKey(cmd->peerIDHashCode, cmd->sourcePort, cmd->targetPort)))
    h->OnReceivePtlCmdUdpData(cmd, from);
}

void PtlCmdDispatcher::DispatchUdpBrokerCmd(const PtlCmdUdpBrokerCmd* cmd, const NetAddr* from) {
  if (cmd->requestorPort == 0) return;
  uint16_t port = static_cast<uint16_t>(cmd->seqNum & 0xFFFF);
  uint64_t key = HandlerKey(PeerIdHash(cmd->requestorPeerID), port, 0);
  if (auto* h = Find(m_udpBrokerCmd, key)) return h->OnReceivePtlCmdUdpBrokerCmd(cmd, from);
  if (AcceptorMayTake(key, port)) acceptor->OnReceivePtlCmdUdpBrokerCmd(cmd, from);
}

void PtlCmdDispatcher::DispatchUdpBrokerResp(const PtlCmdUdpBrokerResp* cmd, const NetAddr* from) {
  uint64_t key =
      HandlerKey(PeerIdHash(cmd->remotePeerID), 0, static_cast<uint16_t>(cmd->seqNum & 0xFFFF));
  if (auto* h = Find(m_udpBrokerResp, key)) h->OnReceivePtlCmdUdpBrokerResp(cmd, from);
}

}  // namespace PTL
