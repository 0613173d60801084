// The base of the transport's connections: what every connection holds
// (context, peer, type and strategy, state, listener, own address, socket
// property, statistics), the one listener interface the derived classes'
// events turn into, and the connect result decided once per connection.
// DestroyOrphanConnection disposes of a connection nobody owns.
#pragma once

#include <cstdint>
#include <string>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/discovery/peer_capability.h"
#include "ptl/transport/env/ptl_records.h"
#include "utility/pal_socket.h"

namespace PTL {

class Connection;
class PtlContext;

class ConnecitonEvent {
 public:
  virtual void OnConnecitonOpen(Connection* c, void* userData) = 0;
  virtual void OnConnecitonSend(Connection* c, int result, const uint8_t* data, uint32_t length,
                                void* userData) = 0;
  virtual void OnConnecitonRecv(Connection* c, int result, const uint8_t* data, uint32_t length,
                                void* userData) = 0;
  virtual void OnConnecitonBreak(Connection* c, int error, void* userData) = 0;
  virtual void OnConnecitonClose(Connection* c) = 0;

 protected:
  ~ConnecitonEvent() = default;
};

class Connection {
 public:
  enum State : int {
    kReady = 0,
    kConnecting = 1,
    kConnected = 2,
    kBroken = 3,
    kClosing = 4,
    kClosed = 5
  };

  // Incoming: made connected by an acceptor, without a peer id.
  Connection(PtlContext* context, PtlConnectionType type, PtlConnectStrategy strategy,
             ConnecitonEvent* listener, void* userData);
  // Outgoing: ready; the peer address is copied when given.
  Connection(PtlContext* context, const std::string& peerID, PeerCapability capability,
             const NetAddr* peer, PtlConnectionType type, PtlConnectStrategy strategy,
             ConnecitonEvent* listener, void* userData);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection();

  virtual int Open() = 0;
  virtual int Accept() = 0;
  // True when closed at once and no close event follows.
  virtual bool Close() = 0;
  virtual int Send(const uint8_t* data, uint32_t length) = 0;
  virtual int Recv(uint8_t* buffer, uint32_t length, uint32_t flags) = 0;
  virtual uint32_t GetMTU() const = 0;
  virtual int GetPeerName(NetAddr& out) = 0;
  virtual int GetSockName(NetAddr& out) = 0;

  void SetEventListener(ConnecitonEvent* listener);
  void SetMyNetAddr(uint32_t ip, uint16_t port);
  void SetPtlSocketNativeMProp(const TAG_SocketNativeMProp& prop) { m_nativeProp = prop; }
  void UpdateState(State state);

  void NotifyOpen();
  void NotifySend(int result, const uint8_t* data, uint32_t length);
  void NotifyRecv(int result, const uint8_t* data, uint32_t length);
  // Decides the connect result unless the connection has opened.
  void NotifyBreak(int error);
  void NotifyClose();
  uint32_t ErrorCodeToConnectResult(int error) const;

  State GetState() const { return m_state; }
  bool IsIncoming() const { return m_incoming; }
  const std::string& GetPeerID() const { return m_peerID; }
  PeerCapability GetPeerCapability() const { return m_peerCapability; }
  const NetAddr& GetPeerAddr() const { return m_peerAddr; }
  PtlConnectionType GetConnectionType() const { return m_type; }
  PtlConnectStrategy GetConnectStrategy() const { return m_strategy; }
  uint32_t GetMyIP() const { return m_myIP; }
  uint16_t GetMyPort() const { return m_myPort; }
  const TAG_SocketNativeMProp& GetNativeProp() const { return m_nativeProp; }
  PtlConnectionStat& Stat() { return m_stat; }
  const PtlConnectionStat& Stat() const { return m_stat; }
  ConnecitonEvent* GetEventListener() const { return m_listener; }

 protected:
  PtlContext* m_context;
  std::string m_peerID;
  PeerCapability m_peerCapability;
  NetAddr m_peerAddr;
  bool m_incoming;
  PtlConnectionType m_type;
  PtlConnectStrategy m_strategy;
  ConnecitonEvent* m_listener;
  void* m_userData;
  State m_state;
  uint32_t m_myIP = 0;
  uint16_t m_myPort = 0;
  TAG_SocketNativeMProp m_nativeProp{};
  PtlConnectionStat m_stat;
};

// Takes the connection over and deletes it once it is closed.
class OrhpanConnectionDestroyer : public ConnecitonEvent {
 public:
  void OnConnecitonOpen(Connection*, void*) override {}
  void OnConnecitonSend(Connection*, int, const uint8_t*, uint32_t, void*) override {}
  void OnConnecitonRecv(Connection*, int, const uint8_t*, uint32_t, void*) override {}
  void OnConnecitonBreak(Connection*, int, void*) override {}
  void OnConnecitonClose(Connection* c) override { delete c; }
};

extern OrhpanConnectionDestroyer g_orhpanConnectionDestroyer;

void DestroyOrphanConnection(Connection* connection);

}  // namespace PTL
