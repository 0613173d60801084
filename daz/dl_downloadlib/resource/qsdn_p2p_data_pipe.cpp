#include "resource/qsdn_p2p_data_pipe.h"

#include <cstring>

#include "utility/data_memory_manager.h"
#include "utility/file_block_size.h"
#include "task_stat/p2p_stat.h"
#include "task_stat/task_stat_ext.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("QsdnP2pDataPipe");

P2pStat* Stat() { return SingletonEx<P2pStat>::GetInstance(); }

TaskStatExt* StatExt(uint32_t reportId) {
  if (reportId == 0) return nullptr;
  auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  return module != nullptr ? module->GetTaskStatExt(reportId) : nullptr;
}
}  // namespace

QsdnP2pDataPipe::QsdnP2pDataPipe(IP2pDataPipeEventListener* listener, P2P_RESOURCE* resource,
                                 IDataMemoryManager* memory, IDataMemoryFree* memoryFree,
                                 IDataManagerWriteData* writer)
    : BaseP2pDataPipe(memory, memoryFree, writer), m_listener(listener), m_resource(resource) {
  m_peer.peerId = resource->peerId;
  m_peer.fileSize = resource->fileSize;
  m_peer.ipv4 = resource->ipv4;
  m_peer.ipv6 = resource->ipv6;
  m_peer.dcdnPeerType = resource->dcdnPeerType;
  m_peer.phubPeerSubType = resource->phubPeerSubType;
  m_peer.peerClass = resource->peerClass;
}

QsdnP2pDataPipe::~QsdnP2pDataPipe() { Close(); }

std::string QsdnP2pDataPipe::GetQsdnPeerID(const std::string& peerId) {
  std::string id = peerId;
  if (id.empty()) return id;
  const char last = id.back();
  id.back() = (last == 'P' || last == 'U' || last == 'V') ? 'A' : 'B';
  return id;
}

void QsdnP2pDataPipe::TimerCallback(uint64_t id, void* user1, void*) {
  auto* self = static_cast<QsdnP2pDataPipe*>(user1);
  if (id == self->m_openTimer) {
    self->OnOpenTimeout();
  } else if (id == self->m_retryTimer) {
    self->OnRetryTimeout();
  }
}

void QsdnP2pDataPipe::CancelTimer(uint64_t& id) {
  if (id == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(id);
  id = 0;
}

void QsdnP2pDataPipe::StartRetryTimer() {
  if (m_retryTimer != 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_retryTimer =
        timers->StartTimer(kRetryMs, false, &QsdnP2pDataPipe::TimerCallback, this, nullptr);
  }
}

int QsdnP2pDataPipe::SubOpen() {
  CancelTimer(m_openTimer);
  m_client = QSDNWrapper::Create(GetQsdnPeerID(m_resource->peerId), m_resource->contentId,
                                 m_resource->fileSize);
  if (m_client == nullptr) {
    SLOG_ERROR(s_logId, "create qsdn pipe failed, PipeId=[%llu] peer_capability=[%u]",
               static_cast<unsigned long long>(m_ullPipeId), m_resource->capabilityFlag);
    m_state = DPS_ERROR;
    return 1;
  }
  const int32_t rc = QSDNWrapper::Open(m_client, this);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "open qsdn pipe failed, PipeId=[%llu] nRet=[%d]",
               static_cast<unsigned long long>(m_ullPipeId), rc);
    // The client was registered for the open; it is the pipe's to close.
    QSDNWrapper::Close(m_client);
    m_client = nullptr;
    m_state = DPS_ERROR;
    return 1;
  }
  QSDNWrapper::SetSpeedQuota(m_client, QSDNWrapper::kUnlimitedQuota);
  m_state = DPS_CONNECTING;
  const uint32_t timeout = OpenTimeoutMs(kOpenTimeoutDefaultMs);
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_openTimer =
        timers->StartTimer(timeout, false, &QsdnP2pDataPipe::TimerCallback, this, nullptr);
  }
  StatPipeOpen();
  return 0;
}

void QsdnP2pDataPipe::OnStateChange(uint8_t state, int32_t error) {
  if (m_state == DPS_CLOSED || m_state == DPS_ERROR) return;
  if (state == kLayerFailed) {
    StatPipeFailureExit(error);
    if (error == kErrLayerNoFile && m_listener != nullptr) m_listener->OnResourceNotExist(this);
    if (IsPcdn()) {
      if (TaskStatExt* ext = StatExt(m_reportId)) ext->SetPcdnPipeFsErrorCode(error);
    }
    RecordConnectError(error);
    CancelTimer(m_openTimer);
    if (m_listener != nullptr) m_listener->OnError(this, error);
    m_state = DPS_ERROR;
    return;
  }
  if (state == kLayerConnected) {
    StatPipeConnected();
    QSDNWrapper::Query(m_client, GetBlockSizeFromFileSize(m_resource->fileSize));
  }
  RecordConnectError(error);
}

void QsdnP2pDataPipe::RecordConnectError(int32_t code) {
  TaskStatExt* ext = StatExt(m_reportId);
  if (ext == nullptr) return;
  ext->SetQsdnPipeConnectErrorCode(m_resource->peerId, code);
  if (IsPcdn()) ext->SetPcdnPipeConnectErrorCode(m_resource->peerId, code);
}

void QsdnP2pDataPipe::OnFileInfoResult(uint64_t, const RangeQueue& ranges) {
  if (m_state == DPS_CLOSED || m_state == DPS_ERROR) return;
  m_peerRanges = ranges;
  CancelTimer(m_openTimer);
  m_state = DPS_CONNECTED;
  if (m_listener != nullptr) {
    m_listener->OnOpen(this);
    m_listener->OnGetCanDownloadRanges(this, m_peerRanges);
  }
}

int QsdnP2pDataPipe::SubChangeRanges(const RangeQueue* ranges) {
  m_request = ranges != nullptr ? *ranges : RangeQueue();
  m_recvedThisRequest.Clear();
  m_state = DPS_READING;
  if (m_request.RangeQueueSize() == 0) return 0;
  const range& first = m_request.Ranges(0);
  QSDNWrapper::Read(m_client, first.pos, first.len);
  return 0;
}

char* QsdnP2pDataPipe::TakeBuffer(uint64_t length) {
  if (length == 0 || length > 0xFFFFFFFFull || m_pDataMemoryManager == nullptr) return nullptr;
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  if (m_speedControllerGroup.GetAvailableBytes(now) == 0) return nullptr;
  char* buffer = nullptr;
  if (m_pDataMemoryManager->AllocDataBuffer(&buffer, static_cast<unsigned>(length), 0, __FILE__,
                                            __LINE__) != 0 ||
      buffer == nullptr) {
    return nullptr;
  }
  m_speedControllerGroup.UpdateAvailableBytes(-static_cast<int64_t>(length), now);
  return buffer;
}

void QsdnP2pDataPipe::OnRecvData(uint64_t position, uint64_t length, const char* data) {
  if (m_state == DPS_CLOSED || m_state == DPS_ERROR || length == 0 || data == nullptr) return;
  // Behind blocks already waiting, new data waits too: order is kept.
  if (m_pending.empty()) {
    if (char* buffer = TakeBuffer(length)) {
      Deliver(buffer, position, length, data);
      return;
    }
  }
  RecvDataCache block;
  block.position = position;
  block.length = length;
  block.bytes.reset(new char[length]);
  std::memcpy(block.bytes.get(), data, length);
  m_pending.push_back(std::move(block));
  QSDNWrapper::SetSpeedQuota(m_client, 0);
  StartRetryTimer();
}

void QsdnP2pDataPipe::Deliver(char* buffer, uint64_t position, uint64_t length, const char* data) {
  std::memcpy(buffer, data, length);
  const range r(position, range::clamp_len(position, length));
  if (m_listener != nullptr) {
    m_listener->OnRecvData(this, buffer, r);
  } else if (m_pDataMemoryFree != nullptr) {
    m_pDataMemoryFree->FreeDataBuffer(buffer);
  }
  StatPipeDataRecved(length);
  m_recved += r;
  m_recvedThisRequest += r;
  m_totalRecvBytes += length;
  m_speedCalculator.AddBytes(length);
  if (m_request.RangeQueueSize() != 0 && m_recvedThisRequest.Ranges() == m_request.Ranges()) {
    const range first = m_request.Ranges(0);
    if (m_listener != nullptr) m_listener->OnAllDataRecved(this, first);
    m_state = DPS_IDLE;
  }
}

void QsdnP2pDataPipe::OnRetryTimeout() {
  m_retryTimer = 0;
  while (!m_pending.empty()) {
    RecvDataCache& block = m_pending.front();
    char* buffer = TakeBuffer(block.length);
    if (buffer == nullptr) {
      StartRetryTimer();
      return;
    }
    RecvDataCache taken = std::move(block);
    m_pending.pop_front();
    Deliver(buffer, taken.position, taken.length, taken.bytes.get());
    if (m_state == DPS_CLOSED || m_state == DPS_ERROR) return;
  }
  QSDNWrapper::SetSpeedQuota(m_client, QSDNWrapper::kUnlimitedQuota);
}

void QsdnP2pDataPipe::OnOpenTimeout() {
  m_openTimer = 0;
  if (m_state == DPS_CLOSED || m_state == DPS_ERROR) return;
  if (IsPcdn()) {
    if (TaskStatExt* ext = StatExt(m_reportId)) ext->SetPcdnPipeFsErrorCode(kErrOpenTimeout);
  }
  if (m_listener != nullptr) m_listener->OnError(this, kErrOpenTimeout);
  m_state = DPS_ERROR;
}

int QsdnP2pDataPipe::Close() {
  CancelTimer(m_openTimer);
  CancelTimer(m_retryTimer);
  if (m_state == DPS_CLOSED) return 0;
  m_state = DPS_CLOSED;
  StatPipeBeforeClose();
  if (m_client != nullptr) {
    QSDNWrapper::Close(m_client);
    m_client = nullptr;
  }
  m_pending.clear();
  return 0;
}

int QsdnP2pDataPipe::UncompleteRanges(range* out) {
  if (out == nullptr) return 0;
  RangeQueue missing = m_request;
  missing -= m_recved;
  *out = missing.RangeQueueSize() > 0 ? missing.Ranges(0) : range(0, 0);
  return 0;
}

int QsdnP2pDataPipe::RecvedRanges(RangeQueue* out) {
  if (out != nullptr) *out = m_recved;
  return 0;
}

// ---- statistics ----

void QsdnP2pDataPipe::StatPipeOpen() {
  P2pStat* stat = Stat();
  if (stat == nullptr) return;
  stat->StartPipeStat(m_ullPipeId, P2pStat::PeerIDToResID(m_resource->peerId));
  m_statStarted = true;
  for (const char* key : {"TotalConnectPeerNum", "QsdnCapConnPeerNum", "QsdnCapQsdnConnPeerNum"}) {
    stat->AddPipeStat(m_ullPipeId, key, 1, true, m_reportId);
  }
}

void QsdnP2pDataPipe::StatPipeConnected() {
  m_connectCostMs = static_cast<uint64_t>(pal_current_tick_ms()) - m_openTimeMs;
  if (m_connectCostMs == 0) m_connectCostMs = 1;
}

void QsdnP2pDataPipe::StatPipeDataRecved(uint64_t bytes) {
  if (m_firstDataCostMs == 0) {
    m_firstDataCostMs = static_cast<uint64_t>(pal_current_tick_ms()) - m_openTimeMs;
  }
  if (m_firstBytes) {
    m_firstBytes = false;
    if (TaskStatExt* ext = StatExt(m_reportId)) ext->SetQsdnResRecvedBytes(m_resource->peerId);
  }
  if (m_reportId == 0) return;
  if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    module->AddTaskStatInfo(m_reportId, "QsdnPeerBytes", static_cast<int64_t>(bytes), 1);
  }
}

void QsdnP2pDataPipe::StatPipeFailureExit(int32_t) {}

void QsdnP2pDataPipe::StatPipeBeforeClose() {
  if (TaskStatExt* ext = StatExt(m_reportId)) {
    ext->SetQsdnPipeConnectErrorCode(m_resource->peerId, -1);
    if (IsPcdn()) ext->SetPcdnPipeConnectErrorCode(m_resource->peerId, -1);
    int32_t extra = 0;
    const int32_t status = QSDNWrapper::ChannelConnectionStatus(m_client, &extra);
    ext->SetQsdnPipeEverConnectResult(m_resource->peerId, status, extra);
  }
  if (!m_statStarted) return;
  m_statStarted = false;
  P2pStat* stat = Stat();
  if (stat == nullptr) return;
  if (QSDNWrapper::ChannelEverConnected(m_client)) {
    for (const char* key :
         {"TotalSuccessConnectPeerNum", "QsdnCapConnSuccPeerNum", "QsdnCapQsdnChConnSuccPeerNum"}) {
      stat->AddPipeStat(m_ullPipeId, key, 1, true, m_reportId);
    }
  }
  stat->StopPipeStat(m_ullPipeId);
}
