/*
 * Runs the download of one HLS sub-task. A periodic timer or a posted event reaches DoDispatch,
 * which refreshes the shared DispatchInfo, checks for completion and silence, and then runs the
 * connect dispatcher followed by the strategy. Pipe callbacks book data and failures in the same
 * DispatchInfo and either give that pipe new work or post another round. Results such as bytes,
 * headers and finish codes go to the sub-task, which may be null. The connect dispatcher and
 * strategy are made on first use and replaced together.
 */
#include "download_dispatcher/hls_download_dispatcher.h"

#include <vector>

#include "data_manager/task_index_info.h"
#include "data_pipe/data_pipe.h"
#include "http_pipe/http_resource.h"
#include "download_dispatcher/dispatch_evaluator.h"
#include "download_dispatcher/dispatch_refresh.h"
#include "download_dispatcher/dispatcher_books.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "download_dispatcher/hls_dispatch_pair.h"
#include "download_dispatcher/recv_data_form.h"
#include "task_stat/task_crucial_info.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("HLSDownloadDispatcher");

constexpr uint64_t kEarlyToleranceMs = 20;
constexpr uint64_t kForceIntervalMs = 200;
constexpr int kServerClosed = QJ_ERR_NET_NORMAL_CLOSE;
constexpr int kFileNotExist = QJ_ERR_FILE_NOT_EXIST;

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }
uint32_t NowS() { return static_cast<uint32_t>(NowMs() / 1000); }
}  // namespace

class HLSDownloadDispatcher::AsynDispatcher : public IAsynEvent {
 public:
  explicit AsynDispatcher(HLSDownloadDispatcher* owner) : m_owner(owner) {}
  // Forced, so the period check is skipped; a stopped dispatcher still ignores it.
  void do_execute() override { m_owner->DoDispatch(true); }

 private:
  HLSDownloadDispatcher* m_owner;
};

class HLSDownloadDispatcher::AsynForceDispatcher : public IAsynEvent {
 public:
  explicit AsynForceDispatcher(HLSDownloadDispatcher* owner) : m_owner(owner) {}
  void do_execute() override {
    // The gate is opened before the round, so a ForceDispatch(true) made during that round can
    // post again.
    m_owner->m_bForceDispatchAllowed = true;
    m_owner->DoDispatch(true);
  }

 private:
  HLSDownloadDispatcher* m_owner;
};

HLSDownloadDispatcher::HLSDownloadDispatcher(IDispatcherDataManager* dataManager,
                                             IHLSDispatcherSubTask* subTask, uint64_t taskId,
                                             uint64_t parentId, uint32_t reportId, bool noTimeout,
                                             TaskIndexInfo* indexInfo)
    : m_pDataManager(dataManager),
      m_taskId(taskId),
      m_parentId(parentId),
      m_pResourceManager(new ResourceManager(reportId)),
      m_pSubTask(subTask),
      m_reportId(reportId),
      m_pIndexInfo(indexInfo),
      m_bNoTimeout(noTimeout) {
  // The data manager, sub-task and index info are borrowed and must outlive this object, while the
  // resource manager is created and deleted here. The pair is not built yet; CreatePair does that
  // on first use.
  m_dispatchInfo.m_pTaskIndexInfo = indexInfo;
  m_timeouts.ReadSettings();
}

HLSDownloadDispatcher::~HLSDownloadDispatcher() {
  // The timer and the queued events hold a raw pointer to this object, so they go first. Pipes are
  // closed through the connect dispatcher and therefore before the pair is destroyed, and the
  // resource manager goes last because the connect dispatcher was given it.
  StopDispatchTimer();
  m_asynEventManager.Clear();
  // The pipes are copied out because closing one can change the map being walked.
  std::vector<IDataPipe*> pipes;
  for (auto& entry : m_dispatchInfo.m_mapPipeInfo) pipes.push_back(entry.first);
  for (IDataPipe* pipe : pipes) {
    SLOG_INFO(s_logId, "close pDataPipe=%p, reason:~destruct", static_cast<void*>(pipe));
    DeletePipe(pipe);
  }
  DestroyDispatch();
  delete m_pResourceManager;
}

void HLSDownloadDispatcher::Post(IAsynEvent* event) {
  // The id is kept because ForceDispatch reads 0 as a failed post.
  m_lastAsynMsgId = m_asynEventManager.BindEvent(event);
}

// --- Pair ---

void HLSDownloadDispatcher::CreatePair() {
  // The connect dispatcher alone decides whether a pair exists. A strategy left without one is
  // deleted, since each strategy is bound to the connect dispatcher it was built with.
  if (m_pConnectDispatcher != nullptr) return;
  m_pConnectDispatcher =
      new HLSConnectDispatcher(&m_dispatchInfo, m_pResourceManager, this, m_taskId, m_reportId);
  delete m_pStrategy;
  m_pStrategy = MakeHLSDispatchStrategy(&m_dispatchInfo, m_pConnectDispatcher);
}

void HLSDownloadDispatcher::SelectConnectAndStrategy() { CreatePair(); }

IConnectDispatcher* HLSDownloadDispatcher::GetConnectDispatcher() {
  CreatePair();
  return m_pConnectDispatcher;
}

IDispatchStrategy* HLSDownloadDispatcher::GetDispatchStrategy() {
  // If a connect dispatcher exists without a strategy, nothing is rebuilt and null is returned,
  // which is why the callers check the result.
  if (m_pConnectDispatcher == nullptr && m_pStrategy == nullptr) CreatePair();
  return m_pStrategy;
}

void HLSDownloadDispatcher::DestroyDispatch() {
  delete m_pConnectDispatcher;
  m_pConnectDispatcher = nullptr;
  delete m_pStrategy;
  m_pStrategy = nullptr;
}

void HLSDownloadDispatcher::SetStrategyType(DOWNLOAD_STRATEGY) {
  // The requested type is ignored, since an HLS sub-task has just one kind of pair. The call still
  // closes the pipes other than the origin's first one and starts over with a fresh pair. This
  // first CreatePair makes sure there is a connect dispatcher to close them with.
  CreatePair();
  m_pConnectDispatcher->CloseAllPipesExceptOriginFirstPipe();
  DestroyDispatch();
  CreatePair();
}

// --- Tick ---

void HLSDownloadDispatcher::OnTimer(uint64_t, void* user1, void*) {
  static_cast<HLSDownloadDispatcher*>(user1)->DoDispatch(false);
}

void HLSDownloadDispatcher::StartDispatchTimer(uint32_t periodMs) {
  // A call while the timer is running changes only the period that DoDispatch checks; the armed
  // timer keeps its interval.
  m_nPeriodMs = periodMs;
  if (m_ullTimerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer())
    m_ullTimerId =
        timers->StartTimer(periodMs, true, &HLSDownloadDispatcher::OnTimer, this, nullptr);
}

void HLSDownloadDispatcher::StopDispatchTimer() {
  if (m_ullTimerId != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_ullTimerId);
    m_ullTimerId = 0;
  }
  // With a period of 0 the early check in DoDispatch never holds a round back.
  m_nPeriodMs = 0;
}

void HLSDownloadDispatcher::StartDispatcher(uint32_t periodMs) {
  m_bStopped = false;
  StartDispatchTimer(periodMs);
}

void HLSDownloadDispatcher::StopDispatcher() {
  // A second stop does nothing. The flag is set last, and from then on queued events end in
  // DoDispatch without effect until StartDispatcher clears it.
  if (m_bStopped) return;
  StopDispatchTimer();
  CloseAllDataPipe();
  m_bStopped = true;
}

void HLSDownloadDispatcher::CloseAllDataPipe() {
  std::vector<IDataPipe*> pipes;
  for (auto& entry : m_dispatchInfo.m_mapPipeInfo) pipes.push_back(entry.first);
  for (IDataPipe* pipe : pipes) {
    SLOG_INFO(s_logId, "ClosePipe pPipe=%p PipeId=[%llu] reason:task stop",
              static_cast<void*>(pipe), static_cast<unsigned long long>(pipe->m_ullPipeId));
    DeletePipe(pipe);
  }
  // Drops any entry that closing has left behind.
  m_dispatchInfo.m_mapPipeInfo.clear();
}

void HLSDownloadDispatcher::DoDispatch(bool force) {
  if (m_bStopped) return;
  // The tolerance lets a slightly early tick through. With a period of 1000 ms, a tick after 985
  // ms gives 1005 and runs, while one after 970 ms gives 990 and is skipped.
  if (!force && NowMs() - m_ullLastDispatchTime + kEarlyToleranceMs < m_nPeriodMs) return;
  // Must come before IsNeedDispatch, which judges completion by the missing ranges refreshed here.
  UpdateDispatchInfo();
  if (IsNeedDispatch()) {
    IConnectDispatcher* connect = GetConnectDispatcher();
    IDispatchStrategy* strategy = GetDispatchStrategy();
    connect->DoDispatch();
    if (strategy != nullptr) strategy->CycleDispatch();
  }
  // Taken after the work and also when nothing was dispatched, so the next period is measured from
  // the end of this round.
  m_ullLastDispatchTime = NowMs();
}

void HLSDownloadDispatcher::ForceDispatch(bool async) {
  if (async) {
    // At most one forced event is outstanding; further requests are dropped because the queued one
    // will run a full round anyway.
    if (!m_bForceDispatchAllowed) return;
    m_bForceDispatchAllowed = false;
    Post(new AsynForceDispatcher(this));
    if (m_lastAsynMsgId == 0) m_bForceDispatchAllowed = true;  // not posted
    return;
  }
  const uint64_t now = NowMs();
  // Synchronous calls are spaced at least 200 ms apart. After one at 1000 ms, a call at 1150 is
  // dropped and one at 1200 runs. A stored time of 0 means none has run yet.
  if (m_ullLastForceDispatchTime != 0 && now - m_ullLastForceDispatchTime < kForceIntervalMs)
    return;
  m_ullLastForceDispatchTime = now;
  DoDispatch(true);
}

void HLSDownloadDispatcher::PostAsynDispatcher() {
  // Any queued event, forced or not, ends in DoDispatch, so bursts of pipe callbacks collapse into
  // one round.
  if (m_asynEventManager.EventCount() != 0) return;
  Post(new AsynDispatcher(this));
}

void HLSDownloadDispatcher::UpdateDispatchInfo() {
  const uint64_t start = m_pSubTask != nullptr ? m_pSubTask->GetTaskStartTick() : 0;
  RefreshDispatchInfo(m_dispatchInfo, m_pDataManager, m_pIndexInfo, start, m_ullRecvBytes, false);
}

// Returns false when the download is complete or has just been ended by a timeout. It also moves
// the check times and may finish the task, so it is more than a query.
bool HLSDownloadDispatcher::IsNeedDispatch() {
  DispatchInfo& d = m_dispatchInfo;
  const uint32_t now = NowS();
  if (m_bFirstCheck) {
    // Silence is measured from the first check, not from construction. The completion test is
    // skipped this once.
    m_bFirstCheck = false;
    d.m_nLastRecvTime = now;
    d.m_nNoPipeSince = now;
  } else if (d.HasFileSize() && d.m_rqUncomplete.RangeQueueSize() == 0) {
    return false;
  }
  const uint32_t previous = d.m_nLastDispatchCheckTime;
  d.m_nLastDispatchCheckTime = now;
  // Without an earlier check there is no interval to judge, so the timeouts are left for the next
  // round.
  if (previous == 0) {
    d.m_nLastRecvTime = now;
    d.m_nNoPipeSince = now;
    return true;
  }
  // The timeouts depend on the file size and the bytes received so far, so they are brought up to
  // date before CheckSilence uses them.
  UpdateTimeoutTime();
  bool longNoPipe = false;
  if (!m_bNoTimeout && !d.m_bNoDataFileMode) {
    const uint32_t open = static_cast<uint32_t>(d.m_mapPipeInfo.size());
    const int code =
        CheckSilence(m_timeouts, open, now, d.m_nLastRecvTime, d.m_nNoPipeSince, longNoPipe);
    // A nonzero code ends the sub-task with that code, and this round dispatches nothing.
    if (code != 0) {
      if (m_pSubTask != nullptr) m_pSubTask->NotifyTaskFinish(code, "");
      return false;
    }
  }
  // The sub-task finds its own sources: the time is noted, nothing asked.
  ShouldAskMoreResources(now, d.m_nLastRecvTime, longNoPipe, d.m_nLastNeedMoreResTime);
  return true;
}

void HLSDownloadDispatcher::UpdateTimeoutTime() {
  const uint64_t size = m_dispatchInfo.HasFileSize() ? m_dispatchInfo.FileSize() : 0;
  m_timeouts.Update(size, m_dispatchInfo.m_rqRecved.AllRangeLength());
}

uint64_t HLSDownloadDispatcher::CalcTimeoutTime(uint32_t base) const {
  return m_timeouts.Calc(base, m_dispatchInfo.m_rqRecved.AllRangeLength());
}

void HLSDownloadDispatcher::DispatchAtPipe(IDataPipe* pipe) {
  const DATA_PIPE_STATE state = pipe->GetPipeState();
  // Only a pipe that is connected or idle can take work. This serves one pipe between ticks and
  // leaves the last dispatch time alone, so the periodic round is not delayed.
  if (state != DPS_CONNECTED && state != DPS_IDLE) return;
  UpdateDispatchInfo();
  if (!IsNeedDispatch()) return;
  if (IDispatchStrategy* strategy = GetDispatchStrategy()) strategy->DispatchAtPipe(pipe);
}

// --- Resources ---

void HLSDownloadDispatcher::SetCrucial(uint32_t index) {
  TaskCrucialInfo::SetCrucialBoolInfo(m_reportId, index, true);
}

int32_t HLSDownloadDispatcher::InsertResource(IResource* res) {
  // Flags 0 and 3 separate origin from other sources on insertion; OnOpen does the same with 1 and
  // 4 once a pipe has opened.
  SetCrucial(res->m_resComeFrom == RCF_ORIGIN ? 0 : 3);
  // A resource that gets replaced leaves through RemoveResource, so the connect dispatcher hears
  // of it too.
  return InsertReplacingResource(*m_pResourceManager, res,
                                 [this](IResource* existing) { RemoveResource(existing); });
}

void HLSDownloadDispatcher::RemoveResource(IResource* res) {
  GetConnectDispatcher()->RemoveResource(res);
  if (m_pSubTask != nullptr) m_pSubTask->ClearOriginResource();
}

void HLSDownloadDispatcher::DiscardResource(const std::string& resourceId) {
  if (IResource* res = m_pResourceManager->GetResource(resourceId)) RemoveResource(res);
}

void HLSDownloadDispatcher::DiscardResources(uint32_t kind) {
  for (IResource* res : AppDefinedResources(*m_pResourceManager, kind)) {
    SLOG_INFO(s_logId, "RemoveResource=[%s] reason:discard app defined res",
              res->GetResourceId().c_str());
    RemoveResource(res);
  }
}

void HLSDownloadDispatcher::DiscardResources(const std::vector<IResource*>& resources) {
  for (IResource* res : resources) {
    SLOG_INFO(s_logId, "RemoveResource reskey=[%s] reason:discard", res->GetResourceId().c_str());
    RemoveResource(res);
  }
}

void HLSDownloadDispatcher::DeleteOriginResource() {
  IResource* origin = m_pResourceManager->GetOriginRes(false);
  if (origin == nullptr) return;
  SLOG_INFO(s_logId, "RemoveResource reskey=[%s] reason:delete origin",
            origin->GetResourceId().c_str());
  RemoveResource(origin);
  if (m_pDataManager != nullptr) m_pDataManager->AbandonRecvedData(origin);
}

void HLSDownloadDispatcher::NotifyErrorBlock(const range& block) {
  // As for a file task: the block has gone back to the missing ranges and
  // is fetched again. The pipes that filled part of it keep their work;
  // closing them would keep the segment's source from reopening for the
  // closing interval, and the segment, with the stream behind it, would
  // stand still on a block one pipe can fetch again.
  SLOG_INFO(s_logId, "error block goes back to be fetched reportid: [%u] block=%s pipes=%zu",
            m_reportId, block.to_string().c_str(), PipesTouching(m_dispatchInfo, block).size());
  PostAsynDispatcher();
}

// Every close made here goes through the connect dispatcher, which is created if none exists yet.
void HLSDownloadDispatcher::DeletePipe(IDataPipe* pipe) { GetConnectDispatcher()->ClosePipe(pipe); }

// --- Pipe events ---

void HLSDownloadDispatcher::OnOpen(IDataPipe* pipe) {
  IResource* res = m_dispatchInfo.GetPipeResourcePtr(pipe);
  // A pipe that is no longer in the books has no resource, and its event is ignored.
  if (res == nullptr) return;
  SetCrucial(pipe->m_resComeFrom == RCF_ORIGIN ? 1 : 4);
  m_dispatchInfo.IncreaseConnSuccResCount(res, pipe->m_resComeFrom);
  DispatchAtPipe(pipe);
}

void HLSDownloadDispatcher::OnFailed(IDataPipe* pipe, int code) {
  SLOG_INFO(s_logId, "reportid: [%u] ClosePipe pDataPipe=%p, reason:onFailed code:%d", m_reportId,
            static_cast<void*>(pipe), code);
  // Looked up before the pipe is closed, since the books find the resource through the pipe.
  IResource* res = m_dispatchInfo.GetPipeResourcePtr(pipe);
  if (res == nullptr) return;
  // A normal close by an FTP server is not held against the resource: weight and failure count
  // stay as they are.
  if (code == kServerClosed && pipe->GetPipeType() == DPT_FTP) {
    DeletePipe(pipe);
  } else {
    --res->m_weight;
    ResDispatchInfo& info = m_dispatchInfo.GetResInfo(res);
    ++info.failCount;
    info.lastFailTime = NowMs();
    DeletePipe(pipe);
    // An offline peer will not answer another pipe either, so the whole resource goes, with the
    // reason noted before it is removed.
    if (code == QJ_ERR_PTL_PEER_OFFLINE || code == QJ_ERR_PEER_OFFLINE) {
      res->m_abandonReason = 1;
      RemoveResource(res);
    }
  }
  PostAsynDispatcher();
}

void HLSDownloadDispatcher::OnRecvData(IDataPipe* pipe, const range& r) {
  // Without a separate request position, the block's own start stands in for it.
  OnRecvData(pipe, r, static_cast<int64_t>(r.pos));
}

void HLSDownloadDispatcher::OnRecvData(IDataPipe* pipe, const range& r, int64_t requestPos) {
  PipeDispatchInfo* info = m_dispatchInfo.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_INFO(s_logId, "HLSDownloadDispatcher::OnRecvData Pipe Destroyed pDataPipe=%p",
              static_cast<void*>(pipe));
    return;
  }
  const RecvDataForm& form = GetRecvDataForm();
  IResource* res = info->resource;
  // The last argument says whether this block renews the pipe's last data time. With
  // lastDataTimeByRequest off every block does; with it on, RefreshesLastDataTime decides from the
  // request position and the file size.
  BookReceivedBlock(m_dispatchInfo, *info, r,
                    !form.lastDataTimeByRequest ||
                        RefreshesLastDataTime(r, requestPos, m_dispatchInfo.HasFileSize(),
                                              m_dispatchInfo.FileSize()));
  if (GlobalStatInfo* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
    // The same length is added under the task's own type, under origin, and to the untyped total,
    // so these figures overlap and must not be summed.
    global->AddRecvBytesByType(r.len, static_cast<RecvDataType>(global->GetTaskType(m_taskId)),
                               m_taskId, m_parentId);
    global->AddRecvBytesByType(r.len, RECV_DATA_ORIGIN, m_taskId, m_parentId);
    global->AddRecvBytes(r.len, m_taskId, m_parentId);
  }
  if (form.reportToRegulation) {
    if (auto* regulation = SingletonEx<GlobalFlowRegulation>::GetInstance())
      regulation->OnRecvBytes(r.len, res->m_strategyFlag, false);
    if (auto* evaluator = SingletonEx<DispatchEvaluator>::GetInstance())
      evaluator->OnRecvBytes(r.len, res->m_strategyFlag, NowMs());
  }
  if (m_pSubTask != nullptr) m_pSubTask->OnRecvBytes(res, r);
  m_dispatchInfo.m_rqRecved += r;
  // The counter moves only for origin data, because the left side of the test comes first. The
  // first and second blocks post an extra round; from the third on the timer is enough.
  if (res->m_resComeFrom == RCF_ORIGIN && ++m_dispatchInfo.GetResInfo(res).originDataEvents <= 2)
    PostAsynDispatcher();
  res->ResetRequestFailCount(pipe);
}

void HLSDownloadDispatcher::OnAllDataRecved(IDataPipe* pipe, const range& r) {
  PipeDispatchInfo* info = m_dispatchInfo.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_INFO(s_logId, "HLSDownloadDispatcher::OnAllDataRecved Pipe Destroyed pDataPipe=%p",
              static_cast<void*>(pipe));
    return;
  }
  SLOG_INFO(s_logId, "reportid: [%u] PipeId=[%llu] r=[%llu, %llu, %llu) ", m_reportId,
            static_cast<unsigned long long>(pipe->m_ullPipeId),
            static_cast<unsigned long long>(r.pos), static_cast<unsigned long long>(r.len),
            static_cast<unsigned long long>(r.end()));
  // The pipe has delivered all it was assigned, so it holds no ranges until it is given new ones.
  info->assignRanges.Clear();
  RaiseWeightOnFinish(info->resource);
  // The origin's first pipe gets no new ranges from here. For the others the missing ranges are
  // read afresh, and the pipe is used again only if some remain.
  if (pipe == m_dispatchInfo.m_pOriginFirstPipe || m_pDataManager == nullptr) return;
  RangeQueue uncomplete;
  m_pDataManager->GetUncompleteRangeQueue(uncomplete);
  m_dispatchInfo.m_rqUncomplete = uncomplete;
  if (uncomplete.RangeQueueSize() != 0) DispatchAtPipe(pipe);
}

void HLSDownloadDispatcher::OnChockWait(IDataPipe* pipe) {
  PipeDispatchInfo* info = m_dispatchInfo.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_INFO(s_logId, "HLSDownloadDispatcher::OnChockWait Pipe Destroyed pDataPipe=%p",
              static_cast<void*>(pipe));
    return;
  }
  // A waiting pipe gives up its assigned ranges but stays open.
  info->assignRanges.Clear();
}

void HLSDownloadDispatcher::OnFileNotExist(IDataPipe* pipe) {
  PipeDispatchInfo* info = m_dispatchInfo.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "Pipe Destroyed pDataPipe=%p", static_cast<void*>(pipe));
    return;
  }
  info->assignRanges.Clear();
  // Ends the whole sub-task, not just this pipe.
  if (m_pSubTask != nullptr) m_pSubTask->NotifyTaskFinish(kFileNotExist, "");
}

// --- Resource events ---

void HLSDownloadDispatcher::OnFirstPipeGetResInfo(IResource* res, bool hasSize, uint64_t size,
                                                  bool sizeFromBody) {
  // The origin's answer goes to the sub-task and is not checked here. Any other resource, or an
  // abandoned origin, is checked for its size and removed if it is wrong.
  if (res->m_resComeFrom == RCF_ORIGIN && !res->m_abandoned) {
    if (m_pSubTask != nullptr) m_pSubTask->OnOriginFirstResponse(res, hasSize, size, sizeFromBody);
    return;
  }
  RemoveIfWrongSize(
      m_dispatchInfo, m_pIndexInfo, m_taskId, res, hasSize, size,
      [this](IResource* r) { RemoveResource(r); }, m_pDataManager, s_logId);
}

void HLSDownloadDispatcher::OnHttpGetHeader(HttpResource* res, int status, int result,
                                            RCPtr<HttpResponseHeader> header, uint64_t size) {
  // The data manager gets the header even when there is no sub-task. An origin answer is then
  // reported to the sub-task twice, first as a header and then as the origin's response.
  if (m_pDataManager != nullptr) m_pDataManager->OnHttpGetHeader(res, status, result, header);
  if (m_pSubTask == nullptr) return;
  m_pSubTask->OnHttpGetHeader(size, res, status);
  if (res != nullptr && res->m_resComeFrom == RCF_ORIGIN)
    m_pSubTask->OnOriginResourceResponse(res, status);
}

void HLSDownloadDispatcher::AbandonResourceExceptOrigin() {
  if (m_pSubTask != nullptr) m_pSubTask->AbandonResourceExceptOrigin();
}

void HLSDownloadDispatcher::ResetFileSizeByCompress(uint64_t size) {
  if (m_pSubTask != nullptr) m_pSubTask->ResetFileSizeByCompress(size);
}
