/*
 * Keeps a task's dispatch record: which ranges its pipes are fetching, which resources are
 * connected, and how far play-position fetching has got. The pipe map is the source from which the
 * downloading ranges are rebuilt; each change to those ranges is passed to the listener, if one is
 * set. Lookups by pipe tolerate unknown pipes and do not create entries. The prior state depends
 * on the session id of the previous call, and connection counts depend on a mark kept in the
 * resource.
 */
#include "download_dispatcher/dispatch_info.h"

#include "data_pipe/data_pipe.h"
#include "download_dispatcher/dispatch_setting.h"
#include "resource/p2p_resource.h"
#include "resource/resource_manager.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("DispatchInfo");

// Only the open-ended form counts: one range from 0 with length range::nlength. A range that
// spells out the real file size is an ordinary assignment.
bool IsWholeFile(const RangeQueue& ranges) {
  return ranges.RangeQueueSize() == 1 && ranges.Ranges(0).pos == 0 &&
         ranges.Ranges(0).len == range::nlength;
}

bool IsPeerKind(uint32_t kind) {
  return kind == RCF_PHUB || kind == RCF_DCDN || kind == RCF_ADD_P2P || kind == RCF_LAN;
}

// Null means the kind has no counter of its own; such a resource still enters nTotal.
uint32_t* KindCount(ConnSuccResCount& c, uint32_t kind) {
  switch (kind) {
    case RCF_ORIGIN:
      return &c.nOrigin;
    case RCF_MIRROR:
      return &c.nMirror;
    case RCF_PHUB:
    case RCF_LAN:
      return &c.nPeer;
    case RCF_DCDN:
      return &c.nDcdn;
    default:
      return nullptr;
  }
}

// Stopping at zero keeps the unsigned counter from wrapping to 4294967295.
void Step(uint32_t& n, bool add) {
  if (add) {
    ++n;
  } else if (n > 0) {
    --n;
  }
}

// One resource can raise several counters: a DCDN peer with type 2 and bonus flag 1 adds one each
// to nDcdn, nPcdn, nBonus and nTotal, so the parts need not sum to the total. The peer's fields
// are read again on removal and must be unchanged for the counts to match.
void CountConnSucc(ConnSuccResCount& c, IResource* res, uint32_t kind, bool add) {
  if (uint32_t* n = KindCount(c, kind)) Step(*n, add);
  if (IsPeerKind(kind)) {
    if (auto* peer = dynamic_cast<P2pResource*>(res)) {
      if (peer->m_dcdnPeerType == 2) Step(c.nPcdn, add);
      if (peer->m_bonusFlag == 1) Step(c.nBonus, add);
    }
  }
  Step(c.nTotal, add);
}
}  // namespace

// The array size includes the closing zero, hence the minus one: phases 0 to 8 index the letters,
// 3 giving '1', and 9 or more give 'X'.
char PriorPhaseLetter(uint32_t phase) {
  static const char kLetters[] = "NB312EXXX";
  return phase < sizeof(kLetters) - 1 ? kLetters[phase] : 'X';
}

// True means no pipe may be opened now, which is also the answer while m_maxPipeCount is 0. Asking
// can change the state: with 12 openings counted and the last release at 5000 ms, a call at 6000
// still refuses, but one at 6001 takes 12 off the count, restarts the second and allows. Openings
// beyond 12 carry over.
bool PipeCountLimitedResources::IsReachPipeCountLimit() {
  if (m_openCount >= m_maxPipeCount) return true;
  if (m_openSinceRelease < 12) return false;
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  if (now - m_lastReleaseMs <= 1000) return true;
  m_openSinceRelease -= 12;
  m_lastReleaseMs = now;
  return false;
}

DispatchInfo::DispatchInfo() {
  const Setting& s = DispatchSetting();
  m_nPriorDownloadCacheSize =
      static_cast<uint32_t>(s.GetInt32("download_play", "prior_download_cache_size", 0x200000));
  m_nPriorMaxCacheSize =
      static_cast<uint32_t>(s.GetInt32("download_play", "prior_max_cache_size", 0xA00000));
  m_bDynamicPriorCache = s.GetBool("download_play", "dynamic_prior_cache_enable", true);
  m_nPriorCacheDuration =
      static_cast<uint32_t>(s.GetInt32("download_play", "prior_cache_duration", 10000));
}

// The bounds lie one byte below 1, 10 and 50 MiB, so a file of exactly 10 MiB already gets 2 MiB
// ranges.
void DispatchInfo::UpdateAssignRangeSize() {
  if (!HasFileSize()) return;
  const uint64_t size = FileSize();
  if (size <= 0xFFFFF) {
    m_nAssignRangeSize = 0x80000;
  } else if (size <= 0x9FFFFF) {
    m_nAssignRangeSize = 0x100000;
  } else if (size <= 0x31FFFFF) {
    m_nAssignRangeSize = 0x200000;
  } else {
    m_nAssignRangeSize = 0x400000;
  }
}

// The pointer leads into the map and stays valid until that pipe's entry is erased.
PipeDispatchInfo* DispatchInfo::GetPipeInfo(IDataPipe* pipe) {
  auto it = m_mapPipeInfo.find(pipe);
  return it == m_mapPipeInfo.end() ? nullptr : &it->second;
}

// The pipe is used only as a key and in the log, so its pointer may outlive the pipe.
std::string DispatchInfo::GetPipeUrl(IDataPipe* pipe) {
  PipeDispatchInfo* info = GetPipeInfo(pipe);
  if (info == nullptr || info->resource == nullptr) {
    SLOG_ERROR(s_logId, "DispatchInfo::GetPipeUrl Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return "";
  }
  return info->resource->GetResourceId();
}

IResource* DispatchInfo::GetPipeResourcePtr(IDataPipe* pipe) {
  PipeDispatchInfo* info = GetPipeInfo(pipe);
  return info == nullptr ? nullptr : info->resource;
}

// The speed belongs to the resource, so pipes of one resource get the same figure. Looking up with
// find avoids the empty record GetResInfo would insert.
uint64_t DispatchInfo::GetResourceSpeed(IDataPipe* pipe) {
  IResource* res = GetPipeResourcePtr(pipe);
  if (res == nullptr) return 0;
  auto it = m_mapResInfo.find(res);
  return it == m_mapResInfo.end() ? 0 : it->second.speed;
}

RangeQueue DispatchInfo::GetDownloadingRangeQueue(uint32_t levels) {
  RangeQueue out;
  for (auto& entry : m_mapPipeInfo) {
    if (entry.first == nullptr || entry.first->GetPipeState() == DPS_WAIT) continue;
    if ((entry.second.rangeLevel & levels) == 0) continue;
    // An open-ended assignment would cover every other range and make the whole file look as if it
    // were being fetched.
    if (IsWholeFile(entry.second.assignRanges)) continue;
    out += entry.second.assignRanges;
  }
  return out;
}

void DispatchInfo::NotifyDownloadingChanged() {
  if (m_pUpdateEvent != nullptr) m_pUpdateEvent->OnDownloadingRangeQueueUpdate(m_rqDownloading);
}

void DispatchInfo::UpdateDownloadingRangeQueue() {
  m_rqDownloading = GetDownloadingRangeQueue();
  NotifyDownloadingChanged();
}

// Adjusts the set between rebuilds. A rebuild from the pipe map replaces the result, so a range
// added here lasts only if a pipe's record holds it too.
void DispatchInfo::UpdateDownloadingRangeQueue(const range& r, bool add) {
  if (add) {
    m_rqDownloading += r;
  } else {
    m_rqDownloading -= r;
  }
  NotifyDownloadingChanged();
}

void DispatchInfo::UpdateDownloadingRangeQueue(const RangeQueue& ranges) {
  m_rqDownloading = ranges;
  NotifyDownloadingChanged();
}

void DispatchInfo::UpdateDownloadingRangeQueue(RangeQueue&& ranges) {
  m_rqDownloading = std::move(ranges);
  NotifyDownloadingChanged();
}

// Picks the pipe with the most time left, not the lowest speed: 9000000 bytes at 1000000 give 9
// and beat 400000 bytes at 200000, which give 2. Ties keep the earlier map entry. Null comes back
// when every quotient is 0, as for a pipe with speed 0 or less than one unit of time left.
IDataPipe* DispatchInfo::GetLowestSpeedDownloadingPipe() {
  IDataPipe* worst = nullptr;
  uint64_t worstQuotient = 0;
  for (auto& entry : m_mapPipeInfo) {
    if (IsWholeFile(entry.second.assignRanges)) continue;
    RangeQueue left;
    entry.second.assignRanges.SameTo(m_rqUncomplete, left);
    const uint64_t speed = entry.first->m_speed;
    const uint64_t quotient = speed == 0 ? 0 : left.AllRangeLength() / speed;
    if (quotient > worstQuotient) {
      worstQuotient = quotient;
      worst = entry.first;
    }
  }
  return worst;
}

// A session starts only if its id is new and m_ePrior is not 1. Say session 4 ends at 12000 ms:
// session 5 at 15000 merely continues while m_ePrior is still 1, but a call without a session at
// 17000 clears the phase, and session 5 after that starts afresh.
int DispatchInfo::SetPriorInfo(int32_t session, const RangeQueue& ranges) {
  const int32_t previous = m_nPriorSessionId;
  m_nPriorSessionId = session;
  if (!m_rqPrior.IsEqual(ranges)) m_rqPrior = ranges;
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  if (session >= 0 && m_rqPrior.RangeQueueSize() != 0) {
    if (m_ePrior != 1 && session != previous) {
      m_ePrior = 1;
      m_bFirstPriorDispatch = true;
      m_rqPriorCache.Clear();
      m_nPriorStepCount = 0;
      m_ullPriorStartTime = now;
      m_ullPriorUpdateTime = now;
      m_ullPriorBasePos = m_rqPrior.Ranges(0).pos;
      return 1;
    }
    return 3;
  }
  if (previous >= 0) {
    // Empty ranges under a valid id also land here and move the end time on each call, so the 5000
    // ms run only once the id is negative.
    m_ullPriorEndTime = now;
  } else if (m_ePrior != 0 && now - m_ullPriorEndTime >= 5000) {
    m_ePrior = 0;
  }
  return 2;
}

// Sizes the cache to the share of the file played in m_nPriorCacheDuration, which must use the
// unit of playDuration. With 1000000000 bytes, 10000 and 2000000 the share is 5000000, between the
// defaults, and is taken. A smaller share keeps the present size. Success happens once; a missing
// size or duration leaves the flag clear for a later try. The result is 0 on every path.
int DispatchInfo::CalcPriorCacheSize(uint64_t playDuration) {
  if (!m_bDynamicPriorCache || m_bPriorCacheSizeCalced) return 0;
  if (!HasFileSize() || playDuration == 0) return 0;
  const uint64_t product = FileSize() * m_nPriorCacheDuration;
  if (product >= playDuration) {
    uint64_t m = product / playDuration;
    if (m > FileSize()) m = FileSize();
    if (m > m_nPriorMaxCacheSize) {
      m_nPriorDownloadCacheSize = m_nPriorMaxCacheSize;
    } else if (m > m_nPriorDownloadCacheSize) {
      m_nPriorDownloadCacheSize = static_cast<uint32_t>(m);
    }
  }
  m_bPriorCacheSizeCalced = true;
  return 0;
}

// A resource counts once, with its first pipe; the mark stops a second count.
void DispatchInfo::IncreaseConnSuccResCount(IResource* res, uint32_t kind) {
  if (res == nullptr || res->m_pipeCount != 1 || res->m_countedConnSucc) return;
  CountConnSucc(m_connSuccResCount, res, kind, true);
  res->m_countedConnSucc = true;
}

// Must run while the closing pipe is still included in m_pipeCount, since 0 would skip the
// removal, and with the kind used when counting.
void DispatchInfo::DecreaseConnSuccResCount(IResource* res, uint32_t kind) {
  if (res == nullptr || res->m_pipeCount != 1 || !res->m_countedConnSucc) return;
  CountConnSucc(m_connSuccResCount, res, kind, false);
  res->m_countedConnSucc = false;
}

int32_t FillDownloadResInfoEx(const ResourceManager* manager, const ConnSuccResCount& connected,
                              DownloadInfo::DOWNLOAD_RES_INFO_EX* info) {
  if (manager == nullptr) return 9102;
  manager->GetDownloadResInfoEx(info);
  // Written after the manager's part so that the connected counts stand whatever it filled in.
  info->nPcdn = connected.nPcdn;
  info->nBonus = connected.nBonus;
  info->nTotal = connected.nTotal;
  return 9000;
}
