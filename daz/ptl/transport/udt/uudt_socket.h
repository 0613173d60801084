// Datagrams between two peers over the UDT handshake: each Send is one
// UdpData, each UdpData received goes to the owner unchanged, without
// retransmission, order or flow control. Same key, listener and close
// sequence as the reliable socket; no buffers, no keep-alive, no reset.
// After the handshake only the peer it completed with is heard.
#pragma once

#include "ptl/transport/udt/udt_socket.h"

namespace PTL {

class UUdtSocket : public UdtSocket {
 public:
  UUdtSocket(EventLoop* loop, UdtTransportLink* transport, uint8_t localObscureVersion,
             uint16_t localVirtualPort, uint32_t localPeerIDHashCode, uint16_t remoteVirtualPort,
             uint32_t remotePeerIDHashCode, const NetAddr& remoteAddr, UdtSocketEvent* listener);

  int OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                            uint8_t obscureVersion) override;
  int OnReceivePtlCmdAdvancedData(const PtlCmdAdvancedData* cmd, const NetAddr* from) override;
  int OnReceivePtlCmdAdvancedAck(const PtlCmdAdvancedAck* cmd, const NetAddr* from) override;
  int OnReceivePtlCmdUdpData(const PtlCmdUdpData* cmd, const NetAddr* from) override;
  int OnReceivePtlCmdKeepAlive(const PtlCmdKeepAlive* cmd, const NetAddr* from) override;
  int OnReceivePtlCmdP2PReset(const PtlCmdP2PReset* cmd, const NetAddr* from) override;

  ~UUdtSocket() override;
  // The first two arguments are not used.
  int Open(uint16_t maxPacketSize, uint32_t initSendSeq, const PtlCmdP2PSyn* syn,
           const NetAddr* from, uint8_t obscureVersion) override;
  int Close() override;
  int Send(const uint8_t* buffer, uint32_t length) override;
  int Recv(uint8_t* buffer, uint32_t length, uint32_t flags) override;
  int GetConnectionType() const override { return 3; }
  void OnSendP2PSynTimeout() override;

 private:
  int SendSyn(uint32_t flags);
  int SendHandshakeAck();

  bool readStarted = false;
};

}  // namespace PTL
