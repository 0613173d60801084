/*
 * Runs the dispatch cycle of one download task. A timer tick, a forced call or a queued event
 * leads to DoDispatch, which refreshes the shared m_dispatchInfo, decides whether the task should
 * go on, lets the connect dispatcher work on the pipes and then lets the strategy hand out work.
 * The connect dispatcher and the strategy are created together on first use, to suit the strategy
 * type, and are replaced together when it changes. Resources are removed through the connect
 * dispatcher where there is one. Nothing is dispatched before StartDispatcher or after
 * StopDispatcher.
 */
#include "download_dispatcher/p2sp_download_dispatcher.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "data_manager/task_index_info.h"
#include "data_pipe/data_pipe.h"
#include "utility/uri.h"
#include "data_manager/vod_dispatch_define.h"
#include "download_dispatcher/browser_connect_dispatcher.h"
#include "download_dispatcher/browser_dispatch_strategy.h"
#include "download_dispatcher/common_connect_dispatcher.h"
#include "utility/speed_controller_injector.h"
#include "download_dispatcher/common_dispatch_strategy.h"
#include "download_dispatcher/dispatch_refresh.h"
#include "download_dispatcher/dispatch_setting.h"
#include "download_dispatcher/dispatcher_books.h"
#include "download_dispatcher/dop_dispatch_strategy.h"
#include "download_dispatcher/global_download_dispatcher.h"
#include "download_dispatcher/idc_connect_dispatcher.h"
#include "download_dispatcher/level_res_strategy.h"
#include "download_dispatcher/origin_failure.h"
#include "download_dispatcher/prefetch_dispatch_strategy.h"
#include "download_dispatcher/vod_connect_dispatcher.h"
#include "download_dispatcher/vod_dispatch_strategy.h"
#include "utility/file_block_size.h"
#include "resource/p2p_resource.h"
#include "task_stat/task_crucial_info.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("P2spDownloadDispatcher");

// A tick that comes at most this much too early still dispatches instead of arming another very
// short timer.
constexpr uint64_t kEarlyToleranceMs = 20;
// The shortest time between two synchronous forced dispatches.
constexpr uint64_t kForceIntervalMs = 200;
// If two dispatch checks lie further apart than this, the task counts as having been paused and
// its silence clocks start again.
constexpr uint32_t kPauseS = 10;
constexpr int kNoDataPipe = QJ_ERR_TASK_FAILURE_NO_DATA_PIPE;
constexpr int kNoRecvData = QJ_ERR_TASK_FAIL_LONG_TIME_NO_RECV_DATA;
// The removal cause of a resource dropped for blocks that failed verification.
constexpr uint32_t kErrorBlockCause = 1u << 2;
// The kinds that are searched for resources carrying an app-defined type.
constexpr uint32_t kAppDefinedKinds = RCF_DCDN | RCF_ADD_P2P | RCF_ADD_P2S | RCF_LAN;

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }
// The same tick as NowMs, cut down to whole seconds. The receive and no-pipe times are kept in
// this unit.
uint32_t NowS() { return static_cast<uint32_t>(NowMs() / 1000); }

// Can be null, so callers check the result before using it.
qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}
}  // namespace

// The queued form of a forced dispatch. It holds a plain pointer to its owner, so the owner clears
// its event manager before it goes away.
class P2spDownloadDispatcher::AsynDispatcher : public IAsynEvent {
 public:
  explicit AsynDispatcher(P2spDownloadDispatcher* owner) : m_owner(owner) {}
  void do_execute() override {
    // Cleared before dispatching: while the pointer is set PostAsynDispatch does nothing, and a
    // request made during this dispatch would be lost.
    m_owner->m_pAsynDispatcher = nullptr;
    m_owner->m_asynDispatchMsgId = 0;
    m_owner->DoDispatch(true);
  }

 private:
  P2spDownloadDispatcher* m_owner;
};

// The data manager, task and index are borrowed and must outlive the dispatcher. The resource
// manager is created here and deleted in the destructor. No connect dispatcher exists yet.
P2spDownloadDispatcher::P2spDownloadDispatcher(IDispatcherDataManager* dataManager, uint64_t taskId,
                                               uint64_t parentId, uint32_t reportId,
                                               IP2spDispatcherTask* task, TaskIndexInfo* indexInfo)
    : m_pDataManager(dataManager),
      m_taskId(taskId),
      m_parentId(parentId),
      m_reportId(reportId),
      m_pTask(task),
      m_pIndexInfo(indexInfo),
      m_pResourceManager(new ResourceManager(reportId)) {
  m_dispatchInfo.m_pTaskIndexInfo = indexInfo;
  m_timeouts.ReadSettings();
  m_blockProgress.ReadSettings();
  SLOG_INFO(s_logId, "P2spDownloadDispatcher ReportId=[%u] TaskId=[%llu] parentId=[%llu]",
            m_reportId, static_cast<unsigned long long>(m_taskId),
            static_cast<unsigned long long>(m_parentId));
}

P2spDownloadDispatcher::~P2spDownloadDispatcher() {
  // The timer and the queued events go first, since both call back into this object.
  StopDispatchTimer();
  m_asynEventManager.Clear();
  m_pAsynDispatcher = nullptr;
  for (auto& entry : m_levelStrategies) {
    // Detached before being deleted, so that the connect dispatcher keeps no pointer to a dead
    // strategy.
    if (m_pConnectDispatcher != nullptr) m_pConnectDispatcher->DetachEvent(entry.second);
    delete entry.second;
  }
  m_levelStrategies.clear();
  if (!m_dispatchInfo.m_mapPipeInfo.empty()) {
    // May create a connect dispatcher just for this, so that pipes left open are closed in the
    // normal way.
    IConnectDispatcher* connect = GetConnectDispatcher();
    // Takes the first entry again on each round, because closing changes the map. The loop relies
    // on ClosePipe taking the pipe out of m_mapPipeInfo.
    while (!m_dispatchInfo.m_mapPipeInfo.empty()) {
      IDataPipe* pipe = m_dispatchInfo.m_mapPipeInfo.begin()->first;
      SLOG_INFO(s_logId, "close pDataPipe=%p, reason:~destruct", static_cast<void*>(pipe));
      if (connect != nullptr) {
        connect->ClosePipe(pipe);
      } else {
        // Without a connect dispatcher the entry is erased before the resource deletes the pipe,
        // so the map never holds a dead pointer.
        IResource* res = m_dispatchInfo.m_mapPipeInfo.begin()->second.resource;
        m_dispatchInfo.m_mapPipeInfo.erase(m_dispatchInfo.m_mapPipeInfo.begin());
        if (res != nullptr) res->DeleteDataPipe(pipe);
      }
    }
  }
  // Both objects were given the resource manager or the dispatch info, so they go before the
  // resource manager is deleted.
  DestroyConnectDispatcherAndDispatchStrategy();
  delete m_pResourceManager;
  m_pResourceManager = nullptr;
}

void P2spDownloadDispatcher::SetStat(const std::string& key, int64_t value, int add) {
  if (auto* stats = Stats()) stats->AddTaskStatInfo(m_reportId, key, value, add);
}

void P2spDownloadDispatcher::SetStat(const std::string& key, const std::string& value) {
  if (auto* stats = Stats()) stats->AddTaskStatInfo(m_reportId, key, value);
}

// --- Tick ---

void P2spDownloadDispatcher::OnTimer(uint64_t, void* user1, void*) {
  auto* self = static_cast<P2spDownloadDispatcher*>(user1);
  // Both values are read before the dispatch, which can arm another timer and change them.
  const uint64_t id = self->m_ullTimerId;
  const bool shortened = self->m_bShortenedTick;
  // An open chance is a forced dispatch: the period since the last dispatch
  // has not passed, by design.
  self->DoDispatch(self->m_bOpenChanceTick);
  // A shortened tick gives way to the normal period, unless the dispatch
  // armed another timer itself.
  if (shortened && id != 0 && self->m_ullTimerId == id) self->RestartTimer(self->m_nPeriodMs);
}

// Replaces the running timer. With a length of 0, or without a timer service on this thread, no
// timer is left running.
void P2spDownloadDispatcher::RestartTimer(uint32_t ms) {
  StopDispatchTimer();
  // Each restart drops the open-chance mark, so ArmOpenChance has to set it after calling this.
  m_bOpenChanceTick = false;
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr || ms == 0) {
    m_bShortenedTick = false;
    return;
  }
  // Marks a tick that differs from the normal period. With a period of 1000, a restart with 300 is
  // marked, and OnTimer goes back to 1000 after it.
  m_bShortenedTick = ms != m_nPeriodMs;
  m_ullTimerId = timers->StartTimer(ms, true, &P2spDownloadDispatcher::OnTimer, this, nullptr);
}

// Zero means the normal period. Any other length holds for one tick, because OnTimer then returns
// to the period.
void P2spDownloadDispatcher::ResetDispatchTimer(uint32_t ms) {
  RestartTimer(ms == 0 ? m_nPeriodMs : ms);
}

// An id of 0 means that no timer is running, so this can be called repeatedly.
void P2spDownloadDispatcher::StopDispatchTimer() {
  if (m_ullTimerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_ullTimerId);
  m_ullTimerId = 0;
}

// A second call while running changes nothing, not even the period.
void P2spDownloadDispatcher::StartDispatcher(uint32_t periodMs) {
  if (!m_bStopped) return;
  SLOG_INFO(s_logId, "StartDispatcher ReportId=[%u] TaskId=[%llu] nTimeMs=[%u]", m_reportId,
            static_cast<unsigned long long>(m_taskId), periodMs);
  m_nPeriodMs = periodMs;
  m_bStopped = false;
  RestartTimer(m_nPeriodMs);
  const Setting& s = DispatchSetting();
  // These two settings are read here to be reported; with the defaults the statistic reads
  // "300,100".
  const uint32_t maxPipes = s.GetUInt32("dcdn", "max_pipe_count", 300);
  const uint32_t extraRate = s.GetUInt32("dcdn", "res_extra_rate", 100);
  SetStat("DcdnControl", std::to_string(maxPipes) + "," + std::to_string(extraRate));
  if (auto* global = SingletonEx<GlobalDownloadDispatcher>::GetInstance())
    global->OnDownloadDispatcherStart(this);
}

// Runs once per start. The pipes are closed and the final statistics written, but the resources
// stay, so the dispatcher can be started again.
void P2spDownloadDispatcher::StopDispatcher() {
  if (m_bStopped) return;
  const uint64_t start = Stats() != nullptr ? Stats()->GetTaskStartTime(m_reportId) : 0;
  // Turns a tick into milliseconds since the task started. 0 stays 0 for something that never
  // happened, and a time at or before the start becomes 1 so that the two can be told apart: with
  // a start of 5000, 5300 gives 300 and 5000 gives 1.
  auto relative = [start](uint64_t t) -> int64_t {
    if (t == 0) return 0;
    return t <= start ? 1 : static_cast<int64_t>(t - start);
  };
  SetStat("LastOpenPipeTime", relative(m_dispatchInfo.m_ullLastOpenPipeTime));
  SetStat("LastAssignRangeTime", relative(m_dispatchInfo.m_ullLastAssignRangeTime));
  StopDispatchTimer();
  // With a period of 0 neither ResetDispatchTimer(0) nor ArmOpenChance can arm a timer any more.
  m_nPeriodMs = 0;
  CloseAllDataPipe();
  if (auto* global = SingletonEx<GlobalDownloadDispatcher>::GetInstance())
    global->OnDownloadDispatcherStop(this);
  m_bStopped = true;
  SetStat("DcdnCanDownloadLength", static_cast<int64_t>(m_rqDcdnCanDownload.AllRangeLength()));
}

void P2spDownloadDispatcher::CloseAllDataPipe() {
  IConnectDispatcher* connect = GetConnectDispatcher();
  std::vector<IDataPipe*> pipes;
  // The pointers are copied first, because closing a pipe removes its entry and would break an
  // iteration over the map.
  for (auto& entry : m_dispatchInfo.m_mapPipeInfo) pipes.push_back(entry.first);
  for (IDataPipe* pipe : pipes) {
    SLOG_INFO(s_logId,
              "ClosePipe reason is task stop ReportId=[%u] TaskId=[%llu] pPipe=%p PipeId=[%llu]",
              m_reportId, static_cast<unsigned long long>(m_taskId), static_cast<void*>(pipe),
              static_cast<unsigned long long>(pipe->m_ullPipeId));
    if (connect != nullptr) {
      connect->ClosePipe(pipe);
    } else {
      auto it = m_dispatchInfo.m_mapPipeInfo.find(pipe);
      // The resource is read from the entry before the erase makes the iterator invalid.
      IResource* res = it->second.resource;
      m_dispatchInfo.m_mapPipeInfo.erase(it);
      if (res != nullptr) res->DeleteDataPipe(pipe);
    }
  }
  m_dispatchInfo.m_mapPipeInfo.clear();
}

// Does one dispatch, or puts it off. An unforced call that comes too early arms a timer for the
// rest of the period: with a period of 1000 and 700 ms gone it waits another 300, while with 985
// gone the missing 15 are within the tolerance and it dispatches.
void P2spDownloadDispatcher::DoDispatch(bool force) {
  if (m_bStopped) return;
  if (!force) {
    const uint64_t elapsed = NowMs() - m_ullLastDispatchTime;
    const int64_t left = static_cast<int64_t>(m_nPeriodMs) - static_cast<int64_t>(elapsed);
    if (left > static_cast<int64_t>(kEarlyToleranceMs)) {
      const uint32_t ms =
          static_cast<uint32_t>(left) == 0 ? m_nPeriodMs : static_cast<uint32_t>(left);
      RestartTimer(ms);
      return;
    }
  }
  SLOG_INFO(s_logId, "DoDispacher ReportId=[%u] TaskId=[%llu] isForce=[%d]", m_reportId,
            static_cast<unsigned long long>(m_taskId), force ? 1 : 0);
  // Has to come before IsNeedDispatch, which judges by the missing ranges and the file size
  // refreshed here.
  UpdateDispatchInfo();
  if (IsNeedDispatch()) {
    IConnectDispatcher* connect = GetConnectDispatcher();
    IDispatchStrategy* strategy = GetDispatchStrategy();
    // The pipes are settled first, so that the strategy works with those that exist after this
    // step.
    if (connect != nullptr) connect->DoDispatch();
    if (strategy != nullptr) strategy->CycleDispatch();
  }
  // Recorded even if nothing was dispatched, so that the period counts from this check.
  m_ullLastDispatchTime = NowMs();
  ArmOpenChance();
}

// Brings the next tick forward if the connect dispatcher can open something before it is due. With
// a period of 1000 a chance 400 ms away arms a 400 ms timer; one 985 ms away is left to the normal
// tick. It does not create a connect dispatcher just to ask.
void P2spDownloadDispatcher::ArmOpenChance() {
  if (m_bStopped || m_pConnectDispatcher == nullptr || m_nPeriodMs == 0) return;
  const uint64_t at = m_pConnectDispatcher->NextOpenChanceMs();
  // 0 means there is no chance to wait for.
  if (at == 0) return;
  const uint64_t now = NowMs();
  // The next tick is a period after this dispatch; within the early
  // tolerance of it there is nothing to gain.
  const uint64_t wait = at > now ? at - now : 1;
  if (wait + kEarlyToleranceMs >= m_nPeriodMs) return;
  RestartTimer(static_cast<uint32_t>(wait));
  // Set after the restart, which clears it, and only if a timer was really armed. OnTimer reads it
  // to force the dispatch.
  m_bOpenChanceTick = m_ullTimerId != 0;
}

// The queued form merges repeated requests. The direct form drops a request that comes less than
// 200 ms after the last direct one; it is not made up for later, so the next tick has to do the
// work.
void P2spDownloadDispatcher::ForceDispatch(bool async) {
  if (async) {
    PostAsynDispatch();
    return;
  }
  const uint64_t now = NowMs();
  // A stored time of 0 means there was no direct call yet, so the first one always goes through.
  if (m_ullLastForceDispatchTime != 0 && now - m_ullLastForceDispatchTime < kForceIntervalMs)
    return;
  m_ullLastForceDispatchTime = now;
  DoDispatch(true);
}

// Keeps at most one dispatch queued, so a burst of events leads to a single dispatch. A message id
// of 0 reports that nothing was queued.
void P2spDownloadDispatcher::PostAsynDispatch() {
  if (m_pAsynDispatcher != nullptr) return;
  auto* event = new AsynDispatcher(this);
  m_pAsynDispatcher = event;
  m_asynDispatchMsgId = m_asynEventManager.BindEvent(event);
  if (m_asynDispatchMsgId == 0) m_pAsynDispatcher = nullptr;  // not posted: already deleted
}

void P2spDownloadDispatcher::UpdateDispatchInfo() {
  DispatchInfo& d = m_dispatchInfo;
  const uint64_t start = m_pTask != nullptr ? m_pTask->GetTaskStartTick() : 0;
  RefreshDispatchInfo(d, m_pDataManager, m_pIndexInfo, start, m_ullRecvBytes, true);
  // Without a data manager there are no buffer figures or file modes to build a window from.
  if (m_pDataManager == nullptr) return;
  UpdateNoDataWindow();
  SLOG_INFO(s_logId,
            "End ReportId=[%u] TaskId=[%llu] SessionId=[%d] taskspeed=[%llu] m_ePrior=[%c] "
            "rqPrior=%s m_rqDownloading=%s m_rqNeedDownload=%s m_rqUncomplete=%s",
            m_reportId, static_cast<unsigned long long>(m_taskId), d.m_nPriorSessionId,
            static_cast<unsigned long long>(d.m_ullTaskSpeed), PriorPhaseLetter(d.m_ePrior),
            d.m_rqPrior.ToString(3).c_str(), d.m_rqDownloading.ToString(3).c_str(),
            d.m_rqNeedDownload.ToString(3).c_str(), d.m_rqUncomplete.ToString(3).c_str());
}

// For tasks that keep no file, or part of one, this limits the needed ranges to what the buffer
// can hold from the first wanted position on. Other tasks leave early and keep their needed ranges
// as they are.
void P2spDownloadDispatcher::UpdateNoDataWindow() {
  DispatchInfo& d = m_dispatchInfo;
  int64_t capacity = 0;
  int64_t used = 0;
  if (TaskDataMemroy* memory = qj_get_thread_task_memory_manager())
    capacity = memory->GetTaskTheoryMaxBufferCapacity(m_taskId, &used);
  // A high-water mark: the statistic is written when the use exceeds the largest value seen so
  // far.
  if (used > m_llMostBufferUsed) {
    m_llMostBufferUsed = used;
    SetStat("MaxBufferUsed", used);
  }
  const bool noData = m_pDataManager->IsNoDataFileMode();
  d.m_bNoDataWindowSet = noData || m_pDataManager->IsPartDataFileMode();
  if (!d.m_bNoDataWindowSet) return;
  // An unknown bitrate is replaced by 1024, so that the time-based limit below does not become 0
  // for that reason.
  const uint64_t bitrate = d.m_ullVideoBitrate != 0 ? d.m_ullVideoBitrate : 1024;
  const uint64_t cap = capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
  // The start of the first prior range serves as the position the window begins at, or 0 if there
  // is no prior range.
  const uint64_t first = d.m_rqPrior.RangeQueueSize() != 0 ? d.m_rqPrior.Ranges(0).pos : 0;
  // What stays cached behind that position is the smaller of a share of the capacity and a number
  // of seconds of play.
  uint64_t keep =
      std::min(static_cast<uint64_t>(gVD.keepLeftCachePercent * static_cast<double>(cap)),
               static_cast<uint64_t>(gVD.keepLeftCacheSecond) * bitrate * 1024);
  // No more can be kept behind the position than there is in front of it: at the start of the file
  // that is nothing.
  keep = std::min(keep, first);
  const uint64_t reserve = gVD.reserveTailCacheOverlap;
  // If the capacity is 100 MiB, 10 are kept and 2 reserved, the window is 88 MiB long. A capacity
  // that does not exceed both parts gives a length of 0 instead of wrapping around below zero.
  const uint64_t len = cap > keep + reserve ? cap - keep - reserve : 0;
  d.m_rNoDataWindow = range(first, range::clamp_len(first, len));
  d.m_rqNeedDownload.Same(d.m_rNoDataWindow);
  // Asked for in the no-file mode; a task that keeps part of the file does not get here with
  // noData set.
  if (noData) m_pDataManager->tryDropCacheOverweight();
}

// Decides whether this tick dispatches, and ends the task if it cannot go on. The checks run from
// the specific to the general: no source left, one source that completes nothing, then silence of
// the whole task. A check that ends the task returns false, so that nothing is opened for it in
// the same tick.
bool P2spDownloadDispatcher::IsNeedDispatch() {
  DispatchInfo& d = m_dispatchInfo;
  // An empty missing queue means complete only when the size is known; before that it says
  // nothing.
  if (d.HasFileSize() && d.m_rqUncomplete.RangeQueueSize() == 0) return false;
  const uint32_t now = NowS();
  const uint32_t previous = d.m_nLastDispatchCheckTime;
  d.m_nLastDispatchCheckTime = now;
  // The first check, and one after a long gap, starts the clocks afresh so that the gap is not
  // taken for silence. With the last check at 100, a check at 111 restarts them and one at 110
  // does not.
  if (previous == 0 || now - previous > kPauseS) {
    d.m_nNoPipeSince = now;
    d.m_nLastRecvTime = now;
    m_blockProgress.Restart(now, m_ullRecvBytes);
    return true;
  }
  // The limits depend on the size and on the bytes received, so they are renewed before the checks
  // use them.
  UpdateTimeoutTime();
  if (EndWithoutSources()) return false;
  if (EndWithoutBlocks(now)) return false;
  // Leaves before the silence check, so a task is not ended for silence while this holds.
  if (GlobalDownloadDispatcher::EngineNeedDispatchForHIPCDN()) return true;
  // Filled in by CheckSilence and passed on to the request for more resources. It stays false in
  // the no-file mode, where the silence check is skipped.
  bool longNoPipe = false;
  if (!d.m_bNoDataFileMode) {
    const uint32_t open = static_cast<uint32_t>(d.m_mapPipeInfo.size());
    const int code =
        CheckSilence(m_timeouts, open, now, d.m_nLastRecvTime, d.m_nNoPipeSince, longNoPipe);
    // 0 means that the silence is still within its limits.
    if (code != 0) {
      EndTask(code, 0, nullptr);
      return false;
    }
  }
  if (ShouldAskMoreResources(now, d.m_nLastRecvTime, longNoPipe, d.m_nLastNeedMoreResTime) &&
      m_pTask != nullptr) {
    m_pTask->OnNeedMoreResource();
  }
  return true;
}

// Ends the task when there is no open pipe, no usable resource and no prospect of another source.
// If just one of these fails to hold, the task goes on.
bool P2spDownloadDispatcher::EndWithoutSources() {
  if (m_pTask == nullptr || !m_dispatchInfo.m_mapPipeInfo.empty()) return false;
  std::vector<IResource*> usable;
  m_pResourceManager->GetResource(0x7FF, RRF_USING, usable);
  if (!usable.empty() || m_pTask->MaySourcesArrive()) return false;
  // No source left that could answer (no usable resource, no hub answer
  // to wait for).
  const int code = m_nOriginEndCode != 0 ? m_nOriginEndCode : kNoDataPipe;
  SLOG_ERROR(s_logId,
             "no source left ReportId=[%u] TaskId=[%llu]: no origin, no peer that was reached, no "
             "hub answer awaited",
             m_reportId, static_cast<unsigned long long>(m_taskId));
  EndTask(code, m_nOriginEndCode != 0 ? m_nOriginEndCause : 0, nullptr);
  return true;
}

// Gives the one usable resource, or null if there are none, if there are several, or if more may
// still arrive.
IResource* P2spDownloadDispatcher::SoleSource() {
  if (m_pTask == nullptr || m_pTask->MaySourcesArrive()) return nullptr;
  std::vector<IResource*> usable;
  m_pResourceManager->GetResource(0x7FF, RRF_USING, usable);
  return usable.size() == 1 ? usable.front() : nullptr;
}

// Ends a task whose only source keeps sending something but completes no block within the bound.
// Received bytes alone would keep resetting the ordinary silence clock.
bool P2spDownloadDispatcher::EndWithoutBlocks(uint32_t now) {
  DispatchInfo& d = m_dispatchInfo;
  IResource* sole = SoleSource();
  // Where a play window decides what is fetched, or other sources serve
  // or may still come, the usual time-outs hold.
  // A source that takes the place of another (a changed origin link) starts
  // with a bound of its own.
  if (sole == nullptr || sole != m_blockSource || d.m_bNoDataFileMode || d.m_bNoDataWindowSet) {
    m_blockSource = sole;
    m_blockProgress.Restart(now, m_ullRecvBytes);
    return false;
  }
  const uint64_t size = d.HasFileSize() ? d.FileSize() : 0;
  // The block size is worked out again only when the file size changes, for example when it
  // becomes known and is no longer 0.
  if (size != m_blockSizeFor || m_blockSize == 0) {
    m_blockSizeFor = size;
    m_blockSize = GetBlockSizeFromFileSize(size);
  }
  if (!m_blockProgress.Stuck(now, m_ullRecvBytes, m_blockSize)) return false;
  // The last failure of the source explains the end better than the general code. With no failure
  // on record the task ends as having received no data for a long time.
  const int cause = d.GetResInfo(sole).lastFailCode;
  const int code = cause != 0 ? TaskCodeForOriginFailure(cause) : kNoRecvData;
  SLOG_ERROR(s_logId,
             "sole source completed no block ReportId=[%u] TaskId=[%llu] seconds=[%u] code=[%d] "
             "cause=[%s]",
             m_reportId, static_cast<unsigned long long>(m_taskId), m_blockProgress.bound(), code,
             FailureCauseText(cause != 0 ? cause : code).c_str());
  EndTask(code, cause, sole);
  return true;
}

// Logs the reason and tells the task. It does not stop the dispatcher, so callers have to leave
// the tick themselves.
void P2spDownloadDispatcher::EndTask(int code, int cause, IResource* res) {
  if (m_pTask == nullptr) return;
  // Used for the log text; the task receives the code, not the cause.
  const int named = cause != 0 ? cause : code;
  SLOG_ERROR(s_logId, "task ends: ReportId=[%u] TaskId=[%llu] code=[%d] cause=[%s] host=[%s]",
             m_reportId, static_cast<unsigned long long>(m_taskId), code,
             FailureCauseText(named).c_str(), OriginHostForLog(res).c_str());
  m_pTask->NotifyTaskFinish(code, "");
}

// Gives the host alone, so that the path and query of the URL stay out of the log. Without a
// resource it falls back to the origin, and it returns an empty string if there is none or its URL
// does not parse.
std::string P2spDownloadDispatcher::OriginHostForLog(IResource* res) {
  if (res == nullptr && m_pResourceManager != nullptr) res = m_pResourceManager->GetOriginRes(true);
  if (res == nullptr) return "";
  Uri uri;
  if (!Uri::ParseUrl(res->GetInitUrl(), uri)) return "";
  return uri.host();
}

void P2spDownloadDispatcher::UpdateTimeoutTime() {
  // A size of 0 stands for a size that is not known yet.
  const uint64_t size = m_dispatchInfo.HasFileSize() ? m_dispatchInfo.FileSize() : 0;
  m_timeouts.Update(size, m_dispatchInfo.m_rqRecved.AllRangeLength());
}

uint64_t P2spDownloadDispatcher::CalcTimeoutTime(uint32_t base) const {
  return m_timeouts.Calc(base, m_dispatchInfo.m_rqRecved.AllRangeLength());
}

// --- Mode ---

namespace {
// Shared by all dispatchers and read when a connect dispatcher is created, so a change does not
// affect those that already exist. Null means the standard ones are used.
ConnectDispatcherFactory g_connectDispatcherFactory = nullptr;
}

void SetConnectDispatcherFactory(ConnectDispatcherFactory factory) {
  g_connectDispatcherFactory = factory;
}
ConnectDispatcherFactory GetConnectDispatcherFactory() { return g_connectDispatcherFactory; }

namespace {
// Asked only for strategy types that the switch below does not name.
ExtraStrategyFactory g_extraStrategyFactory = nullptr;
}
void SetExtraStrategyFactory(ExtraStrategyFactory factory) { g_extraStrategyFactory = factory; }

// Creates the pair if needed, and can still return null if the strategy type has no
// implementation, so callers check the result.
IConnectDispatcher* P2spDownloadDispatcher::GetConnectDispatcher() {
  CreateConnectDispatcherAndDispatchStrategy();
  return m_pConnectDispatcher;
}

IDispatchStrategy* P2spDownloadDispatcher::GetDispatchStrategy() {
  CreateConnectDispatcherAndDispatchStrategy();
  return m_pStrategy;
}

// Creates the connect dispatcher and the strategy for the current type. An existing connect
// dispatcher makes this a no-op, so a new type takes effect only after the old pair has been
// destroyed.
void P2spDownloadDispatcher::CreateConnectDispatcherAndDispatchStrategy() {
  if (m_pConnectDispatcher != nullptr) return;
  DispatchInfo* d = &m_dispatchInfo;
  // Set before the objects below are built, since they receive the dispatch info that carries it.
  if (m_pTask != nullptr) d->m_pSpeedControllerInjector = m_pTask->GetDispatcherSpeedInjector();
  ResourceManager* m = m_pResourceManager;
  const bool external = m_externalStorage != 0;
  // A host build may put its own connect dispatcher in place of the one the
  // strategy type names; the dispatch strategy stays the type's.
  auto make = [&](const std::function<IConnectDispatcher*()>& standard) -> IConnectDispatcher* {
    ConnectDispatcherFactory factory = GetConnectDispatcherFactory();
    IConnectDispatcher* own =
        factory ? factory(m_eStrategyType, d, m, this, m_taskId, m_reportId) : nullptr;
    // A factory may return null to decline, and then the standard one is built. Either way the
    // result belongs to this object, which deletes it later.
    return own != nullptr ? own : standard();
  };
  switch (m_eStrategyType) {
    case DS_COMMON:
      m_pConnectDispatcher = make([&]() -> IConnectDispatcher* {
        return new CommonConnectDispatcher(d, m, this, m_taskId, m_reportId);
      });
      // The strategy is given the connect dispatcher, so the order of these two statements matters
      // in every case of the switch.
      m_pStrategy =
          new CommonDispatchStrategy(d, m_pConnectDispatcher, m_taskId, m_reportId, external);
      break;
    case DS_ORIGIN_ONLY:
      m_pConnectDispatcher = make([&]() -> IConnectDispatcher* {
        return new BrowserConnectDispatcher(d, m, this, m_taskId, m_reportId);
      });
      m_pStrategy = new BrowserDispatchStrategy(d, m_pConnectDispatcher);
      break;
    case DS_PREFETCH:
      m_pConnectDispatcher = make([&]() -> IConnectDispatcher* {
        return new CommonConnectDispatcher(d, m, this, m_taskId, m_reportId);
      });
      m_pStrategy = new PrefetchDispatchStrategy(d, m_pConnectDispatcher, m_taskId, m_reportId);
      break;
    case DS_VOD:
      m_pConnectDispatcher = make([&]() -> IConnectDispatcher* {
        return new VodConnectDispatcher(d, m, this, m_taskId, m_reportId);
      });
      m_pStrategy =
          new VodDispatchStrategy(d, m_pConnectDispatcher, m_taskId, m_reportId, external);
      break;
    case DS_IDC:
      m_pConnectDispatcher = make([&]() -> IConnectDispatcher* {
        return new IdcConnectDispatcher(d, m, this, m_taskId, m_reportId);
      });
      m_pStrategy =
          new CommonDispatchStrategy(d, m_pConnectDispatcher, m_taskId, m_reportId, external);
      break;
    case DS_DOP:
      m_pConnectDispatcher = make([&]() -> IConnectDispatcher* {
        return new CommonConnectDispatcher(d, m, this, m_taskId, m_reportId);
      });
      m_pStrategy =
          new DopDispatchStrategy(d, m_pConnectDispatcher, m_taskId, m_reportId, external, true);
      break;
    default:
      // The factory has to fill in both pointers. Without a factory, or if it refuses, nothing is
      // set up and the next getter call tries again.
      if (g_extraStrategyFactory == nullptr ||
          !g_extraStrategyFactory(static_cast<int32_t>(m_eStrategyType), d, m, this, m_taskId,
                                  m_reportId, external, &m_pConnectDispatcher, &m_pStrategy))
        return;
      break;
  }
  // Called once both objects exist.
  m_pConnectDispatcher->Init();
  // The level strategies outlive a change of mode, so they are attached to each new connect
  // dispatcher.
  for (auto& entry : m_levelStrategies) m_pConnectDispatcher->AttachEvent(entry.second);
}

void P2spDownloadDispatcher::DestroyConnectDispatcherAndDispatchStrategy() {
  if (m_pConnectDispatcher != nullptr) {
    // The level strategies are kept for the next pair, so they are detached here and not deleted.
    for (auto& entry : m_levelStrategies) m_pConnectDispatcher->DetachEvent(entry.second);
    delete m_pConnectDispatcher;
    m_pConnectDispatcher = nullptr;
  }
  delete m_pStrategy;
  m_pStrategy = nullptr;
}

// Changes the mode. Setting the same type again keeps the existing pair. The pipe and range
// records live in m_dispatchInfo, not in the pair, so the new pair starts from the same records.
void P2spDownloadDispatcher::SetStrategyType(DOWNLOAD_STRATEGY type) {
  SLOG_INFO(s_logId, "SetStrategyType ReportId=[%u] TaskId=[%llu] old_type=[%d] new_type=[%d]",
            m_reportId, static_cast<unsigned long long>(m_taskId),
            static_cast<int>(m_eStrategyType), static_cast<int>(type));
  if (m_pConnectDispatcher != nullptr && type != m_eStrategyType) {
    // Has to happen while the old connect dispatcher still exists, since it does the closing.
    if (type == DS_ORIGIN_ONLY) m_pConnectDispatcher->CloseAllPipesExceptOriginFirstPipe();
    DestroyConnectDispatcherAndDispatchStrategy();
  }
  // Stored before the creation, which chooses by this value.
  m_eStrategyType = type;
  CreateConnectDispatcherAndDispatchStrategy();
}

// Returns the strategy of a level, creating it on first request. The map owns it until the
// destructor runs, so callers must not delete it. Without a task it works without a speed
// calculator.
SubTaskLevelResStrategy* P2spDownloadDispatcher::GetLevelResourceStrategy(uint32_t level) {
  auto it = m_levelStrategies.find(level);
  if (it != m_levelStrategies.end()) return it->second;
  SpeedCalculator* speed = m_pTask != nullptr ? m_pTask->GetSpeedCalculator() : nullptr;
  auto* strategy = new SubTaskLevelResStrategy(m_reportId, level, m_pResourceManager, speed);
  m_levelStrategies.emplace(level, strategy);
  if (IConnectDispatcher* connect = GetConnectDispatcher()) connect->AttachEvent(strategy);
  return strategy;
}

// Returns the file size divided by the play duration, as an integer: 90000000 over 3000 gives
// 30000. It returns 0 if a bitrate is already known, or if the duration or the size is not, so 0
// means "nothing new" and not a rate.
uint64_t P2spDownloadDispatcher::CheckAndCalcBitrate() {
  if (m_pDataManager == nullptr || m_dispatchInfo.m_ullVideoBitrate != 0) return 0;
  const uint64_t duration = m_pDataManager->GetPlayDuration();
  if (duration == 0) return 0;
  // Done as soon as the duration is known, even if the size is still missing and 0 is returned.
  m_dispatchInfo.CalcPriorCacheSize(duration);
  return m_dispatchInfo.HasFileSize() ? m_dispatchInfo.FileSize() / duration : 0;
}

// --- Resources ---

void P2spDownloadDispatcher::SetCrucial(uint32_t index) {
  TaskCrucialInfo::SetCrucialBoolInfo(m_reportId, index, true);
}

// The connect dispatcher goes first because it manages the pipes of the resource. The resource
// manager is used directly only if there is no connect dispatcher.
void P2spDownloadDispatcher::RemoveThroughConnect(IResource* res) {
  if (IConnectDispatcher* connect = GetConnectDispatcher()) {
    connect->RemoveResource(res);
  } else {
    m_pResourceManager->AbandonResource(res);
  }
}

int32_t P2spDownloadDispatcher::InsertResource(IResource* res) {
  // Marked before the insertion, so the mark is set whatever the insertion returns.
  SetCrucial(res->m_resComeFrom == RCF_ORIGIN ? 0 : 3);
  // A resource that has to make room is removed through the callback, and so in the same way as
  // any other.
  return InsertReplacingResource(*m_pResourceManager, res,
                                 [this](IResource* existing) { RemoveThroughConnect(existing); });
}

void P2spDownloadDispatcher::RemoveResource(IResource* res) { RemoveThroughConnect(res); }

// An unknown id is ignored.
void P2spDownloadDispatcher::DiscardResource(const std::string& resourceId) {
  if (IResource* res = m_pResourceManager->GetResource(resourceId)) RemoveThroughConnect(res);
}

void P2spDownloadDispatcher::DiscardResources(uint32_t kind) {
  for (IResource* res : AppDefinedResources(*m_pResourceManager, kind)) {
    SLOG_INFO(s_logId, "RemoveResource=[%s] reason:discard app defined res",
              res->GetResourceId().c_str());
    RemoveThroughConnect(res);
  }
}

void P2spDownloadDispatcher::DiscardResources(const std::vector<IResource*>& resources) {
  for (IResource* res : resources) {
    SLOG_INFO(s_logId, "RemoveResource reskey=[%s] reason:discard", res->GetResourceId().c_str());
    RemoveThroughConnect(res);
  }
}

void P2spDownloadDispatcher::EnableZorezARIRResource(ZorezARIRMainTaskDelegate* delegate,
                                                     ZorezARIRScheduleMode mode) {
  SpeedControllerInjector* injector =
      m_pTask != nullptr ? m_pTask->GetDispatcherSpeedInjector() : nullptr;
  // Set up before it is fetched below, so that the fetch finds the controller. Without an injector
  // the controller stays null, while the delegate and the mode are still set.
  if (injector != nullptr) injector->SetupZorezARIRSpeedController();
  m_dispatchInfo.m_pZorezARIRDelegate = delegate;
  m_dispatchInfo.m_pZorezARIRSpeedController =
      injector != nullptr ? injector->GetZorezARIRSpeedController() : nullptr;
  m_dispatchInfo.m_eZorezARIRScheduleMode = mode;
  m_dispatchInfo.m_bZorezARIRRegulateAtOnce = true;
}

void P2spDownloadDispatcher::DisableZorezARIRResource() {
  // The pipes are closed while the delegate and the controller are still in place. Without a
  // connect dispatcher nothing is created just to close pipes.
  if (m_pConnectDispatcher != nullptr) m_pConnectDispatcher->CloseAllZorezARIRPipes();
  m_dispatchInfo.m_pZorezARIRDelegate = nullptr;
  m_dispatchInfo.m_pZorezARIRSpeedController = nullptr;
  m_dispatchInfo.m_eZorezARIRScheduleMode = ZorezARIRScheduleNone;
}

bool P2spDownloadDispatcher::HaveUsableZorezARIRResource() const {
  bool found = false;
  m_pResourceManager->HandleUsingResource(
      RCF_DCDN,
      [&](IResource* res) {
        found = CommonConnectDispatcher::IsZorezArirResource(res);
        // Returning false ends the walk at the first match. Going on would let the next resource
        // overwrite the result.
        return !found;
      },
      nullptr);
  return found;
}

// Removes the origin and then drops the data it delivered. The removal comes first, so that no
// pipe of the origin adds data afterwards. The pointer is used again after the removal, so
// removing must not free the resource.
void P2spDownloadDispatcher::DeleteOriginResource() {
  IResource* origin = m_pResourceManager->GetOriginRes(false);
  if (origin == nullptr) return;
  SLOG_INFO(s_logId, "RemoveResource reason is delete origin reskey=[%s]",
            origin->GetResourceId().c_str());
  RemoveThroughConnect(origin);
  if (m_pDataManager != nullptr) m_pDataManager->AbandonRecvedData(origin);
}

void P2spDownloadDispatcher::NotifyErrorBlock(const range& block) {
  // Nobody could be blamed for the block alone: it has gone back to the
  // missing ranges and the error map hands it to one source at a time. The
  // pipes that filled part of it keep their work: closing them would keep
  // their resources from reopening for the closing interval, and the whole
  // download would stall on a block that one pipe can fetch again.
  SLOG_INFO(s_logId,
            "error block goes back to be fetched ReportId=[%u] TaskId=[%llu] block=%s pipes=%zu",
            m_reportId, static_cast<unsigned long long>(m_taskId), block.to_string().c_str(),
            PipesTouching(m_dispatchInfo, block).size());
  // The sources that filled it: the one that is in every such block is
  // blamed, even though it never filled one alone. A source already
  // dropped for its error blocks still counts (blocks it sent before are
  // still being verified): such a block is explained and blames nobody.
  std::vector<IResource*> sources;
  bool explained = false;
  for (auto& entry : m_deliveredRanges) {
    if (!entry.second.IsRangeRelevant(block)) continue;
    // The block is taken out of the record, so that when it has been fetched again only those who
    // deliver it then are held to account.
    entry.second -= block;
    IResource* res = entry.first;
    if ((res->m_removeCause & kErrorBlockCause) != 0) explained = true;
    // The origin is never put up for blame.
    if (res->m_resComeFrom != RCF_ORIGIN) sources.push_back(res);
  }
  // An explained block does not reach the blame record at all, so it cannot count against the
  // other sources later. Otherwise, if one bad block came from A and B and the next from A and C,
  // A is the one in both.
  if (!explained) BlameForSharedErrors(m_sharedErrorBlame.OnErrorBlock(sources));
  PostAsynDispatch();
}

void P2spDownloadDispatcher::BlameForSharedErrors(IResource* blamed) {
  // Null means that nobody stands out yet. A source that is already abandoned is not removed a
  // second time.
  if (blamed == nullptr || blamed->m_abandoned) return;
  SLOG_ERROR(s_logId,
             "RemoveResource reskey=[%s] reason:error blocks shared with other sources "
             "ReportId=[%u] TaskId=[%llu]",
             blamed->GetResourceId().c_str(), m_reportId,
             static_cast<unsigned long long>(m_taskId));
  // Set before the removal, because NotifyErrorBlock looks for this bit when later blocks of the
  // same source fail.
  blamed->m_removeCause |= kErrorBlockCause;
  RemoveThroughConnect(blamed);
}

void P2spDownloadDispatcher::DeletePipe(IDataPipe* pipe) {
  if (IConnectDispatcher* connect = GetConnectDispatcher()) connect->ClosePipe(pipe);
}

void P2spDownloadDispatcher::GetResourceExpectOrigin(std::vector<IResource*>& out,
                                                     bool withAbandoned) {
  // Clears the origin's bit from the mask of kinds, so the rest are collected, with or without the
  // abandoned ones.
  m_pResourceManager->GetResource(0x7FF & ~static_cast<uint32_t>(RCF_ORIGIN),
                                  withAbandoned ? RRF_ALL : RRF_USING, out);
}

// Counts abandoned resources too, so the figure does not fall when a source is dropped.
uint32_t P2spDownloadDispatcher::GetTotalResCount() {
  std::vector<IResource*> all;
  m_pResourceManager->GetResource(0x7FF, RRF_ALL, all);
  return static_cast<uint32_t>(all.size());
}

// --- Figures ---

void P2spDownloadDispatcher::getBonusInfo(uint64_t* speed, uint64_t* bytes) {
  *speed = 0;
  *bytes = 0;
  m_pResourceManager->HandleResource(
      RCF_PHUB, RRF_ALL,
      [&](IResource* res) {
        auto* peer = dynamic_cast<P2pResource*>(res);
        // Returning true moves on to the next resource; a resource that is not a P2pResource is
        // passed over.
        if (peer == nullptr || peer->m_bonusFlag == 0) return true;
        uint64_t got = 0;
        res->GetTransferInfo(&got, nullptr);
        *speed += res->GetAvgOnStartSpeed();
        *bytes += got;
        return true;
      },
      nullptr);
}

// The same sum over DCDN resources, limited to peers of type 2.
void P2spDownloadDispatcher::getPcdnInfo(uint64_t* speed, uint64_t* bytes) {
  *speed = 0;
  *bytes = 0;
  m_pResourceManager->HandleResource(
      RCF_DCDN, RRF_ALL,
      [&](IResource* res) {
        auto* peer = dynamic_cast<P2pResource*>(res);
        if (peer == nullptr || peer->m_dcdnPeerType != 2) return true;
        uint64_t got = 0;
        res->GetTransferInfo(&got, nullptr);
        *speed += res->GetAvgOnStartSpeed();
        *bytes += got;
        return true;
      },
      nullptr);
}

void P2spDownloadDispatcher::GetSpecialTypeResTransferInfo(uint32_t kind, uint64_t* speed,
                                                           uint64_t* bytes) {
  *speed = 0;
  *bytes = 0;
  m_pResourceManager->HandleResource(
      kAppDefinedKinds, RRF_ALL,
      [&](IResource* res) {
        // Chosen by the type the app gave the resource, not by where it came from; the mask above
        // only narrows the search.
        if (res->m_resAppDefineType != kind) return true;
        uint64_t got = 0;
        uint64_t other = 0;
        // The second figure is required by the call but not used here.
        res->GetSpecialTypeResTransferInfo(kind, &got, &other);
        *speed += res->GetAvgOnStartSpeed();
        *bytes += got;
        return true;
      },
      nullptr);
}

// Counts bytes that did not arrive through this dispatcher's pipes. They refresh the silence clock
// and the total that the block progress is measured by, so a task fed from outside is not ended as
// silent.
void P2spDownloadDispatcher::OnExternalRecved(uint64_t bytes) {
  m_dispatchInfo.m_nLastRecvTime = NowS();
  // Tested before the bytes are added, since a total of 0 is what marks the first receipt.
  if (m_ullRecvBytes == 0 && Stats() != nullptr)
    SetStat("TaskFirstRecvTime", static_cast<int64_t>(Stats()->GetTaskEnduranceTime(m_reportId)));
  m_ullRecvBytes += bytes;
  SetStat("RecvBytes", static_cast<int64_t>(m_ullRecvBytes));
}

uint32_t P2spDownloadDispatcher::GetHIPCDNResourceCount() {
  return m_pResourceManager != nullptr ? CountHIPCDNResources(*m_pResourceManager) : 0;
}

void P2spDownloadDispatcher::GetHIPCDNPipes(std::vector<IDataPipe*>& out) {
  CollectHIPCDNPipes(m_dispatchInfo, out);
}

void P2spDownloadDispatcher::ClosePipe(IDataPipe* pipe) {
  if (IConnectDispatcher* connect = GetConnectDispatcher()) connect->ClosePipe(pipe);
}

// Works with connect dispatchers derived from CommonConnectDispatcher. With another kind, or with
// none, the cast gives null and the result is 0.
uint32_t P2spDownloadDispatcher::DispatchHIPCDNResource(uint32_t target) {
  auto* common = dynamic_cast<CommonConnectDispatcher*>(GetConnectDispatcher());
  return common != nullptr ? common->DispatchHIPCDNResource(target) : 0;
}
