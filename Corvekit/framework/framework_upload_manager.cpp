/*
 * Serves uploads to peers: it takes pipes from the acceptor, refuses them or joins each to an open
 * UploadFile, and deletes them when they fail, may no longer send or exceed the limit. Control
 * comes in from the owner, the acceptor's callbacks, pipe errors and a timer. The manager owns the
 * pipes it was given and tracks them in sets for uploading, rejected and failed ones. Objects that
 * may still be inside their own call are deleted later through m_executor. Shutdown is complete
 * once no file is open, no pipe uploads and the acceptor is gone.
 */
#include "Corvekit/framework/framework_upload_manager.h"

#include <vector>

#include "Corvekit/framework/pure_upload_report.h"
#include "Corvekit/framework/upload_rules.h"
#include "cid_store/cid_store.h"
#include "data_pipe/p2p_pipe_manager.h"
#include "utility/setting.h"
#include "task_manager/task.h"
#include "upload/p2p_upload_pipe.h"
#include "upload/upload_task_source.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId g_uploadManagerLog("upload");

// The default also applies while no Setting instance exists.
int32_t ManagerSettingInt32(const char* key, int32_t def) {
  const Setting* s = SingletonEx<Setting>::GetInstance();
  return s != nullptr ? s->GetInt32("upload", key, def) : def;
}

}  // namespace

UploadManager::UploadManager(UploadManagerEvent* event) : m_event(event) {
  m_store = SingletonEx<CidStoreDBManager>::GetInstance();
  m_speed.GetQuotaController()->SetGrantForm(&UploadRules::AcquireQuota);
  SLOG_INFO(g_uploadManagerLog, "UploadManager created, event:%p", static_cast<void*>(event));
}

// The timer and the queued callbacks hold a raw pointer to this object, so they are stopped first.
// The pipes go before m_files because RemovePipe detaches each one from its file.
UploadManager::~UploadManager() {
  StopTimer();
  m_executor.CancelAll();
  CloseAllPipes();
  m_acceptor.reset();
  m_retired.clear();
  m_files.reset();
}

void UploadManager::Init(PTLInstance* instance) {
  if (m_acceptor != nullptr) return;
  if (m_pipeManager == nullptr) {
    m_pipeManager = SingletonEx<P2pPipeManager>::GetInstance();
    if (m_pipeManager == nullptr) m_pipeManager = SingletonEx<P2pPipeManager>::CreateInstance();
  }
  // The member is assigned before the acceptor's Init runs, because OnP2PUploadAcceptorInit can be
  // called from inside it and uses m_acceptor.
  m_acceptor = std::make_unique<P2PUploadAcceptor>(this, m_pipeManager);
  m_acceptor->SetUploadContext(m_event != nullptr ? m_event->GetUploadContext() : nullptr);
  // A start the transport refuses at once is reported from inside Init.
  m_acceptor->Init(instance);
}

// True means everything has ended within this call. False means either that the end is still to
// come and will be reported by OnUploadManagerUninit, or that Uninit was already called.
bool UploadManager::Uninit() {
  if (m_uninitializing) return false;
  m_uninitializing = true;
  // An end reached inside this call is answered by the return value, not
  // by a notice.
  m_inUninit = true;
  StopTimer();
  m_ping.Stop();
  CloseAllPipes();
  // Its end is reported through OnP2PUploadAcceptorUninit, perhaps at once.
  if (m_acceptor != nullptr) m_acceptor->Uninit();
  m_inUninit = false;
  if (!Ended()) return false;
  m_files.reset();
  return true;
}

// A retired acceptor that still waits for its deletion does not hold the end back, since
// m_acceptor is already null by then.
bool UploadManager::Ended() const {
  return (m_files == nullptr || m_files->OpenFileCount() == 0) && m_uploading.empty() &&
         m_acceptor == nullptr;
}

size_t UploadManager::GetUploadingFileCount() const {
  return m_files != nullptr ? m_files->OpenFileCount() : 0;
}

int UploadManager::GetMaxUploadPipeNum() const {
  return UploadRules::MaxUploadPipeNum(
      m_maxUploadPipeNum,
      ManagerSettingInt32("int32_max_upload_pipe_num", UploadRules::kDefaultMaxPipes));
}

int UploadManager::GetTaskUploadPipeNum() const {
  return ManagerSettingInt32("int32_task_upload_pipe_num", -1);
}

void UploadManager::SetMaxUploadPipeNum(int n) {
  SLOG_INFO(g_uploadManagerLog, "SetMaxUploadPipeNum: %d, uploadingPipe now=%zu", n,
            m_uploading.size());
  m_maxUploadPipeNum = UploadRules::NormalizeMaxUploadPipeNum(n);
  // Surplus pipes are closed at once: with five uploading and n at 3, two go, in the order of
  // m_uploading. With n at 0 or below all of them go.
  const size_t keep = n > 0 ? static_cast<size_t>(n) : 0;
  while (m_uploading.size() > keep) CloseAndRemove(*m_uploading.begin());
}

void UploadManager::SetPreUploadSpeedLimit() {
  UploadTaskSource* tasks = UploadTaskSource::Current();
  // The engine's limit serves twice, as the fallback for a missing setting and as an input to the
  // rule. Without a task source it is -1.
  const int64_t user = tasks != nullptr ? tasks->GetEngineUploadLimit() : -1;
  const Setting* s = SingletonEx<Setting>::GetInstance();
  const int64_t configured =
      s != nullptr ? s->GetInt64("upload", "int64_max_upload_speed", user) : user;
  SetUploadSpeedLimit(UploadRules::PreUploadSpeedLimit(configured, user));
}

void UploadManager::SetUploadSpeedLimit(long long limit) {
  SLOG_INFO(g_uploadManagerLog, "upload speed limit:%lld", limit);
  m_speed.SetUploadSpeedLimit(limit);
}

// An id of 0 means no timer is running. If the thread has no timer object the id stays 0, so a
// later call can try again.
void UploadManager::StartTimer() {
  if (m_timerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_timerId = timers->StartTimer(kTimerMs, true, &UploadManager::OnTimerCallback, this, nullptr);
  }
}

void UploadManager::StopTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void UploadManager::OnTimerCallback(uint64_t, void* self, void*) {
  static_cast<UploadManager*>(self)->OnTimer();
}

// Moving the pointer empties m_acceptor at once, so Ended can already be true and Init can create
// a new acceptor while the old object still exists.
void UploadManager::RetireAcceptor() {
  if (m_acceptor == nullptr) return;
  // The acceptor is inside its own call: it goes a loop turn later.
  m_retired.push_back(std::move(m_acceptor));
  m_executor.CommitAsynCallback(AsynExecutor::AsynExecute(&UploadManager::DropRetired, this));
}

void UploadManager::DropRetired() { m_retired.clear(); }

// Only a successful start creates m_files, and AcceptPipe refuses everything while that is null.
// The ports are handed to the ping before it starts. The owner hears of either result, after the
// state has been set.
void UploadManager::OnP2PUploadAcceptorInit(int result) {
  if (result != 0) {
    RetireAcceptor();
  } else {
    const UploadAcceptorPorts& ports = m_acceptor->GetListenPorts();
    m_ping.SetUploadListenPorts(static_cast<uint16_t>(ports.v6TCPPort),
                                static_cast<uint16_t>(ports.v6UDTPort));
    m_ping.Start();
    m_files = std::make_unique<UploadFileManager>(m_store);
    StartTimer();
  }
  if (m_event != nullptr) m_event->OnUploadManagerInit(this, result);
}

void UploadManager::OnP2PUploadAcceptorUninit() {
  RetireAcceptor();
  CheckShutDown();
}

// Called after each step that may have been the last one. During Uninit it stays silent, because
// the return value gives the answer there.
void UploadManager::CheckShutDown() {
  if (!m_uninitializing || m_inUninit || !Ended()) return;
  m_files.reset();
  if (m_event != nullptr) m_event->OnUploadManagerUninit(this);
}

int UploadManager::OnP2PUploadAcceptorAccept(P2pUploadPipe* pipe) { return AcceptPipe(pipe); }

// A refused pipe is not deleted here. It waits in m_rejected until its error arrives in
// HandlePipeError or CloseAllPipes clears it away, and it never enters the uploading sets.
void UploadManager::Refuse(UploadPipe* pipe, uint8_t reason) {
  m_rejected.insert(pipe);
  pipe->Reject(reason);
}

void UploadManager::Reevaluate() {
  if (m_event != nullptr) m_event->ReevaluateUpload();
}

// Returns 0 for an accepted pipe and 1 for a refused one. The checks run from manager state over
// budget and pipe counts to opening the file, and each refusal sends its reason to the pipe.
int UploadManager::AcceptPipe(UploadPipe* pipe) {
  // The pipe's errors come here whatever is decided, so that a refused
  // pipe goes once its refusal has lingered.
  pipe->SetEventListener(this);
  pipe->Open();
  if (m_uninitializing || m_files == nullptr) {
    Refuse(pipe, UploadRules::kRejectNoRoom);
    return 1;
  }
  // Either remaining amount at exactly 0 refuses the pipe; without an event there is no budget to
  // exhaust.
  const bool budget = m_event == nullptr || (m_event->GetRemainingUploadBytes() != 0 &&
                                             m_event->GetRemainingUploadTimeCost() != 0);
  if (!budget) {
    Refuse(pipe, UploadRules::kRejectNoRoom);
    // The main thread decides again once this call has returned.
    m_executor.CommitAsynCallback(AsynExecutor::AsynExecute(&UploadManager::Reevaluate, this));
    return 1;
  }
  UploadTaskSource* tasks = UploadTaskSource::Current();
  IUploadTask* task = tasks != nullptr ? tasks->GetTaskByGcid(pipe->GetGcid()) : nullptr;
  // The verdict is 0 for acceptance, otherwise it is itself the reason passed to Refuse.
  const int verdict = UploadRules::AcceptPipe(true, GetMaxUploadPipeNum(), m_uploading.size(),
                                              task != nullptr, GetTaskUploadPipeNum(),
                                              task != nullptr ? task->UploadPipeCount() : 0);
  if (verdict != 0) {
    Refuse(pipe, static_cast<uint8_t>(verdict));
    return 1;
  }
  // Registration comes before the file is opened, so the failure branch below has to undo it. A
  // GCID without a task makes this a pure upload.
  if (task != nullptr) {
    task->RegisterUploadPipe(pipe);
  } else {
    pipe->SetPureUpload(true);
  }
  pipe->SetSpeedController(m_speed.GetQuotaController());
  UploadFile* file = nullptr;
  m_files->GetUploadFile(pipe->GetGcid(), file);
  if (file == nullptr || !file->Open()) {
    // The file may be shared with other pipes, so it is destroyed only when nobody reads it.
    if (file != nullptr && file->ReaderCount() == 0) m_files->DestroyUploadFile(file);
    if (task != nullptr) task->UnregisterUploadPipe(pipe);
    Refuse(pipe, UploadRules::kRejectFileOpen);
    return 1;
  }
  // Both sets hold the same pipes, and every insert or erase on one has its partner on the other.
  // The file is attached before Accept, so the pipe has its data source by the time it is
  // accepted.
  m_uploading.insert(pipe);
  m_uploadingOrdered.insert(pipe);
  file->AttachReadListener(pipe);
  pipe->SetUploadFile(file);
  m_files->UpdateUploadHistoryFile(file);
  pipe->Accept();
  PureUploadReport::Shared().NotifyUploadPipeStat(pipe->IsIPv6());
  if (m_event != nullptr) m_event->SetUploadStartTime();
  return 0;
}

// The pipe may be the caller, so it is only closed here and deleted from the queued
// HandlePipeError. Membership in m_failed makes a second error for the same pipe do nothing.
void UploadManager::OnUploadPipeError(UploadPipe* pipe, int32_t code) {
  if (m_failed.count(pipe) != 0) return;
  pipe->Close();
  m_failed.insert(pipe);
  m_executor.CommitAsynCallback(
      AsynExecutor::AsynExecute(&UploadManager::HandlePipeError, this, pipe, code));
}

void UploadManager::HandlePipeError(UploadPipe* pipe, int32_t) {
  // CloseAndRemove or CloseAllPipes may have deleted the pipe since the call was queued. They also
  // take it out of m_failed, so the pointer is looked up before it is used.
  if (m_failed.erase(pipe) == 0) return;
  // A refused pipe never got a file or a place among the uploads, so deleting it is enough.
  if (m_rejected.erase(pipe) != 0) {
    delete pipe;
    CheckShutDown();
    return;
  }
  m_uploading.erase(pipe);
  m_uploadingOrdered.erase(pipe);
  RemovePipe(pipe);
}

void UploadManager::CloseAndRemove(UploadPipe* pipe) {
  pipe->Close();
  m_uploading.erase(pipe);
  m_uploadingOrdered.erase(pipe);
  m_failed.erase(pipe);
  RemovePipe(pipe);
}

// Expects a pipe that is closed and already out of the sets, and deletes it. When two pipes read
// one file, the first removal leaves one reader and the second closes and destroys the file.
void UploadManager::RemovePipe(UploadPipe* pipe) {
  // A closed pipe that had sent data is counted for the report.
  if (pipe->UploadedBytes() != 0)
    PureUploadReport::Shared().NotifyHadUploadBytesPipeStat(pipe->IsIPv6());
  if (UploadFile* file = m_files != nullptr ? m_files->FindUploadFile(pipe->GetGcid()) : nullptr) {
    file->DetachReadListener(pipe);
    m_files->UpdateUploadHistoryFile(file);
    if (file->ReaderCount() == 0) {
      file->Close();
      m_files->DestroyUploadFile(file);
    }
  }
  delete pipe;
  // This holds only because callers erase the pipe first: once the last upload is gone, the event
  // is told to add up the upload time.
  if (m_uploading.empty() && m_event != nullptr) m_event->AddP2pUploadTime();
  CheckShutDown();
}

// Failed pipes come first. They are closed already, and swapping m_failed empty turns their queued
// HandlePipeError calls into no-ops.
void UploadManager::CloseAllPipes() {
  std::set<UploadPipe*> failed;
  failed.swap(m_failed);
  for (UploadPipe* pipe : failed) {
    if (m_rejected.erase(pipe) != 0) {
      delete pipe;
    } else {
      m_uploading.erase(pipe);
      m_uploadingOrdered.erase(pipe);
      RemovePipe(pipe);
    }
  }
  // The loop runs over a copy because CloseAndRemove erases from the set.
  const std::vector<UploadPipe*> uploading(m_uploadingOrdered.begin(), m_uploadingOrdered.end());
  for (UploadPipe* pipe : uploading) CloseAndRemove(pipe);
  const std::vector<UploadPipe*> rejected(m_rejected.begin(), m_rejected.end());
  m_rejected.clear();
  for (UploadPipe* pipe : rejected) {
    pipe->Close();
    delete pipe;
  }
}

void UploadManager::OnTimer() {
  // The pipe control step: pipes that may not send any more go.
  std::vector<UploadPipe*> stop;
  // Pipes are collected first and removed afterwards, since removal changes the set being walked.
  for (UploadPipe* pipe : m_uploadingOrdered) {
    if (!pipe->CanUpload()) stop.push_back(pipe);
  }
  for (UploadPipe* pipe : stop) CloseAndRemove(pipe);
  UploadTaskSource* tasks = UploadTaskSource::Current();
  const uint64_t down = tasks != nullptr ? tasks->GetEngineDownloadSpeed() : 0;
  const uint64_t up = m_event != nullptr ? m_event->GetUploadSpeed() : 0;
  // Sent after the removals, so the pipe count no longer includes the pipes just closed. A missing
  // task source or event reports a speed of 0.
  m_ping.UpdateTransferInfo(static_cast<uint32_t>(down), static_cast<uint32_t>(up),
                            static_cast<uint32_t>(m_uploading.size()),
                            static_cast<uint32_t>(GetMaxUploadPipeNum()));
  m_ping.Poll();
}

}  // namespace corvekit
