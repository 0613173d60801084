/*
 * Runs the engine-wide HIPCDN pass over a set of borrowed per-task dispatchers. A repeating timer
 * leads to DoDispatch, which refreshes the settings and the targets' infos before DispatchHIPCDN
 * counts, closes and opens pipes. The pass leaves its count of moving pipes behind, and
 * NeedDispatchForHIPCDN answers from that count until the next pass. Targets register and
 * unregister themselves, and they must stay alive while registered because the loops dereference
 * them.
 */
#include "download_dispatcher/global_download_dispatcher.h"

#include <algorithm>

#include "download_dispatcher/dispatch_info.h"
#include "download_dispatcher/dispatch_setting.h"
#include "resource/p2p_resource.h"
#include "resource/resource_manager.h"
#include "utility/pal_timer.h"

namespace {
constexpr uint32_t kHipcdnPeerType = 11;

struct HIPCDNPipeInfo {
  IDataPipe* pipe;
  IGlobalDispatchTarget* dispatcher;
};
}  // namespace

uint32_t IGlobalDispatchTarget::CountHIPCDNResources(ResourceManager& manager) {
  uint32_t n = 0;
  manager.HandleResource(
      RCF_DCDN, RRF_USING,
      [&n](IResource* res) {
        auto* peer = dynamic_cast<P2pResource*>(res);
        if (peer != nullptr && peer->m_dcdnPeerType == kHipcdnPeerType) ++n;
        return true;
      },
      nullptr);
  return n;
}

// Appends to `out` without clearing it. The pipes still belong to the map they come from, so the
// list is good only while they stay open.
void IGlobalDispatchTarget::CollectHIPCDNPipes(DispatchInfo& info, std::vector<IDataPipe*>& out) {
  for (auto& entry : info.m_mapPipeInfo) {
    auto* pipe = dynamic_cast<BaseP2pDataPipe*>(entry.first);
    if (pipe == nullptr || pipe->m_resComeFrom != RCF_DCDN) continue;
    if (pipe->m_peer.dcdnPeerType == kHipcdnPeerType) out.push_back(pipe);
  }
}

GlobalDownloadDispatcher::GlobalDownloadDispatcher() { UpdateSetting(); }

// The timer carries `this`, so it has to be cancelled before the object goes.
GlobalDownloadDispatcher::~GlobalDownloadDispatcher() { StopDispatchTimer(); }

void GlobalDownloadDispatcher::UpdateSetting() {
  const Setting& s = DispatchSetting();
  m_taskMaxPipeCount = s.GetUInt32("P2P", "uint32_hipcdn_task_max_pipe_count", 20);
  m_taskMinPipeCount = s.GetUInt32("P2P", "uint32_hipcdn_task_min_pipe_count", 1);
  // Only groups tracked now get the maximum. One registered later gets it at the next
  // UpdateSetting, which each timer step performs.
  for (IGlobalDispatchTarget* d : m_dispatchers)
    d->GetHIPCDNGroup().m_maxPipeCount = m_taskMaxPipeCount;
}

void GlobalDownloadDispatcher::OnTimer(uint64_t, void* user1, void*) {
  static_cast<GlobalDownloadDispatcher*>(user1)->DoDispatch();
}

void GlobalDownloadDispatcher::StartDispatchTimer() {
  if (m_timerId != 0) return;
  // On a thread without a timer the id stays 0, so a later call tries again.
  if (QJTimer* timers = qj_get_thread_timer())
    m_timerId = timers->StartTimer(1000, true, &OnTimer, this, nullptr);
}

void GlobalDownloadDispatcher::StopDispatchTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void GlobalDownloadDispatcher::OnDownloadDispatcherStart(IGlobalDispatchTarget* dispatcher) {
  if (dispatcher != nullptr) m_dispatchers.insert(dispatcher);
}

// Must not be called from inside a loop over m_dispatchers for the target being visited, as the
// erase would invalidate the loop's iterator.
void GlobalDownloadDispatcher::OnDownloadDispatcherStop(IGlobalDispatchTarget* dispatcher) {
  m_dispatchers.erase(dispatcher);
}

void GlobalDownloadDispatcher::DoDispatch() {
  UpdateSetting();
  UpdateDispatchInfo();
  DispatchHIPCDN();
}

void GlobalDownloadDispatcher::UpdateDispatchInfo() {
  UpdateSetting();
  for (IGlobalDispatchTarget* d : m_dispatchers) d->UpdateDispatchInfo();
}

// One task with a strategy type outside 0 to 2 vetoes the pass for all tasks. With no tasks the
// answer is true.
bool GlobalDownloadDispatcher::CanDispatchHIPCDN() const {
  for (IGlobalDispatchTarget* d : m_dispatchers) {
    const int32_t type = d->GetDispatchStrategyType();
    if (type < 0 || type > 2) return false;
  }
  return true;
}

// Compares the last pass's moving pipes with half the per-task maximum, rounded down: with 20, at
// least 10 pipes must be moving.
bool GlobalDownloadDispatcher::NeedDispatchForHIPCDN() const {
  return m_timerId != 0 && m_movingPipeCount >= m_taskMaxPipeCount / 2 && CanDispatchHIPCDN();
}

uint32_t GlobalDownloadDispatcher::GetMaxHIPCDNPipeCount() const {
  return std::max<uint32_t>(static_cast<uint32_t>(m_dispatchers.size()), m_taskMaxPipeCount);
}

// First makes room for tasks below the minimum, then gives them their pipes, then shares the rest.
// When the pass is vetoed both counters keep their old values.
void GlobalDownloadDispatcher::DispatchHIPCDN() {
  if (!CanDispatchHIPCDN()) return;
  m_hipcdnResCount = 0;
  m_movingPipeCount = 0;
  std::vector<HIPCDNPipeInfo> pipes;
  std::vector<IGlobalDispatchTarget*> active;
  std::vector<IGlobalDispatchTarget*> belowMin;
  uint64_t demand = 0;
  uint64_t surplus = 0;
  const uint32_t min = m_taskMinPipeCount;
  for (IGlobalDispatchTarget* d : m_dispatchers) {
    if (!d->IsNeedDispatch()) continue;
    const uint32_t n = d->GetHIPCDNResourceCount();
    if (n == 0) continue;
    m_hipcdnResCount += n;
    active.push_back(d);
    std::vector<IDataPipe*> own;
    d->GetHIPCDNPipes(own);
    for (IDataPipe* pipe : own) {
      pipes.push_back({pipe, d});
      if (pipe->m_speed != 0) ++m_movingPipeCount;
    }
    const uint32_t open = d->GetHIPCDNGroup().m_openCount;
    if (open > min) surplus += open - min;
    if (open < min && open < n) {
      belowMin.push_back(d);
      // A task can't want more pipes than it has peers: with a minimum of 3, 2 peers and none open
      // it adds 2.
      demand += std::min(min, n) - open;
    }
  }
  if (m_hipcdnResCount == 0) return;

  std::stable_sort(pipes.begin(), pipes.end(),
                   [](const HIPCDNPipeInfo& a, const HIPCDNPipeInfo& b) {
                     return a.pipe->m_speed < b.pipe->m_speed;
                   });
  const int64_t max = GetMaxHIPCDNPipeCount();
  int64_t k = static_cast<int64_t>(pipes.size());
  // Demand that the free room can't cover has to come from closing. With a maximum of 20, 19 pipes
  // and a demand of 3, 2 are closed; with 22 pipes and no demand, also 2.
  int64_t close = static_cast<int64_t>(demand) - (max - k);
  if (close < 0) close = 0;
  close = std::min<int64_t>(close, static_cast<int64_t>(surplus));
  for (const HIPCDNPipeInfo& info : pipes) {
    if (close <= 0) break;
    // Read again for each pipe because earlier closes lower it; this keeps a task from giving away
    // its minimum.
    if (info.dispatcher->GetHIPCDNGroup().m_openCount <= min) continue;
    info.dispatcher->ClosePipe(info.pipe);
    --close;
    --k;
  }
  for (IGlobalDispatchTarget* d : belowMin) k += d->DispatchHIPCDNResource(min);
  if (k < max && !active.empty()) {
    // Rounding down keeps the sum within the free room. When the share is raised to 1 instead, the
    // break at the maximum limits it.
    const int64_t share = std::max<int64_t>((max - k) / static_cast<int64_t>(active.size()), 1);
    for (IGlobalDispatchTarget* d : active) {
      // Read afresh, since the step for tasks below the minimum may have opened pipes.
      const uint32_t open = d->GetHIPCDNGroup().m_openCount;
      k += d->DispatchHIPCDNResource(static_cast<uint32_t>(open + share));
      if (k >= max) break;
    }
  }
}
