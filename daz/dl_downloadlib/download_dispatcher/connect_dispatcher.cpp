/*
 * Runs one dispatch round and keeps the books on a task's pipes. The pipe map in m_pDispatchInfo
 * is the shared state: OpenPipe adds an entry after a pipe has opened, ClosePipe removes it before
 * the pipe is deleted, and the counting methods read it. The round itself is mostly delegated:
 * attached listeners refresh their data, close pipes and open pipes in turn. The static methods at
 * the end work on engine-wide numbers from GlobalInfo instead of on one task.
 */
#include "download_dispatcher/connect_dispatcher.h"

#include <vector>

#include "data_pipe/data_pipe.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("ConnectDispatcher");

// Divides before narrowing, so the 32 bits hold seconds and not a cut-off millisecond tick.
uint32_t NowSeconds() { return static_cast<uint32_t>(pal_current_tick_ms() / 1000); }
}  // namespace

// Closing comes before opening, so pipes closed in this round no longer count when listeners
// decide what to open.
void IConnectDispatcher::DoDispatch() {
  UpdateDispatchInfo();
  HandleClosePipe();
  HandlePriorDispatch();
  HandleOpenPipe();
}

// Nothing is recorded until both creation and Open succeed, so a failed call leaves the pipe map
// and the counters as they were. On failure the result is false and a given out is set to null.
bool IConnectDispatcher::OpenPipe(IResource* res, IDataPipe** out) {
  IDataPipe* pipe = nullptr;
  int rc = res->CreateDataPipe(&pipe, m_pPipeEvents);
  if (rc != 0 || pipe == nullptr) {
    SLOG_ERROR(s_logId, "CreateDataPipe failed, TaskId=[%llu] ResId=[%llu] ret=[%d]",
               static_cast<unsigned long long>(m_taskId),
               static_cast<unsigned long long>(res->m_resId), rc);
    if (out != nullptr) *out = nullptr;
    return false;
  }
  rc = pipe->Open();
  if (rc != 0) {
    SLOG_ERROR(
        s_logId,
        "OpenDataPipe failed, TaskId=[%llu] ResId=[%llu] PipeId=[%llu] ret=[%d] pDataPipe=%p",
        static_cast<unsigned long long>(m_taskId), static_cast<unsigned long long>(res->m_resId),
        static_cast<unsigned long long>(pipe->m_ullPipeId), rc, static_cast<void*>(pipe));
    // The resource made the pipe, so it also deletes it; ClosePipe would not find it, as it is not
    // in the map yet.
    res->DeleteDataPipe(pipe);
    if (out != nullptr) *out = nullptr;
    return false;
  }
  SLOG_INFO(s_logId,
            "OpenDataPipe TaskId=[%llu] ResId=[%llu] PipeId=[%llu] reskey=[%s] ResFrom=[%u] "
            "pDataPipe=%p, "
            "strategyFlag=%u",
            static_cast<unsigned long long>(m_taskId),
            static_cast<unsigned long long>(res->m_resId),
            static_cast<unsigned long long>(pipe->m_ullPipeId), res->GetResourceId().c_str(),
            pipe->m_resComeFrom, static_cast<void*>(pipe), res->m_strategyFlag);
  const uint64_t nowMs = static_cast<uint64_t>(pal_current_tick_ms());
  // Keeps only the low 32 bits of the tick: 4294967301 is stored as 5. Compare it only with a tick
  // cut the same way.
  m_pDispatchInfo->m_ullLastOpenPipeTime = nowMs & 0xFFFFFFFFu;
  m_pDispatchInfo->m_nNoPipeSince = NowSeconds();
  auto inserted = m_pDispatchInfo->m_mapPipeInfo.emplace(pipe, PipeDispatchInfo());
  // A pipe that already has an entry keeps its resource.
  if (inserted.second) inserted.first->second.resource = res;
  ResDispatchInfo& info = m_pDispatchInfo->GetResInfo(res);
  info.lastOpenTime = NowSeconds();
  ++info.openedPipeCount;
  if (out != nullptr) *out = pipe;
  // The hooks run once the map and the resource record are up to date.
  AddDispatcherPipeCount(pipe);
  StatOnPipeOpen(res, pipe);
  return true;
}

// A pipe that is not in the map is logged and left alone, so a second close does not delete it
// twice.
void IConnectDispatcher::ClosePipe(IDataPipe* pipe) {
  auto it = m_pDispatchInfo->m_mapPipeInfo.find(pipe);
  if (it == m_pDispatchInfo->m_mapPipeInfo.end()) {
    SLOG_ERROR(s_logId, "pDataPipe:%p already closed!", static_cast<void*>(pipe));
    return;
  }
  // Taken out before the erase below, which ends the life of the entry.
  IResource* res = it->second.resource;
  SubDispatcherPipeCount(pipe);
  StatOnPipeClose(res, pipe);
  m_pDispatchInfo->GetResInfo(res).lastCloseTime = NowSeconds();
  m_pDispatchInfo->m_mapPipeInfo.erase(it);
  if (m_pDispatchInfo->m_mapPipeInfo.empty()) m_pDispatchInfo->m_nNoPipeSince = NowSeconds();
  // Cleared so that no pointer to a deleted pipe is left behind.
  if (m_pDispatchInfo->m_pOriginFirstPipe == pipe) m_pDispatchInfo->m_pOriginFirstPipe = nullptr;
  m_pDispatchInfo->DecreaseConnSuccResCount(res, pipe->m_resComeFrom);
  // Must stay last, because the steps above still read the pipe.
  res->DeleteDataPipe(pipe);
}

void IConnectDispatcher::RemoveResource(IResource* res) {
  // Collected first, because ClosePipe erases from the map and would break a loop running over it.
  std::vector<IDataPipe*> pipes;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    if (entry.second.resource == res) pipes.push_back(entry.first);
  }
  for (IDataPipe* pipe : pipes) {
    SLOG_INFO(s_logId, "ClosePipe pDataPipe=%p, PipeId=[%llu], reason:remove resource",
              static_cast<void*>(pipe), static_cast<unsigned long long>(pipe->m_ullPipeId));
    ClosePipe(pipe);
  }
  // Erased after the closes, since ClosePipe writes to this record and needs the resource to
  // delete its pipes.
  m_pDispatchInfo->m_mapResInfo.erase(res);
  m_pResourceManager->AbandonResource(res);
}

void IConnectDispatcher::CloseAllPipesExceptOriginFirstPipe() {
  std::vector<IDataPipe*> pipes;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    // With no origin first pipe set, every pipe is closed.
    if (entry.first != m_pDispatchInfo->m_pOriginFirstPipe) pipes.push_back(entry.first);
  }
  for (IDataPipe* pipe : pipes) {
    SLOG_INFO(s_logId, "ClosePipe pDataPipe=%p, reason:CloseAllPipesExceptOriginFirstPipe",
              static_cast<void*>(pipe));
    ClosePipe(pipe);
  }
}

uint32_t IConnectDispatcher::GetOpenedPipeCount() {
  uint32_t n = 0;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    const DATA_PIPE_STATE state = entry.first->GetPipeState();
    // The range test depends on the order of the DATA_PIPE_STATE values. Pipes outside it, such as
    // those still connecting, are counted by GetOpenPipeCount only.
    if ((state >= DPS_CONNECTED && state <= DPS_IDLE) || state == DPS_WAIT) ++n;
  }
  return n;
}

void IConnectDispatcher::GetIdlePipes(std::vector<IDataPipe*>& out) {
  out.clear();
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    const DATA_PIPE_STATE state = entry.first->GetPipeState();
    if (state == DPS_CONNECTED || state == DPS_IDLE) out.push_back(entry.first);
  }
}

void IConnectDispatcher::UpdateDispatchInfo() {
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  // All listeners get the same tick. A listener must not detach itself in a callback, as that
  // erases the set element the loop stands on.
  for (ConnectDispatcherEvent* event : m_events)
    event->OnConnectDispatcherUpdateDispatchInfo(this, now);
}

void IConnectDispatcher::HandleClosePipe() {
  for (ConnectDispatcherEvent* event : m_events) event->OnConnectDispatcherHandleClosePipe(this);
}

void IConnectDispatcher::HandleOpenPipe() {
  for (ConnectDispatcherEvent* event : m_events) event->OnConnectDispatcherHandleOpenPipe(this);
}

int32_t IConnectDispatcher::HandleGetStrategy(uint32_t strategyFlag, int32_t question) {
  for (ConnectDispatcherEvent* event : m_events) {
    const int32_t answer = event->OnConnectDispatcherGetStrategy(this, strategyFlag, question);
    // The first usable answer wins, in the set's pointer order and not in order of attachment.
    // Answers of 0, 13 and 12 give 12.
    if (answer != 0 && answer < 13) return answer;
  }
  return 0;
}

int64_t IConnectDispatcher::GlobalPipeLimit() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (info == nullptr) return 2147483647;
  int64_t limit = -1;
  for (int64_t l : {static_cast<int64_t>(info->max_download_pipe),
                    static_cast<int64_t>(info->inner_force_pipe_limit)}) {
    // A negative value means no limit, while 0 is a real one: -1 and 8 give 8, 0 and 8 give 0.
    if (l < 0) continue;
    if (limit < 0 || l < limit) limit = l;
  }
  return limit < 0 ? 2147483647 : limit;
}

int64_t IConnectDispatcher::GlobalOpenPipeCount() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info == nullptr ? 0 : info->data_pipe_count;
}

bool IConnectDispatcher::IsReachGlobalPipeLimit() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (info == nullptr || (info->max_download_pipe < 0 && info->inner_force_pipe_limit < 0))
    return false;
  // A limit of 0 is reached even with no pipe open.
  return GlobalOpenPipeCount() >= GlobalPipeLimit();
}
