/*
 * Holds one pipe to the origin in m_pPipe and replaces it after an error. HandleClosePipe()
 * empties the slot when the pipe is in the error state, and HandleOpenPipe() fills an empty slot
 * once the failure count and the waiting time allow it. OpenPipe() also records the open in the
 * dispatch info.
 */
#include "download_dispatcher/browser_connect_dispatcher.h"

#include "data_pipe/data_pipe.h"
#include "download_dispatcher/dispatch_setting.h"
#include "task_stat/strategy_pipe_stat.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("BrowserConnectDispatcher");
}

bool BrowserConnectDispatcher::OpenPipe(IResource* res, IDataPipe** out) {
  IDataPipe* pipe = nullptr;
  const int rc = res->CreateDataPipe(&pipe, m_pPipeEvents);
  if (rc != 0 || pipe == nullptr) {
    SLOG_ERROR(s_logId,
               "CreateDataPipe failed, TaskId=[%llu] ResId=[%llu] ret=[%d], reskey=[%s] "
               "reason:browser dispatch",
               static_cast<unsigned long long>(m_taskId),
               static_cast<unsigned long long>(res->m_resId), rc, res->GetResourceId().c_str());
    if (out != nullptr) *out = nullptr;
    // Comes last, because the log lines above still read the resource.
    RemoveResource(res);
    return false;
  }
  BeforeOpen(pipe);
  pipe->Open();  // a failing pipe reports its error later
  SLOG_INFO(
      s_logId, "TaskId=[%llu] ResId=[%llu] PipeId=[%llu] reskey=[%s] ResFrom=[%u] pDataPipe=%p",
      static_cast<unsigned long long>(m_taskId), static_cast<unsigned long long>(res->m_resId),
      static_cast<unsigned long long>(pipe->m_ullPipeId), res->GetResourceId().c_str(),
      pipe->m_resComeFrom, static_cast<void*>(pipe));
  const uint64_t nowMs = static_cast<uint64_t>(pal_current_tick_ms());
  const uint32_t nowS = static_cast<uint32_t>(nowMs / 1000);
  m_pDispatchInfo->m_ullLastOpenPipeTime = nowMs & 0xFFFFFFFFu;
  m_pDispatchInfo->m_nNoPipeSince = nowS;
  auto inserted = m_pDispatchInfo->m_mapPipeInfo.emplace(pipe, PipeDispatchInfo());
  if (inserted.second) inserted.first->second.resource = res;
  ResDispatchInfo& info = m_pDispatchInfo->GetResInfo(res);
  info.lastOpenTime = nowS;
  ++info.openedPipeCount;
  StrategyPipeStat::AddTaskStat(m_reportId, "OriginResourcePipeCount", 1, 1);
  if (out != nullptr) *out = pipe;
  return true;
}

void BrowserConnectDispatcher::ClosePipe(IDataPipe* pipe) {
  IConnectDispatcher::ClosePipe(pipe);
  // The empty slot is what lets HandleOpenPipe() open the next pipe.
  m_pPipe = nullptr;
}

void BrowserConnectDispatcher::HandleClosePipe() {
  if (m_pPipe != nullptr && m_pPipe->GetPipeState() == DPS_ERROR) {
    SLOG_INFO(s_logId, "ClosePipe pDataPipe=%p, reason:error", static_cast<void*>(m_pPipe));
    ClosePipe(m_pPipe);
  }
}

void BrowserConnectDispatcher::HandleOpenPipe() {
  if (m_pPipe != nullptr) return;
  IResource* origin = m_pResourceManager->GetOriginRes(false);
  if (origin == nullptr) return;
  ResDispatchInfo& info = m_pDispatchInfo->GetResInfo(origin);
  const Setting& s = DispatchSetting();
  const uint32_t maxFails =
      static_cast<uint32_t>(s.GetInt32("origin", "origin_max_reopen_count", 20));
  if (info.failCount >= maxFails) return;
  if (info.lastFailTime != 0) {
    const uint64_t step =
        static_cast<uint64_t>(s.GetInt32("origin", "origin_reopen_millisecond", 500));
    const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
    // The wait grows with the failures: with a step of 500 ms and three failures, the next open is
    // at least 1500 ms after the last failure.
    if (now < info.lastFailTime + step * info.failCount) return;
  }
  if (!OpenPipe(origin, &m_pPipe)) return;
  // The new pipe becomes the first origin pipe unless one is set already, or the origin has
  // already sent data and supports ranges; such an origin can be resumed with an ordinary range
  // request.
  if (m_pDispatchInfo->m_pOriginFirstPipe == nullptr &&
      !(info.recvBytes != 0 && origin->IsSupportRange(true))) {
    m_pDispatchInfo->m_pOriginFirstPipe = m_pPipe;
  }
}
