/*
 * Turns incoming peer connections, and the upload side of pipes the manager reports, into upload
 * pipes handed to an owner. A connection enters m_pending with a deadline; HANDSHAKE or INTERESTED
 * takes it out through CommitP2PUploadPipe, while the timer, a failure or another upload command
 * ends it through CloseP2pPipe. m_listened separately records the pipes whose upload listener must
 * be cleared at the end. Init must come first and works once per object, since no path leads back
 * to kIdle.
 */
#include "Corvekit/framework/p2p_upload_acceptor.h"

#include <cstring>
#include <vector>

#include "utility/setting.h"
#include "upload/p2p_upload_pipe.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId g_log("P2PUploadAcceptor");

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

const UploadAcceptorPorts& NoPorts() {
  static const UploadAcceptorPorts none;
  return none;
}

}  // namespace

P2PUploadAcceptor::P2PUploadAcceptor(P2PUploadAcceptorEvent* event, P2pPipeManager* pipeManager)
    : m_event(event), m_pipeManager(pipeManager) {}

P2PUploadAcceptor::~P2PUploadAcceptor() {
  // Upload pipes still waiting here are the acceptor's own.
  StopTimer();
  for (auto& [pipe, info] : m_pending) DestroyUploadPipe(info.uploadPipe);
  m_pending.clear();
  for (P2pPipe* pipe : m_listened) pipe->SetUploadEvenListener(nullptr);
  m_listened.clear();
  // Uninit and a failed start have already cleared this listener on their way to kClosed.
  if (m_pipeManager != nullptr && m_status != kClosed) m_pipeManager->SetEventListener(nullptr);
}

// Both lengths are checked before anything is written, so a refusal leaves gcid and peerId as they
// were. The GCID is copied whole, NUL bytes included, but the peer id stops at its first NUL: 16
// bytes "abc" plus 13 NULs give "abc", and 16 bytes without a NUL give all 16.
bool P2PUploadAcceptor::ReadHandshakeIdentity(const P2pCmdHandShake& cmd, std::string& gcid,
                                              std::string& peerId) {
  if (cmd.m_gcid.size() > kGcidField || cmd.m_peerId.size() > kPeerIdField) return false;
  gcid = cmd.m_gcid;
  const char* id = cmd.m_peerId.data();
  peerId.assign(id, strnlen(id, cmd.m_peerId.size()));
  return true;
}

void P2PUploadAcceptor::Init(PTLInstance* instance) {
  if (m_status != kIdle) return;
  m_status = kStarting;
  uint32_t first = 0, last = 0;
  if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
    first = s->GetUInt32("P2P", "tcp_listen_port_first", 0);
    last = s->GetUInt32("P2P", "tcp_listen_port_last", 0);
  }
  // Only the low 16 bits of each setting count: 70000 becomes 4464. Missing settings give the
  // range 0 to 0.
  const PtlPortScope scope{static_cast<uint16_t>(first & 0xFFFF),
                           static_cast<uint16_t>(last & 0xFFFF)};
  m_acceptor = instance != nullptr ? instance->CreateP2PPTLAcceptor() : nullptr;
  int32_t rc = m_acceptor != nullptr ? 0 : -1;
  if (m_acceptor != nullptr) {
    m_acceptor->SetListener(this);
    rc = m_acceptor->Init(scope);
  }
  SLOG_INFO(g_log, "tcpListenPort[%u, %u]", static_cast<unsigned>(scope.first),
            static_cast<unsigned>(scope.last));
  // The listener and timer are set up before a refused start is reported, because the failure
  // branch of OnAcceptorInit is what takes both down again.
  if (m_pipeManager != nullptr) m_pipeManager->SetEventListener(this);
  StartTimer();
  // A start the transport refuses at once ends as a reported failure does.
  if (rc != 0) OnAcceptorInit(m_acceptor, rc);
}

void P2PUploadAcceptor::Uninit() {
  SLOG_INFO(g_log, "m_status:%u", m_status);
  if (m_status != kStarting && m_status != kListening) return;
  m_status = kClosing;
  StopTimer();
  CloseAllP2pPipe();
  if (m_pipeManager != nullptr) m_pipeManager->SetEventListener(nullptr);
  // With an acceptor, kClosed and the owner's notice come from its OnAcceptorUninit callback;
  // without one that step is made here, so the owner is told either way.
  if (m_acceptor != nullptr) {
    m_acceptor->Uninit();
  } else {
    OnAcceptorUninit(nullptr);
  }
}

// An id of 0 means no timer runs, which makes repeated calls harmless. The timer holds a bare
// pointer to this object, so it has to be cancelled before the object goes.
void P2PUploadAcceptor::StartTimer() {
  if (m_timerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_timerId = timers->StartTimer(kCheckMs, true, &P2PUploadAcceptor::OnTimer, this, nullptr);
  }
}

void P2PUploadAcceptor::StopTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void P2PUploadAcceptor::OnTimer(uint64_t, void* self, void*) {
  static_cast<P2PUploadAcceptor*>(self)->OnCheckTimer();
}

void P2PUploadAcceptor::OnCheckTimer() {
  const uint64_t now = NowMs();
  // Due pipes are collected first because CloseP2pPipe erases from m_pending, which would
  // invalidate the loop's iterator. An entry made at tick 5000 is due from tick 35000 on, that
  // tick included.
  std::vector<P2pPipe*> due;
  for (const auto& [pipe, info] : m_pending) {
    if (info.deadline <= now) due.push_back(pipe);
  }
  for (P2pPipe* pipe : due) CloseP2pPipe(pipe);
}

// m_ports keeps its values after closing, so any state but kListening answers with the all-zero
// set instead.
const UploadAcceptorPorts& P2PUploadAcceptor::GetListenPorts() const {
  return m_status == kListening ? m_ports : NoPorts();
}

void P2PUploadAcceptor::OnAcceptorInit(PTLConnectionAcceptor*, int32_t result) {
  if (result == 0) {
    m_status = kListening;
    if (m_acceptor != nullptr) {
      // The fields are signed 16-bit: port 50000 is held as -15536, and a reader must cast back to
      // uint16_t to get the number.
      m_ports.v4TCPPort = static_cast<int16_t>(m_acceptor->GetTcpPort());
      m_ports.v4UDTPort = static_cast<int16_t>(m_acceptor->GetUdpPort());
      if (P2PPTLModule::IsDualStack()) {
        m_ports.v6TCPPort = m_ports.v4TCPPort;
        m_ports.v6UDTPort = m_ports.v4UDTPort;
      }
    }
  } else {
    delete m_acceptor;
    m_acceptor = nullptr;
    StopTimer();
    CloseAllP2pPipe();
    if (m_pipeManager != nullptr) m_pipeManager->SetEventListener(nullptr);
    m_status = kClosed;
  }
  if (m_event != nullptr) m_event->OnP2PUploadAcceptorInit(result);
}

void P2PUploadAcceptor::OnAcceptorUninit(PTLConnectionAcceptor*) {
  delete m_acceptor;
  m_acceptor = nullptr;
  m_status = kClosed;
  if (m_event != nullptr) m_event->OnP2PUploadAcceptorUninit();
}

void P2PUploadAcceptor::OnAcceptorNewConnection(PTLConnectionAcceptor*, PTLConnection* connection) {
  if (m_pipeManager == nullptr || connection == nullptr) return;
  P2pPipe* pipe = m_pipeManager->CreateP2pPipe(connection);
  if (pipe == nullptr) return;
  // A connection the manager reported as the engine's own is still ours.
  OnP2pPipeCreated(pipe, false);
  UploadPipeInfo& info = m_pending[pipe];
  DestroyUploadPipe(info.uploadPipe);
  // The entry exists before OpenUpload runs, so a failed open finds it in CloseP2pPipe and removes
  // it.
  info = UploadPipeInfo{NowMs() + kWaitMs, nullptr};
  if (pipe->OpenUpload(this) != 0) CloseP2pPipe(pipe);
}

// Adds no deadline: a pipe that is only listened to is never closed by the check timer.
void P2PUploadAcceptor::OnP2pPipeCreated(P2pPipe* pipe, bool) {
  pipe->SetUploadEvenListener(this);
  m_listened.insert(pipe);
}

void P2PUploadAcceptor::OnP2pPipeDestroying(P2pPipe* pipe) {
  m_listened.erase(pipe);
  // A pipe that goes while it waits takes its waiting upload pipe along, so
  // that no entry is left to point at it.
  auto it = m_pending.find(pipe);
  if (it == m_pending.end()) return;
  P2pUploadPipe* up = it->second.uploadPipe;
  m_pending.erase(it);
  DestroyUploadPipe(up);
}

P2pUploadPipe* P2PUploadAcceptor::NewUploadPipe(P2pPipe* pipe) {
  auto* up = new P2pUploadPipe(pipe, m_context);
  // Until the owner accepts it, the pipe's upload events stay here.
  pipe->SetUploadEvenListener(this);
  return up;
}

// The pipe's listener is detached before Close and delete, so no upload event can reach an object
// that is going away.
void P2PUploadAcceptor::DestroyUploadPipe(P2pUploadPipe* up) {
  if (up == nullptr) return;
  if (P2pPipe* pipe = up->GetP2pPipe()) pipe->SetUploadEvenListener(nullptr);
  up->Close();
  delete up;
}

uint8_t P2PUploadAcceptor::OnP2pPipeRecvExtraData(P2pPipe* pipe, const P2pCmdExtraData& cmd) {
  auto it = m_pending.find(pipe);
  if (it == m_pending.end()) return 255;
  // Later EXTRA_DATA reuses the same upload pipe, and the entry's deadline is not extended.
  if (it->second.uploadPipe == nullptr) it->second.uploadPipe = NewUploadPipe(pipe);
  return it->second.uploadPipe->OnP2pPipeRecvExtraData(pipe, cmd);
}

void P2PUploadAcceptor::OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake& cmd) {
  std::string gcid, peerId;
  if (!ReadHandshakeIdentity(cmd, gcid, peerId)) {
    SLOG_WARN(g_log, "handshake refused, gcid length: %zu, peer id length: %zu", cmd.m_gcid.size(),
              cmd.m_peerId.size());
    CloseP2pPipe(pipe);
    return;
  }
  if (m_pipeManager != nullptr)
    m_pipeManager->SetP2pPipeForUpload(pipe, gcid, cmd.m_fileSize, peerId);
  CommitP2PUploadPipe(pipe, gcid);
}

void P2PUploadAcceptor::OnP2pPipeRecvInterested(P2pPipe* pipe) {
  pipe->OpenUpload(this);
  const std::string& gcid = pipe->GetGcid();
  // The substr caps the pipe's own GCID at 20 bytes; a shorter or empty one passes unchanged.
  CommitP2PUploadPipe(pipe, gcid.substr(0, kGcidField));
}

// Ownership moves here: the entry is erased before the owner is asked, so neither the timer nor
// CloseP2pPipe can free the upload pipe afterwards. Without an owner it is destroyed and the
// answer is -1.
int P2PUploadAcceptor::CommitP2PUploadPipe(P2pPipe* pipe, const std::string& gcid) {
  P2pUploadPipe* up = nullptr;
  auto it = m_pending.find(pipe);
  if (it != m_pending.end()) {
    up = it->second.uploadPipe;
    m_pending.erase(it);
  }
  if (up == nullptr) up = NewUploadPipe(pipe);
  up->SetGcid(gcid);
  const int answer = m_event != nullptr ? m_event->OnP2PUploadAcceptorAccept(up) : -1;
  if (m_event == nullptr) DestroyUploadPipe(up);
  // An owner answering 0 must keep the upload pipe alive past its return, as events are routed to
  // it here. On another answer this line leaves the listener alone.
  if (answer == 0) pipe->SetUploadEvenListener(up);
  return answer;
}

// A pipe with a waiting upload pipe is closed through that object's Close; otherwise, even with no
// pending entry, CloseUpload is called directly.
void P2PUploadAcceptor::CloseP2pPipe(P2pPipe* pipe) {
  auto it = m_pending.find(pipe);
  if (it != m_pending.end()) {
    P2pUploadPipe* up = it->second.uploadPipe;
    m_pending.erase(it);
    if (up != nullptr) {
      DestroyUploadPipe(up);
      return;
    }
  }
  pipe->CloseUpload();
}

void P2PUploadAcceptor::CloseAllP2pPipe() {
  std::map<P2pPipe*, UploadPipeInfo> pending;
  // Swapping the containers out first means a callback that re-enters this object during the loops
  // changes the empty members, not what is being iterated.
  pending.swap(m_pending);
  for (auto& [pipe, info] : pending) {
    if (info.uploadPipe != nullptr) {
      DestroyUploadPipe(info.uploadPipe);
    } else {
      pipe->CloseUpload();
    }
  }
  std::set<P2pPipe*> listened;
  listened.swap(m_listened);
  for (P2pPipe* pipe : listened) pipe->SetUploadEvenListener(nullptr);
}

}  // namespace corvekit
