// The UDT connection: an outgoing one picks its connector by strategy and
// waits for the open socket; an incoming one is built by the acceptor
// around a socket that finished its handshake. After that it forwards
// sends, reads and the socket's events. The acceptor takes the UDT calls
// nobody claimed (P2PSyn, UdpBrokerCmd, SomeoneCallYou, IPv6SomeoneCallYou)
// and turns each that connects into a connection for its listener; a
// relayed call counts only when one of the local peer's own super nodes
// relays it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "ptl/transport/env/connection.h"
#include "ptl/transport/udt/udt_connection_connector.h"

namespace PTL {

class UdtConnection : public Connection, public UdtConnectionConnectorEvent, public UdtSocketEvent {
 public:
  UdtConnection(PtlContext* context, const std::string& remotePeerID, PeerCapability capability,
                const NetAddr* remoteAddr, PtlConnectionType type, PtlConnectStrategy strategy,
                ConnecitonEvent* listener, void* userData);
  UdtConnection(PtlContext* context, UdtSocket* socket, PtlConnectionType type,
                PtlConnectStrategy strategy, ConnecitonEvent* listener, void* userData);
  ~UdtConnection() override;

  int Open() override;
  int Accept() override;
  bool Close() override;
  int Send(const uint8_t* data, uint32_t length) override;
  int Recv(uint8_t* buffer, uint32_t length, uint32_t flags) override;
  uint32_t GetMTU() const override { return 0xFFFFFFFFu; }
  int GetPeerName(NetAddr& out) override;
  int GetSockName(NetAddr& out) override;
  virtual bool IsPassive() const { return false; }

  void OnConnectorConnected(UdtConnectionConnector* connector, UdtSocket* socket) override;
  void OnConnectorFailed(UdtConnectionConnector* connector, int code) override;
  void OnConnectorClosed(UdtConnectionConnector* connector) override;

  void OnUdtSocketConnectCallback(UdtSocket* socket) override;
  void OnUdtSocketSendCallback(UdtSocket* socket, int result, uint32_t length,
                               const uint8_t* data) override;
  void OnUdtSocketRecvCallback(UdtSocket* socket, int result, uint32_t length,
                               uint8_t* data) override;
  void OnUdtSocketBreakCallback(UdtSocket* socket, int code) override;
  void OnUdtSocketClosedCallback(UdtSocket* socket) override;

  // Never 0; consecutive; the first value is random.
  static uint16_t AllocLocalVirtualPort();
  static void SetVirtualPortCounterForTest(uint16_t next);

  UdtConnectionConnector* GetConnector() const { return m_connector; }
  UdtSocket* GetSocket() const { return m_socket; }

 private:
  void CopyConnectorStat();

  EventLoop* m_loop;
  UdpTransport* m_transport;
  UdtConnectionConnector* m_connector = nullptr;
  UdtSocket* m_socket = nullptr;
};

class UdtConnectionAcceptorEvent {
 public:
  // The listener takes the connection.
  virtual void OnUdtConnectionAcceptorAccept(UdtConnection* connection) = 0;
  virtual void OnUdtConnectionAcceptorClosed() = 0;

 protected:
  ~UdtConnectionAcceptorEvent() = default;
};

class UdtConnectionAcceptor : public PtlCmdAcceptor,
                              public UdtSocketEvent,
                              public UdtConnectionConnectorEvent {
 public:
  UdtConnectionAcceptor(PtlContext* context, UdtConnectionAcceptorEvent* listener, void* userData);
  ~UdtConnectionAcceptor() override;

  int Open();
  // 0 when nothing is pending; 2 when OnUdtConnectionAcceptorClosed follows.
  int Close();

  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                             uint8_t obscureVersion) override;
  void OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou* cmd,
                                         const NetAddr* from) override;

  void OnUdtSocketConnectCallback(UdtSocket* socket) override;
  void OnUdtSocketSendCallback(UdtSocket*, int, uint32_t, const uint8_t*) override {}
  void OnUdtSocketRecvCallback(UdtSocket*, int, uint32_t, uint8_t*) override {}
  void OnUdtSocketBreakCallback(UdtSocket* socket, int code) override;
  void OnUdtSocketClosedCallback(UdtSocket* socket) override;

  void OnConnectorConnected(UdtConnectionConnector* connector, UdtSocket* socket) override;
  void OnConnectorFailed(UdtConnectionConnector* connector, int code) override;
  void OnConnectorClosed(UdtConnectionConnector* connector) override;

  size_t PendingSockets() const { return m_sockets.size(); }
  size_t PendingConnectors() const { return m_connectors.size(); }

 private:
  void StartPassive(UdtConnectionConnector* connector);
  bool FromMySuperNode(const NetAddr* from, const char* what) const;
  void CheckClosed();

  PtlContext* m_context;
  EventLoop* m_loop;
  UdpTransport* m_transport;
  UdtConnectionAcceptorEvent* m_listener;
  void* m_userData;
  std::set<UdtSocket*> m_sockets;
  std::set<UdtConnectionConnector*> m_connectors;
  bool m_closing = false;
};

}  // namespace PTL
