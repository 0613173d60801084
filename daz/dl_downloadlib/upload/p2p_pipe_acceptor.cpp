#include "upload/p2p_pipe_acceptor.h"

#include "utility/setting.h"
#include "upload/p2p_upload_pipe.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("P2pPipeAcceptor");
// Deadlines are kept in milliseconds, so that a silent peer gets its wait
// to one second more whatever the phase of the one-second check.
uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }
}  // namespace

P2pPipeAcceptor::P2pPipeAcceptor(P2pPipeAcceptorEvent* listener, UploadContext* context)
    : m_listener(listener), m_context(context) {
  SLOG_INFO(s_logId, "listener:%p", static_cast<void*>(listener));
}

P2pPipeAcceptor::~P2pPipeAcceptor() {
  StopTimer();
  CloseAllP2pPipes();
  if (P2pPipeManager* m = Manager(); m != nullptr) m->SetEventListener(nullptr);
  if (m_acceptor != nullptr) {
    m_acceptor->SetListener(nullptr);
    if (m_acceptor->GetState() == PTLConnectionAcceptor::kListening ||
        m_acceptor->GetState() == PTLConnectionAcceptor::kInitialising) {
      m_acceptor->Uninit();  // the transport instance frees it when it is closed
    } else {
      delete m_acceptor;
    }
  }
}

P2pPipeManager* P2pPipeAcceptor::Manager() const {
  P2pPipeManager* m = SingletonEx<P2pPipeManager>::GetInstance();
  return m != nullptr ? m : SingletonEx<P2pPipeManager>::CreateInstance();
}

uint64_t P2pPipeAcceptor::WaitMs() {
  uint32_t seconds = kWaitSeconds;
  if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
    seconds = s->GetUInt32("P2P", "uint32_handshake_wait_seconds", kWaitSeconds);
  }
  return static_cast<uint64_t>(seconds) * 1000;
}

uint32_t P2pPipeAcceptor::MaxWaiting() {
  uint32_t most = kMaxWaiting;
  if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
    most = s->GetUInt32("P2P", "uint32_max_waiting_connections", kMaxWaiting);
  }
  return most == 0 ? 1 : most;
}

void P2pPipeAcceptor::DropOldestWaiting() {
  auto oldest = m_waiting.end();
  for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
    if (oldest == m_waiting.end() || it->second < oldest->second) oldest = it;
  }
  if (oldest == m_waiting.end()) return;
  P2pPipe* pipe = oldest->first;
  m_waiting.erase(oldest);
  SLOG_INFO(s_logId, "too many silent connections, the oldest closed");
  pipe->CloseUpload();
}

int32_t P2pPipeAcceptor::Init(PTLInstance* instance) {
  if (m_status != kNotStarted) return 1;
  if (instance == nullptr) return 1;
  m_status = kStarting;
  uint16_t first = 0, last = 0;
  if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
    first = static_cast<uint16_t>(s->GetUInt32("P2P", "tcp_listen_port_first", 0));
    last = static_cast<uint16_t>(s->GetUInt32("P2P", "tcp_listen_port_last", 0));
  }
  m_acceptor = instance->CreateP2PPTLAcceptor();
  if (m_acceptor == nullptr) {
    m_status = kStopped;
    return 1;
  }
  m_acceptor->SetListener(this);
  const int32_t rc = m_acceptor->Init(PtlPortScope{first, last});
  SLOG_INFO(s_logId, "tcp_listen_port_first:%hu, tcp_listen_port_last:%hu", first, last);
  if (rc != 0) {
    // No outcome will follow: nothing is left listening.
    SLOG_ERROR(s_logId, "acceptor init failed:%d", rc);
    delete m_acceptor;
    m_acceptor = nullptr;
    m_status = kStopped;
    return rc;
  }
  if (P2pPipeManager* m = Manager()) m->SetEventListener(this);
  StartTimer();
  return 2;
}

uint32_t P2pPipeAcceptor::Uninit() {
  SLOG_INFO(s_logId, "status:%d", m_status);
  if (m_status != kStarting && m_status != kListening) return static_cast<uint32_t>(m_status - 1);
  m_status = kStopping;
  StopTimer();
  CloseAllP2pPipes();
  if (P2pPipeManager* m = SingletonEx<P2pPipeManager>::GetInstance()) m->SetEventListener(nullptr);
  if (m_acceptor != nullptr) m_acceptor->Uninit();
  return 0;
}

UploadListenPorts P2pPipeAcceptor::GetListenPorts() const {
  UploadListenPorts ports;
  if (m_status != kListening || m_acceptor == nullptr) return ports;
  ports.v4TCPPort = m_acceptor->GetTcpPort();
  ports.v4UDTPort = m_acceptor->GetUdpPort();
  if (P2PPTLModule::IsDualStack()) {
    ports.v6TCPPort = ports.v4TCPPort;
    ports.v6UDTPort = ports.v4UDTPort;
  }
  return ports;
}

void P2pPipeAcceptor::StartTimer() {
  if (m_timerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer())
    m_timerId = timers->StartTimer(1000, true, OnTimerCallback, this, nullptr);
}

void P2pPipeAcceptor::StopTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void P2pPipeAcceptor::OnTimerCallback(uint64_t, void* user1, void*) {
  static_cast<P2pPipeAcceptor*>(user1)->OnTimer();
}

void P2pPipeAcceptor::OnTimer() {
  const uint64_t now = NowMs();
  for (auto it = m_waiting.begin(); it != m_waiting.end();) {
    if (it->second > now) {
      ++it;
      continue;
    }
    P2pPipe* pipe = it->first;
    it = m_waiting.erase(it);
    pipe->CloseUpload();
  }
}

void P2pPipeAcceptor::CloseAllP2pPipes() {
  std::map<P2pPipe*, uint64_t> waiting;
  waiting.swap(m_waiting);
  for (auto& [pipe, deadline] : waiting) pipe->CloseUpload();
  std::set<P2pPipe*> download;
  download.swap(m_download);
  for (P2pPipe* pipe : download) pipe->SetUploadEvenListener(nullptr);
}

void P2pPipeAcceptor::OnAcceptorInit(PTLConnectionAcceptor*, int32_t result) {
  SLOG_INFO(s_logId, "result:%d", result);
  if (result != 0) {
    delete m_acceptor;
    m_acceptor = nullptr;
    StopTimer();
    CloseAllP2pPipes();
    if (P2pPipeManager* m = SingletonEx<P2pPipeManager>::GetInstance())
      m->SetEventListener(nullptr);
    m_status = kStopped;
  } else {
    m_status = kListening;
  }
  if (m_listener != nullptr) m_listener->OnP2pPipeAcceptorInit(result);
}

void P2pPipeAcceptor::OnAcceptorUninit(PTLConnectionAcceptor*) {
  delete m_acceptor;
  m_acceptor = nullptr;
  m_status = kStopped;
  if (m_listener != nullptr) m_listener->OnP2pPipeAcceptorUninit();
}

void P2pPipeAcceptor::OnAcceptorNewConnection(PTLConnectionAcceptor*, PTLConnection* connection) {
  P2pPipeManager* m = Manager();
  if (m == nullptr || connection == nullptr) return;
  while (!m_waiting.empty() && m_waiting.size() >= MaxWaiting()) DropOldestWaiting();
  P2pPipe* pipe = m->CreateP2pPipe(connection);
  if (pipe == nullptr) return;
  m_waiting[pipe] = NowMs() + WaitMs();
  if (pipe->OpenUpload(this) != 0) {
    m_waiting.erase(pipe);
    pipe->CloseUpload();
  }
}

void P2pPipeAcceptor::OnP2pPipeCreated(P2pPipe* pipe, bool createdByDownload) {
  if (!createdByDownload) return;
  pipe->SetUploadEvenListener(this);
  m_download.insert(pipe);
}

void P2pPipeAcceptor::OnP2pPipeDestroying(P2pPipe* pipe) {
  m_download.erase(pipe);
  m_waiting.erase(pipe);
}

void P2pPipeAcceptor::OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake& cmd) {
  m_waiting.erase(pipe);
  auto* up = new P2pUploadPipe(pipe, m_context);
  up->OnP2pPipeRecvHandshake(pipe, cmd);
  if (m_listener != nullptr) {
    m_listener->OnP2pPipeAcceptorAccept(up);
  } else {
    up->Close();
    delete up;
  }
}

void P2pPipeAcceptor::OnP2pPipeRecvInterested(P2pPipe* pipe) {
  m_download.erase(pipe);
  pipe->OpenUpload(this);
  auto* up = new P2pUploadPipe(pipe, m_context);
  up->OnP2pPipeRecvInterested(pipe);
  if (m_listener != nullptr) {
    m_listener->OnP2pPipeAcceptorAccept(up);
  } else {
    up->Close();
    delete up;
  }
}

void P2pPipeAcceptor::OnP2pPipeUploadFailed(P2pPipe* pipe, int32_t) {
  m_waiting.erase(pipe);
  pipe->CloseUpload();
}
