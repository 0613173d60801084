// What every transport connection has (context, peer, type and strategy,
// state, listener, own address, statistics), and the one listener interface
// its events go to. The derived connections decide the state changes and
// raise the events; the base decides the connect result once.
#pragma once

#include <cstdint>
#include <string>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/discovery/peer_capability.h"
#include "ptl/transport/env/ptl_shared_records.h"
#include "utility/pal_socket.h"

namespace PTL {

class PtlContext;
class Connection;

class ConnecitonEvent {
 public:
  virtual ~ConnecitonEvent() = default;
  virtual void OnConnecitonOpen(Connection* c, void* user) = 0;
  virtual void OnConnecitonSend(Connection* c, int result, const uint8_t* data, uint32_t len, void* user) = 0;
  virtual void OnConnecitonRecv(Connection* c, int result, uint8_t* data, uint32_t len, void* user) = 0;
  virtual void OnConnecitonBreak(Connection* c, int error, void* user) = 0;
  virtual void OnConnecitonClose(Connection* c) = 0;
};

class Connection {
 public:
  enum State : uint32_t { kReady = 0, kConnecting = 1, kConnected = 2, kBroken = 3, kClosing = 4, kClosed = 5 };

  // Incoming: connected, no peer id.
  Connection(PtlContext* context, uint32_t type, uint32_t strategy, ConnecitonEvent* listener, void* user);
  // Outgoing: ready; the peer address is copied when given.
  Connection(PtlContext* context, const std::string& peerId, PeerCapability capability, const NetAddr* peer,
             uint32_t type, uint32_t strategy, ConnecitonEvent* listener, void* user);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection();

  virtual int Open() = 0;
  virtual int Accept() = 0;
  // True when closed on return (no close event follows).
  virtual bool Close() = 0;
  virtual int Send(const uint8_t* data, uint32_t len) = 0;
  virtual int Recv(uint8_t* buffer, uint32_t size, uint32_t flags) = 0;
  virtual uint32_t GetMTU() = 0;
  virtual int GetPeerName(NetAddr& out) = 0;
  virtual int GetSockName(NetAddr& out) = 0;

  void SetEventListener(ConnecitonEvent* listener, void* user);
  void SetMyNetAddr(uint32_t ip, uint16_t port);
  void SetPtlSocketNativeMProp(const TAG_SocketNativeMProp& prop) { m_nativeProp = prop; }
  State GetState() const { return m_state; }
  uint32_t GetType() const { return m_stat.connectionType; }
  uint32_t GetStrategy() const { return m_stat.connectStrategy; }
  bool IsIncoming() const { return m_incoming; }
  const PtlConnectionStat& GetStat() const { return m_stat; }
  const std::string& GetRemotePeerId() const { return m_remotePeerId; }

  int ErrorCodeToConnectResult(int error) const;

 protected:
  void UpdateState(State s);
  void NotifyOpen();
  void NotifySend(int result, const uint8_t* data, uint32_t len);
  void NotifyRecv(int result, uint8_t* data, uint32_t len);
  void NotifyBreak(int error);
  void NotifyClose();

  PtlContext* m_context;
  bool m_incoming;
  std::string m_remotePeerId;
  PeerCapability m_remoteCapability;
  NetAddr m_remoteAddr;
  State m_state;
  ConnecitonEvent* m_listener;
  void* m_user;
  uint32_t m_myIp = 0;
  uint16_t m_myPort = 0;
  TAG_SocketNativeMProp m_nativeProp{};
  PtlConnectionStat m_stat{};
};

// Takes a connection nobody owns: closes it and frees it when closed.
void DestroyOrphanConnection(Connection* c);

}  // namespace PTL
