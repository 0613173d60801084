#include "resource/p2p_data_pipe.h"

#include <algorithm>
#include <cstring>

#include "data_pipe/p2p_pipe_manager.h"
#include "resource/relay_peer_manager.h"
#include "utility/setting.h"
#include "task_stat/p2p_stat.h"
#include "task_stat/task_stat_ext.h"
#include "task_stat/task_stat_module.h"
#include "utility/data_memory_manager.h"
#include "utility/pal_number_hex.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("P2pDataPipe");
constexpr uint32_t kFromPhub = 16;
// The rate that decides when to ask ahead: over the last few tenths, as the
// connection may still be opening its window.
constexpr uint64_t kAheadRateSpanMs = 300;
// Asked at the latest when this much of the request is left.
constexpr uint64_t kAheadFloorBytes = 65536;
}  // namespace

P2pDataPipe::P2pDataPipe(IP2pDataPipeEventListener* listener, P2P_RESOURCE* resource,
                         P2pPipeManager* manager, IDataMemoryManager* memory,
                         IDataMemoryFree* memoryFree, IDataManagerWriteData* writer)
    : BaseP2pDataPipe(memory, memoryFree, writer),
      m_listener(listener),
      m_resource(resource),
      m_manager(manager) {
  m_peer.peerId = resource->peerId;
  m_peer.fileSize = resource->fileSize;
  m_peer.ipv4 = resource->ipv4;
  m_peer.ipv6 = resource->ipv6;
  m_peer.dcdnPeerType = resource->dcdnPeerType;
  m_peer.phubPeerSubType = resource->phubPeerSubType;
  m_peer.peerClass = resource->peerClass;
}

P2pDataPipe::~P2pDataPipe() {
  if (m_resource != nullptr) Close();
  CancelTimers();
}

uint16_t P2pDataPipe::GetPipeFamily() const {
  return m_pipe != nullptr && m_pipe->IsIPv6() ? 30 : 2;
}

uint32_t P2pDataPipe::RetryDelayMs(uint32_t random, uint32_t resComeFrom) {
  const uint32_t d = random % 300 + 300;
  return resComeFrom == kFromPhub ? d / 10 : d / 2;
}

void P2pDataPipe::TimerCallback(uint64_t id, void* user1, void*) {
  auto* self = static_cast<P2pDataPipe*>(user1);
  if (id == self->m_retryTimer) {
    self->OnRetryTimeout();
  } else if (id == self->m_mainTimer) {
    self->OnMainTimeout();
  }
}

void P2pDataPipe::StartMainTimer(TimerKind kind, uint32_t ms) {
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) return;
  if (m_mainTimer != 0) timers->CancelTimer(m_mainTimer);
  m_mainKind = kind;
  m_mainTimer = timers->StartTimer(ms, false, &P2pDataPipe::TimerCallback, this, nullptr);
}

void P2pDataPipe::WaitForFreedBuffer() {
  if (TaskDataMemroy* pool = qj_get_thread_task_memory_manager()) {
    pool->WaitForFreedBuffer(this, &P2pDataPipe::OnDataBufferFreed);
    m_waitingForBuffer = true;
  }
}

void P2pDataPipe::StopWaitingForBuffer() {
  if (!m_waitingForBuffer) return;
  m_waitingForBuffer = false;
  if (TaskDataMemroy* pool = qj_get_thread_task_memory_manager()) pool->CancelFreedBufferWait(this);
}

void P2pDataPipe::OnDataBufferFreed(void* self) {
  auto* pipe = static_cast<P2pDataPipe*>(self);
  pipe->m_waitingForBuffer = false;
  // Not from inside the free: whoever gave the buffer back is mid-way.
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr || pipe->m_retryTimer == 0) return;
  timers->CancelTimer(pipe->m_retryTimer);
  pipe->m_retryTimer =
      timers->StartTimer(0, false, &P2pDataPipe::TimerCallback, pipe, pipe->m_pipe);
}

void P2pDataPipe::CancelTimers() {
  StopWaitingForBuffer();
  QJTimer* timers = qj_get_thread_timer();
  if (timers != nullptr) {
    if (m_mainTimer != 0) timers->CancelTimer(m_mainTimer);
    if (m_retryTimer != 0) timers->CancelTimer(m_retryTimer);
  }
  m_mainTimer = 0;
  m_retryTimer = 0;
  m_mainKind = kTimerNone;
}

int P2pDataPipe::SubOpen() {
  if (m_manager == nullptr || m_resource == nullptr) {
    m_state = DPS_ERROR;
    return kErrNoPipe;
  }
  m_pipe = m_manager->GetP2pPipeForDownload(m_resource);
  if (m_pipe == nullptr) {
    SLOG_ERROR(s_logId, "Open failed, PipeId=[%llu] errno=[%d] strerror=[%s]",
               static_cast<unsigned long long>(m_ullPipeId), 0, "");
    m_state = DPS_ERROR;
    return kErrNoPipe;
  }
  m_pipe->SetSocketNativeMProp(m_socketNativeProp);
  if (m_relay != nullptr) {
    P2pRelayEndpoint relay;
    relay.peerId = m_relay->PeerId();
    relay.capability = static_cast<uint32_t>(m_relay->Capability());
    relay.ip = m_relay->TcpAddress().ip;
    relay.tcpPort = m_relay->TcpAddress().port;
    relay.udpPort = m_relay->UdpAddress().port;
    m_pipe->SetRelayPeer(relay);
  }
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    m_pipe->SetGetTcpInfoSwitch(setting->GetBool("P2P", "bool_p2p_get_tcpinfo_switch", false));
    // A pipe that has not received yet takes the configured sizes; one
    // already serving keeps the buffer its blocks are framed in. A package
    // size below what remotes serve would fail every request.
    if (m_pipe->GetDownloadState() == P2pPipe::Init && m_pipe->GetUploadState() == P2pPipe::Init) {
      const int64_t package = setting->GetInt64("P2P", "package_max_size", 32768);
      const int64_t buffer = setting->GetInt64("P2P", "uint32_max_p2p_recv_buffer_size", 65536);
      if (package >= P2pPipe::kMinPackageSize && package <= 0x7FFFFFFF && buffer > 0 &&
          buffer <= 0x7FFFFFFF) {
        m_pipe->SetSizes(static_cast<uint32_t>(package), static_cast<uint32_t>(buffer));
      }
    }
  }
  // The framework's pipes open without a dispatch strategy.
  const int32_t rc = P2pPipe::GetForm() == P2pPipe::Form::kFramework
                         ? m_pipe->OpenDownload(m_ullPipeId, this)
                         : m_pipe->OpenDownload(m_ullPipeId, this, m_reportId);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "Open failed, PipeId=[%llu] ret=[%d] errno=[%d] strerrno=[%s]",
               static_cast<unsigned long long>(m_ullPipeId), rc, 0, "");
    // A pipe that never opened is the manager's to drop.
    if (m_pipe->GetDownloadState() == P2pPipe::Init && m_pipe->GetUploadState() == P2pPipe::Init) {
      m_pipe->CloseDownload();
    }
    m_pipe = nullptr;
    m_state = DPS_ERROR;
    return rc;
  }
  if (P2pStat* stat = SingletonEx<P2pStat>::GetInstance()) {
    stat->StartPipeStat(m_ullPipeId, P2pStat::PeerIDToResID(m_resource->peerId));
  }
  m_state = DPS_CONNECTING;
  StartMainTimer(kTimerConnect, OpenTimeoutMs(kConnectTimeoutMs));
  return 0;
}

int P2pDataPipe::SubChangeRanges(const RangeQueue* ranges) {
  if (m_state != DPS_CONNECTED && m_state != DPS_IDLE) return -1;
  m_assigned = ranges != nullptr ? *ranges : RangeQueue();
  CancelTimers();
  if (m_pipe == nullptr || !m_pipe->IsDownloadIdle()) return 0;
  if (m_assigned.RangeQueueSize() == 0) return 0;
  m_state = DPS_READING;
  const range first = m_assigned.Ranges(0);
  m_current = first;
  m_hasAhead = m_askedAhead = m_requestAnswered = false;
  m_requestSentMs = static_cast<uint64_t>(pal_current_tick_ms());
  m_downloadStarted = true;
  const int32_t rc = m_pipe->DownloadRange(first);
  if (rc != 0) {
    FailureExit(rc);
    return 0;
  }
  StartMainTimer(kTimerRecv, kRecvTimeoutMs);
  return 0;
}

bool P2pDataPipe::Cancel() {
  if (m_state != DPS_READING || m_pipe == nullptr) return true;
  if (m_pipe->CancelDownload() != 0) return false;
  StartMainTimer(kTimerCancel, kRecvTimeoutMs);
  m_state = DPS_WAIT;
  return true;
}

int P2pDataPipe::Close() {
  if (m_state == DPS_CLOSED) return 0;
  m_state = DPS_CLOSED;
  StatRelayResult(QJ_ERR_RELAY_PIPE_CLOSED);
  if (m_downloadStarted) StatDcdnPipeSpeed();
  if (P2pStat* stat = SingletonEx<P2pStat>::GetInstance()) stat->StopPipeStat(m_ullPipeId);
  CancelTimers();
  if (m_pipe != nullptr) {
    P2pPipe* pipe = m_pipe;
    m_pipe = nullptr;
    pipe->CloseDownload();
  }
  if (m_relay != nullptr) {
    m_relay->StatConnectionBytes(m_totalRecvBytes);
    m_relay->ResetUsing();
    m_relay = nullptr;
  }
  return 0;
}

void P2pDataPipe::SetRelayPeer(RelayPeer* relay) {
  if (m_relay != nullptr) m_relay->ResetUsing();
  m_relay = relay;
  if (relay != nullptr) relay->SetUsing();
}

void P2pDataPipe::StatRelayResult(int32_t result) {
  if (m_relay == nullptr || m_relayResultStated) return;
  m_relayResultStated = true;
  m_relay->StatConnectionResult(result, m_connectedToRelay);
}

void P2pDataPipe::OnP2pPipeConnectedToRelayPeer(P2pPipe*) {
  m_connectedToRelay = true;
  if (m_relay != nullptr) m_relay->Failures() = 0;
}

RangeQueue P2pDataPipe::GetCanDownloadRange() {
  if (m_state == DPS_CLOSED || m_pipe == nullptr) return RangeQueue();
  return m_pipe->GetRemoteRangeList();
}

int P2pDataPipe::UncompleteRanges(range* out) {
  if (out == nullptr) return 0;
  *out = m_current.RangeQueueSize() > 0 ? m_current.Ranges(0) : range(0, 0);
  return 0;
}

int P2pDataPipe::RecvedRanges(RangeQueue* out) {
  if (out != nullptr) *out = m_recved;
  return 0;
}

int P2pDataPipe::RequestBWInfo() {
  if (m_pipe == nullptr) return P2pPipe::kErrState;
  static const char kText[] = "RequestBWInfo";
  const int32_t rc = m_pipe->SendExtraData(kExtraBWInfo, kText, 13);
  if (rc != 0) SLOG_WARN(s_logId, "Send Extra data failed, err=%d", rc);
  return rc;
}

uint8_t P2pDataPipe::OnP2pPipeRecvExtraData(P2pPipe*, const P2pCmdExtraData& cmd) {
  if (cmd.m_extraDataId != kExtraBWInfo) return 255;
  const std::string text = cmd.ToString();
  if (text.find("rtt") == std::string::npos) return 255;
  const size_t at = text.find("ExtraData:");
  if (at == std::string::npos) return 255;
  std::string payload = text.substr(at + 10);
  if (!payload.empty() && payload.front() == ' ') payload.erase(0, 1);
  if (!payload.empty() && payload.back() == '\n') payload.pop_back();
  OnNetInfoAnswer(payload);
  return 255;
}

void P2pDataPipe::OnP2pPipeRecvHandshakeResp(P2pPipe*, const P2pCmdHandShakeResponse& cmd) {
  const uint32_t type = m_resource != nullptr ? m_resource->dcdnPeerType : 0;
  if (cmd.m_result == 0 && (type == 2 || type == 11 || type == 12)) OnHandshakeSucc();
}

void P2pDataPipe::OnP2pPipeConnectedToRemotePeer(P2pPipe*) {
  m_reachedPeer = true;
  StatRelayResult(0);
}

void P2pDataPipe::OnP2pPipeDownloadIdle(P2pPipe*) {
  if (m_state == DPS_CONNECTING) {
    CancelTimers();
    m_state = DPS_CONNECTED;
    m_connectCostMs = static_cast<uint64_t>(pal_current_tick_ms()) - m_openTimeMs;
    StatDcdnPipeOpenCost();
    if (m_listener != nullptr) {
      m_listener->OnOpen(this);
      m_listener->OnGetCanDownloadRanges(this, GetCanDownloadRange());
    }
  } else if (m_state == DPS_WAIT) {
    m_state = DPS_IDLE;
    CancelTimers();
    if (m_listener != nullptr) m_listener->OnDispatch(this);
  }
}

void P2pDataPipe::OnP2pPipeDownloadWaiting(P2pPipe*) {
  if (m_state == DPS_INITIAL || m_state == DPS_CONNECTING || m_state == DPS_WAIT ||
      m_state == DPS_CLOSED || m_state == DPS_ERROR) {
    return;
  }
  m_state = DPS_WAIT;
  if (m_listener != nullptr) m_listener->OnChockWait(this);
}

void P2pDataPipe::OnP2pPipeDownloadFailed(P2pPipe*, int32_t code) { FailureExit(code); }

bool P2pDataPipe::OnP2pPipeDownloadRange(P2pPipe* pipe, range& r, char* data) {
  m_state = DPS_READING;
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  if (m_firstDataCostMs == 0) m_firstDataCostMs = now - m_openTimeMs;
  char* buffer = nullptr;
  const int64_t available = m_speedControllerGroup.GetAvailableBytes(now);
  if (available != 0 && m_pDataMemoryManager != nullptr &&
      m_pDataMemoryManager->AllocDataBuffer(&buffer, static_cast<unsigned>(r.len), 0, __FILE__,
                                            __LINE__) == 0 &&
      buffer != nullptr) {
    StopWaitingForBuffer();
    m_speedControllerGroup.UpdateAvailableBytes(-static_cast<int64_t>(r.len), now);
    std::memcpy(buffer, data, r.len);
    m_current -= r;
    m_recved += r;
    if (m_totalRecvBytes == 0) StatDcdnFirstBytes();
    m_totalRecvBytes += r.len;
    m_speedCalculator.AddBytes(r.len);
    if (m_resource != nullptr && m_resource->family == 30 && m_reportId != 0) {
      if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
        module->AddTaskStatInfo(m_reportId, "IPv6PeerBytes", static_cast<int64_t>(r.len), 1);
      }
    }
    if (!m_requestAnswered) {
      m_requestAnswered = true;
      m_requestLatencyMs = now - m_requestSentMs;
    }
    // The range asked ahead is now the one being received.
    if (m_hasAhead && (m_current.RangeQueueSize() == 0 || m_current.Ranges(0).pos >= m_aheadPos)) {
      m_hasAhead = m_askedAhead = false;
    }
    if (m_listener != nullptr) m_listener->OnRecvData(this, buffer, r);
    if (m_current.RangeQueueSize() == 0) {
      CancelTimers();
      m_hasAhead = m_askedAhead = false;
      m_state = DPS_IDLE;
      const range first = m_assigned.RangeQueueSize() > 0 ? m_assigned.Ranges(0) : r;
      m_assigned.Clear();
      StatDcdnPipeSpeed();
      if (m_listener != nullptr) m_listener->OnAllDataRecved(this, first);
    } else {
      StartMainTimer(kTimerRecv, kRecvTimeoutMs);
      MaybeAskAhead(now);
    }
    return true;
  }
  // No memory or bandwidth now: the block stays in the pipe's buffer and is
  // offered again shortly, or as soon as a buffer comes back when the memory
  // refused.
  if (available != 0) WaitForFreedBuffer();
  QJTimer* timers = qj_get_thread_timer();
  if (timers != nullptr && m_retryTimer == 0) {
    const uint32_t delay = RetryDelayMs(static_cast<uint32_t>(pal_rand()), m_resComeFrom);
    m_retryTimer = timers->StartTimer(delay, false, &P2pDataPipe::TimerCallback, this, pipe);
  }
  return false;
}

void P2pDataPipe::MaybeAskAhead(uint64_t now) {
  if (m_state != DPS_READING || m_hasAhead || m_askedAhead || !m_requestAnswered) return;
  if (m_listener == nullptr || m_current.RangeQueueSize() == 0) return;
  // The next request's data comes a round trip after it is sent (plus the
  // dispatcher's turn); asked when two round trips of data are left, it
  // arrives before the pipe runs dry.
  const uint64_t rate = m_speedCalculator.GetPartialSpeed(kAheadRateSpanMs, now);
  const uint64_t left = m_current.AllRangeLength();
  const uint64_t due = std::max<uint64_t>(kAheadFloorBytes, rate * 2 * m_requestLatencyMs / 1000);
  if (left > due) return;
  m_askedAhead = true;
  m_listener->OnWantNextRange(this);
}

int P2pDataPipe::TakeNextRange(const range& r) {
  if (m_state != DPS_READING || m_pipe == nullptr || m_hasAhead || r.len == 0) return -1;
  if (m_current.RangeQueueSize() == 0 || r.pos != m_current.Bound().end()) return -1;
  const int32_t rc = m_pipe->DownloadRange(r);
  if (rc != 0) return rc;
  m_current += r;
  m_assigned += r;
  m_hasAhead = true;
  m_aheadPos = r.pos;
  return 0;
}

void P2pDataPipe::OnRetryTimeout() {
  m_retryTimer = 0;
  if (m_pipe != nullptr) m_pipe->NotifyDownloadRange();
}

void P2pDataPipe::OnMainTimeout() {
  const TimerKind kind = m_mainKind;
  m_mainTimer = 0;
  m_mainKind = kTimerNone;
  static const char* const kNames[] = {"unknown", "Connect", "Send", "Recv", "CANCEL"};
  SLOG_WARN(s_logId, "P2pDataPipe::HandleTimeout PipeTimeout::%s, PipeId=[%llu] state=[%d]",
            kNames[kind <= kTimerCancel ? kind : 0], static_cast<unsigned long long>(m_ullPipeId),
            static_cast<int>(m_state));
  static const int32_t kCodes[] = {304, 301, 302, 303, 309};
  FailureExit(kCodes[kind <= kTimerCancel ? kind : 0]);
}

void P2pDataPipe::FailureExit(int32_t code) {
  if (m_state == DPS_CLOSED || m_state == DPS_ERROR) return;
  StatRelayResult(code);
  if (m_relay != nullptr && m_state == DPS_CONNECTING) {
    const std::string& id = m_relay->PeerId();
    const unsigned long long pipeId = static_cast<unsigned long long>(m_ullPipeId);
    bool relayPath = true;
    if (code == 11316 || code == 11317 || code == 11318 || code == 11321) {
      m_relay->SetAbandoned();
      SLOG_WARN(s_logId, "Relay peer is unavailable! Abandon relayPeerID=%s, PipeId=[%llu]",
                id.c_str(), pipeId);
    } else if (code == 11319) {
      m_relay->CoolingForSeconds(kRelayCoolingSeconds);
      SLOG_WARN(s_logId, "Relay peer is busy! Wait 30s for retry, relayPeerID=%s, PipeId=[%llu]",
                id.c_str(), pipeId);
    } else if (code == QJ_ERR_PTL_PEER_OFFLINE) {
      m_relay->SetAbandoned();
      SLOG_WARN(s_logId, "Relay peer is offline! Abandon relayPeerID=%s, PipeId=[%llu]", id.c_str(),
                pipeId);
    } else if (!m_connectedToRelay) {
      if (++m_relay->Failures() < kRelayFailuresToAbandon) {
        m_relay->CoolingForSeconds(kRelayCoolingSeconds);
        SLOG_WARN(s_logId,
                  "Connect relay peer failed! Wait 30s for retry, relayPeerID=%s, PipeId=[%llu]",
                  id.c_str(), pipeId);
      } else {
        m_relay->SetAbandoned();
        SLOG_WARN(s_logId, "Connect relay peer failed! Abandon relayPeerID=%s, PipeId=[%llu]",
                  id.c_str(), pipeId);
      }
    } else {
      relayPath = false;
      if (code == P2pPipe::kErrNoFile && m_listener != nullptr)
        m_listener->OnResourceNotExist(this);
    }
    if (relayPath) code = kErrRelayPath;
  } else if ((code == QJ_ERR_PTL_PEER_OFFLINE || code == P2pPipe::kErrNoFile) &&
             m_listener != nullptr) {
    m_listener->OnResourceNotExist(this);
  }
  if (m_listener != nullptr) m_listener->OnError(this, code);
  m_state = DPS_ERROR;
  Close();
  m_state = DPS_ERROR;
}

void P2pDataPipe::StatDcdnFirstBytes() {
  if (m_resComeFrom != 128 || m_reportId == 0) return;
  auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (module == nullptr) return;
  if (TaskStatExt* ext = module->GetTaskStatExt(m_reportId))
    ext->SetDcdnResRecvedBytes(m_resourceId);
}

void P2pDataPipe::StatDcdnPipeOpenCost() {
  if (m_resComeFrom != 128 || m_reportId == 0) return;
  if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    module->AddTaskStatAvgValue(m_reportId, "DcdnPipeOpenSuccessCost",
                                static_cast<int64_t>(m_connectCostMs), 0);
  }
}

void P2pDataPipe::StatDcdnPipeSpeed() {
  if (m_resComeFrom != 128 || m_reportId == 0) return;
  if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    module->AddTaskStatAvgValue(m_reportId, "DcdnPipeDownloadSpeed",
                                static_cast<int64_t>(GetAvgSpeed()), 0);
  }
}
