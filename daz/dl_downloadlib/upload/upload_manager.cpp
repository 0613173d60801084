#include "upload/upload_manager.h"

#include <algorithm>
#include <vector>

#include "cid_store/cid_store.h"
#include "utility/setting.h"
#include "upload/upload_task.h"
#include "upload/p2p_upload_pipe.h"
#include "upload/upload_context.h"
#include "upload/upload_task_source.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("UploadManager");
}

UploadManager::UploadManager(UploadManagerEvent* listener, UploadContext* context)
    : m_listener(listener), m_context(context) {
  SLOG_INFO(s_logId, "eventListener:%p", static_cast<void*>(listener));
  m_store = SingletonEx<CidStoreDBManager>::GetInstance();
}

UploadManager::~UploadManager() {
  m_executor.CancelAll();
  CloseAllPipe();
  m_acceptor.reset();
  m_files.reset();
}

void UploadManager::SetStoreUploadSwitch(bool on) {
  if (CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::GetInstance())
    store->SetUploadSwitch(on);
}

int32_t UploadManager::Init(PTLInstance* instance) {
  if (m_state != kIdle) return 1;
  m_state = kStarting;
  if (m_acceptor == nullptr) m_acceptor = std::make_unique<P2pPipeAcceptor>(this, m_context);
  const int32_t rc = m_acceptor->Init(instance);
  if (rc != 0 && rc != 2) {
    m_acceptor.reset();
    m_state = kIdle;
  }
  return rc;
}

bool UploadManager::Uninit() {
  if (m_state == kIdle) return true;
  if (m_state == kShuttingDown) return false;
  m_state = kShuttingDown;
  SetStoreUploadSwitch(false);
  m_ping.Stop();
  // An acceptor that never started reports no end: it goes at once.
  if (m_acceptor != nullptr && m_acceptor->Uninit() != 0) m_acceptor.reset();
  CloseAllPipe();
  CheckShutDown();
  return false;
}

UploadListenPorts UploadManager::GetListenPorts() const {
  return m_acceptor != nullptr ? m_acceptor->GetListenPorts() : UploadListenPorts{};
}

int32_t UploadManager::GetGlobalMaxUploadPipeLimit() const {
  if (m_outterMaxUploadPipeLimit >= 0) return m_outterMaxUploadPipeLimit;
  const Setting* s = SingletonEx<Setting>::GetInstance();
  return s != nullptr ? s->GetInt32("upload", "int32_max_upload_pipe_num", kDefaultMaxPipes)
                      : kDefaultMaxPipes;
}

int32_t UploadManager::GetTaskMaxUploadPipeLimit() const {
  const Setting* s = SingletonEx<Setting>::GetInstance();
  return s != nullptr ? s->GetInt32("upload", "int32_task_upload_pipe_num", -1) : -1;
}

int64_t UploadManager::GetPipeStallTimeoutMs() const {
  const Setting* s = SingletonEx<Setting>::GetInstance();
  return s != nullptr ? s->GetInt64("upload", "int64_upload_pipe_stall_timeout_ms", kDefaultStallMs)
                      : kDefaultStallMs;
}

int64_t UploadManager::GetPreemptStallMs() const {
  const int64_t stall = GetPipeStallTimeoutMs();
  return stall >= 0 ? std::min(stall, kPreemptStallMs) : kPreemptStallMs;
}

UploadPipe* UploadManager::ChoosePipeToPreempt(const std::vector<SlotHolder>& holders,
                                               int64_t minStallMs, bool taskFull) {
  const SlotHolder* best = nullptr;
  for (const SlotHolder& h : holders) {
    if (h.stalledMs < 0 || h.stalledMs < minStallMs) continue;
    if (taskFull && !h.countsForTask) continue;
    if (best == nullptr || h.stalledMs > best->stalledMs ||
        (h.stalledMs == best->stalledMs && h.pipeId < best->pipeId))
      best = &h;
  }
  return best != nullptr ? best->pipe : nullptr;
}

void UploadManager::OnP2pPipeAcceptorInit(int32_t error) {
  if (m_state != kStarting) return;
  if (error != 0) {
    m_acceptor.reset();
    m_state = kIdle;
  } else {
    const UploadListenPorts ports = GetListenPorts();
    m_ping.SetUploadListenPorts(ports.v6TCPPort, ports.v6UDTPort);
    m_ping.Start();
    m_files = std::make_unique<UploadFileManager>(m_store);
    m_state = kRunning;
  }
  SetStoreUploadSwitch(error == 0);
  if (m_listener != nullptr) m_listener->OnUploadManagerInit(this, error);
}

void UploadManager::OnP2pPipeAcceptorUninit() {
  m_acceptor.reset();
  CheckShutDown();
}

void UploadManager::OnP2pPipeAcceptorAccept(P2pUploadPipe* pipe) { AcceptPipe(pipe); }

void UploadManager::Refuse(UploadPipe* pipe, uint8_t code) {
  m_rejected.insert(pipe);
  pipe->Reject(code);
}

void UploadManager::AcceptPipe(UploadPipe* pipe) {
  pipe->SetEventListener(this);
  pipe->Open();
  if (m_state != kRunning || m_files == nullptr) {
    Refuse(pipe, kRefuseBusy);
    return;
  }
  if (m_context != nullptr && !m_context->CheckUploadControlInfo()) {
    Refuse(pipe, kRefuseBusy);
    return;
  }
  UploadTaskSource* tasks = UploadTaskSource::Current();
  IUploadTask* task = tasks != nullptr ? tasks->GetTaskByGcid(pipe->GetGcid()) : nullptr;
  if (!MakeRoom(pipe->GetGcid(), task)) {
    Refuse(pipe, kRefuseBusy);
    return;
  }
  if (task != nullptr) {
    task->RegisterUploadPipe(pipe);
  } else {
    pipe->SetPureUpload(true);
  }
  UploadFile* file = nullptr;
  m_files->GetUploadFile(pipe->GetGcid(), file);
  if (!file->Open()) {
    if (file->ReaderCount() == 0) m_files->DestroyUploadFile(file);
    if (task != nullptr) task->UnregisterUploadPipe(pipe);
    Refuse(pipe, kRefuseNoFile);
    return;
  }
  m_uploading.insert(pipe);
  PipeJoinWithFile(file, pipe);
  pipe->SetSpeedController(m_context != nullptr ? m_context->GetUploadSpeedController() : nullptr);
  pipe->Accept();
  if (m_context != nullptr) m_context->OnUploadPipeOpen(pipe->IsIPv6(), true);
}

bool UploadManager::MakeRoom(const std::string& gcid, const IUploadTask* task) {
  const int32_t global = GetGlobalMaxUploadPipeLimit();
  const int32_t perTask = task != nullptr ? GetTaskMaxUploadPipeLimit() : -1;
  const int64_t minStall = GetPreemptStallMs();
  // Each turn closes one pipe or ends: the loop ends.
  for (;;) {
    const bool globalFull = global != -1 && m_uploading.size() >= static_cast<size_t>(global);
    const bool taskFull = perTask != -1 && task->UploadPipeCount() >= static_cast<size_t>(perTask);
    if (!globalFull && !taskFull) return true;
    const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
    std::vector<SlotHolder> holders;
    holders.reserve(m_uploading.size());
    for (UploadPipe* held : m_uploading) {
      holders.push_back({held, held->GetPipeId(), held->StalledMs(now),
                         held->GetGcid() == gcid && held->InUploadPipeStatSet()});
    }
    UploadPipe* victim = ChoosePipeToPreempt(holders, minStall, taskFull);
    if (victim == nullptr) return false;
    SLOG_INFO(s_logId, "PipeId=[%llu] took no data for %lld ms: its slot goes to a new peer",
              static_cast<unsigned long long>(victim->GetPipeId()),
              static_cast<long long>(victim->StalledMs(now)));
    CloseAndRemove(victim);
  }
}

void UploadManager::PipeJoinWithFile(UploadFile* file, UploadPipe* pipe) {
  file->AttachReadListener(pipe);
  pipe->SetUploadFile(file);
  m_files->UpdateUploadHistoryFile(file);
}

void UploadManager::OnUploadPipeError(UploadPipe* pipe, int32_t code) {
  if (m_failed.count(pipe) != 0) return;
  pipe->Close();
  m_failed.insert(pipe);
  m_executor.CommitAsynCallback(
      AsynExecutor::AsynExecute(&UploadManager::HandlePipeError, this, pipe, code));
}

void UploadManager::HandlePipeError(UploadPipe* pipe, int32_t) {
  if (m_failed.erase(pipe) == 0) return;
  if (m_rejected.erase(pipe) != 0) {
    DestroyPipe(pipe);
    return;
  }
  m_uploading.erase(pipe);
  RemovePipe(pipe);
}

void UploadManager::DestroyPipe(UploadPipe* pipe) { delete pipe; }

void UploadManager::RemovePipe(UploadPipe* pipe) {
  UploadFile* file = m_files != nullptr ? m_files->FindUploadFile(pipe->GetGcid()) : nullptr;
  if (file == nullptr) {
    DestroyPipe(pipe);
    return;
  }
  file->DetachReadListener(pipe);
  m_files->UpdateUploadHistoryFile(file);
  if (file->ReaderCount() == 0) {
    file->Close();
    m_files->DestroyUploadFile(file);
  }
  DestroyPipe(pipe);
  if (m_uploading.empty() && m_context != nullptr) m_context->AddUploadTime();
  CheckShutDown();
}

void UploadManager::CloseAndRemove(UploadPipe* pipe) {
  pipe->Close();
  m_uploading.erase(pipe);
  m_failed.erase(pipe);
  RemovePipe(pipe);
}

void UploadManager::CheckShutDown() {
  if (m_state != kShuttingDown) return;
  if (m_files != nullptr && m_files->OpenFileCount() != 0) return;
  if (!m_uploading.empty() || m_acceptor != nullptr) return;
  m_files.reset();
  m_state = kIdle;
  if (m_listener != nullptr) m_listener->OnUploadManagerUninit(this);
}

void UploadManager::CloseAllPipe() {
  m_executor.CancelAll();
  std::set<UploadPipe*> failed;
  failed.swap(m_failed);
  for (UploadPipe* pipe : failed) {
    if (m_rejected.erase(pipe) != 0) {
      DestroyPipe(pipe);
    } else {
      m_uploading.erase(pipe);
      RemovePipe(pipe);
    }
  }
  const std::vector<UploadPipe*> uploading(m_uploading.begin(), m_uploading.end());
  for (UploadPipe* pipe : uploading) CloseAndRemove(pipe);
  const std::vector<UploadPipe*> rejected(m_rejected.begin(), m_rejected.end());
  m_rejected.clear();
  for (UploadPipe* pipe : rejected) {
    pipe->Close();
    DestroyPipe(pipe);
  }
}

void UploadManager::OnMaxUploadPipeLimitChanged(int32_t limit) {
  if (limit < 0) limit = -1;
  m_outterMaxUploadPipeLimit = limit;
  SLOG_INFO(s_logId, "uploadingPipe count:%zu, m_outterMaxUploadPipeLimit:%d", m_uploading.size(),
            limit);
  if (limit == -1) return;
  while (m_uploading.size() > static_cast<size_t>(limit)) CloseAndRemove(*m_uploading.begin());
}

void UploadManager::OnTimer(uint64_t) {
  if (m_state != kRunning) return;
  std::vector<UploadPipe*> stop;
  const int64_t stall = GetPipeStallTimeoutMs();
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  for (UploadPipe* pipe : m_uploading) {
    if (!pipe->CanUpload()) {
      stop.push_back(pipe);
    } else if (stall >= 0 && pipe->IsStalled(now, static_cast<uint64_t>(stall))) {
      // A peer that asks and never reads would keep its slot for ever.
      SLOG_INFO(s_logId, "PipeId=[%llu] took no data for %lld ms: slot freed",
                static_cast<unsigned long long>(pipe->GetPipeId()), static_cast<long long>(stall));
      stop.push_back(pipe);
    }
  }
  for (UploadPipe* pipe : stop) CloseAndRemove(pipe);
  UploadTaskSource* tasks = UploadTaskSource::Current();
  const uint64_t down = tasks != nullptr ? tasks->GetEngineDownloadSpeed() : 0;
  const uint64_t up = m_context != nullptr ? m_context->GetUploadSpeed() : 0;
  m_ping.UpdateTransferInfo(static_cast<uint32_t>(down), static_cast<uint32_t>(up),
                            static_cast<uint32_t>(m_uploading.size()),
                            static_cast<uint32_t>(GetGlobalMaxUploadPipeLimit()));
  m_ping.Poll();
}

int32_t UploadManager::StopPureUpload(const std::string& path, uint64_t size) {
  if (m_files == nullptr) return UploadFileManager::kStoreNotOpen;
  std::string gcid;
  const int32_t rc = m_files->DeleteUploadFileRecord(path, size, gcid);
  if (rc != UploadFileManager::kSuccess) return rc;
  UploadFile* file = m_files->FindUploadFile(gcid);
  if (file == nullptr) {
    SLOG_WARN(s_logId, "UploadManager::StopPureUpload No file uploading");
    return UploadFileManager::kSuccess;
  }
  std::vector<UploadPipe*> pure;
  for (UploadPipe* pipe : m_uploading) {
    if (pipe->GetGcid() == gcid && pipe->IsPureUpload()) pure.push_back(pipe);
  }
  for (UploadPipe* pipe : pure) CloseAndRemove(pipe);
  return UploadFileManager::kSuccess;
}
