#include "net_reactor/reusable_tcp_connection.h"

#include <cstring>
#include <functional>

#include "dl_downloadlib/net_reactor/net_addr_string.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("ReusableTcpConnection");
ConnectionPoolMgr* s_pool = nullptr;
QuicSessionModule* s_quic = nullptr;

constexpr uint32_t kPoolSweepMs = 1000;
constexpr uint64_t kPoolIdleMs = 10000;
constexpr uint32_t kQuicSweepMs = 60000;
constexpr uint64_t kQuicLifetimeMs = 43200000;

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }
}  // namespace

// Reports a pooled socket as connected on a later loop pass, as a fresh
// connect would.
class ReusableTcpConnection::ConnectedEvent : public IAsynEvent {
 public:
  explicit ConnectedEvent(ReusableTcpConnection* conn) : m_conn(conn) {}
  void do_execute() override {
    NrTcpSocket* s = m_conn->m_socket;
    if (s != nullptr) m_conn->OnNrTcpSocketConnect(s, 0, s->GetSockName(), nullptr);
  }

 private:
  ReusableTcpConnection* m_conn;
};

ReusableTcpConnection::ReusableTcpConnection(ConnectionListener* listener,
                                             IDataMemoryManager* memory, IDataMemoryFree* free,
                                             bool useDataMemory, unsigned long long pipeId)
    : TcpConnection(listener, memory, free, useDataMemory) {}

ReusableTcpConnection::~ReusableTcpConnection() { m_asynEvents.Clear(); }

int ReusableTcpConnection::Init(int family, bool tls, bool verifyServer, const std::string& host,
                                TAG_SocketNativeMProp* socketOptions, void* verifyUserData) {
  m_family = family;
  m_tls = tls;
  m_verifyServer = verifyServer;
  m_hostName = host;
  m_verifyUserData = verifyUserData;
  if (socketOptions != nullptr) {
    m_socketOptions = *socketOptions;
    m_hasSocketOptions = true;
  }
  return 0;
}

std::string ReusableTcpConnection::MakePoolKey(const NetAddr& address, bool tls, bool verify,
                                               const std::string& host,
                                               const std::string& proxyRequest) {
  char key[512];
  snprintf(key, sizeof(key), "addr=[%s] bSSL=[%d]", NetAddrToString(address).c_str(), tls ? 1 : 0);
  std::string out = key;
  // A TLS socket carries the verification and server name it was made with.
  if (tls) out += " bVerify=[" + std::to_string(verify ? 1 : 0) + "] host=[" + host + "]";
  if (!proxyRequest.empty())
    out += " proxy=[" + std::to_string(std::hash<std::string>{}(proxyRequest)) + "]";
  return out;
}

int ReusableTcpConnection::Connect(const NetAddr& address, unsigned timeoutMs) {
  m_key = MakePoolKey(address, m_tls, m_verifyServer, m_hostName, m_proxyData);
  NrTcpSocket* pooled = ConnectionPoolMgr::GetInstance()->PopSocket(m_key);
  if (pooled != nullptr) {
    m_state = kPooledSocket;
    // A socket of an earlier attempt may hold a descriptor (connected or
    // connecting): the pool closes it and frees it once the close is done.
    if (m_socket != nullptr) ConnectionPoolMgr::GetInstance()->Discard(m_socket);
    m_socket = pooled;
    pooled->SetEventListener(this);
    m_asynEvents.BindEvent(new ConnectedEvent(this));
    return 0;
  }
  m_state = kNewSocket;
  if (m_socket == nullptr) {
    m_socket = NrTcpSocket::CreateInstance(this, m_family, 0, m_tls, m_verifyServer,
                                           m_hasSocketOptions ? &m_socketOptions : nullptr);
    if (m_socket == nullptr) {
      SLOG_ERROR(s_logId, "Create NrTcpSocket failed");
      return QJ_ERR_CREATE_SOCKET_FAILED;
    }
    if (!m_proxyData.empty()) m_socket->m_proxyRequestData = m_proxyData;
    if (m_recvBufSize != 0) m_socket->m_recvBufferSize = m_recvBufSize;
  }
  return TcpConnection::Connect(address, timeoutMs);
}

int ReusableTcpConnection::Send(const char* data, unsigned long length, unsigned timeoutMs) {
  m_state = kRequestSent;
  return TcpConnection::Send(data, length, timeoutMs);
}

int ReusableTcpConnection::Close() {
  m_asynEvents.Clear();
  if ((m_state == kResponseDone || m_state == kPooledSocket) && m_socket != nullptr) {
    ConnectionPoolMgr::GetInstance()->PushSocket(m_key, m_socket);
    m_socket = nullptr;
  }
  return TcpConnection::Close();
}

// --- ConnectionPoolMgr ---

ConnectionPoolMgr* ConnectionPoolMgr::GetInstance() {
  if (s_pool == nullptr) s_pool = new ConnectionPoolMgr;
  return s_pool;
}

void ConnectionPoolMgr::DestroyInstance() {
  if (s_pool == nullptr) return;
  ConnectionPoolMgr* pool = s_pool;
  s_pool = nullptr;
  pool->Release();
}

NrTcpSocket* ConnectionPoolMgr::PopSocket(const std::string& key) {
  // Equal keys stay in the order they were given back (insert puts a new one
  // after its equals) and lower_bound finds the first of them: the oldest.
  auto it = m_idle.lower_bound(key);
  if (it == m_idle.end() || it->first != key) return nullptr;
  NrTcpSocket* s = it->second.socket;
  m_idle.erase(it);
  if (m_idle.empty() && m_sweepTimer != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_sweepTimer);
    m_sweepTimer = 0;
  }
  return s;
}

int ConnectionPoolMgr::PushSocket(const std::string& key, NrTcpSocket* socket) {
  m_idle.insert({key, SockInfo{socket, NowMs()}});  // after every equal key
  socket->SetEventListener(this);
  if (m_sweepTimer == 0) {
    if (QJTimer* timers = qj_get_thread_timer())
      m_sweepTimer = timers->StartTimer(kPoolSweepMs, true, OnTimer, this, nullptr);
  }
  return 0;
}

void ConnectionPoolMgr::OnTimer(uint64_t, void* user1, void*) {
  static_cast<ConnectionPoolMgr*>(user1)->HandleTimeout();
}

void ConnectionPoolMgr::Discard(NrTcpSocket* socket) {
  socket->SetEventListener(this);
  CloseSocket(socket);
}

void ConnectionPoolMgr::CloseSocket(NrTcpSocket* socket) {
  m_closing.insert(socket);
  if (socket->Close(true, nullptr) != 0) {
    // The reactor is gone: nothing will report this close.
    m_closing.erase(socket);
    delete socket;
  }
}

void ConnectionPoolMgr::HandleTimeout() {
  uint64_t now = NowMs();
  for (auto it = m_idle.begin(); it != m_idle.end();) {
    if (now - it->second.tick > kPoolIdleMs) {
      NrTcpSocket* s = it->second.socket;
      it = m_idle.erase(it);
      CloseSocket(s);
    } else {
      ++it;
    }
  }
  if (m_idle.empty() && m_sweepTimer != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_sweepTimer);
    m_sweepTimer = 0;
  }
}

void ConnectionPoolMgr::OnNrTcpSocketClose(NrTcpSocket* socket, void*) {
  m_closing.erase(socket);
  delete socket;
  if (m_released && m_closing.empty()) delete this;
}

void ConnectionPoolMgr::Release() {
  std::multimap<std::string, SockInfo> idle;
  idle.swap(m_idle);
  if (m_sweepTimer != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_sweepTimer);
    m_sweepTimer = 0;
  }
  for (auto& entry : idle) CloseSocket(entry.second.socket);
  m_released = true;
  if (m_closing.empty()) delete this;
}

// --- QuicSessionModule ---

QuicSessionModule* QuicSessionModule::GetInstance() {
  if (s_quic == nullptr) s_quic = new QuicSessionModule;
  return s_quic;
}

void QuicSessionModule::DestroyInstance() {
  if (s_quic == nullptr) return;
  QuicSessionModule* m = s_quic;
  s_quic = nullptr;
  m->Release();
}

void QuicSessionModule::GetSessionCache(const std::string& key, unsigned char** data,
                                        unsigned long* length) {
  auto it = m_cache.find(key);
  if (it == m_cache.end()) return;
  *data = it->second.data;
  *length = static_cast<unsigned long>(it->second.length);
}

void QuicSessionModule::SetSessionCache(const std::string& key, const unsigned char* data,
                                        unsigned long length) {
  auto* copy = new unsigned char[length ? length : 1];
  if (length > 0) memcpy(copy, data, length);
  auto it = m_cache.find(key);
  if (it != m_cache.end()) {
    delete[] it->second.data;
    it->second = SessionCache{copy, length, NowMs()};
  } else {
    m_cache.emplace(key, SessionCache{copy, length, NowMs()});
  }
  if (m_sweepTimer == 0) {
    if (QJTimer* timers = qj_get_thread_timer())
      m_sweepTimer = timers->StartTimer(kQuicSweepMs, true, OnTimer, this, nullptr);
  }
}

void QuicSessionModule::OnTimer(uint64_t, void* user1, void*) {
  static_cast<QuicSessionModule*>(user1)->HandleTimeout();
}

void QuicSessionModule::HandleTimeout() {
  uint64_t now = NowMs();
  for (auto it = m_cache.begin(); it != m_cache.end();) {
    if (now - it->second.tick > kQuicLifetimeMs) {
      delete[] it->second.data;
      it = m_cache.erase(it);
    } else {
      ++it;
    }
  }
  if (m_cache.empty() && m_sweepTimer != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_sweepTimer);
    m_sweepTimer = 0;
  }
}

void QuicSessionModule::Release() {
  for (auto& e : m_cache) delete[] e.second.data;
  m_cache.clear();
  if (m_sweepTimer != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_sweepTimer);
    m_sweepTimer = 0;
  }
  delete this;
}
