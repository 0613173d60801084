#include "download_dispatcher/common_dispatch_strategy.h"

#include <algorithm>
#include <vector>

#include "data_pipe/data_pipe.h"
#include "download_dispatcher/dispatch_setting.h"
#include "task_stat/strategy_pipe_stat.h"
#include "task_stat/task_stat_module.h"
#include "utility/file_block_size.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("CommonDispatchStrategy");

constexpr uint64_t kMiB = 1048576;
// The shortest range the share of what is left cuts a fast pipe's to.
constexpr uint64_t kShareFloor = 8ull << 20;
// A request younger than this has no speed of its own yet.
constexpr uint64_t kYoungRequestMs = 2000;
// The recent span a peer pipe's rate is also read over (a few round trips
// of a long path).
constexpr uint64_t kRecentRateSpanMs = 300;

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

bool IsWholeFile(const range& r) { return r.pos == 0 && r.len == range::nlength; }

bool Overlaps(const RangeQueue& set, const range& r) { return set.IsRangeRelevant(r); }

std::string Text(const RangeQueue& set, int max = 3) { return set.ToString(max); }
}  // namespace

bool CompPipeBySpeed(IDataPipe* a, IDataPipe* b) { return a->m_speed > b->m_speed; }
bool CompRangeByPos(const range& a, const range& b) { return a.pos < b.pos; }
range RangeFrom(uint64_t pos, uint64_t len) { return range(pos, range::clamp_len(pos, len)); }

CommonDispatchStrategy::CommonDispatchStrategy(DispatchInfo* info, IConnectDispatcher* connect,
                                               uint64_t taskId, uint32_t reportId,
                                               bool isExternalSdCard)
    : IDispatchStrategy(info),
      m_pConnectDispatcher(connect),
      m_taskId(taskId),
      m_reportId(reportId),
      m_isExternalSdCard(isExternalSdCard) {
  const int32_t rate = DispatchSetting().GetInt32("dcdn", "res_extra_rate", 100);
  m_dcdnResExtraRate = rate < 0 || rate > 400 ? 100 : rate;
}

void CommonDispatchStrategy::SetStat(const char* key, int64_t value) {
  if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
    module->AddTaskStatInfo(m_reportId, key, value, 1);
}

void CommonDispatchStrategy::SetAvgStat(const char* key, uint64_t value) {
  if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
    module->AddTaskStatAvgValue(m_reportId, key, value, 0);
}

void CommonDispatchStrategy::UpdateDispatchInfo() {
  DispatchInfo& d = *m_pDispatchInfo;
  if (d.m_pErrorRangeMap != nullptr) {
    for (auto it = d.m_pErrorRangeMap->begin(); it != d.m_pErrorRangeMap->end();) {
      if (!Overlaps(d.m_rqDownloading, it->first)) it->second.correctResource = nullptr;
      if (!Overlaps(d.m_rqUncomplete, it->first)) {
        SLOG_INFO(s_logId, "reportid: [%u] taskid:%llu erase errorRange=%s", m_reportId,
                  static_cast<unsigned long long>(m_taskId), it->first.to_string().c_str());
        it = d.m_pErrorRangeMap->erase(it);
      } else {
        ++it;
      }
    }
  }
  UpdateOverlapAssignRange();
  m_isSinglePipe = m_pConnectDispatcher->GetOpenedPipeCount() < 2;
}

void CommonDispatchStrategy::DispatchIdlePipe() {
  std::vector<IDataPipe*> idle;
  m_pConnectDispatcher->GetIdlePipes(idle);
  std::stable_sort(idle.begin(), idle.end(), CompPipeBySpeed);
  for (IDataPipe* pipe : idle) {
    PipeDispatchInfo* info = m_pDispatchInfo->GetPipeInfo(pipe);
    if (info == nullptr) {
      SLOG_ERROR(s_logId, "CommonDispatchStrategy::DispatchIdlePipe Pipe Destroyed pDataPipe=%p",
                 static_cast<void*>(pipe));
      continue;
    }
    if (info->assignRanges.RangeQueueSize() == 0) DispatchAtPipe(pipe);
  }
}

bool CommonDispatchStrategy::DispatchNormalPipe(IDataPipe* pipe) {
  const int32_t r = DispatchPriorRange(pipe);
  if (r > 0) return true;
  if (r < 0) return false;
  return DispatchNormalRange(pipe);
}

void CommonDispatchStrategy::DispatchOriginFirstPipe(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  if (pipe != d.m_pOriginFirstPipe) {
    DispatchNormalPipe(pipe);
    return;
  }
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId,
               "CommonDispatchStrategy::DispatchOriginFirstPipe Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return;
  }
  if (info->resource != nullptr && info->resource->IsSupportRange(true) && d.IsContinueTask() &&
      d.HasFileSize()) {
    SLOG_INFO(s_logId, "change to normal pipe, reportid: [%u] PipeId=[%llu]", m_reportId,
              static_cast<unsigned long long>(pipe->m_ullPipeId));
    d.m_pOriginFirstPipe = nullptr;
    DispatchNormalPipe(pipe);
    return;
  }
  // While the size is unknown the first request asks for a first part of
  // the file (the smallest assign unit), not for the whole file:
  // an open request would have the origin send the file to the end into the
  // connection at once, and every byte the other pipes fetch meanwhile would
  // come twice. An origin that ignores the range answers with the whole
  // file, which this pipe then takes (the HTTP pipe judges that answer).
  const range first = d.HasFileSize() ? range(0, range::nlength)
                                      : range(0, std::min(d.m_nAssignRangeSize, kFirstPart));
  SLOG_INFO(s_logId, "AssignRangeToPipe reportid: [%u] PipeId=[%llu] range=[%s]", m_reportId,
            static_cast<unsigned long long>(pipe->m_ullPipeId), first.to_string().c_str());
  AssignRangeToPipe(first, pipe);
}

bool CommonDispatchStrategy::DispatchNormalRange(IDataPipe* pipe) {
  const DATA_PIPE_STATE state = pipe->GetPipeState();
  if (state != DPS_CONNECTED && state != DPS_IDLE) return false;
  if (DispatchErrorRange(pipe)) return true;
  m_rqNeedDownload = m_pDispatchInfo->m_rqNeedDownload;
  if (m_pDispatchInfo->m_pOriginFirstPipe != nullptr) m_rqNeedDownload -= FirstPipeShare();
  if (m_rqNeedDownload.RangeQueueSize() != 0) return DispatchUncompleteRange(pipe);
  return DispatchOverlapAssignRange(pipe);
}

range CommonDispatchStrategy::FirstPipeShare() const {
  // What the first pipe asked for when that was a bounded part (the assign
  // unit may have changed since the size became known), as far as the pipe
  // gets in about a second at its speed: a fast origin has sent all of it
  // into the connection already, and another pipe asking for any of it
  // would have it sent twice; a slow one leaves the rest to the other
  // pipes, which cut its request where theirs begin.
  IDataPipe* first = m_pDispatchInfo->m_pOriginFirstPipe;
  DispatchInfo& d = *m_pDispatchInfo;
  const range unit(0, d.m_nAssignRangeSize);
  const PipeDispatchInfo* info = d.GetPipeInfo(first);
  if (info == nullptr || info->assignRanges.RangeQueueSize() == 0) return unit;
  const range asked = info->assignRanges.Bound();
  if (asked.pos != 0 || asked.open_ended()) return unit;
  uint64_t share = asked.len;
  if (first->m_speed != 0)
    share = std::min<uint64_t>(share, first->m_totalRecvBytes + first->m_speed);
  return range(0, share);
}

bool CommonDispatchStrategy::DispatchErrorRange(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "CommonDispatchStrategy::DispatchErrorRange Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return false;
  }
  m_rqErrorRange.Clear();
  if (d.m_pErrorRangeMap == nullptr) return false;
  IResource* res = info->resource;
  for (auto& entry : *d.m_pErrorRangeMap) {
    const range& e = entry.first;
    d.m_rqNeedDownload -= e;
    m_rqErrorRange += e;
    if (res != nullptr && res->m_badRanges.IsRangeRelevant(e)) continue;
    if (pipe == d.m_pOriginFirstPipe || entry.second.correctResource != nullptr) continue;
    if (entry.second.onlyOrigin && (res == nullptr || res->m_resComeFrom != RCF_ORIGIN)) continue;
    RangeQueue missing;
    d.m_rqUncomplete.SameTo(RangeQueue(e), missing);
    if (missing.RangeQueueSize() == 0) continue;
    const range lite = missing.Bound();
    RangeQueue can = pipe->GetCanDownloadRange();
    RangeQueue covered;
    can.SameTo(RangeQueue(lite), covered);
    if (covered.AllRangeLength() != lite.len) continue;
    entry.second.correctResource = res;
    SLOG_INFO(s_logId, "AssignRangeToPipe reportid: [%u] PipeId=[%llu] errorRange:%s liteRange:%s",
              m_reportId, static_cast<unsigned long long>(pipe->m_ullPipeId), e.to_string().c_str(),
              lite.to_string().c_str());
    return AssignRangeToPipe(lite, pipe);
  }
  return false;
}

bool CommonDispatchStrategy::DispatchUncompleteRange(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  RangeQueue can = pipe->GetCanDownloadRange();
  RangeQueue cand;
  m_rqNeedDownload.SameTo(can, cand);
  if (cand.RangeQueueSize() == 0) return false;
  if (m_isExternalSdCard) {
    const uint64_t limit = (d.m_rqRecved.RangeQueueSize() == 0 ? 0 : d.m_rqRecved.Bound().end()) +
                           kExternalStorageWindow;
    cand.Same(range(0, limit));
    if (cand.RangeQueueSize() == 0) return false;
  }
  bool isPrioRes = false;
  const uint32_t len = CalcRangeLengthForAssign(pipe, isPrioRes);
  const auto& ranges = cand.Ranges();
  size_t i = 0;
  if (m_rqNeedDownload.RangeQueueSize() > 128) {
    const auto& need = m_rqNeedDownload.Ranges();
    size_t j = 0;
    bool found = false;
    for (i = 0; i < ranges.size() && !found; ++i) {
      while (j < need.size() && need[j].pos < ranges[i].pos) ++j;
      if (j < need.size() && need[j].pos == ranges[i].pos) found = true;
    }
    if (!found) return false;
    --i;
  } else if (ranges.size() >= 2 && pipe->GetPipeType() == DPT_HTTP &&
             (isPrioRes || pipe->m_speed > 32768)) {
    const uint64_t reach = isPrioRes ? 4 * kMiB : 2 * kMiB;
    while (ranges[i].len <= len && i + 1 < ranges.size() && ranges[i + 1].len >= ranges[i].len &&
           ranges[i + 1].pos - ranges[i].pos <= reach) {
      SLOG_INFO(s_logId, "<*>skip small range index=%d, isPrioRes=%d", static_cast<int>(i),
                isPrioRes ? 1 : 0);
      ++i;
    }
  }
  const range& q = ranges[i];
  range assign = q;
  if (q.len >= len) {
    const uint64_t align = AssignAlignFor(pipe);
    uint64_t end = q.pos + len;
    end = (end + align - 1) / align * align;
    assign = range::from_to(q.pos, std::min(end, q.end()));
  }
  SLOG_INFO(s_logId,
            "AssignRangeToPipe reportid: [%u] PipeId=[%llu] rNeedAssign%s=%s, lastSpeed=%llu K, "
            "rqNeedDownload=%s, "
            "m_rqNeedDownload=%s, GetCanDownloadRange=%s, m_isExternalSdCard=%d.",
            m_reportId, static_cast<unsigned long long>(pipe->m_ullPipeId),
            pipe->m_speed < m_assignAlignSize ? "<?>" : "", assign.to_string().c_str(),
            static_cast<unsigned long long>(pipe->m_speed / 1024), Text(d.m_rqNeedDownload).c_str(),
            Text(m_rqNeedDownload).c_str(), Text(can).c_str(), m_isExternalSdCard ? 1 : 0);
  return AssignRangeToPipe(assign, pipe);
}

uint64_t CommonDispatchStrategy::AssignAlignFor(IDataPipe* pipe) {
  // A mirror's range ends on a boundary of the file's verification blocks,
  // so that its answers fill whole blocks: a block that fails verification
  // then names the one mirror that sent it, which is dropped at once, where
  // pieces of several mirrors in one block leave nobody to blame.
  DispatchInfo& d = *m_pDispatchInfo;
  if (pipe->m_resComeFrom != RCF_MIRROR || !d.HasFileSize()) return m_assignAlignSize;
  if (d.FileSize() != m_blockAlignFor || m_blockAlign == 0) {
    m_blockAlignFor = d.FileSize();
    m_blockAlign = GetBlockSizeFromFileSize(m_blockAlignFor);
  }
  return std::max<uint64_t>(m_assignAlignSize, m_blockAlign);
}

uint32_t CommonDispatchStrategy::CalcRangeLengthForAssign(IDataPipe* pipe, bool& isPrioRes) {
  DispatchInfo& d = *m_pDispatchInfo;
  if (!d.HasFileSize()) return 2097152;
  const uint64_t need = m_rqNeedDownload.AllRangeLength();
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId,
               "CommonDispatchStrategy::CalcRangeLengthForAssign Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return 0;
  }
  const uint32_t kind = pipe->m_resComeFrom;
  uint64_t s = pipe->m_speed;
  if (s == 0 && (kind == RCF_ORIGIN || kind == RCF_MIRROR)) {
    s = d.GetResourceSpeed(pipe);
  } else if (kind != RCF_ORIGIN && kind != RCF_MIRROR) {
    // A pipe that began receiving since the last speed update, or one that
    // is speeding up: its rate now, so that a fast peer is not held to one
    // small range per round trip until the next update (the range is the
    // only request a peer pipe has in flight, so each one costs a round
    // trip idle). A young or speeding-up pipe's rate over its whole meter
    // lags far behind: a connection that is still opening its window
    // doubles its rate every round trip, so the last few tenths of a second
    // tell it better.
    const uint64_t now = NowMs();
    s = std::max<uint64_t>({s, pipe->m_speedCalculator.GetSpeed(now),
                            pipe->m_speedCalculator.GetPartialSpeed(kRecentRateSpanMs, now)});
  }
  const uint64_t rate_now = s;
  if (need > 8 * kMiB ||
      (need > 2 * kMiB && static_cast<double>(need) > 0.15 * static_cast<double>(d.FileSize()))) {
    s *= 2;
  }
  uint32_t base = 32768;
  const uint32_t rate = static_cast<uint32_t>(m_dcdnResExtraRate);
  if (kind == RCF_DCDN) {
    const uint32_t c = s != 0 ? static_cast<uint32_t>((s + 65536) / 2) : 65536;
    base = c + c * rate / 100;
  } else if (kind == RCF_MIRROR) {
    base = 65536;
  } else if (kind == RCF_ORIGIN) {
    isPrioRes = true;
    const uint64_t mib = need >> 20;
    if (mib >= 2560) {
      base = 16 * kMiB;
    } else if (mib >= 640) {
      base = 8 * kMiB;
    } else if (mib >= 160) {
      base = 4 * kMiB;
    } else if (mib >= 40) {
      base = 2 * kMiB;
    } else if (mib >= 10) {
      base = kMiB;
    } else {
      base = 262144;
    }
  }
  uint64_t len = std::max<uint64_t>(base, std::min<uint64_t>(s, 0xFFFFFFFFu));
  // A range sized by a fast pipe's speed is seconds of work: near the end
  // one pipe is left with a long range while the others, done, stand idle (a
  // fast holder keeps its bytes against racing). With other pipes to share
  // the rest, a range is at most half of an even share of what is still
  // needed, so the ranges shrink as the file fills and the pipes finish
  // together; never below 8 MiB (or the kind's base), which is little work
  // at any speed that makes a longer range, so slower pipes keep theirs. An
  // origin or mirror, whose server may cap it well below that, goes down to
  // a quarter of a second of its own work: a fixed 8 MiB was a second's for
  // a mirror capped at 8 MiB/s, which the others then stood idle for, and
  // its next range is asked for ahead, so a shorter one costs no idle trip.
  const uint64_t pipes = d.m_mapPipeInfo.size();
  const bool server = kind == RCF_ORIGIN || kind == RCF_MIRROR;
  const uint64_t floor = std::max<uint64_t>(
      base, server ? std::min<uint64_t>(kShareFloor, rate_now / 4) : kShareFloor);
  if (pipes > 1) len = std::min(len, std::max<uint64_t>(floor, need / (2 * pipes)));
  return static_cast<uint32_t>(len);
}

// The range right after what a reading pipe holds, sized as any range
// for it, while those bytes are still needed and the pipe's source has
// them: the pipe asks for it before its request ends, so its connection
// does not stand idle a round trip between two ranges. Only the bytes that
// follow on are given, so the pipe's outstanding bytes stay one range.
bool CommonDispatchStrategy::AssignNextRange(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  if (info == nullptr || info->assignRanges.RangeQueueSize() == 0) return false;
  if (!d.HasFileSize()) return false;
  const uint64_t start = info->assignRanges.Bound().end();
  range need, can;
  if (!d.m_rqNeedDownload.FirstSameTo(range::from_to(start, d.FileSize()), need) ||
      need.pos != start)
    return false;
  if (!pipe->GetCanDownloadRange().FirstSameTo(need, can) || can.pos != start) return false;
  bool prio = false;
  const uint64_t len = CalcRangeLengthForAssign(pipe, prio);
  if (len == 0) return false;
  const uint64_t align = AssignAlignFor(pipe);
  uint64_t end = start + len;
  end = (end + align - 1) / align * align;
  const range next = range::from_to(start, std::min(end, can.end()));
  if (pipe->TakeNextRange(next) != 0) return false;
  SLOG_INFO(s_logId, "AssignNextRange reportid: [%u] PipeId=[%llu] next=%s", m_reportId,
            static_cast<unsigned long long>(pipe->m_ullPipeId), next.to_string().c_str());
  const uint64_t now = NowMs();
  info->lastAssignTime = now;
  info->assignRanges += next;
  d.m_ullLastAssignRangeTime = now;
  AssignRangeStat(next, pipe);
  d.m_rqNeedDownload -= next;
  m_rqNeedDownload -= next;
  d.UpdateDownloadingRangeQueue(next, true);
  return true;
}

bool CommonDispatchStrategy::AssignRangeToPipe(const range& r, IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "CommonDispatchStrategy::AssignRangeToPipe Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return false;
  }
  const uint64_t now = NowMs();
  info->lastAssignTime = now;
  info->assignRanges = RangeQueue(r);
  d.m_ullLastAssignRangeTime = now;
  if (info->resource != nullptr && info->resource->m_resComeFrom == RCF_ORIGIN)
    d.m_ullLastOriginAssignTime = now;
  AssignRangeStat(r, pipe);
  if (!m_keepHolders) CutHolders(r, pipe);
  ChangePipeRange(RangeQueue(r), pipe);
  d.m_rqNeedDownload -= r;
  d.UpdateDownloadingRangeQueue(r, true);
  return true;
}

void CommonDispatchStrategy::CutHolders(const range& r, IDataPipe* taker) {
  DispatchInfo& d = *m_pDispatchInfo;
  bool cut = false;
  for (auto& entry : d.m_mapPipeInfo) {
    IDataPipe* holder = entry.first;
    if (holder == taker || holder->GetPipeState() != DPS_READING) continue;
    range u;
    holder->UncompleteRanges(&u);
    if (u.len == 0 || r.end() <= u.pos || r.pos >= u.end()) continue;
    const uint64_t at = std::max(r.pos, u.pos);
    if (!holder->CutRequestEnd(at)) continue;
    SLOG_INFO(s_logId, "reportid: [%u] PipeId=[%llu] cut at %llu for PipeId=[%llu] outstanding=%s",
              m_reportId, static_cast<unsigned long long>(holder->m_ullPipeId),
              static_cast<unsigned long long>(at),
              static_cast<unsigned long long>(taker->m_ullPipeId), u.to_string().c_str());
    entry.second.assignRanges -= RangeFrom(at, range::nlength);
    cut = true;
  }
  // What a holder gave up beyond `r` is missing again for the next pass.
  if (cut) d.UpdateDownloadingRangeQueue();
}

void CommonDispatchStrategy::ChangePipeRange(const RangeQueue& ranges, IDataPipe* pipe) {
  pipe->ChangeRanges(&ranges);
}

void CommonDispatchStrategy::AssignRangeStat(const range& r, IDataPipe* pipe) {
  IResource* res = m_pDispatchInfo->GetPipeResourcePtr(pipe);
  const bool firstOfResource = res != nullptr && res->m_assignCount == 0;
  const bool firstOfPipe = pipe->m_assignCount == 0;
  if (res != nullptr) ++res->m_assignCount;
  ++pipe->m_assignCount;
  if (IsWholeFile(r)) return;
  const DATA_PIPE_TYPE type = pipe->GetPipeType();
  if ((type == DPT_HTTP || type == DPT_P2P) && res != nullptr) {
    StrategyPipeStat::AddStrategyPipeReqBytes(m_reportId, res->m_strategyFlag, 2, r.len);
  }
  if (pipe->m_resComeFrom == RCF_MIRROR) {
    SetStat("ServerResAssignBytes", static_cast<int64_t>(r.len));
    if (firstOfResource) SetStat("AssignedRangeServerResCount", 1);
  } else if (pipe->m_resComeFrom == RCF_DCDN) {
    if (firstOfPipe) SetStat("DcdnPipeDispatchedCount", 1);
    SetStat("DcdnAssignBytes", static_cast<int64_t>(r.len));
  }
}

// --- Prior ranges and racing ---

int32_t CommonDispatchStrategy::DispatchPriorRange(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  const DATA_PIPE_STATE state = pipe->GetPipeState();
  if (state != DPS_CONNECTED && state != DPS_IDLE) return -1;
  const uint32_t phase = d.m_ePrior;
  if (phase < 1 || phase > 4) return d.m_bNoDataFileMode ? -1 : 0;
  if (phase == 1) return -1;
  const RangeQueue& work = phase == 2 ? d.m_rqNeedDownload : d.m_rqUncomplete;
  RangeQueue need;
  d.m_rqPrior.SameTo(work, need);
  if (need.RangeQueueSize() == 0) return d.m_bNoDataFileMode ? -1 : 0;
  return DispatchPriorNeed(pipe, phase, need);
}

int32_t CommonDispatchStrategy::DispatchPriorNeed(IDataPipe* pipe, uint32_t phase,
                                                  const RangeQueue& need) {
  DispatchInfo& d = *m_pDispatchInfo;
  const RangeQueue pipeCan = pipe->GetCanDownloadRange();
  RangeQueue can;
  need.SameTo(pipeCan, can);
  if (can.RangeQueueSize() == 0) return -2;
  const uint64_t reach = pipe->m_resComeFrom == RCF_DCDN ? kMiB : 4 * kMiB;
  if (can.Ranges(0).pos - need.Ranges(0).pos > reach) return -3;
  bool raced = false;
  if (phase == 3 || phase == 4) {
    uint64_t assignTime = 0;
    range outstanding;
    IDataPipe* holder = GetLeftMostAssignInfo(need.Ranges(0).pos, assignTime, outstanding);
    if (holder != nullptr && assignTime + 1001 <= NowMs()) {
      raced = true;
      d.m_rqPriorCache -= outstanding;
    }
    if (d.m_rqPriorCache.RangeQueueSize() != 0 && d.m_rqUncomplete.RangeQueueSize() != 0) {
      const uint64_t firstMissing = d.m_rqUncomplete.Ranges(0).pos;
      const uint64_t firstCached = d.m_rqPriorCache.Ranges(0).pos;
      if (firstMissing > firstCached) d.m_rqPriorCache -= range::from_to(firstCached, firstMissing);
    }
    can -= d.m_rqPriorCache;
    if (can.RangeQueueSize() == 0) {
      d.m_rqPriorCache.Clear();
      return -3;
    }
  }
  const range r = GetPriorNeedAssignRange(pipe, can);
  const uint64_t now = NowMs();
  if (d.m_bFirstPriorDispatch) {
    SetAvgStat("AverageFirstDisptacherRespPeriod", now - d.m_ullPriorStartTime);
    d.m_bFirstPriorDispatch = false;
  }
  SetAvgStat("AveragePriorDispatcherSize", r.len);
  SLOG_INFO(s_logId,
            "AssignRangeToPipe ReportId=[%u] SessionId=[%d] PipeId=[%llu] comeFrom=[%d] "
            "rNeedAssign=[%s] rqPrior=[%s] "
            "GetCanDownloadRange=[%s] rqUncomplete=[%s]",
            m_reportId, d.m_nPriorSessionId, static_cast<unsigned long long>(pipe->m_ullPipeId),
            static_cast<int>(pipe->m_resComeFrom), r.to_string().c_str(),
            need.ToStringLine().c_str(), pipeCan.ToStringLine().c_str(),
            can.ToStringLine().c_str());
  m_keepHolders = phase == 3 || phase == 4;
  AssignRangeToPipe(r, pipe);
  m_keepHolders = false;
  const bool hasSpeed = pipe->m_speed != 0;
  if (phase == 4 && !(raced && !hasSpeed)) d.m_ePrior = 2;
  if (phase == 3 || phase == 4) {
    const bool near = r.pos - d.m_ullPriorBasePos <= 49151;
    if (near) ++d.m_nPriorStepCount;
    if ((raced && hasSpeed) || (!raced && (!near || d.m_nPriorStepCount >= 5)))
      d.m_rqPriorCache += r;
    if (d.m_rqPriorCache.RangeQueueSize() != 0) {
      const range bound = d.m_rqPriorCache.Bound();
      if (bound.len > d.m_nPriorDownloadCacheSize ||
          (d.HasFileSize() && bound.end() >= d.FileSize())) {
        d.m_rqPriorCache.Clear();
      }
    }
  }
  return 1;
}

range CommonDispatchStrategy::GetPriorNeedAssignRange(IDataPipe* pipe, RangeQueue can) {
  DispatchInfo& d = *m_pDispatchInfo;
  range r = can.Ranges(0);
  const uint64_t l = CalcPriorAssginRangeLength(pipe);
  if (r.len > l + 65536) r.len = l;
  if (pipe->GetPipeType() == DPT_FTP) return RangeFrom(r.pos, r.len);
  const uint64_t p = d.m_rqPrior.RangeQueueSize() != 0 ? d.m_rqPrior.Ranges(0).pos : 0;
  if (r.pos >= p && r.pos < p + kMiB) {
    d.m_mapPriorPipe[pipe->m_ullPipeId] = pipe;
    if (r.len >= 49153 && !m_isSinglePipe) r.len = 49152;
  } else if (r.pos >= p && r.pos < p + d.m_nPriorDownloadCacheSize) {
    d.m_mapPriorPipe[pipe->m_ullPipeId] = pipe;
    if (r.len >= 65537 && !m_isSinglePipe) r.len = 65536;
  }
  return RangeFrom(r.pos, r.len);
}

uint32_t CommonDispatchStrategy::CalcPriorAssginRangeLength(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  if (d.GetPipeInfo(pipe) == nullptr) {
    SLOG_ERROR(s_logId, "CommonDispatchStrategy::CalcAssginRangeLength Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return 0;
  }
  const uint32_t rate = static_cast<uint32_t>(m_dcdnResExtraRate);
  const uint32_t kind = pipe->m_resComeFrom;
  uint64_t l;
  if (pipe->m_speed != 0) {
    l = static_cast<uint64_t>(static_cast<double>(pipe->m_speed) * 1.2);
    if (kind == RCF_DCDN) l += l * rate / 100;
  } else if (kind == RCF_ORIGIN || kind == RCF_ADD_P2S) {
    l = 262144;
  } else if (kind == RCF_DCDN) {
    l = 65536 + 65536 * rate / 100;
  } else {
    l = 65536;
  }
  if (pipe->m_speed == 0 && pipe->GetPipeType() == DPT_FTP)
    l = std::max<uint64_t>(l, 2 * d.GetResourceSpeed(pipe));
  l = std::min<uint64_t>(l, 0xFFFFFFFFu);
  return l >= 65537 ? static_cast<uint32_t>(l) : 65536;
}

IDataPipe* CommonDispatchStrategy::GetLeftMostAssignInfo(uint64_t pos, uint64_t& assignTime,
                                                         range& outstanding) {
  IDataPipe* found = nullptr;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    IDataPipe* pipe = entry.first;
    if (pipe->GetPipeState() != DPS_READING) continue;
    range u;
    pipe->UncompleteRanges(&u);
    if (u.len == 0 || pos < u.pos || pos >= u.end()) continue;
    if (found == nullptr || entry.second.lastAssignTime > assignTime) {
      found = pipe;
      assignTime = entry.second.lastAssignTime;
      outstanding = u;
    }
  }
  return found;
}

void CommonDispatchStrategy::UpdateOverlapAssignRange() {
  std::vector<range> assigned;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    if (entry.first->GetPipeState() == DPS_WAIT) continue;
    for (const range& r : entry.second.assignRanges.Ranges()) {
      if (!IsWholeFile(r)) assigned.push_back(r);
    }
  }
  std::sort(assigned.begin(), assigned.end(), CompRangeByPos);
  m_rqOverlapAssign.Clear();
  for (size_t i = 0; i < assigned.size(); ++i) {
    for (size_t j = i + 1; j < assigned.size() && assigned[j].pos < assigned[i].end(); ++j) {
      range shared;
      if (range::intersection(assigned[i], assigned[j], shared) && !shared.empty())
        m_rqOverlapAssign += shared;
    }
  }
}

bool CommonDispatchStrategy::DispatchOverlapAssignRange(IDataPipe* pipe) {
  return RaceFrom(pipe, m_pDispatchInfo->m_rqUncomplete, false, 0);
}

bool CommonDispatchStrategy::RaceFrom(IDataPipe* pipe, const RangeQueue& source, bool joinAnyType,
                                      uint64_t speedFloor) {
  RangeQueue c;
  source.SameTo(pipe->GetCanDownloadRange(), c);
  c -= m_rqErrorRange;
  c -= m_rqOverlapAssign;
  const uint64_t s = std::max(pipe->m_speed, speedFloor);
  // Racing helps only against a slow pipe. A pipe at least a quarter as
  // fast as the racer keeps its bytes, and so does one whose request is too
  // young to have a speed: taking them would cut its request, and what the
  // server has already sent past the cut is fetched twice.
  const uint64_t now = NowMs();
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    IDataPipe* holder = entry.first;
    if (holder == pipe || holder->GetPipeState() != DPS_READING) continue;
    const bool young = holder->m_speed == 0 && now < entry.second.lastAssignTime + kYoungRequestMs;
    if (holder->m_speed * 4 < s && !young) continue;
    range u;
    holder->UncompleteRanges(&u);
    if (u.len != 0) c -= u;
  }
  if (c.RangeQueueSize() == 0) return false;
  range result;
  if (s >= 65536) {
    const uint64_t start = c.Ranges(0).pos;
    const uint64_t chunk = s / 2 / 32768 * 32768;
    const uint64_t limit = start + chunk + 32768;
    const DATA_PIPE_TYPE type = pipe->GetPipeType();
    const auto& ranges = c.Ranges();
    for (size_t i = 0; i < ranges.size(); ++i) {
      if (ranges[i].end() > limit) {
        result = RangeFrom(start, chunk + 32768);
        break;
      }
      const bool last = i + 1 == ranges.size();
      if (last || (!joinAnyType && type != DPT_HTTP && type != DPT_FTP) ||
          ranges[i + 1].pos > ranges[i].end() + 16384 || ranges[i + 1].pos > limit) {
        result = range::from_to(start, ranges[i].end());
        break;
      }
      SLOG_INFO(s_logId, "<*>join more range for overlap.");
    }
    SLOG_INFO(s_logId,
              "AssignRangeToPipe reportid: [%u] PipeId=[%llu] rNeedAssign{^}=%s, lastSpeed=%llu K.",
              m_reportId, static_cast<unsigned long long>(pipe->m_ullPipeId),
              result.to_string().c_str(), static_cast<unsigned long long>(s / 1024));
  } else if (s >= 8192) {
    const uint64_t half = (s / 2 + 8191) / 8192 * 8192;
    char mark = '~';
    bool found = false;
    for (const range& r : c.Ranges()) {
      if (r.len < 32768) continue;
      const uint64_t boundary = (r.pos / 32768 + 1) * 32768;
      const uint64_t e = std::min(r.end(), boundary);
      result = range::from_to(e >= r.pos + half ? e - half : r.pos, e);
      mark = '=';
      found = true;
      break;
    }
    if (!found) {
      const range& first = c.Ranges(0);
      result = RangeFrom(first.pos, std::min(half, first.len));
    }
    SLOG_INFO(
        s_logId,
        "AssignRangeToPipe reportid: [%u] PipeId=[%llu] rNeedAssign<%c> %s, lastSpeed=%llu K.",
        m_reportId, static_cast<unsigned long long>(pipe->m_ullPipeId), mark,
        result.to_string().c_str(), static_cast<unsigned long long>(s / 1024));
  } else {
    return false;
  }
  m_rqOverlapAssign += result;
  return AssignRangeToPipe(result, pipe);
}
