#include "download_dispatcher/vod_dispatch_strategy.h"

#include <algorithm>
#include <vector>

#include "data_pipe/data_pipe.h"
#include "data_manager/vod_dispatch_define.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("VodDispatchStrategy");

constexpr uint64_t kRaceSpeedFloor = 8192;
constexpr uint64_t kOriginLengthUnit = 32768;

bool IsWholeFile(const range& r) { return r.pos == 0 && r.len == range::nlength; }
bool IsFree(IDataPipe* pipe) {
  const DATA_PIPE_STATE s = pipe->GetPipeState();
  return s == DPS_CONNECTED || s == DPS_IDLE;
}
bool IsOriginEntry(const PipeDispatchInfo& info) {
  return info.resource != nullptr && info.resource->m_resComeFrom == RCF_ORIGIN;
}
// [p, p + len) with the length kept inside 64 bits.
range Area(uint64_t p, uint64_t len) { return range(p, range::clamp_len(p, len)); }
}  // namespace

uint32_t VodDispatchStrategy::Scaled(uint32_t ms) const {
  const float v = static_cast<float>(ms) * m_enlarger * m_videoSpeed;
  return v <= 0.0f ? 0u : static_cast<uint32_t>(v);
}

uint64_t VodDispatchStrategy::Bitrate() const {
  const uint64_t br = m_pDispatchInfo->m_ullVideoBitrate;
  return br != 0 ? br : gVD.defaultMediaByteRate;
}

uint64_t VodDispatchStrategy::PlayPos() const {
  const RangeQueue& prior = m_pDispatchInfo->m_rqPrior;
  return prior.RangeQueueSize() == 0 ? 0 : prior.Ranges(0).pos;
}

bool VodDispatchStrategy::SetVideoBitrate(uint32_t bitrate) {
  SLOG_INFO(s_logId, "bitrate=[%u] B/ms", bitrate);
  const uint64_t stored =
      gVD.enlargeUrgentAssignLength ? std::max<uint64_t>(bitrate, gVD.minBitrate) : bitrate;
  const bool changed = stored != m_pDispatchInfo->m_ullVideoBitrate;
  m_pDispatchInfo->m_ullVideoBitrate = stored;
  return changed;
}

void VodDispatchStrategy::SetVideoSpeed(float speed) {
  SLOG_INFO(s_logId, "speed=[%f]", static_cast<double>(speed));
  m_videoSpeed = speed;
}

void VodDispatchStrategy::SetEnlarger(float enlarger) {
  SLOG_INFO(s_logId,
            "CurrentBitrate:%llu, Area1Duration:%u, EnlargeUrgentAssign:%d, Speed:%f, "
            "SetEnlarger:%f",
            static_cast<unsigned long long>(m_pDispatchInfo->m_ullVideoBitrate),
            gVD.area1UrgentDuration, gVD.enlargeUrgentAssignLength ? 1 : 0,
            static_cast<double>(m_videoSpeed), static_cast<double>(enlarger));
  m_enlarger = enlarger;
}

void VodDispatchStrategy::UpdatePlayCached(uint32_t ms) {
  SLOG_INFO(s_logId, "PlayCached ms:[%u]", ms);
  m_playCachedMs = ms;
}

void VodDispatchStrategy::UpdateDispatchInfo() {
  DispatchInfo& d = *m_pDispatchInfo;
  UpdateOverlapAndAssignRange();
  d.m_rqUncomplete.Same(d.PlayWindow());
  d.m_rqUncomplete.Same(d.m_rqPrior);
  const RangeQueue& u = d.m_rqUncomplete;
  if (u.RangeQueueSize() == 0) {
    d.m_ePrior = 0;
    m_otherResPrior = 0;
    return;
  }
  const uint64_t a1 = Scaled(gVD.area1UrgentDuration);
  const uint64_t a2 = Scaled(gVD.area2RushDuration);
  const uint64_t pc = m_playCachedMs;
  const uint64_t br = Bitrate();
  const uint64_t p = PlayPos();
  range area2;
  bool hasArea2 = true;
  if (pc < a1) {
    const range area1 = Area(p, (a1 - pc) * br);
    if (u.IsRangeRelevant(area1)) {
      d.m_ePrior = 3;
      m_otherResPrior = 3;
      return;
    }
    area2 = Area(area1.end(), a2 * br);
  } else if (a2 > pc - a1) {
    area2 = Area(p, (a2 - (pc - a1)) * br);
  } else {
    hasArea2 = false;
  }
  if (hasArea2 && u.IsRangeRelevant(area2)) {
    d.m_ePrior = 4;
    m_otherResPrior = pc > 2 * a1 ? 4 : 3;
    return;
  }
  d.m_ePrior = 2;
  m_otherResPrior = (pc > 2 * a1 && pc <= 2 * a1 + 2 * a2) ? 4 : 2;
}

void VodDispatchStrategy::UpdateOverlapAndAssignRange() {
  DispatchInfo& d = *m_pDispatchInfo;
  m_rqOriginAssigned.Clear();
  m_rqOverlapAssign.Clear();
  std::vector<range> others;
  for (auto& entry : d.m_mapPipeInfo) {
    const RangeQueue& assigned = entry.second.assignRanges;
    if (assigned.RangeQueueSize() == 1 && IsWholeFile(assigned.Ranges(0))) {
      if (entry.first == d.m_pOriginFirstPipe)
        m_rqOriginAssigned += range(0, gVD.idcOriginPipeAssignRange);
      continue;
    }
    if (assigned.RangeQueueSize() == 1 && assigned.Ranges(0).empty()) continue;
    if (IsOriginEntry(entry.second)) {
      m_rqOriginAssigned += assigned;
      continue;
    }
    for (const range& r : assigned.Ranges()) others.push_back(r);
  }
  std::sort(others.begin(), others.end(), CompRangeByPos);
  for (size_t i = 0; i < others.size(); ++i) {
    for (size_t j = i + 1; j < others.size() && others[j].pos < others[i].end(); ++j) {
      range shared;
      if (range::intersection(others[i], others[j], shared) && !shared.empty())
        m_rqOverlapAssign += shared;
    }
  }
}

void VodDispatchStrategy::DispatchIdlePipe() {
  std::vector<IDataPipe*> origin;
  std::vector<IDataPipe*> others;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    if (!IsFree(entry.first) || entry.second.assignRanges.RangeQueueSize() != 0) continue;
    (IsOriginEntry(entry.second) ? origin : others).push_back(entry.first);
  }
  for (IDataPipe* pipe : origin) {
    if (m_pDispatchInfo->GetPipeInfo(pipe) != nullptr) DispatchAtPipe(pipe);
  }
  std::stable_sort(others.begin(), others.end(), CompPipeBySpeed);
  for (IDataPipe* pipe : others) {
    if (m_pDispatchInfo->GetPipeInfo(pipe) == nullptr) {
      SLOG_ERROR(s_logId, "CommonDispatchStrategy::DispatchIdlePipe Pipe Destroyed pDataPipe=%p",
                 static_cast<void*>(pipe));
      continue;
    }
    DispatchAtPipe(pipe);
  }
}

void VodDispatchStrategy::DispatchOriginFirstPipe(IDataPipe* pipe) {
  PipeDispatchInfo* info = m_pDispatchInfo->GetPipeInfo(pipe);
  const uint64_t before = info != nullptr ? info->lastAssignTime : 0;
  const uint32_t countBefore = pipe->m_assignCount;
  CommonDispatchStrategy::DispatchOriginFirstPipe(pipe);
  info = m_pDispatchInfo->GetPipeInfo(pipe);
  const bool assigned =
      info != nullptr && (info->lastAssignTime != before || pipe->m_assignCount != countBefore);
  IDataPipe* first = m_pDispatchInfo->m_pOriginFirstPipe;
  if (assigned && first != nullptr && first->GetPipeState() == DPS_READING)
    m_rqOriginAssigned += range(0, gVD.idcOriginPipeAssignRange);
}

bool VodDispatchStrategy::DispatchNormalRange(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  if (d.m_ePrior == 0 || d.m_rqPrior.RangeQueueSize() == 0) return false;
  UpdateErrorRange();
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  if (info != nullptr && IsOriginEntry(*info)) return DispatchOriginRange(pipe);
  return DispatchOtherResRange(pipe);
}

void VodDispatchStrategy::UpdateErrorRange() {
  DispatchInfo& d = *m_pDispatchInfo;
  m_rqErrorRange.Clear();
  if (d.m_pErrorRangeMap == nullptr) return;
  for (auto it = d.m_pErrorRangeMap->begin(); it != d.m_pErrorRangeMap->end();) {
    d.m_rqUncomplete.Same(d.PlayWindow());
    if (d.m_rqUncomplete.IsRangeRelevant(it->first)) {
      m_rqErrorRange += it->first;
      ++it;
      continue;
    }
    SLOG_INFO(s_logId, "reportid: [%u] taskid:%llu erase errorRange=%s vodWindow=%s", m_reportId,
              static_cast<unsigned long long>(m_taskId), it->first.to_string().c_str(),
              d.PlayWindow().to_string().c_str());
    it = d.m_pErrorRangeMap->erase(it);
  }
}

bool VodDispatchStrategy::DispatchOriginRange(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  if (!IsFree(pipe)) return false;
  const uint64_t a1 = Scaled(gVD.area1UrgentDuration);
  const uint64_t a2 = Scaled(gVD.area2RushDuration);
  const uint64_t a3 = Scaled(gVD.area2IdcSupportDuration);
  const uint64_t pc = m_playCachedMs;
  const uint64_t br = Bitrate();
  const uint64_t p = PlayPos();
  range a12(p, 0);
  range a2p(p, 0);
  if (pc < a1 + a2) {
    a12 = Area(p, (a1 + a2 - pc) * br);
    a2p = Area(a12.end(), a3 * br);
  } else if (a3 > pc - (a1 + a2)) {
    a2p = Area(p, (a3 - (pc - (a1 + a2))) * br);
  }
  SLOG_INFO(s_logId, "AREA pos:%llu, a12len:%llu, a2p:%llu, a2plen:%llu [%c][%dms]",
            static_cast<unsigned long long>(p), static_cast<unsigned long long>(a12.len),
            static_cast<unsigned long long>(a2p.pos), static_cast<unsigned long long>(a2p.len),
            PriorPhaseLetter(d.m_ePrior), static_cast<int>(pc));
  d.m_rVodUrgentArea = a12;
  d.m_rqUncomplete.Same(d.PlayWindow());
  IDataPipe* target = pipe;
  RangeQueue candidates;
  switch (d.m_ePrior) {
    case 1:
    case 3:
    case 4:
      if (d.m_ePrior == 4) {
        target = GetStrategyIdlePipe();
        if (target == nullptr) return false;
      }
      d.m_rqUncomplete.SameTo(a12, candidates);
      candidates -= m_rqOriginAssigned;
      break;
    case 2:
      target = GetStrategyIdlePipe();
      if (target == nullptr) return false;
      d.m_rqNeedDownload.SameTo(a2p, candidates);
      break;
    default:
      return false;
  }
  if (candidates.RangeQueueSize() == 0) return false;
  if (!DispatchUncompleteRange(target, candidates)) return false;
  PipeDispatchInfo* info = d.GetPipeInfo(target);
  if (info != nullptr) {
    SLOG_INFO(s_logId, "origin vod assign: PipeId=[%llu] range=[%s]",
              static_cast<unsigned long long>(target->m_ullPipeId),
              info->assignRanges.ToString(3).c_str());
    m_rqOriginAssigned += info->assignRanges;
  }
  return true;
}

IDataPipe* VodDispatchStrategy::GetStrategyIdlePipe() {
  DispatchInfo& d = *m_pDispatchInfo;
  IDataPipe* best = nullptr;
  uint64_t bestTime = 0;
  size_t free = 0;
  bool starting = false;
  IResource* origin = nullptr;
  for (auto& entry : d.m_mapPipeInfo) {
    if (!IsOriginEntry(entry.second)) continue;
    if (origin == nullptr) origin = entry.second.resource;
    if (entry.second.assignRanges.RangeQueueSize() != 0) continue;
    const DATA_PIPE_STATE state = entry.first->GetPipeState();
    if (state == DPS_INITIAL || state == DPS_CONNECTING) starting = true;
    if (!IsFree(entry.first)) continue;
    ++free;
    const uint64_t t = entry.second.lastAssignTime;
    if (best == nullptr || (t != 0 && (bestTime == 0 || t < bestTime))) {
      best = entry.first;
      bestTime = t;
    }
  }
  if (best == nullptr) return nullptr;
  if (free >= 2 || starting || (origin != nullptr && origin->m_pipeCount == 1)) return best;
  return nullptr;
}

bool VodDispatchStrategy::DispatchOtherResRange(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  if (!IsFree(pipe)) return false;
  const uint64_t a1 = Scaled(gVD.area1UrgentDuration);
  const uint64_t a2 = Scaled(gVD.area2RushDuration);
  const uint64_t pc = m_playCachedMs;
  const uint64_t br = Bitrate();
  const uint64_t p = PlayPos();
  uint64_t end = d.PlayWindow().end();
  char mark = ' ';
  if (pipe->m_resComeFrom == RCF_DCDN) {
    const int64_t l =
        static_cast<int64_t>(Scaled(gVD.dcdnLimitDuration)) - static_cast<int64_t>(pc);
    if (l <= 0) return false;
    const range reach = Area(p, static_cast<uint64_t>(l) * br);
    end = std::min(end, reach.end());
    mark = 'D';
  }
  range area1(p, 0);
  uint64_t x = 0;
  if (pc < a1) {
    area1 = Area(p, (a1 - pc) * br);
  } else {
    x = pc - a1;
  }
  const range area2 = a2 > x ? Area(area1.end(), (a2 - x) * br) : range(p, 0);
  const range a12 = range::from_to(p, area2.end());
  const range a23 = end > area1.end() ? range::from_to(area1.end(), end) : range(area1.end(), 0);
  const range a3 = end > area2.end() ? range::from_to(area2.end(), end) : range(area2.end(), 0);
  SLOG_INFO(s_logId, "AREA pos:%llu, a12len:%llu, a23:%llu, a3:%llu, endpos:%llu %c[%c][%dms]",
            static_cast<unsigned long long>(p), static_cast<unsigned long long>(a12.len),
            static_cast<unsigned long long>(a23.len), static_cast<unsigned long long>(a3.len),
            static_cast<unsigned long long>(end), mark, PriorPhaseLetter(d.m_ePrior),
            static_cast<int>(pc));
  const uint32_t phase = gVD.enableOtherResPriority ? m_otherResPrior : d.m_ePrior;
  RangeQueue candidates;
  switch (phase) {
    case 1:
    case 3:
      d.m_rqNeedDownload.SameTo(a12, candidates);
      break;
    case 2:
      d.m_rqNeedDownload.SameTo(a3, candidates);
      break;
    case 4:
      d.m_rqNeedDownload.SameTo(a23, candidates);
      break;
    default:
      return false;
  }
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  IResource* res = info != nullptr ? info->resource : nullptr;
  if (res != nullptr) candidates -= res->m_badRanges;
  if (candidates.RangeQueueSize() != 0) {
    const bool ok = DispatchUncompleteRange(pipe, candidates);
    if (ok && (info = d.GetPipeInfo(pipe)) != nullptr) {
      SLOG_INFO(s_logId, "res vod assign: PipeId=[%llu] ResId=[%llu] rAssigned=[%s] rqNeed=[%s]",
                static_cast<unsigned long long>(pipe->m_ullPipeId),
                static_cast<unsigned long long>(res != nullptr ? res->m_resId : 0),
                info->assignRanges.ToString(3).c_str(), candidates.ToString(3).c_str());
    }
    return ok;
  }
  if ((phase == 1 || phase == 3) && !a12.empty()) {
    d.m_rqUncomplete.Same(d.PlayWindow());
    d.m_rqUncomplete.Same(a12);
    return DispatchOverlapAssignRange(pipe, d.m_rqUncomplete);
  }
  return false;
}

bool VodDispatchStrategy::DispatchUncompleteRange(IDataPipe* pipe, const RangeQueue& candidates) {
  RangeQueue can = pipe->GetCanDownloadRange();
  RangeQueue c;
  candidates.SameTo(can, c);
  if (c.RangeQueueSize() == 0) return false;
  bool isPrioRes = false;
  const uint64_t len = CalcRangeLengthForAssign(pipe, isPrioRes);
  const range& q = c.Ranges(0);
  range r = q;
  if (q.len >= len) {
    const uint64_t align = m_assignAlignSize == 0 ? 1 : m_assignAlignSize;
    const uint64_t rounded = (len + align - 1) / align * align;
    r = range::from_to(q.pos, std::min(q.end(), Area(q.pos, rounded).end()));
  }
  SLOG_INFO(s_logId,
            "AssignRangeToPipe reportid: [%u] PipeId=[%llu] rNeedAssign<v>=%s, lastSpeed=%llu K, "
            "rqNeedDownload=%s, m_rqNeedDownload=%s, GetCanDownloadRange=%s.",
            m_reportId, static_cast<unsigned long long>(pipe->m_ullPipeId), r.to_string().c_str(),
            static_cast<unsigned long long>(pipe->m_speed / 1024), c.ToString(3).c_str(),
            candidates.ToString(3).c_str(), can.ToString(3).c_str());
  return AssignRangeToPipe(r, pipe);
}

bool VodDispatchStrategy::DispatchOverlapAssignRange(IDataPipe* pipe,
                                                     const RangeQueue& candidates) {
  return RaceFrom(pipe, candidates, true, kRaceSpeedFloor);
}

uint32_t VodDispatchStrategy::CalcRangeLengthForAssign(IDataPipe* pipe, bool& isPrioRes) {
  DispatchInfo& d = *m_pDispatchInfo;
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  if (info == nullptr || !IsOriginEntry(*info))
    return CommonDispatchStrategy::CalcRangeLengthForAssign(pipe, isPrioRes);
  const bool urgent = d.m_ePrior == 3 || d.m_ePrior == 4;
  const uint64_t base = urgent ? gVD.idcOriginPipeUrgentAssignRange : gVD.idcOriginPipeAssignRange;
  const uint64_t r = d.m_ullVideoBitrate * 1024;
  const uint64_t s = static_cast<uint32_t>(pipe->m_speed + kOriginLengthUnit);
  uint64_t len;
  if (gVD.enlargeUrgentAssignLength) {
    len = urgent && r > s ? r : s;
  } else {
    len = r / 3 > s ? r / 3 : s;
  }
  len = len / kOriginLengthUnit * kOriginLengthUnit;
  len = std::max(len, base);
  len = std::min<uint64_t>(len, gVD.vodOriginPipeAssignMax);
  return static_cast<uint32_t>(len);
}
