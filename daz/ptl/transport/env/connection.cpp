/*
 * Keeps the state connections have in common and passes their events to one listener, along with
 * the user data given at construction. The Notify methods settle the connect result on the way: 8
 * once opened, otherwise a value derived from the error of a break. They call the listener without
 * a null check, so one must be set before an event is raised.
 */
#include "ptl/transport/env/connection.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/string_utility.h"

namespace PTL {

// Holds no state, so one instance can serve any number of orphaned connections.
OrhpanConnectionDestroyer g_orhpanConnectionDestroyer;

Connection::Connection(PtlContext* context, PtlConnectionType type, PtlConnectStrategy strategy,
                       ConnecitonEvent* listener, void* userData)
    : m_context(context),
      m_incoming(true),
      m_type(type),
      m_strategy(strategy),
      m_listener(listener),
      m_userData(userData),
      m_state(kConnected) {
  m_stat.connectionType = type;
  m_stat.connectStrategy = strategy;
}

Connection::Connection(PtlContext* context, const std::string& peerID, PeerCapability capability,
                       const NetAddr* peer, PtlConnectionType type, PtlConnectStrategy strategy,
                       ConnecitonEvent* listener, void* userData)
    : m_context(context),
      m_peerID(peerID),
      m_peerCapability(capability),
      m_incoming(false),
      m_type(type),
      m_strategy(strategy),
      m_listener(listener),
      m_userData(userData),
      m_state(kReady) {
  if (peer != nullptr) m_peerAddr = *peer;
  m_stat.connectionType = type;
  m_stat.connectStrategy = strategy;
}

Connection::~Connection() { PTL_INFO_THIS; }

void Connection::SetEventListener(ConnecitonEvent* listener) {
  PTL_INFO_THIS << "pEventListner:" << static_cast<const void*>(listener);
  m_listener = listener;
}

void Connection::SetMyNetAddr(uint32_t ip, uint16_t port) {
  PTL_INFO_THIS << "myIp:" << StringUtility::IPToString(ip) << ", myPort:" << port;
  m_myIP = ip;
  m_myPort = port;
}

void Connection::UpdateState(State state) {
  PTL_INFO_THIS << "state:" << static_cast<int>(state);
  m_state = state;
}

void Connection::NotifyOpen() {
  // Set before the call, since the listener may break the connection from inside it and
  // NotifyBreak tests for 8.
  m_stat.connectResult = 8;
  m_listener->OnConnecitonOpen(this, m_userData);
}

void Connection::NotifySend(int result, const uint8_t* data, uint32_t length) {
  m_listener->OnConnecitonSend(this, result, data, length, m_userData);
}

void Connection::NotifyRecv(int result, const uint8_t* data, uint32_t length) {
  m_listener->OnConnecitonRecv(this, result, data, length, m_userData);
}

void Connection::NotifyBreak(int error) {
  // Until an open, each break overwrites the result of the last.
  if (m_stat.connectResult != 8) m_stat.connectResult = ErrorCodeToConnectResult(error);
  m_listener->OnConnecitonBreak(this, error, m_userData);
}

// The listener may delete the connection here, as the orphan destroyer does, so a caller must not
// touch the object afterwards.
void Connection::NotifyClose() { m_listener->OnConnecitonClose(this); }

uint32_t Connection::ErrorCodeToConnectResult(int error) const {
  return PtlConnectResultOf(error, m_type, m_strategy);
}

void DestroyOrphanConnection(Connection* connection) {
  // Replaced before Close, so that a close event raised from then on reaches the destroyer and not
  // the former owner.
  connection->SetEventListener(&g_orhpanConnectionDestroyer);
  // True means no close event follows, so the delete falls here; on false the destroyer deletes
  // when the event arrives. Doing both would free the object twice.
  if (connection->Close()) delete connection;
}

}  // namespace PTL
