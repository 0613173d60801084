/*
 * Opens and closes a task's pipes to origin, mirror, peer, DCDN and LAN resources within per-kind
 * and global limits. UpdateDispatchInfo() refreshes the origin pointer, speeds and limits that the
 * later passes read. The phase in m_ePrior, moved on by HandlePriorDispatch(), selects ordinary or
 * quick opening, and both put their candidates through CanOpenPipe(). The closing passes work on
 * the pipes in m_mapPipeInfo, and either collect them before closing or stop walking after a
 * close. The counters behind the limits are kept by AddDispatcherPipeCount() and
 * SubDispatcherPipeCount(), which must sort pipes alike.
 */
#include "download_dispatcher/common_connect_dispatcher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "data_pipe/data_pipe.h"
#include "http_pipe/http_resource.h"
#include "download_dispatcher/dispatch_setting.h"
#include "download_dispatcher/global_download_dispatcher.h"
#include "resource/p2p_resource.h"
#include "utility/setting.h"
#include "utility/speed_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("CommonConnectDispatcher");

constexpr uint32_t kPeerKinds = RCF_PHUB | RCF_DCDN | RCF_ADD_P2P | RCF_LAN;

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

// The source kind is tested before the cast, so an origin or mirror resource is no peer here,
// whatever its class. A null resource gives null.
P2pResource* AsPeer(IResource* res) {
  if (res == nullptr || (res->m_resComeFrom & kPeerKinds) == 0) return nullptr;
  return dynamic_cast<P2pResource*>(res);
}

const BaseP2pDataPipe* AsPeerPipe(IDataPipe* pipe) {
  if (pipe == nullptr || pipe->GetPipeType() != DPT_P2P) return nullptr;
  return dynamic_cast<const BaseP2pDataPipe*>(pipe);
}

// False as well when there is no GlobalInfo instance; regulation then neither holds back an open
// nor forces a close.
bool UnifiedFlowOn() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr && info->unify_global_flow_switch;
}

qjdownloadlib::TaskStatModule* StatModule() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}
}  // namespace

// Puts the heaviest resource first. The comparison is strict, as a sort needs, so equal weights
// count as equivalent. Closing a slow mirror or DCDN pipe lowers m_weight, which moves its
// resource back in this order.
bool CompResourceByWeightValue(IResource* a, IResource* b) { return a->m_weight > b->m_weight; }

bool CommonConnectDispatcher::IsPcdnResource(IResource* res) {
  P2pResource* peer = AsPeer(res);
  return peer != nullptr && peer->m_dcdnPeerType == 2;
}
bool CommonConnectDispatcher::IsZorezArirResource(IResource* res) {
  P2pResource* peer = AsPeer(res);
  return peer != nullptr && peer->m_dcdnPeerType == 12;
}
// Casts without the source kind test of AsPeer(), so the sub type alone decides for a P2pResource.
bool CommonConnectDispatcher::IsFirstaidResource(IResource* res) {
  auto* peer = dynamic_cast<P2pResource*>(res);
  return peer != nullptr && (peer->m_phubPeerSubType == 2 || peer->m_phubPeerSubType == 3);
}
bool CommonConnectDispatcher::IsHIPCDNResource(IResource* res) {
  auto* peer = dynamic_cast<P2pResource*>(res);
  return peer != nullptr && peer->m_dcdnPeerType == 11;
}
bool CommonConnectDispatcher::IsPcdnPipe(IDataPipe* pipe) {
  const BaseP2pDataPipe* p = AsPeerPipe(pipe);
  return p != nullptr && p->m_peer.dcdnPeerType == 2;
}
bool CommonConnectDispatcher::IsZorezArirPipe(IDataPipe* pipe) {
  const BaseP2pDataPipe* p = AsPeerPipe(pipe);
  return p != nullptr && p->m_peer.dcdnPeerType == 12;
}
bool CommonConnectDispatcher::IsFirstaidPipe(IDataPipe* pipe) {
  const BaseP2pDataPipe* p = AsPeerPipe(pipe);
  return p != nullptr && (p->m_peer.phubPeerSubType == 2 || p->m_peer.phubPeerSubType == 3);
}
bool CommonConnectDispatcher::IsHIPCDNPipe(IDataPipe* pipe) {
  const BaseP2pDataPipe* p = AsPeerPipe(pipe);
  return p != nullptr && p->m_peer.dcdnPeerType == 11;
}

// Gives m_speed twice the weight of the average: an average of 100 and an m_speed of 40 score 500
// + 400 = 900. The pipe with the lowest score is the first candidate for closing.
uint64_t CommonConnectDispatcher::PipeScore(IDataPipe* pipe) {
  return pipe->GetAvgSpeed() * 5 + pipe->m_speed * 10;
}

CommonConnectDispatcher::CommonConnectDispatcher(DispatchInfo* info, ResourceManager* manager,
                                                 IDataPipeEvents* events, uint64_t taskId,
                                                 uint32_t reportId)
    : IConnectDispatcher(info, manager, events, taskId, reportId) {
  // Read once for each dispatcher, unlike the pipe maxima, which UpdateMaxPipeCount() reads again.
  // m_nOriginConnectTimeout is only a starting value: it grows when a connect timeout closes an
  // origin pipe.
  const Setting& s = DispatchSetting();
  m_nOriginConnectTimeout = s.GetInt32("download_play", "origin_connect_timeout", 2000);
  m_nMaxOriginConnectTimeout = s.GetInt32("download_play", "max_origin_connect_timeout", 64000);
  m_nMaxCloseP2pPipeIntervalMs = s.GetInt32("P2P", "max_close_p2p_pipe_interval_ms", 10000);
  m_nPeerReopenAfterCloseS = s.GetUInt32("P2P", "peer_reopen_after_close_seconds", 10);
  m_nNotClosePipeWillDownload = s.GetInt32("download_play", "not_close_pipe_will_download", 1000);
}

void CommonConnectDispatcher::SetStat(const char* key, int64_t value, int add) {
  if (auto* module = StatModule()) module->AddTaskStatInfo(m_reportId, key, value, add);
}

void CommonConnectDispatcher::LogClose(IDataPipe* pipe, const char* reason) {
  SLOG_INFO(s_logId, "ClosePipe pDataPipe=%p, reason:%s", static_cast<void*>(pipe), reason);
}

void CommonConnectDispatcher::Init() {
  const Setting& s = DispatchSetting();
  m_nOriginMaxPipeCount = GetMaxOriginPipeCountLimit(true);
  SetStat("OriginResourceMaxPipeCount", m_nOriginMaxPipeCount, 0);
  m_nServerMaxPipeCount = s.GetUInt32("server", "server_max_pipe_count", 50);
  SetStat("ServerMaxPipeCount", m_nServerMaxPipeCount, 0);
  m_nDcdnMaxPipeCount = s.GetUInt32("dcdn", "max_pipe_count", 300);
  m_pDispatchInfo->m_phubResources.m_maxPipeCount = s.GetUInt32("P2P", "max_phub_pipe_count", 200);
  SetStat("MaxPhubPipeCount", m_pDispatchInfo->m_phubResources.m_maxPipeCount, 0);
}

// The outer limit wins over the hub's, and both win over the setting. -1 marks a limit that was
// not given, so 0 counts as a given limit.
uint32_t CommonConnectDispatcher::GetMaxOriginPipeCountLimit(bool) const {
  if (m_pDispatchInfo->m_nOuterOriginMaxPipeCount != -1)
    return static_cast<uint32_t>(m_pDispatchInfo->m_nOuterOriginMaxPipeCount);
  if (m_pDispatchInfo->m_nHubOriginMaxPipeCount != -1)
    return static_cast<uint32_t>(m_pDispatchInfo->m_nHubOriginMaxPipeCount);
  return DispatchSetting().GetUInt32("origin", "origin_max_pipe_count", 4);
}

void CommonConnectDispatcher::UpdateDispatchInfo() {
  // Looked up afresh on each update, because the opening and closing passes use the stored
  // pointer.
  m_pOriginRes = m_pResourceManager->GetOriginRes(false);
  m_bQueryAllPeer = DispatchSetting().GetQueryAllPeerSwitch();
  UpdateSpeedInfo();
  UpdateMaxPipeCount();
  IConnectDispatcher::UpdateDispatchInfo();
}

void CommonConnectDispatcher::UpdateSpeedInfo() {
  m_ullOriginSpeed = m_ullMirrorSpeed = m_ullDcdnSpeed = m_ullPhubSpeed = m_ullLanSpeed = 0;
  // Cleared before the sum, since several pipes can add to one resource; without this the speeds
  // would pile up from update to update.
  for (auto& entry : m_pDispatchInfo->m_mapResInfo) entry.second.speed = 0;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    IDataPipe* pipe = entry.first;
    const uint64_t speed = pipe->UpdateSpeed();
    switch (pipe->m_resComeFrom) {
      case RCF_ORIGIN:
        m_ullOriginSpeed += speed;
        break;
      case RCF_MIRROR:
        m_ullMirrorSpeed += speed;
        break;
      case RCF_PHUB:
        m_ullPhubSpeed += speed;
        break;
      case RCF_DCDN:
        m_ullDcdnSpeed += speed;
        break;
      case RCF_LAN:
        m_ullLanSpeed += speed;
        break;
      // Pipes of the additional kinds enter no per-kind total, but still count towards the speed
      // of their resource below.
      default:
        break;
    }
    if (entry.second.resource != nullptr)
      m_pDispatchInfo->GetResInfo(entry.second.resource).speed += speed;
  }
}

void CommonConnectDispatcher::UpdateMaxPipeCount() {
  const Setting& s = DispatchSetting();
  const uint32_t o = GetMaxOriginPipeCountLimit(false);
  if (o != m_nOriginMaxPipeCount) {
    m_nOriginMaxPipeCount = o;
    SetStat("OriginResourceMaxPipeCount", o, 0);
  }
  const uint32_t min = s.GetUInt32("server", "int32_server_min_pipe_count", 3);
  const uint32_t left = static_cast<uint32_t>(m_pDispatchInfo->m_rqUncomplete.AllRangeLength());
  // A size of 0 is replaced by 1 to keep the division below defined.
  const uint32_t unit =
      m_pDispatchInfo->m_nAssignRangeSize == 0 ? 1 : m_pDispatchInfo->m_nAssignRangeSize;
  const uint32_t t = (left + unit - 1) / unit;
  // The mirror limit follows the work left, in assign units rounded up, less the origin's share.
  // With an origin limit of 4 and a minimum of 3, ten units give 2 * 10 - 4 = 16, while three
  // units give the minimum, as 6 is not above 7. Comparing with the sum keeps the unsigned
  // subtraction from going below zero.
  uint32_t m = 2 * t > o + min ? 2 * t - o : min;
  m = std::min(m, s.GetUInt32("server", "server_max_pipe_count", 50));
  if (m != m_nServerMaxPipeCount) {
    m_nServerMaxPipeCount = m;
    SetStat("ServerMaxPipeCount", m, 0);
  }
  m_nDcdnMaxPipeCount = s.GetUInt32("dcdn", "max_pipe_count", 300);
  const uint32_t phub = s.GetUInt32("P2P", "max_phub_pipe_count", 200);
  if (phub != m_pDispatchInfo->m_phubResources.m_maxPipeCount) {
    m_pDispatchInfo->m_phubResources.m_maxPipeCount = phub;
    SetStat("MaxPhubPipeCount", phub, 0);
  }
}

// While the engine's download speed is limited, the global DCDN maximum applies as well. Without a
// GlobalInfo instance that maximum is 0, so the limit counts as reached even with no pipe open.
uint32_t CommonConnectDispatcher::DcdnPipeLimit() const {
  if (!SpeedManager::EngineDownloadLimited()) return m_nDcdnMaxPipeCount;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const uint32_t g = info != nullptr ? info->GetDcdnMaxPipeCount() : 0;
  return std::min(m_nDcdnMaxPipeCount, g);
}

bool CommonConnectDispatcher::IsReachMirrorPipeCountLimit() const {
  return m_pDispatchInfo->m_nMirrorPipeCount >= m_nServerMaxPipeCount;
}
bool CommonConnectDispatcher::IsReachDcdnPipeCountLimit() const {
  return m_pDispatchInfo->m_nDcdnPipeCount >= DcdnPipeLimit();
}
bool CommonConnectDispatcher::IsReachLanPipeCountLimit() const {
  // The same bound as the "< 5" in DispatchLanResource(): the fifth pipe fills it.
  return m_pDispatchInfo->m_nLanPipeCount > 4;
}

bool CommonConnectDispatcher::CheckRegulationCanOpen(IResource* res) {
  if (!UnifiedFlowOn()) return true;
  const int32_t answer = HandleGetStrategy(res->m_strategyFlag, 1);
  // Zero, negative answers and 2 allow the open; other positive answers hold it back.
  // CheckRegulationNeedClose() passes -1 instead of 1 and reacts to 12 alone.
  return answer <= 0 || answer == 2;
}

bool CommonConnectDispatcher::CheckRegulationNeedClose(IResource* res) {
  if (!UnifiedFlowOn()) return false;
  return HandleGetStrategy(res->m_strategyFlag, -1) == 12;
}

// Tests the pipe limits first, then the intervals and failure delays, and regulation last, so that
// the strategy is asked only about a resource that is otherwise ready. The two intervals are in
// seconds, the step and the fixed delay in milliseconds; 0 for either of the last two means it is
// worked out here.
bool CommonConnectDispatcher::CanOpenPipe(IResource* res, uint64_t maxPipes, uint64_t openIntervalS,
                                          uint64_t closeIntervalS, uint64_t reopenStepMs,
                                          uint64_t fixedDelayMs) {
  if (IsReachGlobalPipeLimit()) return false;
  if (res->m_pipeCount >= maxPipes) return false;
  bool shortcut = false;
  if (P2pResource* peer = AsPeer(res)) {
    static const uint8_t kZero[16] = {};
    const bool hasV4 = peer->m_ipv4 != 0;
    const bool hasV6 = std::memcmp(peer->m_ipv6, kZero, 16) != 0;
    // A peer that has both address forms or neither, with family 30 and no pinned family, skips
    // the intervals, the failure delay and the reopen maximum. The pipe limits above and the
    // regulation check below still apply to it.
    shortcut = hasV4 == hasV6 && peer->m_family == 30 && !peer->m_familyPinned;
  }
  if (!shortcut) {
    ResDispatchInfo& info = m_pDispatchInfo->GetResInfo(res);
    const uint64_t nowMs = NowMs();
    const uint64_t nowS = nowMs / 1000;
    if (nowS < info.lastOpenTime + openIntervalS) return false;
    if (nowS < info.lastCloseTime + closeIntervalS) return false;
    const uint32_t fails = res->m_requestFailCount;
    const Setting& s = DispatchSetting();
    if (fails > 0) {
      // The failure delay counts from the latest of three moments: the ends of the two intervals,
      // turned into milliseconds here, and the last failure, which is already in milliseconds.
      uint64_t base =
          std::max(info.lastOpenTime + openIntervalS, info.lastCloseTime + closeIntervalS) * 1000;
      base = std::max(base, info.lastFailTime);
      uint64_t delay = fixedDelayMs;
      if (delay == 0) {
        uint64_t step = reopenStepMs;
        if (step == 0) {
          if (res->m_resComeFrom == RCF_ORIGIN) {
            step = s.GetUInt32("origin", "origin_reopen_millisecond", 1000);
          } else if (res->m_resComeFrom == RCF_MIRROR || res->m_resComeFrom == RCF_ADD_P2S) {
            step = s.GetUInt32("server", "server_reopen_millisecond", 1000);
          } else {
            step = 1000;
          }
        }
        // A step has a floor of 1000 ms, so a setting of 500 acts as 1000. The delay grows with
        // each failure up to 30 s: with a step of 2000, three failures wait 6000 ms, and from
        // fifteen on the cap holds.
        if (step < 1001) step = 1000;
        delay = std::min<uint64_t>(static_cast<uint64_t>(fails) * step, 30000);
      }
      if (nowMs < base + delay) return false;
    }
    int32_t maxReopen = -1;
    if (res->m_resComeFrom == RCF_ORIGIN) {
      maxReopen = s.GetInt32("origin", "origin_max_reopen_count", -1);
    } else if (res->m_resComeFrom == RCF_MIRROR || res->m_resComeFrom == RCF_ADD_P2S) {
      maxReopen = s.GetInt32("server", "server_max_reopen_count", -1);
    }
    // -1 means no maximum. With a maximum of 5, a resource with five failures may still be opened
    // and one with six may not.
    if (maxReopen != -1 && static_cast<int64_t>(fails) > maxReopen) return false;
  }
  return CheckRegulationCanOpen(res);
}

// Notes the moment at which a resource held back by its open interval alone may be tried again.
// Full resources, resources with failures and those still inside their close interval are left
// out, because the end of the open interval would not free them.
void CommonConnectDispatcher::NoteOpenIntervalEnd(IResource* res, uint64_t maxPipes,
                                                  uint64_t openIntervalS, uint64_t closeIntervalS) {
  if (openIntervalS == 0 || res->m_pipeCount >= maxPipes || res->m_requestFailCount != 0) return;
  const ResDispatchInfo& info = m_pDispatchInfo->GetResInfo(res);
  const uint64_t nowS = NowMs() / 1000;
  if (nowS >= info.lastOpenTime + openIntervalS) return;  // not what holds it back
  if (nowS < info.lastCloseTime + closeIntervalS) return;
  const uint64_t at = (info.lastOpenTime + openIntervalS) * 1000;
  // Keeps the earliest moment of the pass; 0 stands for none noted. A resource last opened at
  // second 100 with an interval of 1 gives 101000.
  if (m_nextOpenChanceMs == 0 || at < m_nextOpenChanceMs) m_nextOpenChanceMs = at;
}

void CommonConnectDispatcher::HandleOpenPipe() {
  // Cleared on each pass, so a moment noted earlier does not outlive the state it was computed
  // from.
  m_nextOpenChanceMs = 0;
  if (IsReachGlobalPipeLimit()) return;
  switch (m_pDispatchInfo->m_ePrior) {
    case 2:
    case 3:
    case 4:
      QuickOpenPipe();
      break;
    case 0:
      CommonOpenPipe();
      break;
    // Phase 1 lands here and opens nothing; TryClosePipeForPriorDispatcher() moves it on to
    // another phase.
    default:
      break;
  }
}

// The origin needs no prior knowledge and goes first. Mirrors wait for the file size, and peers,
// DCDN, additional and LAN resources for the check info. While the engine dispatches for HIPCDN,
// nothing but the origin is opened here.
void CommonConnectDispatcher::CommonOpenPipe() {
  DispatchOriginResource();
  if (GlobalDownloadDispatcher::EngineNeedDispatchForHIPCDN()) return;
  if (HasFileSize()) DispatchMirrorResource();
  if (!HasCheckInfo()) return;
  DispatchPeerResource(m_pDispatchInfo->m_phubResources);
  DispatchPeerResource(m_pDispatchInfo->m_dcdnKindResources);
  DispatchDcdnResource();
  DispatchAdditionalResource();
  DispatchLanResource();
}

namespace {

// An HTTP or HTTPS origin whose host has several addresses takes more
// pipes, spread over them.
uint32_t OriginMultiIpExtraPipes(IResource* origin) {
  // The cast gives null for a null origin too, so OriginPipeLimit() can be called while no origin
  // is set.
  auto* http = dynamic_cast<HttpResource*>(origin);
  if (http == nullptr || !http->IsDomainMultiIp()) return 0;
  const Setting* s = SingletonEx<Setting>::GetInstance();
  return s != nullptr ? s->GetUInt32("origin", "origin_multiip_pipe_extra", 5) : 5;
}

}  // namespace

// With the default settings an HTTP origin with several addresses may hold 4 + 5 = 9 pipes, and
// another origin 4.
uint32_t CommonConnectDispatcher::OriginPipeLimit() const {
  return m_nOriginMaxPipeCount + OriginMultiIpExtraPipes(m_pOriginRes);
}

void CommonConnectDispatcher::DispatchOriginResource() {
  if (m_pOriginRes == nullptr) return;
  ResDispatchInfo& info = m_pDispatchInfo->GetResInfo(m_pOriginRes);
  const uint32_t n = OriginPipeLimit();
  // With no first pipe and no byte received yet, the pass opens a single pipe and stops. Further
  // pipes are left to later passes, which go by the origin's range support.
  if (m_pDispatchInfo->m_pOriginFirstPipe == nullptr && info.recvBytes == 0) {
    if (CanOpenPipe(m_pOriginRes, n, 0, 0, 0, 0) &&
        OpenPipe(m_pOriginRes, &m_pDispatchInfo->m_pOriginFirstPipe)) {
      SLOG_INFO(s_logId, "OriginFirst open set to PipeId=[%llu]",
                static_cast<unsigned long long>(m_pDispatchInfo->m_pOriginFirstPipe->m_ullPipeId));
    }
    return;
  }
  if (m_pOriginRes->IsSupportRange(true)) {
    const uint32_t have = m_pOriginRes->m_pipeCount;
    for (uint32_t i = have; i < n; ++i) {
      if (!CanOpenPipe(m_pOriginRes, n, 0, 0, 0, 0)) break;
      IDataPipe* pipe = nullptr;
      if (!OpenPipe(m_pOriginRes, &pipe)) {
        // A failed open may have removed the resource, so the pointer is fetched again rather than
        // kept.
        m_pOriginRes = m_pResourceManager->GetOriginRes(false);
        break;
      }
    }
    return;
  }
  // Without range support a second pipe could not take another part of the file, so one pipe is
  // the maximum and it is kept as the first pipe.
  if (m_pDispatchInfo->m_pOriginFirstPipe == nullptr && CanOpenPipe(m_pOriginRes, 1, 0, 0, 0, 0)) {
    OpenPipe(m_pOriginRes, &m_pDispatchInfo->m_pOriginFirstPipe);
  }
}

void CommonConnectDispatcher::DispatchMirrorResource() {
  if (IsReachMirrorPipeCountLimit()) return;
  ResourceManager::Order order = CompResourceByWeightValue;
  m_pResourceManager->HandleUsingResource(
      RCF_MIRROR,
      [this](IResource* res) {
        // Allows two pipes for each mirror, with at least 1 s between opens and 10 s after a
        // close.
        if (CanOpenPipe(res, 2, 1, 10, 0, 0)) {
          IDataPipe* pipe = nullptr;
          OpenPipe(res, &pipe);
        }
        // Runs whether or not a pipe was opened: a mirror that has just got its first pipe may
        // take the second when the interval ends.
        NoteOpenIntervalEnd(res, 2, 1, 10);
        return !IsReachMirrorPipeCountLimit();
      },
      &order);
}

// Walks the usable peers once, starting at the group's cursor. The cursor is kept between calls,
// so peers further down the list get their turn when the limit cuts a walk short.
void CommonConnectDispatcher::DispatchPeerResource(PipeCountLimitedResources& group) {
  if (group.IsReachPipeCountLimit()) return;
  std::vector<IResource*> peers = m_pResourceManager->GetUsableResource(
      group.m_kind, [](IResource* res) { return !IsFirstaidResource(res); });
  const size_t n = peers.size();
  for (size_t visited = 0; visited < n; ++visited) {
    // Wraps at the end of the list, and also covers a list that has become shorter since the last
    // call: with three peers, a cursor of 5 starts again at 0.
    if (group.m_cursor >= n) group.m_cursor = 0;
    IResource* res = peers[group.m_cursor];
    if (CanOpenPipe(res, 1, 0, m_nPeerReopenAfterCloseS, 0, 0)) {
      IDataPipe* pipe = nullptr;
      if (OpenPipe(res, &pipe) && group.IsReachPipeCountLimit()) return;
    }
    ++group.m_cursor;
  }
}

void CommonConnectDispatcher::DispatchDcdnResource() {
  if (IsReachDcdnPipeCountLimit()) return;
  ResourceManager::Order order = CompResourceByWeightValue;
  m_pResourceManager->HandleUsingResource(
      RCF_DCDN,
      [this](IResource* res) {
        if ((IsPcdnResource(res) || IsZorezArirResource(res)) && !m_bQueryAllPeer) return true;
        // Their pipes count in m_dcdnKindResources, not in m_nDcdnPipeCount, and
        // DispatchHIPCDNResource() opens them under that group's limit.
        if (IsHIPCDNResource(res)) return true;
        if (CanOpenPipe(res, 1, 0, 10, 0, 0)) {
          IDataPipe* pipe = nullptr;
          OpenPipe(res, &pipe);
        }
        return !IsReachDcdnPipeCountLimit();
      },
      &order);
}

void CommonConnectDispatcher::DispatchAdditionalResource() {
  m_pResourceManager->HandleUsingResource(
      RCF_ADD_P2P | RCF_ADD_P2S,
      [this](IResource* res) {
        const bool peer = res->m_resComeFrom == RCF_ADD_P2P;
        // The whole "or" is the condition: a peer, or a resource of define type 4, gets one pipe,
        // and other servers get two.
        const uint64_t maxPipes = res->m_resAppDefineType == 4 || peer ? 1 : 2;
        if (CanOpenPipe(res, maxPipes, peer ? 0 : 1, peer ? m_nPeerReopenAfterCloseS : 10, 0, 0)) {
          IDataPipe* pipe = nullptr;
          OpenPipe(res, &pipe);
        }
        // These kinds have no counter of their own, so the walk does not stop early; CanOpenPipe()
        // applies the limits per resource and the global one.
        return true;
      },
      nullptr);
}

uint32_t CommonConnectDispatcher::DispatchHIPCDNResource(uint32_t quota) {
  PipeCountLimitedResources& group = m_pDispatchInfo->m_dcdnKindResources;
  // The quota bounds the pipes open in the group, not those opened by this call: with a quota of 5
  // and three open, two more may follow. The return value counts the new ones.
  if (group.IsReachPipeCountLimit() || group.m_openCount >= quota) return 0;
  uint32_t opened = 0;
  m_pResourceManager->HandleUsingResource(
      RCF_DCDN,
      [&](IResource* res) {
        if (!IsHIPCDNResource(res) || !CanOpenPipe(res, 1, 0, 10, 0, 0)) return true;
        IDataPipe* pipe = nullptr;
        if (!OpenPipe(res, &pipe)) return true;
        ++opened;
        return !group.IsReachPipeCountLimit() && group.m_openCount < quota;
      },
      nullptr);
  return opened;
}

void CommonConnectDispatcher::DispatchLanResource() {
  if (IsReachLanPipeCountLimit()) return;
  ResourceManager::Order order = CompResourceByWeightValue;
  m_pResourceManager->HandleUsingResource(
      RCF_LAN,
      [this](IResource* res) {
        if (CanOpenPipe(res, 1, 0, 10, 0, 0)) {
          IDataPipe* pipe = nullptr;
          OpenPipe(res, &pipe);
        }
        return m_pDispatchInfo->m_nLanPipeCount < 5;
      },
      &order);
}

// Opens pipes for the prior ranges in three passes: origin and mirrors, then peers, DCDN and LAN,
// then the additional resources. The global limit is checked against a local count that rises with
// each open. A non-origin resource gets a pipe only while it has none.
void CommonConnectDispatcher::QuickOpenPipe() {
  DispatchInfo& d = *m_pDispatchInfo;
  RangeQueue prior;
  // Leaves the prior ranges that are still missing; a peer is measured against these, not against
  // what has already arrived.
  d.m_rqPrior.SameTo(d.m_rqUncomplete, prior);
  int64_t opened = GlobalOpenPipeCount();
  const int64_t limit = GlobalPipeLimit();
  const bool hipcdn = GlobalDownloadDispatcher::EngineNeedDispatchForHIPCDN();
  std::vector<IResource*> useless;
  const uint32_t passes[] = {RCF_ORIGIN | RCF_MIRROR, RCF_PHUB | RCF_DCDN | RCF_LAN,
                             RCF_ADD_P2P | RCF_ADD_P2S};
  for (int pass = 0; pass < 3; ++pass) {
    if (opened >= limit) break;
    m_pResourceManager->HandleUsingResource(
        passes[pass],
        [&](IResource* res) {
          const uint32_t kind = res->m_resComeFrom;
          bool skip = false;
          if (kind != RCF_ORIGIN && !HasCheckInfo()) skip = true;
          if (!skip && !m_bQueryAllPeer && (IsPcdnResource(res) || IsZorezArirResource(res)))
            skip = true;
          if (!skip && IsFirstaidResource(res)) skip = true;
          if (!skip && kind == RCF_ORIGIN && res->m_pipeCount != 0) skip = true;
          if (!skip && kind != RCF_ORIGIN) {
            // While the engine dispatches for HIPCDN, the other non-origin kinds are passed over,
            // as in CommonOpenPipe(). HIPCDN resources are then held to their own group limit
            // below.
            if ((hipcdn && !IsHIPCDNResource(res)) || res->m_pipeCount != 0 ||
                (kind == RCF_PHUB && d.m_phubResources.IsReachPipeCountLimit()) ||
                (kind == RCF_MIRROR && IsReachMirrorPipeCountLimit())) {
              skip = true;
            }
          }
          if (!skip && IsHIPCDNResource(res) && d.m_dcdnKindResources.IsReachPipeCountLimit())
            skip = true;
          if (!skip && pass == 1) {
            RangeQueue can;
            // A peer that cannot yet tell its ranges stays a candidate. One with nothing in the
            // prior ranges is skipped, but it is marked useless only if it has nothing else the
            // task needs either.
            if (res->GetCanDownloadRanges(can)) {
              RangeQueue inPrior;
              can.SameTo(prior, inPrior);
              if (inPrior.RangeQueueSize() == 0) {
                skip = true;
                RangeQueue inNeed;
                can.SameTo(d.m_rqUncomplete, inNeed);
                if (inNeed.RangeQueueSize() == 0) useless.push_back(res);
              }
            }
          }
          // No open or close interval applies here, so a resource without failures can be opened
          // at once; after failures the wait is 1000 ms for each.
          if (!skip && CanOpenPipe(res, 1, 0, 0, 1000, 0)) {
            IDataPipe* pipe = nullptr;
            if (OpenPipe(res, &pipe)) {
              SLOG_INFO(s_logId,
                        "QuickOpenPipe PipeId=[%llu] TaskId=[%llu] ResId=[%llu] pDataPipe=%p",
                        static_cast<unsigned long long>(pipe->m_ullPipeId),
                        static_cast<unsigned long long>(m_taskId),
                        static_cast<unsigned long long>(res->m_resId), static_cast<void*>(pipe));
              ++opened;
            }
          }
          return opened < limit;
        },
        nullptr);
  }
  // Removed after the walks, because removing a resource inside the callback could change the list
  // being walked.
  for (IResource* res : useless) {
    SLOG_INFO(s_logId, "RemoveResource reskey=[%s] reason:useless", res->GetResourceId().c_str());
    RemoveResource(res);
  }
}

// --- Closing ---

void CommonConnectDispatcher::HandleClosePipe() {
  TryCloseOriginPipe();
  TryCloseP2pPipe();
  TryCloseLowSpeedMirrorPipe();
  TryCloseDcdnPipe();
  TryCloseLowSpeedPipe(m_pDispatchInfo->m_phubResources);
  TryCloseLowSpeedPipe(m_pDispatchInfo->m_dcdnKindResources);
  TryClosePipeForHIPCDN();
}

// The phase is updated first, because the timeout check does nothing in phase 0.
void CommonConnectDispatcher::HandlePriorDispatch() {
  TryClosePipeForPriorDispatcher();
  TryCloseOriginPipeConnectTimeout();
}

bool CommonConnectDispatcher::CanCloseOriginFirstPipe() {
  DispatchInfo& d = *m_pDispatchInfo;
  IDataPipe* first = d.m_pOriginFirstPipe;
  if (m_pOriginRes == nullptr || first == nullptr || !HasFileSize()) return false;
  // The first pipe must have brought at least one assign unit, and the origin must serve ranges,
  // or the rest of the file could not be fetched by other pipes.
  if (first->m_totalRecvBytes < d.m_nAssignRangeSize || !m_pOriginRes->IsSupportRange(false))
    return false;
  // A first request for a bounded part ends by itself, and the origin has
  // sent what it asked for: closing it would only fetch those bytes again.
  if (const PipeDispatchInfo* info = d.GetPipeInfo(first)) {
    if (info->assignRanges.RangeQueueSize() != 0 && !info->assignRanges.Bound().open_ended())
      return false;
  }
  // When the limit or the present count is one, there is no other pipe to wait for.
  if (m_nOriginMaxPipeCount == 1) return true;
  if (m_pOriginRes->m_pipeCount == 0) return false;
  if (m_pOriginRes->m_pipeCount == 1) return true;
  uint64_t received = 0;
  m_pOriginRes->GetTransferInfo(&received, nullptr);
  // Otherwise the origin as a whole must have sent over a quarter unit more than the first pipe:
  // with a unit of 1000 and 5000 bytes on the first pipe, more than 5250.
  return received > first->m_totalRecvBytes + d.m_nAssignRangeSize / 4;
}

void CommonConnectDispatcher::TryCloseOriginPipe() {
  if (m_pOriginRes == nullptr || m_pOriginRes->m_pipeCount == 0) return;
  DispatchInfo& d = *m_pDispatchInfo;
  if (CanCloseOriginFirstPipe()) {
    SLOG_INFO(s_logId, "ClosePipe pDataPipe=%p, reason: CanCloseOriginFirstPipe",
              static_cast<void*>(d.m_pOriginFirstPipe));
    ClosePipe(d.m_pOriginFirstPipe);
  }
  // The limit the opening rule fills: closing down to the bare maximum
  // would close the extra pipes of a host of several addresses as soon as
  // they were opened, before they carried a request, and the next tick
  // would open them again.
  const uint32_t limit = OriginPipeLimit();
  // The count is read again here, after the first pipe may have been closed, so the excess does
  // not rest on the earlier value.
  if (m_pOriginRes->m_pipeCount <= limit) return;
  const uint32_t excess = m_pOriginRes->m_pipeCount - limit;
  std::vector<IDataPipe*> pipes;
  for (auto& entry : d.m_mapPipeInfo) {
    if (entry.first->m_resComeFrom == RCF_ORIGIN) pipes.push_back(entry.first);
  }
  IDataPipe* first = d.m_pOriginFirstPipe;
  std::stable_sort(pipes.begin(), pipes.end(), [first](IDataPipe* a, IDataPipe* b) {
    // Sorts the first origin pipe behind the others, and those by rising average speed. With six
    // pipes and a limit of four, the two slowest go and the first pipe stays.
    if ((a == first) != (b == first)) return b == first;
    return a->GetAvgSpeed() < b->GetAvgSpeed();
  });
  for (uint32_t i = 0; i < excess && i < pipes.size(); ++i) {
    SLOG_INFO(s_logId, "close pipe PipeId=[%llu] TaskId=[%llu], reason: over max",
              static_cast<unsigned long long>(pipes[i]->m_ullPipeId),
              static_cast<unsigned long long>(m_taskId));
    ClosePipe(pipes[i]);
  }
}

void CommonConnectDispatcher::TryCloseP2pPipe() {
  std::vector<IDataPipe*> pipes;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    IDataPipe* pipe = entry.first;
    const DATA_PIPE_STATE state = pipe->GetPipeState();
    // Pipes in other states, such as those reading, are left alone here.
    if (pipe->GetPipeType() == DPT_P2P && (state == DPS_CONNECTED || state == DPS_IDLE))
      pipes.push_back(pipe);
  }
  for (IDataPipe* pipe : pipes) {
    RangeQueue can = pipe->GetCanDownloadRange();
    RangeQueue shared;
    m_pDispatchInfo->m_rqUncomplete.SameTo(can, shared);
    // A pipe that can still supply a missing range stays; otherwise the peer has nothing left to
    // give, and both the pipe and its resource go.
    if (shared.RangeQueueSize() != 0) continue;
    IResource* res = m_pDispatchInfo->GetPipeResourcePtr(pipe);
    if (res == nullptr) continue;
    --res->m_weight;
    SLOG_INFO(s_logId,
              "ClosePipe pPipe=%p, pipeid=[%llu], reason:useless, reskey=[%s] candownload: %s",
              static_cast<void*>(pipe), static_cast<unsigned long long>(pipe->m_ullPipeId),
              res->GetResourceId().c_str(), can.ToStringLine().c_str());
    // The pipe is closed before its resource is removed, as it belongs to that resource.
    ClosePipe(pipe);
    RemoveResource(res);
  }
}

IDataPipe* CommonConnectDispatcher::GetWorstPipe(uint32_t kinds) {
  const uint64_t now = NowMs();
  IDataPipe* worst = nullptr;
  uint64_t worstScore = 0;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    IDataPipe* pipe = entry.first;
    if ((pipe->m_resComeFrom & kinds) == 0) continue;
    // Leaves out pipes opened within the last 10 s and those not reading yet, since a low speed
    // says little about them. If nothing remains, the result is null.
    if (pipe->m_openTimeMs + 10000 > now || pipe->GetPipeState() < DPS_READING) continue;
    const uint64_t score = PipeScore(pipe);
    if (worst == nullptr || score < worstScore) {
      worst = pipe;
      worstScore = score;
    }
  }
  return worst;
}

void CommonConnectDispatcher::TryCloseLowSpeedMirrorPipe() {
  if (!IsReachMirrorPipeCountLimit()) return;
  IDataPipe* worst = GetWorstPipe(RCF_MIRROR);
  if (worst == nullptr) return;
  // Closes the worst pipe only when it brings less than 1% of the mirror speed: of a total of
  // 1000000, a pipe at 9999 goes and one at 10000 stays. With a total of 0 it is closed as well,
  // which frees a place for another mirror.
  if (m_ullMirrorSpeed != 0 && worst->m_speed * 100 >= m_ullMirrorSpeed) return;
  if (IResource* res = m_pDispatchInfo->GetPipeResourcePtr(worst)) --res->m_weight;
  SLOG_INFO(
      s_logId,
      "reportid: [%u] ClosePipe pipe:%p,reason:low speed, nMultiSpeed=%llu, GetLastSpeed=%llu",
      m_reportId, static_cast<void*>(worst), static_cast<unsigned long long>(m_ullMirrorSpeed),
      static_cast<unsigned long long>(worst->m_speed));
  ClosePipe(worst);
}

void CommonConnectDispatcher::TryCloseDcdnPipe() {
  const bool limited = SpeedManager::EngineDownloadLimited();
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const uint32_t g = info != nullptr ? info->GetDcdnMaxPipeCount() : 0;
  std::vector<IDataPipe*> pipes;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    if (entry.first->m_resComeFrom == RCF_DCDN) pipes.push_back(entry.first);
  }
  IDataPipe* worst = nullptr;
  uint64_t worstScore = 0;
  for (IDataPipe* pipe : pipes) {
    // The count is read again for each pipe, so closing stops as soon as it has come down to the
    // global maximum.
    if (limited && m_pDispatchInfo->m_nDcdnPipeCount > g) {
      LogClose(pipe, "DcdnSpeedLimit");
      ClosePipe(pipe);
      continue;
    }
    if (pipe->m_speed == 0) {
      // A pipe without speed that is not reading yet is still on its way, so it is neither put to
      // regulation nor compared as the worst.
      if (pipe->GetPipeState() < DPS_READING) continue;
      IResource* res = m_pDispatchInfo->GetPipeResourcePtr(pipe);
      if (res != nullptr && CheckRegulationNeedClose(res)) {
        LogClose(pipe, "RSS_CloseDown");
        ClosePipe(pipe);
        continue;
      }
    }
    const uint64_t score = PipeScore(pipe);
    if (worst == nullptr || score < worstScore) {
      worst = pipe;
      worstScore = score;
    }
  }
  // Below five counted pipes, slowness is no reason to close. From five on, the 1% rule of the
  // mirror pass applies.
  if (m_pDispatchInfo->m_nDcdnPipeCount < 5 || worst == nullptr) return;
  if (m_ullDcdnSpeed != 0 && worst->m_speed * 100 >= m_ullDcdnSpeed) return;
  if (IResource* res = m_pDispatchInfo->GetPipeResourcePtr(worst)) --res->m_weight;
  SLOG_INFO(
      s_logId,
      "reportid: [%u] ClosePipe pipe:%p, nMultiSpeed=%llu, GetLastSpeed=%llu, reason:low speed",
      m_reportId, static_cast<void*>(worst), static_cast<unsigned long long>(m_ullDcdnSpeed),
      static_cast<unsigned long long>(worst->m_speed));
  ClosePipe(worst);
}

void CommonConnectDispatcher::TryCloseLowSpeedPipe(PipeCountLimitedResources& group) {
  if (!HasFileSize()) return;
  // Silent pipes are closed only once the group is well filled: with a maximum of 200 from 100
  // open pipes on, with a maximum of 6 from three on.
  const uint32_t need = group.m_maxPipeCount < 8 ? 3 : group.m_maxPipeCount / 2;
  if (group.m_openCount < need) return;
  const uint64_t now = NowMs();
  std::vector<IDataPipe*> silent;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    IDataPipe* pipe = entry.first;
    if (pipe->m_resComeFrom != group.m_kind || pipe->GetPipeState() != DPS_READING) continue;
    if (pipe->UpdateSpeed() != 0) continue;
    // A pipe keeps its place for the set interval after its last assignment, 10 s by default, so a
    // fresh request has time to bring data.
    if (entry.second.lastAssignTime + static_cast<uint64_t>(m_nMaxCloseP2pPipeIntervalMs) >= now)
      continue;
    silent.push_back(pipe);
  }
  for (IDataPipe* pipe : silent) {
    LogClose(pipe, "low speed peer");
    ClosePipe(pipe);
  }
}

void CommonConnectDispatcher::TryClosePipeForHIPCDN() {
  if (!GlobalDownloadDispatcher::EngineNeedDispatchForHIPCDN()) return;
  std::vector<IDataPipe*> pipes;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    // Clears the kinds that the opening methods pass over in this mode; left open, they would keep
    // taking places under the global limit.
    if (entry.first->m_resComeFrom != RCF_ORIGIN && !IsHIPCDNPipe(entry.first))
      pipes.push_back(entry.first);
  }
  for (IDataPipe* pipe : pipes) {
    SLOG_INFO(s_logId, "ClosePipe pPipe=%p, reason:not origin or hipcdn", static_cast<void*>(pipe));
    ClosePipe(pipe);
  }
}

range CommonConnectDispatcher::GetPipeUncompleteRanges(IDataPipe* pipe) {
  range r;
  pipe->UncompleteRanges(&r);
  return r;
}

// Decides whether a busy pipe may be given up for the prior ranges: 0 keeps it, 1 asks the callers
// to try Cancel() before closing, -1 closes it. A pipe is kept while no prior range is missing.
int32_t CommonConnectDispatcher::CanClosePipeForPrior(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  if (pipe->GetPipeState() < DPS_READING) return 0;
  RangeQueue missing;
  d.m_rqPrior.SameTo(d.m_rqUncomplete, missing);
  if (missing.RangeQueueSize() == 0) return 0;
  const uint64_t start = missing.Ranges(0).pos;
  const uint64_t v = d.GetResourceSpeed(pipe);
  const range u = GetPipeUncompleteRanges(pipe);
  const uint64_t c = pipe->m_connectCostMs;
  const uint64_t first = pipe->m_firstDataCostMs;
  // The time to first data estimates what a replacement would cost; without it the connect time
  // serves.
  const uint64_t t = first != 0 ? first : c;
  // Keeps a pipe that will finish its rest within that time: at 100000 bytes per second and 200
  // ms, up to 20000 bytes.
  if (u.len <= v * t / 1000) return 0;
  const range window(start, d.m_nPriorDownloadCacheSize);
  range overlap;
  if (range::intersection(u, window, overlap) && !overlap.empty()) {
    // Keeps a pipe that overlaps the prior window and will soon reach the first missing byte. At
    // position 50000, with 20000 bytes per second and the default of 1000 ms, that byte may lie as
    // far as 70000.
    if (start <= u.pos + v * static_cast<uint64_t>(m_nNotClosePipeWillDownload) / 1000) return 0;
  }
  // Pipes that took long to connect are kept, since replacing them would cost that time again:
  // above 5 s at any speed, above 3 s when slower than 10240.
  if (c > 5000) return 0;
  if (c > 3000 && v < 10240) return 0;
  if (c >= 500 && first >= 1000 && pipe->GetPipeType() == DPT_P2P) return 1;
  return -1;
}

void CommonConnectDispatcher::SafeDeletePipe(IDataPipe** pipe) {
  if (pipe == nullptr || *pipe == nullptr) return;
  LogClose(*pipe, "SafeDeletePipe");
  ClosePipe(*pipe);
  *pipe = nullptr;
}

uint32_t CommonConnectDispatcher::TryClosePipeNoIntersectWithPrior() {
  DispatchInfo& d = *m_pDispatchInfo;
  std::vector<IDataPipe*> pipes;
  for (auto& entry : d.m_mapPipeInfo) {
    bool prior = false;
    // Pipes serving the prior ranges are left out; TryClosePriorPipeNoIntersectWithUnComplete()
    // judges them by its own rule.
    for (auto& p : d.m_mapPriorPipe) prior = prior || p.second == entry.first;
    if (!prior) pipes.push_back(entry.first);
  }
  uint32_t closed = 0;
  for (IDataPipe* pipe : pipes) {
    const int32_t r = CanClosePipeForPrior(pipe);
    if (r == 1) {
      // A cancelled pipe stays open and is not counted as closed; if the cancel fails, the pipe is
      // closed below like the others.
      if (pipe->Cancel()) continue;
      SLOG_ERROR(s_logId, "cancel error! closing pipe, SessionId=[%d], PipeId=[%llu]",
                 d.m_nPriorSessionId, static_cast<unsigned long long>(pipe->m_ullPipeId));
    }
    if (r != 0) {
      SafeDeletePipe(&pipe);
      ++closed;
    }
  }
  return closed;
}

uint32_t CommonConnectDispatcher::TryClosePriorPipeNoIntersectWithUnComplete() {
  DispatchInfo& d = *m_pDispatchInfo;
  uint32_t closed = 0;
  for (auto it = d.m_mapPriorPipe.begin(); it != d.m_mapPriorPipe.end();) {
    IDataPipe* pipe = it->second;
    // The map may still hold a pipe that is gone. Membership is tested first, so a stale pointer
    // is not followed; the id then catches a new pipe that was given the address of an old one.
    if (d.m_mapPipeInfo.count(pipe) == 0 || pipe->m_ullPipeId != it->first) {
      it = d.m_mapPriorPipe.erase(it);
      continue;
    }
    const int32_t r = CanClosePipeForPrior(pipe);
    RangeQueue left;
    d.m_rqUncomplete.SameTo(RangeQueue(GetPipeUncompleteRanges(pipe)), left);
    // A prior pipe goes only when it may be closed and nothing it still has to fetch is missing
    // from the file.
    if (r == 0 || left.RangeQueueSize() != 0) {
      ++it;
      continue;
    }
    if (r == -1) {
      // Erased before the close, so the iterator is already past the entry if closing touches this
      // map; the cancel branch below advances first for the same reason.
      it = d.m_mapPriorPipe.erase(it);
      LogClose(pipe, "pipe completed");
      ClosePipe(pipe);
      ++closed;
      continue;
    }
    ++it;
    if (!pipe->Cancel()) {
      LogClose(pipe, "cancel error!");
      ClosePipe(pipe);
      ++closed;
    }
  }
  return closed;
}

void CommonConnectDispatcher::TryClosePipeForPriorDispatcher() {
  DispatchInfo& d = *m_pDispatchInfo;
  const uint32_t before = d.m_ePrior;
  if (before == 0) return;
  RangeQueue missing;
  d.m_rqPrior.SameTo(d.m_rqUncomplete, missing);
  // All prior ranges have arrived, so phase 0 returns the task to ordinary opening.
  if (missing.RangeQueueSize() == 0) {
    d.m_ePrior = 0;
    return;
  }
  const uint64_t head = d.m_rqPrior.Ranges(0).pos;
  RangeQueue window;
  missing.SameTo(RangeQueue(range(head, d.m_nPriorDownloadCacheSize)), window);
  // Prior data is still missing, but none inside the cache window at its head, so phase 2 is set
  // without closing pipes.
  if (window.RangeQueueSize() == 0) {
    d.m_ePrior = 2;
    return;
  }
  const uint64_t now = NowMs();
  uint32_t phase;
  // Phase 3 holds for the first 3 s. After that phase 4 comes up at most every 300 ms, with phase
  // 2 in between: an update at 5000 gives 4, a call at 5200 gives 2, and one at 5300 gives 4
  // again.
  if (now - d.m_ullPriorStartTime < 3000) {
    phase = 3;
  } else if (now - d.m_ullPriorUpdateTime < 300) {
    phase = 2;
  } else {
    phase = 4;
    d.m_ullPriorUpdateTime = now;
  }
  d.m_ePrior = phase;
  uint32_t closed = 0;
  // Pipes outside the prior set are judged once, on leaving phase 1.
  if (before == 1) closed += TryClosePipeNoIntersectWithPrior();
  // Entering phase 3 or 4 forgets the earlier prior pipes, so the pass below has nothing to close
  // then.
  if (phase != before && phase != 2) d.m_mapPriorPipe.clear();
  closed += TryClosePriorPipeNoIntersectWithUnComplete();
  if (closed != 0) SetStat("PriorDispatcherClosePipeTotalNum", closed, 1);
}

void CommonConnectDispatcher::TryCloseOriginPipeConnectTimeout() {
  if (m_pDispatchInfo->m_ePrior == 0) return;
  const uint64_t now = NowMs();
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    IDataPipe* pipe = entry.first;
    // States up to DPS_RECONNECTING count as not connected yet, and only such pipes can time out.
    if ((pipe->m_resComeFrom & RCF_ORIGIN) == 0 || pipe->GetPipeState() > DPS_RECONNECTING)
      continue;
    if (pipe->m_createTimeMs + static_cast<uint64_t>(m_nOriginConnectTimeout) >= now) continue;
    LogClose(pipe, "OriginPipeConnectTimeout");
    ClosePipe(pipe);
    if (m_nOriginConnectTimeout < m_nMaxOriginConnectTimeout) {
      // Doubles the patience after each timeout, so a slow origin gets more time on the next try:
      // 2000, 4000, 8000 ms and so on up to 64000 by default.
      m_nOriginConnectTimeout = std::min(m_nOriginConnectTimeout * 2, m_nMaxOriginConnectTimeout);
    }
    // One close per call: the walk ends here because closing may change the map it runs over.
    return;
  }
}

// --- Accounting ---

void CommonConnectDispatcher::AddDispatcherPipeCount(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  switch (pipe->m_resComeFrom) {
    case RCF_MIRROR:
      ++d.m_nMirrorPipeCount;
      break;
    case RCF_PHUB:
      d.m_phubResources.OnPipeOpen();
      break;
    case RCF_DCDN:
      if (IsPcdnPipe(pipe)) {
        ++d.m_nPcdnPipeCount;
      } else if (IsHIPCDNPipe(pipe)) {
        d.m_dcdnKindResources.OnPipeOpen();
      } else {
        ++d.m_nDcdnPipeCount;
      }
      break;
    case RCF_LAN:
      ++d.m_nLanPipeCount;
      break;
    default:
      break;
  }
}

void CommonConnectDispatcher::SubDispatcherPipeCount(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  auto down = [](uint32_t& n) {
    // Stops at 0, because an unsigned counter going below it would wrap to 4294967295 and read as
    // a limit reached.
    if (n > 0) --n;
  };
  switch (pipe->m_resComeFrom) {
    case RCF_MIRROR:
      down(d.m_nMirrorPipeCount);
      break;
    case RCF_PHUB:
      d.m_phubResources.OnPipeClose();
      break;
    case RCF_DCDN:
      if (IsPcdnPipe(pipe)) {
        down(d.m_nPcdnPipeCount);
      } else if (IsHIPCDNPipe(pipe)) {
        d.m_dcdnKindResources.OnPipeClose();
      } else {
        down(d.m_nDcdnPipeCount);
      }
      break;
    case RCF_LAN:
      down(d.m_nLanPipeCount);
      break;
    default:
      break;
  }
}

void CommonConnectDispatcher::StatOnPipeOpen(IResource* res, IDataPipe* pipe) {
  // Origin pipes add one to a task total, while the other kinds go to the module with their
  // resource, if there is a module.
  if (pipe->m_resComeFrom == RCF_ORIGIN) {
    SetStat("OriginResourcePipeCount", 1, 1);
  } else if (auto* module = StatModule()) {
    module->StatPipeOnOpen(m_reportId, res, pipe);
  }
}

void CommonConnectDispatcher::StatOnPipeClose(IResource* res, IDataPipe* pipe) {
  if (auto* module = StatModule()) module->StatPipeOnClose(m_reportId, res, pipe);
}
