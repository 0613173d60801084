#include "ptl/transport/env/connection.h"

#include "ptl/transport/core/ptl_log.h"

namespace PTL {

namespace {

std::string Dotted(uint32_t ip) { return INETToString(AF_INET, &ip); }

class OrhpanConnectionDestroyer : public ConnecitonEvent {
 public:
  void OnConnecitonOpen(Connection*, void*) override {}
  void OnConnecitonSend(Connection*, int, const uint8_t*, uint32_t, void*) override {}
  void OnConnecitonRecv(Connection*, int, uint8_t*, uint32_t, void*) override {}
  void OnConnecitonBreak(Connection*, int, void*) override {}
  void OnConnecitonClose(Connection* c) override { delete c; }
};
OrhpanConnectionDestroyer g_orhpanConnectionDestroyer;

}  // namespace

Connection::Connection(PtlContext* context, uint32_t type, uint32_t strategy, ConnecitonEvent* listener, void* user)
    : m_context(context), m_incoming(true), m_state(kConnected), m_listener(listener), m_user(user) {
  m_stat.connectionType = type;
  m_stat.connectStrategy = strategy;
}

Connection::Connection(PtlContext* context, const std::string& peerId, PeerCapability capability, const NetAddr* peer,
                       uint32_t type, uint32_t strategy, ConnecitonEvent* listener, void* user)
    : m_context(context),
      m_incoming(false),
      m_remotePeerId(peerId),
      m_remoteCapability(capability),
      m_state(kReady),
      m_listener(listener),
      m_user(user) {
  if (peer != nullptr) m_remoteAddr = *peer;
  m_stat.connectionType = type;
  m_stat.connectStrategy = strategy;
}

Connection::~Connection() { PTL_INFO_THIS << ""; }

void Connection::SetEventListener(ConnecitonEvent* listener, void* user) {
  PTL_INFO_THIS << "pEventListner:" << static_cast<const void*>(listener);
  m_listener = listener;
  m_user = user;
}

void Connection::SetMyNetAddr(uint32_t ip, uint16_t port) {
  PTL_INFO_THIS << "myIp:" << Dotted(ip) << ", myPort:" << port;
  m_myIp = ip;
  m_myPort = port;
}

void Connection::UpdateState(State s) {
  PTL_INFO_THIS << "state:" << static_cast<unsigned>(s);
  m_state = s;
}

int Connection::ErrorCodeToConnectResult(int error) const {
  if (m_stat.connectionType == 1 && m_stat.connectStrategy == 1) return 7;
  switch (error) {
    case 100:
    case 101:
    case 102:
      return 2;
    case 203:
      return 3;
    case 204:
      return 4;
    case 205:
    case 208:
      return 6;
    case 206:
    case 207:
      return 5;
    case 209:
    case 300:
      return 7;
    default:
      return 1;
  }
}

void Connection::NotifyOpen() {
  m_stat.connectResult = 8;
  if (m_listener) m_listener->OnConnecitonOpen(this, m_user);
}

void Connection::NotifySend(int result, const uint8_t* data, uint32_t len) {
  if (m_listener) m_listener->OnConnecitonSend(this, result, data, len, m_user);
}

void Connection::NotifyRecv(int result, uint8_t* data, uint32_t len) {
  if (m_listener) m_listener->OnConnecitonRecv(this, result, data, len, m_user);
}

void Connection::NotifyBreak(int error) {
  if (m_stat.connectResult != 8) m_stat.connectResult = static_cast<uint32_t>(ErrorCodeToConnectResult(error));
  if (m_listener) m_listener->OnConnecitonBreak(this, error, m_user);
}

void Connection::NotifyClose() {
  if (m_listener) m_listener->OnConnecitonClose(this);
}

void DestroyOrphanConnection(Connection* c) {
  c->SetEventListener(&g_orhpanConnectionDestroyer, nullptr);
  if (c->Close()) delete c;
}

}  // namespace PTL
