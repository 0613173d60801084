// P2spTask: construction, managers, start, stop, finish, listeners and the
// data manager's notices.
#include "task_manager/p2sp_task.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "data_manager/config_saves.h"
#include "data_manager/download_file.h"
#include "data_manager/p2sp_data_manager.h"
#include "utility/http_content_type.h"
#include "utility/uri.h"
#include "bandwidth_evaluator/bandwidth_evaluator.h"
#include "download_dispatcher/dispatch_evaluator.h"
#include "data_manager/data_consumer.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "resource/relay_peer_manager.h"
#include "resource_builder/resource_builder.h"
#include "utility/setting.h"
#include "specail_logic/special_logic_manager.h"
#include "task_manager/task_stop_stat.h"
#include "task_stat/p2p_stat.h"
#include "task_stat/strategy_pipe_stat.h"
#include "task_stat/task_crucial_info.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"
#include "utility/url_for_log.h"

namespace {
SLogId s_logId("p2sp_task");

// Renames without ever replacing a file of the new name: 0, or the errno.
int RenameNoReplace(const std::string& from, const std::string& to) {
  // AT_FDCWD makes a relative path resolve against the working directory. If the target exists,
  // the call fails with EEXIST and both files stay as they were.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors lead to the hard-link path: EINVAL when the file system does not know
  // the flag, ENOSYS when the kernel lacks the call. Any other error, EEXIST among them, goes
  // straight back to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// One object serves all tasks. Each SpecialLogicManager gets its address, so it must outlive them,
// which static storage gives it.
TaskMemoryFree s_memoryFree;

// May be null; callers test the result, and a figure without a statistics module is simply
// dropped.
qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}
}  // namespace

P2spTask::P2spTask(uint64_t taskId, int32_t taskType) : Task(taskId, taskType) {}

// Inside a destructor the virtual call runs this class's UnInitManager, never a derived override,
// so a derived task has to release its own additions in its own destructor.
P2spTask::~P2spTask() {
  // The managers normally went with UnInitManager; a task deleted after a
  // failed InitManager still frees what it built.
  if (m_dispatcher != nullptr || m_dataManager != nullptr) UnInitManager();
  // Does nothing after UnInitManager, which has already cleared the pointer; it counts only when
  // neither manager exists.
  ReleaseSpecialLogic();
}

void P2spTask::StatText(const std::string& key, const std::string& value) {
  if (auto* s = Stats()) s->AddTaskStatInfo(m_reportId, key, value);
}

// The add argument is handed on unchanged. It is 0 for a plain value; OnTaskStopStat passes 1 for
// counters that are to be summed with what is already recorded under the key.
void P2spTask::StatInt(const std::string& key, int64_t value, int add) {
  if (auto* s = Stats()) s->AddTaskStatInfo(m_reportId, key, value, add);
}

std::string P2spTask::OriginForLog() const { return ::UrlForLog(m_originUrl); }

// The order matters. The index information is filled first because the managers get its address;
// the data manager must exist before the dispatcher, and the dispatcher before the builder, since
// each takes the earlier pointer in its constructor. Success is 0 here, not the 9000 that
// StartTask and StopTask return.
int32_t P2spTask::InitManager() {
  SLOG_INFO(s_logId, "InitManager ReportId=[%u] TaskId=[%llu] status=[%d]", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  m_indexInfo.SetTaskCreateMode(static_cast<int>(m_createMode));
  m_indexInfo.SetTaskType(static_cast<uint32_t>(GetTaskType()));
  m_indexInfo.SetFileName(m_fileName);
  m_indexInfo.SetTaskUrl(m_originUrl, m_refUrl);
  m_indexInfo.SetReportId(m_reportId);
  m_indexInfo.SetEvent(this);
  CreateDataManager();
  m_dispatcher = new P2spDownloadDispatcher(m_dataManager, GetTaskId(), m_parentTaskId, m_reportId,
                                            this, &m_indexInfo);
  m_builder = new ResourceBuilder(this, this, &m_speedInjector, m_dispatcher);
  m_relayManager = new RelayPeerManager();
  m_speedInjector.UseEngineSpeedLimit();
  return 0;
}

// A derived task may build another kind of data manager here, but it must leave m_dataManager set,
// because InitManager passes that pointer to the dispatcher right afterwards.
void P2spTask::CreateDataManager() {
  auto* manager =
      new P2spDataManager(this, GetTaskId(), m_reportId, m_speedCalculator, &m_indexInfo);
  m_dataManager = manager;
  m_dataManager->Init();
}

// Covers the six timer slots that match the six timer ids in the header. A new timer needs its
// slot added here, or it could still fire after the task was deleted.
void P2spTask::CancelAllTimers() {
  CancelTimer(m_tickTimer);
  CancelTimer(m_serverRetryTimer);
  CancelTimer(m_headerTimer);
  CancelTimer(m_fileNameTimer);
  CancelTimer(m_speedMaxTimer);
  CancelTimer(m_firstSpeedTimer);
}

// The manager is one of the listeners, so it is detached before it is deleted; otherwise the next
// EachP2spTaskListener would call a freed object. Calling this with no manager is harmless.
void P2spTask::ReleaseSpecialLogic() {
  if (m_specialLogic == nullptr) return;
  DetachEvents(m_specialLogic);
  delete m_specialLogic;
  m_specialLogic = nullptr;
}

int32_t P2spTask::GetFirstMediaState(_FirstMediaState* state, int32_t) {
  if (state == nullptr) return 9112;
  if (m_specialLogic == nullptr) return 9119;
  return m_specialLogic->GetFirstMediaState(state) ? 9000 : 9303;
}

// Tears down in the reverse order of InitManager, so that nothing outlives an object whose pointer
// it was given: the builder goes before the dispatcher, the dispatcher before the data manager.
// Every pointer is cleared, so a second call finds nothing left to free.
int32_t P2spTask::UnInitManager() {
  SLOG_INFO(s_logId, "UnInitManager ReportId=[%u] TaskId=[%llu] status=[%d]", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  // A finished task released without a stop still holds the timers that
  // outlive the finish; none may fire on a task that is gone. Its side
  // jobs hold pipes on resources about to go.
  CancelAllTimers();
  ReleaseSpecialLogic();
  delete m_relayManager;
  m_relayManager = nullptr;
  delete m_builder;
  m_builder = nullptr;
  delete m_dispatcher;
  m_dispatcher = nullptr;
  if (m_dataManager != nullptr) {
    m_dataManager->Uninit();
    delete m_dataManager;
    m_dataManager = nullptr;
  }
  return 0;
}

// Guards the operations that are allowed only before the start. A second StartTask gives 9106
// while the task runs, 9118 once it succeeded or failed, and 9105 after StopTask, so a stopped
// task is not started again through it.
int32_t P2spTask::NotIdleCode() const {
  switch (m_status) {
    case QJ_TASK_IDLE:
      return 9000;
    case QJ_TASK_RUNNING:
      return 9106;
    case QJ_TASK_SUCCESS:
    case QJ_TASK_FAILED:
      return 9118;
    default:
      return 9105;
  }
}

// Bit 1 is the origin. With m_allowUseResource 131 (128 + 2 + 1) and m_controlMask 1 the result is
// 1: origin only. With a control mask of 129 it is 129, so DCDN stays open. A result of 0 does not
// count as origin only, unless the index information says so itself.
bool P2spTask::IsOnlyUseOrigin() const {
  return (m_allowUseResource & m_controlMask) == 1 || m_indexInfo.IsOriginOnly();
}

bool P2spTask::IsIndexUsable() const {
  return m_indexInfo.IsAllReady() && !m_indexInfo.IsOriginOnly();
}

// Runs only from the idle state and then splits in two. A new task starts its dispatcher, tick
// timer and index query here. A continued task only begins its config load, and LoadCfgDone does
// those steps when the result comes.
int32_t P2spTask::StartTask() {
  SLOG_INFO(s_logId, "reportid: [%u] m_taskId=%llu, status:%d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  if (const int32_t busy = NotIdleCode(); busy != 9000) return busy;
  // Must be set before LoadCfg: LoadCfgDone turns away any result with 9107 while the task is not
  // running, and NotifyTaskFinish ignores it as well.
  m_status = QJ_TASK_RUNNING;
  HandleControlInfo();
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    m_queryAllSwitch = setting->GetBool("server", "bool_queryall_switch", false);
  }
  m_firstPlayPending = true;
  EachP2spTaskListener("OnPreTaskStart",
                       [&](IP2spTaskEvents* e) { e->OnPreTaskStart(m_createMode, m_originUrl); });
  // A trace id given by the caller is kept. One is made up only when none was given and generation
  // is on, from the peer id, the origin URL and the current time in seconds.
  if (m_traceId.empty() && m_generateTraceId) {
    const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
    const std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
    m_traceId = CreateTraceId(peerId, m_originUrl, std::to_string(std::time(nullptr)));
  }
  m_indexInfo.SetTraceId(m_traceId);

  // Statistics keep the origin without its user information.
  const char* modeName =
      m_prefetch ? "prefetch" : GetTaskModeName(static_cast<int32_t>(m_createMode));
  TaskCrucialInfo::StartTask(m_reportId);
  if (auto* s = Stats())
    s->StartTask(m_reportId, 1, m_seqId, modeName, OriginForLog(), m_refUrl, m_fileName);
  InitTaskStatData();

  m_urlQuickInfo.state = 1;
  m_urlQuickInfo.sizeKnown = false;
  m_urlQuickInfo.weight = 0;
  if (m_dataManager != nullptr) m_dataManager->SetUrlQuickInfo(&m_urlQuickInfo);
  StatInt("IsExternalSdCard", 0);

  // The new manager is attached after OnPreTaskStart went out, so it misses that notice of this
  // start but hears OnTaskStarted and the later ones.
  ReleaseSpecialLogic();
  m_specialLogic =
      new SpecialLogicManager(m_builder, m_dataManager, this, &s_memoryFree, m_reportId);
  AttachEvents(m_specialLogic);
  InitOriginResource(false);
  if (m_dataManager != nullptr) {
    // Path and name are joined without a separator, so m_path has to end in one: "/data/" and
    // "a.mp4" give "/data/a.mp4". With no name yet, the data manager is not given one here.
    if (!m_fileName.empty()) m_dataManager->SetFileName(m_path + m_fileName);
    m_dataManager->SetOriginalUrl(m_originUrl);
  }
  // Undone in StopTask, not in NotifyTaskFinish: a task that has succeeded or failed keeps its
  // place among the running tasks until it is stopped.
  AddRunningTask();
  auto* global = SingletonEx<GlobalStatInfo>::GetInstance();
  if (global != nullptr) global->AddRunningTask(GetTaskId(), m_parentTaskId);
  m_allTaskBytesAtStart = global != nullptr ? global->GetAllTaskDownloadBytes() : 0;
  StartTimer(1000, kSpeedMaxTimer, m_speedMaxTimer);
  StartTimer(5000, kFirstSpeedTimer, m_firstSpeedTimer);

  // The dispatcher is not started in this branch, because which ranges are missing is known only
  // after the config was read.
  if (m_createMode == QJ_CREATE_CONTINUE) {
    SLOG_INFO(s_logId, "reportid: [%u] start load cfg m_task_id=%llu, status:%d", m_reportId,
              static_cast<unsigned long long>(GetTaskId()), m_status);
    SetStrategyType(m_downloadStrategy);
    // GetUrlQuickInfo returns this state, so a continued task reports 0 where a new one begins
    // with 1.
    m_urlQuickInfo.state = 0;
    LoadCfg();
    ApplyAccelerateTokenSet();
    // The status is tested again because the load may already have ended the task; its start size
    // is then left unrecorded.
    if (m_dataManager != nullptr && m_status == QJ_TASK_RUNNING) {
      RangeQueue written;
      m_dataManager->GetWritedRangeQueue(written);
      const uint64_t total = written.AllRangeLength();
      StatInt("StartFileSize", static_cast<int64_t>(total));
      m_dataManager->SetStartFileSize(total);
    }
    // Also returned when the load went badly. The caller learns of a failure from the task's
    // status, not from this code.
    return 9000;
  }

  // An origin that may use a single pipe, with no other resource allowed, forces strategy 1. With
  // m_allowUseResource 1 and a limit of 5 pipes, the chosen strategy stays.
  if (m_allowUseResource == 1 && m_dispatcher != nullptr &&
      m_dispatcher->GetOuterOriginMaxPipeCount() == 1) {
    m_downloadStrategy = 1;
  }
  SetStrategyType(m_prefetch ? 2 : m_downloadStrategy);
  StartTimer(30000, kHeaderTimer, m_headerTimer);
  InitTaskStartTime();
  if (m_dispatcher != nullptr) {
    // The first dispatch runs at once instead of waiting for the dispatcher's period. The flag
    // keeps StartDispatcherIfIdle from starting the dispatcher a second time.
    m_dispatcher->StartDispatcher(1000);
    m_dispatcherStarted = true;
    m_dispatcher->DoDispatch(false);
  }
  if (!m_noTick) StartTimer(400, kTickTimer, m_tickTimer);
  EachP2spTaskListener("OnTaskStarted",
                       [&](IP2spTaskEvents* e) { e->OnTaskStarted(this, m_createMode); });
  uint64_t size = 0;
  if (m_indexInfo.FileSize(size) && m_dataManager != nullptr) {
    m_dataManager->SetTaskSize(size);
    // The first dispatch above ran before the size was handed over, when no
    // range was known to be missing: dispatch again now, not a period later.
    if (m_dispatcher != nullptr && m_dispatcherStarted) m_dispatcher->DoDispatch(true);
  }
  // Asked after the dispatcher started, so the origin can already deliver while the hub is working
  // on its answer.
  if (!IsOnlyUseOrigin()) m_indexInfo.TryDoIndexQuery();
  ApplyAccelerateTokenSet();
  return 9000;
}

void P2spTask::LoadCfg() {
  if (m_dataManager != nullptr) m_dataManager->LoadCfg(!m_urlChanged);
}

// Takes the result of a config load and brings a continued task to the point a new one reaches in
// StartTask. Code 0 or a repair (tryFix) keeps the loaded state; any other result resets the file
// information and downloads afresh. tryFix is also an output: clearing it here changes the
// caller's variable.
int32_t P2spTask::LoadCfgDone(int code, bool& tryFix, const P2spLoadCfgRules& rules) {
  SLOG_INFO(s_logId, "reportid: [%u] taskid:[%llu], errCode=[%d], isTryFix=%d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), code, tryFix ? 1 : 0);
  if (m_status != QJ_TASK_RUNNING) {
    SLOG_ERROR(s_logId, "this task is not running.");
    return 9107;
  }
  InitTaskStartTime();
  StatInt("LoadConfigFail", code);
  const bool originOnly = IsOnlyUseOrigin();
  // Example with the default rules: a non-zero code with tryFix true on an origin-only task clears
  // the flag, so the test below fails and the file information is reset. No hub index would come
  // to repair against.
  if (originOnly && rules.originOnlyEndsTryFix) tryFix = false;
  if (code == 0 || tryFix) {
    m_dataManager->NotifyLoadCfgSucc();
    PeriodGetDownloadingInfo();
    // Zero means not yet taken, so a later load result does not move a baseline that is already
    // set.
    if (m_recvBytesAtCfgLoad == 0) m_recvBytesAtCfgLoad = m_recvBytes;
    // The statistic traces the repair: 1 when it begins, 4 when the file size is already known, 3
    // when the dispatcher starts because the index query could not be sent.
    if (tryFix && rules.countTryFixMode) StatInt("TryFixMode", 1);
    // During a repair that waits for the index the dispatcher stays idle, and a later
    // StartDispatcherIfIdle gets it going.
    if (!tryFix || !rules.tryFixWaitsForIndex) StartDispatcherIfIdle(0);
  } else {
    m_dataManager->ResetFileInfo();
    // Without an open file there is nothing to write to, so this leaves before the dispatcher, the
    // tick timer and OnTaskStarted.
    if (code == QJ_ERR_OPEN_FILE) return 9107;
    StartDispatcherIfIdle(0);
  }
  // The slot test matters: a second start would overwrite the id of the running timer, which could
  // then no longer be cancelled.
  if (!m_noTick && m_tickTimer == 0) StartTimer(400, kTickTimer, m_tickTimer);
  EachP2spTaskListener("OnTaskStarted",
                       [&](IP2spTaskEvents* e) { e->OnTaskStarted(this, m_createMode); });
  uint64_t size = 0;
  if (m_indexInfo.FileSize(size)) {
    m_dataManager->SetTaskSize(size);
    if (tryFix && rules.countTryFixMode) StatInt("TryFixMode", 4);
  }
  if (!originOnly) m_indexInfo.TryDoIndexQuery();
  // A file under repair waits for the hub's index, but a query that could
  // not be sent brings no answer: go on as when the hub fails.
  if (tryFix && m_indexInfo.QueryState() == IQIS_InternalError) {
    StartDispatcherIfIdle(rules.countTryFixMode ? 3 : 0);
  }
  return code;
}

// May be called from several places, since only the first call starts anything. The statistic is
// written only by the call that really starts the dispatcher, and 0 writes none.
void P2spTask::StartDispatcherIfIdle(int tryFixMode) {
  if (m_dispatcher == nullptr || m_dispatcherStarted) return;
  if (tryFixMode != 0) StatInt("TryFixMode", tryFixMode);
  m_dispatcher->StartDispatcher(1000);
  m_dispatcherStarted = true;
  m_dispatcher->DoDispatch(false);
}

// Accepts a running, succeeded or failed task. m_status keeps its old value until near the end,
// because the statistics and the rename below both depend on how the task ended; setting
// QJ_TASK_STOPPED earlier would record a success as a stop and skip the rename.
int32_t P2spTask::StopTask(uint32_t reason) {
  SLOG_INFO(s_logId, "Stop Task ReportId=[%u] TaskId=[%llu] status=[%d] Reason=[%u]", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status, reason);
  if (m_status == QJ_TASK_IDLE) return 9107;
  if (m_status == QJ_TASK_STOPPED) return 9105;
  EachP2spTaskListener("OnPreTaskStop", [](IP2spTaskEvents* e) { e->OnPreTaskStop(); });
  ReportUrlChg2WhenStop();
  ReportRcQualityWhenStop();
  StopHubQueries();
  m_indexInfo.StopIndexQuery();
  m_indexInfo.StopNameCheckIndexQuery();
  InnerStop();
  StatBSSIDOnStopTask();
  // From here the special logic is no longer a listener: it heard OnPreTaskStop but does not get
  // OnTaskStopped.
  ReleaseSpecialLogic();
  CancelAllTimers();
  // Has to follow InnerStop, whose figures would otherwise come after the statistics of this
  // report id were closed.
  OnTaskStopStat(reason);
  TaskCrucialInfo::StopTask(m_reportId);
  EachP2spTaskListener("OnTaskStopped", [&](IP2spTaskEvents* e) { e->OnTaskStopped(GetTaskId()); });

  // The expected name was checked to be a plain file name when it was set;
  // the rename never replaces a file already there (renameat2 NOREPLACE),
  // and a failure keeps the current name, which then is the final name.
  if (m_dataManager != nullptr && m_status == QJ_TASK_SUCCESS) {
    const std::string expect = m_dataManager->GetExpectName();
    if (!expect.empty() && expect != m_fileName) {
      const int rc = RenameNoReplace(m_path + m_fileName, m_path + expect);
      // Example: "a.tmp" should become "movie.mp4", but that name exists. NotifyTaskFinish had
      // already announced "movie.mp4" as the final name, so it is set back to "a.tmp", where the
      // data really is.
      if (rc != 0 && m_dataManager->GetFinalName() != m_fileName) {
        SLOG_ERROR(s_logId, "ufs::rename error ReportId=[%u] TaskId=[%llu] errcode=[%d]",
                   m_reportId, static_cast<unsigned long long>(GetTaskId()), rc);
        m_dataManager->SetFinalName(m_fileName);
      }
    }
  }
  m_status = QJ_TASK_STOPPED;
  ReleaseRunningTask();
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
    global->ReleaseRunningTask(GetTaskId(), m_parentTaskId);
  }
  return 9000;
}

// Shared by NotifyTaskFinish and StopTask, so it runs twice for a task that finishes and is
// stopped later. The dispatcher stops before the data manager, so that no new data is requested
// for a file that is being closed down.
void P2spTask::InnerStop() {
  SLOG_INFO(s_logId, "P2spTask::InnerStop task_id:%llu",
            static_cast<unsigned long long>(GetTaskId()));
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  // A tick of 0 means the event never happened, and its statistic is left out. The two speed
  // figures are whole seconds: 7900 ms counts as 7.
  if (m_allDataRecvTick != 0)
    StatInt("TaskFinishCostMs", static_cast<int64_t>(now - m_allDataRecvTick));
  if (m_lowSpeedSince != 0)
    StatInt("LastLowSpeedSecond", static_cast<int64_t>((now - m_lowSpeedSince) / 1000));
  if (m_zeroSpeedSince != 0)
    StatInt("Last0SpeedSecond", static_cast<int64_t>((now - m_zeroSpeedSince) / 1000));
  if (m_dispatcher != nullptr) {
    m_dispatcher->StopDispatcher();
    m_dispatcherStarted = false;
  }
  StatRegisteredUploadPipes();
  if (m_dataManager != nullptr) {
    m_dataManager->Stop();
    // The figures the host reads after the stop: what the stop recorded
    // (less than was written when the record could not reach the disk).
    RefreshDownloadFigures();
  }
}

// Adds one pipe's counters to the task's totals and counts the pipe. It does not recognise a pipe
// it has seen, so a pipe handed in twice is counted twice.
void P2spTask::StatTaskUploadInfo(const UploadPipeStatSource& pipe) {
  const UploadPipeStatCounters c = pipe.GetUploadPipeStatCounters();
  ++m_uploadPipeNum;
  m_uploadTotals.requests += c.requests;
  m_uploadTotals.requestBlocks += c.requestBlocks;
  m_uploadTotals.readErrors += c.readErrors;
  m_uploadTotals.sentResponses += c.sentResponses;
  m_uploadTotals.sentHandshakeResps += c.sentHandshakeResps;
  m_uploadTotals.recvInterested += c.recvInterested;
  m_uploadTotals.sentInterestedResps += c.sentInterestedResps;
}

void P2spTask::OnTaskStopStat(uint32_t reason) {
  StatInt("StopReason", reason);
  StatInt("TotalUploadPipeNum", m_uploadPipeNum);
  StatInt("TotalUploadPipeRequestNum", m_uploadTotals.requests);
  StatInt("TotalUploadPipeRequestBlockNum", m_uploadTotals.requestBlocks);
  StatInt("TotalUploadPipeReadErrNum", m_uploadTotals.readErrors);
  StatInt("TotalUploadPipeSendRespNum", m_uploadTotals.sentResponses);
  StatInt("TotalUploadPipeSendHandshakeRespNum", m_uploadTotals.sentHandshakeResps);
  StatInt("TotalUploadPipeRecvInterestedNum", m_uploadTotals.recvInterested);
  StatInt("TotalUploadPipeSendInterestedRespNum", m_uploadTotals.sentInterestedResps);
  // m_status has not been changed yet when StopTask calls this, so a task stopped while running is
  // written as stopped; success and failure keep their own names.
  StatText("Status", GetTaskStatusName(m_status == QJ_TASK_RUNNING ? QJ_TASK_STOPPED : m_status));
  if (m_reportId != 0) {
    // The flow-regulation counters were registered negated: adding them now
    // leaves what the group's counters gained during the task.
    FlowRegulationInfo::ReguStat regu;
    if (const auto* regulation = SingletonEx<GlobalFlowRegulation>::GetInstance())
      regulation->GetRegulationStatCount(static_cast<Task*>(this), regu);
    // Example: 40 seconds at the start were registered as -40; with the counter now at 55, adding
    // leaves 15. UnifyTarget below is no running count and is written plainly.
    StatInt("UnifyImproveSeconds", static_cast<int64_t>(regu.improve), 1);
    StatInt("UnifyStableSeconds", static_cast<int64_t>(regu.stable), 1);
    StatInt("UnifyStableEnter", static_cast<int64_t>(regu.stableEnter), 1);
    StatInt("UnifyPassSeconds", static_cast<int64_t>(regu.pass), 1);
    StatInt("UnifyTarget", static_cast<int64_t>(regu.target));
    if (auto* bwe = SingletonEx<BandWidthEvaluator>::GetInstance()) {
      const uint64_t now = bwe->GetCongestionDuration();
      const uint64_t start = m_statState.congestionDurationAtStart;
      // Both values are unsigned, so a current duration below the one at the start gives 0 instead
      // of wrapping round to a huge number.
      StatInt("CongestionDuration", static_cast<int64_t>(now > start ? now - start : 0));
    }
    task_stop_stat::StatLimitsAndEngineLoad(m_reportId, *this, m_parentTaskId);
    task_stop_stat::StatEngineTraffic(m_reportId, GetTaskId(), m_parentTaskId);
  }
  if (m_dataManager != nullptr) m_dataManager->StatOnStop();
  // The peer statistics kept for this task become its own, then the peer
  // collector schedules its period report.
  if (P2pStat* p2p = SingletonEx<P2pStat>::GetInstance()) {
    // Copied before ClearStat empties the collector for this report id; the other way round the
    // figures would be lost.
    for (const auto& [key, value] : p2p->GetStatCount(m_reportId)) StatInt(key, value);
    for (const auto& [key, value] : p2p->GetStatString(m_reportId)) StatText(key, value);
    p2p->ClearStat(m_reportId);
    p2p->OnTaskStop();
  }
  StrategyPipeStat::ReportTaskStat(m_reportId);
  if (auto* s = Stats()) s->UninitTaskStatExt(m_reportId);
  StatInt("CrucialInfo1", TaskCrucialInfo::GetReportResult(m_reportId));
  // Stays last, so that every figure above is filed before the report is closed.
  if (auto* s = Stats()) s->StopTask(m_reportId);
}

// Ends a running task once: the status changes at once, so a second notice, or one after a stop,
// is ignored. The task remains to be stopped by StopTask, which also releases its running-task
// entry and does the rename.
void P2spTask::NotifyTaskFinish(int code, const std::string& text) {
  SLOG_INFO(s_logId, "reportid: [%u] P2spTask::NotifyTaskFinish errcode:%d, taskid:%llu",
            m_reportId, code, static_cast<unsigned long long>(GetTaskId()));
  if (m_status != QJ_TASK_RUNNING) return;
  m_errorCode = code;
  m_status = code == 0 ? QJ_TASK_SUCCESS : QJ_TASK_FAILED;
  if (code != 0 && !text.empty()) StatText("SystemErrInfo", text);
  // Recorded here because StatBSSIDOnStopTask skips a task that has succeeded or failed; together
  // they record it once.
  DoStatBSSID();
  PeriodGetDownloadingInfo();
  CancelTimer(m_tickTimer);
  CancelTimer(m_firstSpeedTimer);
  CancelTimer(m_speedMaxTimer);
  const std::string fullPath = m_path + m_fileName;
  if (code == 0) {
    EachP2spTaskListener("OnPreTaskSucceed",
                         [&](IP2spTaskEvents* e) { e->OnPreTaskSucceed(fullPath); });
  } else {
    EachP2spTaskListener("OnPreTaskFail", [](IP2spTaskEvents* e) { e->OnPreTaskFail(); });
  }
  NotifyTaskStatusToHost(code == 0 ? 1 : 3);
  StatInt("ErrorCode", code);
  StatText("Status", GetTaskStatusName(m_status));
  if (code == 0 && WantsAfterDownloadReport()) ReportSHubAfterDownload();
  m_indexInfo.StopIndexQuery();
  m_indexInfo.StopNameCheckIndexQuery();
  InnerStop();
  // Only the name is announced here. The file itself is renamed in StopTask, which corrects the
  // final name if that fails.
  if (m_dataManager != nullptr && code == 0) {
    const std::string expect = m_dataManager->GetExpectName();
    if (!expect.empty()) {
      SLOG_INFO(s_logId, "task finalname set:%s", expect.c_str());
      m_dataManager->SetFinalName(expect);
    }
  }
  if (code == 0) {
    EachP2spTaskListener("OnTaskSucceeded",
                         [&](IP2spTaskEvents* e) { e->OnTaskSucceeded(GetTaskId()); });
    if (GetTaskType() != 82) AddResInCidStore();
  } else {
    EachP2spTaskListener("OnTaskFailed", [&](IP2spTaskEvents* e) { e->OnTaskFailed(GetTaskId()); });
  }
}

// Refused before the stop, as an active task may still write its config. A task without a path or
// name has no config to find and counts as done.
int32_t P2spTask::RemoveTaskCfg() {
  if (m_status != QJ_TASK_STOPPED) return 9108;
  if (m_path.empty() || m_fileName.empty()) return 9000;
  ConfigSaves::Remove(DownloadFile::GetConfigName(m_path + m_fileName));
  return 9000;
}

std::string P2spTask::getFinalName() {
  return m_dataManager != nullptr ? m_dataManager->GetFinalName() : std::string();
}

// Removes the first match only, so a listener attached twice needs two calls. An unknown pointer
// is ignored.
void P2spTask::DetachEvents(IP2spTaskEvents* events) {
  for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
    if (*it == events) {
      m_listeners.erase(it);
      return;
    }
  }
}

// A std::list keeps its other iterators valid when one element is erased, which is why moving on
// before the call is enough. A listener may remove itself, but it must not remove the one right
// after it, where the iterator already stands.
void P2spTask::EachP2spTaskListener(const char* label,
                                    const std::function<void(IP2spTaskEvents*)>& f) {
  for (auto it = m_listeners.begin(); it != m_listeners.end();) {
    IP2spTaskEvents* listener = *it;
    ++it;  // the listener may detach itself
    f(listener);
  }
}

void P2spTask::OutputDataAndReleaseBuffer(IResource* resource, char** buffer, uint64_t position,
                                          uint32_t length) {
  if (m_dataManager != nullptr)
    m_dataManager->CommitWriteOperator(resource, buffer, position, length);
}

// Falls back to the origin alone. IsIndexUsable is asked first because it turns false once
// SetOriginOnly(true) is set; in the opposite order the other resources would never be discarded.
void P2spTask::NotifyWholeOriginBlockError() {
  m_reportCourseFlags |= 4;
  if (IsIndexUsable() && m_dispatcher != nullptr) {
    std::vector<IResource*> others;
    m_dispatcher->GetResourceExpectOrigin(others, false);
    m_dispatcher->DiscardResources(others);
  }
  m_controlMask = 1;
  m_indexInfo.SetOriginOnly(true);
}

void P2spTask::NotifyErrorBlock(IResource* res, const range& r) {
  char text[96];
  // Prints position, length and end: position 100 with length 50 gives "[100, 50, 150) ".
  std::snprintf(text, sizeof(text), "[%llu, %llu, %llu) ", static_cast<unsigned long long>(r.pos),
                static_cast<unsigned long long>(r.len), static_cast<unsigned long long>(r.end()));
  if (res != nullptr && m_dispatcher != nullptr) {
    SLOG_ERROR(s_logId, "range=%s., RemoveResource reskey=[%s] reason:error block", text,
               res->GetResourceId().c_str());
    // The cause is marked before the removal, since the resource may not be touched once the
    // dispatcher has dropped it.
    res->m_removeCause |= 1u << 2;
    m_dispatcher->RemoveResource(res);
    return;
  }
  SLOG_ERROR(s_logId, "range=%s.", text);
  if (m_dispatcher != nullptr) m_dispatcher->NotifyErrorBlock(r);
}

void P2spTask::NotifyOriginErrorTooMuch() {
  if (m_dispatcher != nullptr) {
    if (IResource* origin = m_dispatcher->GetOriginRes(false)) {
      SLOG_INFO(s_logId, "RemoveResource reskey=[%s] reason:origin error too much",
                origin->GetResourceId().c_str());
      m_dispatcher->RemoveResource(origin);
    }
  }
  // Recorded even if no origin was found above. The resource is null here, so an override of
  // OnOriginResourceResponse has to accept that.
  OnOriginResourceResponse(nullptr, 10001);
}

void P2spTask::NotifyCheck3CidBlockFinish() {
  SLOG_INFO(s_logId, "NotifyCheck3CidBlockFinish");
  if (m_vipActive) TryQueryDcdn(0, false);
  TryQueryP2pRes(0);
  TryQueryAllPeer(0, false);
  TryQueryServerRes(0);
}

void P2spTask::NotifyHasErrorBlock() { SLOG_INFO(s_logId, "P2spTask::NotifyHasErrorBlock"); }

int32_t P2spTask::GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) {
  if (info == nullptr) return 9112;
  *info = TAG_QJ_TASK_INFO_EEX{};
  // The record was cleared just before, so a caller that gets 9119 still reads zeros, not old
  // counts.
  if (m_dispatcher == nullptr) return 9119;
  // A resource counts as in use while it has at least one pipe. The kinds are bit masks: servers
  // are 2 | 512 = 514, peers 16 | 256 | 1024 = 1296.
  auto count = [&](uint32_t kinds, uint32_t& total, uint32_t& using_) {
    std::vector<IResource*> list;
    m_dispatcher->GetResource(kinds, list, RRF_ALL);
    total = static_cast<uint32_t>(list.size());
    using_ = 0;
    for (IResource* r : list) using_ += r->m_pipeCount > 0 ? 1 : 0;
  };
  count(kFromOrigin, info->nOriginTotal, info->nOriginUsing);
  count(kFromMirror | kFromAddServer, info->nServerTotal, info->nServerUsing);
  count(kFromPhub | kFromAddPeer | kFromLan, info->nPeerTotal, info->nPeerUsing);
  count(kFromDcdn, info->nDcdnTotal, info->nDcdnUsing);
  return 9000;
}

int32_t P2spTask::GetDownloadResInfoEx(DownloadInfo::DOWNLOAD_RES_INFO_EX* info) {
  if (info == nullptr) return 9112;
  *info = DownloadInfo::DOWNLOAD_RES_INFO_EX{};
  return m_dispatcher != nullptr ? m_dispatcher->GetDownloadResInfoEx(info) : 9102;
}

int64_t P2spTask::GetTaskRecvBytes() {
  return m_dispatcher != nullptr ? static_cast<int64_t>(m_dispatcher->GetRecvBytes()) : 0;
}

// Only stores the mask. Resources already with the dispatcher are not removed here; later checks
// such as IsOnlyUseOrigin see the new value.
int32_t P2spTask::SetAllowUseResource(int32_t mask) {
  m_allowUseResource = static_cast<uint32_t>(mask);
  return 9000;
}

int32_t P2spTask::GetDownFileForRead(DownloadFile*& out) {
  out = nullptr;
  return m_dataManager != nullptr ? m_dataManager->GetDownFileForRead(out) : QJ_ERR_TASK_NO_MEANING;
}

// Null is passed on to the data manager as well, and then ends the call. A real player triggers
// quick queries and an immediate dispatch when acceleration is active, and the first one after a
// start records its delay.
int32_t P2spTask::UpdateVodConsumerSet(IDataConsumer* consumer) {
  if (m_dataManager == nullptr) return 9119;
  m_dataManager->UpdateVodConsumerSet(consumer);
  // A player opening ahead of time is not playing yet.
  if (consumer == nullptr || consumer->IsPreopen()) return 9000;
  if (m_vipActive) {
    TryQueryAllPeer(0, true);
    TryQueryDcdn(0, true);
    if (m_dispatcher != nullptr) m_dispatcher->DoDispatch(true);
  }
  if (m_firstPlayPending && m_status == QJ_TASK_RUNNING) {
    m_firstPlayPending = false;
    const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
    StatInt("FirstDoPlayPeriod", static_cast<int64_t>(now > m_startTick ? now - m_startTick : 0));
  }
  // Playback changes how the engine weighs its dispatching.
  if (auto* evaluator = SingletonEx<DispatchEvaluator>::GetInstance()) evaluator->SetFlag(8);
  return 9000;
}

void P2spTask::SetPlayDataConsumer(IDataConsumer* consumer, bool remove) {
  // A removal travels as null, so it reaches the data manager but sets off no queries and no
  // first-play statistic.
  UpdateVodConsumerSet(remove ? nullptr : consumer);
}

void P2spTask::NoticePriorRangeChanged() {
  // The next dispatch serves the player's range first.
  if (m_dispatcher != nullptr) m_dispatcher->PostAsynDispatch();
}

int32_t P2spTask::SetDataConsumer(IDataConsumer* consumer, bool remove) {
  if (m_dataManager == nullptr) return 9119;
  m_dataManager->SetDataConsumer(consumer, remove);
  return 9000;
}

int32_t P2spTask::GetGcid(std::string& gcid) {
  // A GCID counts as known only at its full 20 bytes; otherwise the caller's string is left alone.
  if (m_indexInfo.GCID().size() != 20) return QJ_ERR_TASK_NO_MEANING;
  gcid = m_indexInfo.GCID();
  return 9000;
}

void P2spTask::SetTaskToken(const std::string& token) { m_indexInfo.SetTaskToken(token); }

// The result is the state number, not a 9000-style code, and the size comes from the task's own
// file size, not from the quick info.
int32_t P2spTask::GetUrlQuickInfo(std::string& name, std::string& type, long long& size) {
  name = m_urlQuickInfo.fileName;
  type = m_urlQuickInfo.contentType;
  size = static_cast<long long>(m_fileSize);
  return m_urlQuickInfo.state;
}

// Accepted only while idle, because StartTask sets up the origin. Names are compared without case.
// An empty Cookie keeps the earlier one, while an empty Referer or User-Agent replaces it. Other
// headers are appended, so the same name given twice is kept twice.
int32_t P2spTask::SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) {
  if (const int32_t busy = NotIdleCode(); busy != 9000) return busy;
  if (strcasecmp(pair.key.c_str(), "Cookie") == 0) {
    if (!pair.value.empty()) m_cookie = pair.value;
  } else if (strcasecmp(pair.key.c_str(), "Referer") == 0) {
    m_refUrl = pair.value;
  } else if (strcasecmp(pair.key.c_str(), "User-Agent") == 0) {
    m_userAgent = pair.value;
  } else {
    m_extraHeaders.push_back(pair);
  }
  return 9000;
}

Json::Value P2spTask::GetTaskDownloadInfo(int32_t fileIndex) {
  Json::Value info(Json::objectValue);
  // Refreshed first, so that the answer is not as old as the last tick.
  RefreshDownloadFigures();
  info["TaskId"] = static_cast<Json::UInt64>(GetTaskId());
  info["Status"] = m_status;
  info["FileSize"] = static_cast<Json::UInt64>(m_fileSize);
  info["DownloadSize"] = static_cast<Json::UInt64>(m_downloadBytes);
  info["Speed"] = static_cast<Json::UInt64>(m_speed);
  info["DownloadStrategy"] = m_downloadStrategy;
  return info;
}
