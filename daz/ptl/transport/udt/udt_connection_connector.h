// The base of every UDT connector: it sets up one UDT socket, is that
// socket's listener until the handshake is done, and hands the open socket
// to its owner (a UdtConnection or the UDT acceptor). Sequence numbers and
// virtual ports that a stranger must not guess come from the system's
// random source.
#pragma once

#include <cstdint>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/env/ptl_records.h"
#include "ptl/transport/protocol/ptl_cmd_udt.h"
#include "ptl/transport/udt/udt_socket.h"

namespace PTL {

class PtlContext;
class UdpTransport;
class UdtConnectionConnector;

class UdtConnectionConnectorEvent {
 public:
  // The listener takes the socket.
  virtual void OnConnectorConnected(UdtConnectionConnector* connector, UdtSocket* socket) = 0;
  virtual void OnConnectorFailed(UdtConnectionConnector* connector, int code) = 0;
  // The listener destroys the connector.
  virtual void OnConnectorClosed(UdtConnectionConnector* connector) = 0;

 protected:
  ~UdtConnectionConnectorEvent() = default;
};

// 32 bits from the system's random source (getrandom).
uint32_t UdtSystemRandom32();
// A random initial sequence: a random value shifted left by 16 bits.
uint32_t UdtRandomInitSeq();

class UdtConnectionConnector : public UdtSocketEvent {
 public:
  // Statistics bits of the broker and punch-hole connectors.
  static constexpr uint64_t kStatQueried = 1, kStatCacheHit = 2, kStatSNList = 4,
                            kStatRoundSent = 8, kStatRelayed = 0x10, kStatAnswered = 0x20;

  UdtConnectionConnector(PtlContext* context, uint32_t connectionType,
                         UdtConnectionConnectorEvent* listener);
  UdtConnectionConnector(const UdtConnectionConnector&) = delete;
  UdtConnectionConnector& operator=(const UdtConnectionConnector&) = delete;

  void OnUdtSocketConnectCallback(UdtSocket* socket) override;
  void OnUdtSocketSendCallback(UdtSocket*, int, uint32_t, const uint8_t*) override {}
  void OnUdtSocketRecvCallback(UdtSocket*, int, uint32_t, uint8_t*) override {}
  void OnUdtSocketBreakCallback(UdtSocket* socket, int code) override;
  void OnUdtSocketClosedCallback(UdtSocket* socket) override;
  virtual ~UdtConnectionConnector();

  // 0 when the set-up runs; otherwise an error and the owner destroys the
  // connector without Stop.
  virtual int Start() = 0;
  // 2 when a socket closes later (OnConnectorClosed follows); any other
  // value: idle, destroy at once.
  virtual int Stop() = 0;
  virtual uint32_t GetStrategy() const = 0;
  uint64_t GetConnectorStat() const { return m_stat; }
  uint32_t GetConnectionType() const { return m_connectionType; }
  UdtSocket* GetSocket() const { return m_socket; }

 protected:
  int CreateUdtSocket(EventLoop* loop, UdpTransport* transport, uint8_t obscureVersion,
                      uint16_t localVirtualPort, uint32_t localHash, uint16_t remoteVirtualPort,
                      uint32_t remoteHash, const NetAddr& remoteAddr, uint32_t initSeq);
  int CreateUdtSocket(EventLoop* loop, UdpTransport* transport, uint8_t obscureVersion,
                      uint16_t localVirtualPort, uint32_t localHash, const PtlCmdP2PSyn* syn,
                      const NetAddr* from, uint8_t synVersion, uint32_t initSeq);
  uint16_t GetUDTMaxPacketSize();
  int CloseUdtSocket();
  void NotifyError(int code);
  uint32_t LocalHash() const;

  PtlContext* m_context;
  uint64_t m_stat = 0;
  uint32_t m_connectionType;
  UdtConnectionConnectorEvent* m_listener;
  UdtSocket* m_socket = nullptr;

 private:
  int OpenSocket(UdtSocket* socket, const PtlCmdP2PSyn* syn, const NetAddr* from,
                 uint8_t synVersion, uint32_t initSeq);
};

}  // namespace PTL
