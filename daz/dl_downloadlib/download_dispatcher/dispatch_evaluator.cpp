/*
 * Watches download speed from the creation of the first task to the release of the last and
 * reports how it developed. Strategy updates supply speed thresholds and received bytes feed the
 * speed meters. A timer samples both into a short series, from which CheckStateChange moves the
 * state forward and stores a snapshot for each milestone. When the last task goes, open stable
 * periods are added up, a report is built if the run was long enough, and Reset clears everything.
 * In state kNone bytes, thresholds, flags and timer ticks are ignored.
 */
#include "download_dispatcher/dispatch_evaluator.h"

#include <algorithm>

#include "download_dispatcher/dispatch_setting.h"
#include "setting/setting_manager.h"
#include "utility/speed_manager.h"
#include "task_stat/stat_ext_data.h"
#include "qj_stat/qj_stat.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("DispatchEvaluator");

// 999 MiB, or 1047527424; OnStrategyUpdate ignores a threshold this high or higher.
constexpr uint64_t kUnlimited = 999ull * 1048576ull;
// Slack that lets a slow download count as stable although 10 percent of its speed would be a tiny
// margin.
constexpr uint64_t kStableSpan = 32768;
constexpr uint64_t kSeriesSpanMs = 5000;

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

// The underscore keeps related states apart in the report: T1Tick and T1_Tick are different
// fields. States without a snapshot in the report give null, so a state added to the list in
// BuildReport needs a prefix here first.
const char* PrefixOf(DispatchEvaluator::State state) {
  switch (state) {
    case DispatchEvaluator::kFirstThreshold:
      return "T0_";
    case DispatchEvaluator::kReachThreshold:
      return "T1";
    case DispatchEvaluator::kAccelerateDrained:
      return "T1_";
    case DispatchEvaluator::kReachMax:
      return "Tmax";
    case DispatchEvaluator::kSpeedStable:
      return "T2";
    case DispatchEvaluator::kAccelerateStable:
      return "T2_";
    case DispatchEvaluator::kEnd:
      return "T4";
    default:
      return nullptr;
  }
}
}  // namespace

// The end iterator stands for "no strategy". m_strategies has to be constructed before
// m_maxStrategy for this to work.
DispatchEvaluator::DispatchEvaluator() : m_maxStrategy(m_strategies.end()) {}

// Reset also cancels the timer, whose callback holds a pointer to this object.
DispatchEvaluator::~DispatchEvaluator() { Reset(); }

// taskCount includes the new task, so 1 marks the start of a run. The maximum is updated before
// the early return, so later tasks still raise it.
void DispatchEvaluator::OnTaskCreate(uint64_t taskId, int taskType, uint32_t taskCount) {
  m_maxTaskCount = std::max(m_maxTaskCount, taskCount);
  if (taskCount != 1) return;
  m_strategyName = DispatchSetting().GetString("strategy", "name", "");
  m_firstTaskId = taskId;
  m_firstTaskType = taskType;
  ChangeState(kStarted, GetStateInfo(NowMs()));
  StartTimer();
}

// taskCount is what remains after the release. Each task adds its size to the total, except for 0
// and the all-ones value, but only the last one ends the run.
void DispatchEvaluator::OnTaskRelease(uint64_t taskId, const std::string& traceId,
                                      uint64_t fileSize, uint32_t taskCount) {
  if (taskId == m_firstTaskId) m_firstTraceId = traceId;
  if (fileSize != 0 && fileSize != ~uint64_t{0}) m_totalFileSize += fileSize;
  if (taskCount != 0) return;
  const uint64_t now = NowMs();
  const StateInfo info = GetStateInfo(now);
  ChangeState(kEnd, info);
  // A start time of 0 means no period is open. One still open is closed here, or its time and
  // bytes would be absent from the totals.
  if (m_speedStableStart.time != 0)
    UpdateTotalStableStateInfo(info, m_speedStableStart, m_speedStableTotals);
  if (m_accelerateStableStart.time != 0)
    UpdateTotalStableStateInfo(info, m_accelerateStableStart, m_accelerateStableTotals);
  TryReport(now);
  // Has to follow TryReport, which reads the data cleared here.
  Reset();
}

void DispatchEvaluator::OnRecvBytes(uint64_t bytes, uint64_t strategyFlag, uint64_t nowMs) {
  if (m_state == kNone) return;
  m_totalSpeed.AddBytes(bytes, nowMs);
  m_totalBytes += bytes;
  auto it = m_flagSpeeds.find(strategyFlag);
  // Only flags announced by OnStrategyUpdate have a meter. Bytes under another flag count in the
  // total but not in the accelerate figures.
  if (it != m_flagSpeeds.end()) {
    it->second->AddBytes(bytes, nowMs);
    m_flagBytes[strategyFlag] += bytes;
  }
}

// Zero and unlimited thresholds are dropped, which leaves the last accepted threshold of that
// strategy in force.
void DispatchEvaluator::OnStrategyUpdate(MainTaskLevelResStrategy* main, uint64_t,
                                         uint64_t strategyFlag, uint64_t globalThreshold) {
  if (m_state == kNone || globalThreshold == 0 || globalThreshold >= kUnlimited) return;
  const uint64_t now = NowMs();
  // Keyed by the threshold, so a value that comes back keeps only its latest time.
  m_thresholdHistory[globalThreshold] = now;
  m_strategies[main] = globalThreshold;
  UpdateMaxGlobalThreshold();
  std::unique_ptr<SpeedCalculator>& calc = m_flagSpeeds[strategyFlag];
  if (calc == nullptr) {
    calc = std::make_unique<SpeedCalculator>(50, 100);
    m_flagBytes[strategyFlag] = 0;
  }
  // Only the first accepted threshold of a run makes this step.
  if (m_state == kStarted) ChangeState(kFirstThreshold, GetStateInfo(now));
}

// The erased entry may be the one m_maxStrategy points to, so the maximum is searched again at
// once.
void DispatchEvaluator::OnStrategyDestroy(MainTaskLevelResStrategy* main) {
  if (m_state == kNone) return;
  m_strategies.erase(main);
  UpdateMaxGlobalThreshold();
}

void DispatchEvaluator::SetFlag(uint32_t flag) {
  if (m_state == kNone) return;
  m_flags |= flag;
}

uint64_t DispatchEvaluator::MaxGlobalThreshold() const {
  return m_maxStrategy != m_strategies.end() ? m_maxStrategy->second : 0;
}

// A full search, because the largest entry may have been lowered or removed. It must follow every
// change to m_strategies.
void DispatchEvaluator::UpdateMaxGlobalThreshold() {
  // The first entry in order wins a tie.
  m_maxStrategy = m_strategies.end();
  for (auto it = m_strategies.begin(); it != m_strategies.end(); ++it) {
    if (m_maxStrategy == m_strategies.end() || it->second > m_maxStrategy->second)
      m_maxStrategy = it;
  }
}

void DispatchEvaluator::OnTimerCallback(uint64_t, void* user1, void*) {
  static_cast<DispatchEvaluator*>(user1)->OnTimer(NowMs());
}

void DispatchEvaluator::StartTimer() {
  if (m_timerId != 0) return;
  QJTimer* timers = qj_get_thread_timer();
  // Passes this as user1, which OnTimerCallback casts back, so the timer has to be cancelled
  // before the object dies.
  if (timers != nullptr) m_timerId = timers->StartTimer(100, true, &OnTimerCallback, this, nullptr);
  if (m_timerId == 0) SLOG_ERROR(s_logId, "DispatchEvaluator::StartTimer StartTimer failed");
}

void DispatchEvaluator::StopTimer() {
  if (m_timerId == 0) return;
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr || !timers->CancelTimer(m_timerId))
    SLOG_ERROR(s_logId, "DispatchEvaluator::StopTimer CancelTimer failed");
  // Cleared even if cancelling failed, so that StartTimer can set a new timer.
  m_timerId = 0;
}

// Calls with the same millisecond share one snapshot, even if bytes arrived in between. The
// reference points to m_current and its content changes with the next call for another time, so
// copy what must last.
const DispatchEvaluator::StateInfo& DispatchEvaluator::GetStateInfo(uint64_t nowMs) {
  if (nowMs == m_current.time) return m_current;
  StateInfo info;
  info.time = nowMs;
  info.maxGlobalThreshold = MaxGlobalThreshold();
  info.totalSpeed = m_totalSpeed.GetConservativeSpeed(1000, nowMs);
  info.totalBytes = m_totalBytes;
  for (auto& entry : m_flagSpeeds) {
    const uint64_t speed = entry.second->GetConservativeSpeed(1000, nowMs);
    const uint64_t bytes = m_flagBytes[entry.first];
    info.flagSpeeds[entry.first] = speed;
    info.flagBytes[entry.first] = bytes;
    // The accelerate figures are the sums over all metered flags.
    info.accelerateSpeed += speed;
    info.accelerateBytes += bytes;
  }
  m_current = std::move(info);
  return m_current;
}

// Keeps a sliding window: at 6000 the sample from 1000 is dropped and, if the newest is from 5000,
// a new one is taken. With samples at least 1000 ms apart the window holds five at most.
void DispatchEvaluator::UpdateStateInfo(uint64_t nowMs) {
  while (!m_series.empty() && m_series.begin()->first + kSeriesSpanMs <= nowMs)
    m_series.erase(m_series.begin());
  if (!m_series.empty() && nowMs < m_series.rbegin()->first + 1000) return;
  const StateInfo& info = GetStateInfo(nowMs);
  m_series[nowMs] = info;
  // Only a higher speed replaces the peak, so its time is when that speed was first sampled.
  if (info.totalSpeed > m_maxSpeed.totalSpeed) m_maxSpeed = info;
}

// Both extremes must lie within 32768 or 10 percent of the average. With an average of 1000000,
// extremes of 950000 and 1050000 pass, but 900000 fails, as 100000 * 100 is not below 10000000.
// With an average of 100000 the fixed 32768 decides. Five zeros pass too.
bool DispatchEvaluator::CheckSpeedStable(const std::vector<uint64_t>& speeds) {
  if (speeds.size() < 5) return false;
  uint64_t sum = 0;
  uint64_t min = ~uint64_t{0};
  uint64_t max = 0;
  for (uint64_t s : speeds) {
    sum += s;
    min = std::min(min, s);
    max = std::max(max, s);
  }
  const uint64_t avg = sum / speeds.size();
  const auto within = [avg](uint64_t diff) { return diff < kStableSpan || diff * 100 < avg * 10; };
  // The rounded-down average is never below the minimum or above the maximum, so neither
  // subtraction wraps.
  return within(avg - min) && within(max - avg);
}

bool DispatchEvaluator::CheckSpeedStable(uint64_t) {
  if (m_series.size() <= 4) return false;
  // The window must start no earlier than the end of the last stable period, so periods do not
  // overlap. After one that ended at 9000, a sample from 8000 blocks a new start.
  if (m_series.begin()->first < m_speedStableTotals.end) return false;
  std::vector<uint64_t> speeds;
  for (auto& entry : m_series) speeds.push_back(entry.second.totalSpeed);
  return CheckSpeedStable(speeds);
}

bool DispatchEvaluator::CheckAccelerateStable(uint64_t) {
  bool anyThreshold = false;
  // OnStrategyUpdate stores no zero, so this in effect asks whether any strategy is left.
  for (auto& entry : m_strategies) anyThreshold = anyThreshold || entry.second != 0;
  if (!anyThreshold || m_series.size() <= 4) return false;
  if (m_series.begin()->first < m_accelerateStableTotals.end) return false;
  std::vector<uint64_t> speeds;
  for (auto& entry : m_series) speeds.push_back(entry.second.accelerateSpeed);
  return CheckSpeedStable(speeds);
}

bool DispatchEvaluator::IsSpeedReachThreshold(uint64_t nowMs) {
  const uint64_t threshold = MaxGlobalThreshold();
  const uint64_t speed = GetStateInfo(nowMs).totalSpeed;
  // 95 percent is enough: a threshold of 1000000 is reached at 950000. Whole-number products avoid
  // rounding, and thresholds below kUnlimited keep them far from overflow.
  return threshold != 0 && speed != 0 && speed * 100 >= threshold * 95;
}

bool DispatchEvaluator::IsAccelerateDrained(uint64_t nowMs) {
  for (auto& entry : m_flagSpeeds) {
    if (entry.second->GetConservativeSpeed(1000, nowMs) != 0) return false;
  }
  return true;
}

bool DispatchEvaluator::IsSpeedReachMax(uint64_t nowMs) {
  // The peak counts as the maximum once 5 seconds pass without a higher sample. A time of 0 means
  // no speed above zero has been sampled.
  return m_maxSpeed.time != 0 && nowMs >= m_maxSpeed.time + 5000;
}

// Adds the span from start to now to the totals, then empties start, which marks the period as
// closed.
void DispatchEvaluator::UpdateTotalStableStateInfo(const StateInfo& now, StateInfo& start,
                                                   TotalStateInfo& totals) {
  totals.count += 1;
  totals.duration += now.time - start.time;
  totals.end = now.time;
  totals.maxGlobalThreshold =
      std::max({totals.maxGlobalThreshold, now.maxGlobalThreshold, start.maxGlobalThreshold});
  totals.totalBytes += now.totalBytes - start.totalBytes;
  totals.accelerateBytes += now.accelerateBytes - start.accelerateBytes;
  for (auto& entry : now.flagBytes) {
    auto it = start.flagBytes.find(entry.first);
    // A flag first metered during the period has no starting value, so all its bytes belong to the
    // period.
    const uint64_t before = it != start.flagBytes.end() ? it->second : 0;
    totals.flagBytes[entry.first] += entry.second - before;
  }
  start = StateInfo();
}

void DispatchEvaluator::ChangeState(State state, const StateInfo& info) {
  m_state = state;
  // emplace keeps an existing entry, so a milestone holds the snapshot of its first arrival.
  m_milestones.emplace(state, info);
}

void DispatchEvaluator::OnTimer(uint64_t nowMs) {
  if (m_state == kNone) return;
  CheckStateChange(nowMs);
}

void DispatchEvaluator::CheckStateChange(uint64_t nowMs) {
  UpdateStateInfo(nowMs);
  if (m_series.empty()) return;
  const StateInfo latest = m_series.rbegin()->second;
  const StateInfo oldest = m_series.begin()->second;

  // Between dropping an old sample and taking the next the window may briefly hold four. Skipping
  // the check then keeps a running period from being ended by that gap.
  if (m_series.size() >= 5) {
    const bool stable = CheckSpeedStable(nowMs);
    if (stable && m_speedStableStart.time == 0) {
      // The period starts at the oldest sample, since all five were part of the stable stretch.
      m_speedStableStart = oldest;
    } else if (!stable && m_speedStableStart.time != 0) {
      UpdateTotalStableStateInfo(latest, m_speedStableStart, m_speedStableTotals);
    }
  }
  // An accelerate period can begin only while the total speed is stable, but one already open is
  // followed until it ends.
  if (m_speedStableStart.time != 0 || m_accelerateStableStart.time != 0) {
    const bool stable = CheckAccelerateStable(nowMs);
    if (stable && m_accelerateStableStart.time == 0) {
      m_accelerateStableStart = oldest;
    } else if (!stable && m_accelerateStableStart.time != 0) {
      UpdateTotalStableStateInfo(latest, m_accelerateStableStart, m_accelerateStableTotals);
    }
  }
  // These are separate tests and not an else chain, so a single tick can pass several milestones.
  if (m_state == kFirstThreshold && IsSpeedReachThreshold(nowMs))
    ChangeState(kReachThreshold, GetStateInfo(nowMs));
  if (m_state == kReachThreshold && IsAccelerateDrained(nowMs))
    ChangeState(kAccelerateDrained, GetStateInfo(nowMs));
  if (m_state >= kStarted && m_state <= kReachMax && m_speedStableStart.time != 0) {
    // A stable period carries the evaluation through every milestone it
    // has not passed, each with the period's start.
    const StateInfo start = m_speedStableStart;
    if (m_state == kStarted || m_state == kFirstThreshold) {
      ChangeState(kReachThreshold, start);
      ChangeState(kReachMax, start);
    }
    ChangeState(kSpeedStable, start);
  }
  // Runs after the stable check, which has moved the state past this range if a stable period is
  // open. The snapshot is that of the peak, so the milestone's time lies at least 5 seconds back.
  if (m_state >= kStarted && m_state <= kAccelerateDrained && IsSpeedReachMax(nowMs))
    ChangeState(kReachMax, m_maxSpeed);
  if (m_state == kSpeedStable && m_accelerateStableStart.time != 0)
    ChangeState(kAccelerateStable, m_accelerateStableStart);
}

// Needs two milestones whose first and last, in state order, are 5 seconds apart: a start at 10000
// and an end at 14999 give no report, an end at 15000 does.
bool DispatchEvaluator::NeedReport() const {
  if (m_milestones.size() < 2) return false;
  const uint64_t first = m_milestones.begin()->second.time;
  const uint64_t last = m_milestones.rbegin()->second.time;
  return last >= first + 5000;
}

void DispatchEvaluator::AddSnapshot(StatExtData& data, const std::string& prefix,
                                    const StateInfo& info, uint64_t startTick) {
  // Times are reported relative to the start of the run.
  data.AddUint64(prefix + "Tick", info.time - startTick);
  data.AddUint64(prefix + "MaxGlobalThreshold", info.maxGlobalThreshold);
  data.AddUint64(prefix + "TotalBytes", info.totalBytes);
  data.AddUint64(prefix + "TotalSpeed", info.totalSpeed);
  data.AddUint64(prefix + "AccelerateBytes", info.accelerateBytes);
  data.AddUint64(prefix + "AccelerateSpeed", info.accelerateSpeed);
  for (auto& entry : info.flagBytes) {
    const std::string flag = std::to_string(entry.first);
    // Prefix "T1_" and flag 2 give the field "T1_S2Bytes".
    data.AddUint64(prefix + "S" + flag + "Bytes", entry.second);
    auto speed = info.flagSpeeds.find(entry.first);
    data.AddUint64(prefix + "S" + flag + "Speed",
                   speed != info.flagSpeeds.end() ? speed->second : 0);
  }
}

void DispatchEvaluator::AddTotals(StatExtData& data, const std::string& prefix,
                                  const TotalStateInfo& totals) {
  // Without a finished period no total fields are written at all.
  if (totals.duration == 0) return;
  data.AddUint64(prefix + "Count", totals.count);
  data.AddUint64(prefix + "Tick", totals.duration);
  data.AddUint64(prefix + "MaxGlobalThreshold", totals.maxGlobalThreshold);
  data.AddUint64(prefix + "TotalBytes", totals.totalBytes);
  data.AddUint64(prefix + "AccelerateBytes", totals.accelerateBytes);
  for (auto& entry : totals.flagBytes)
    data.AddUint64(prefix + "S" + std::to_string(entry.first) + "Bytes", entry.second);
}

std::string DispatchEvaluator::BuildReport() const {
  if (!NeedReport()) return std::string();
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const uint64_t startTick = m_milestones.begin()->second.time;
  StatExtData data;
  data.AddString("StrategyName", m_strategyName);
  data.AddString("UserId", info != nullptr ? info->GetUserId() : std::string());
  data.AddString("VipType", info != nullptr ? info->GetVipType() : std::string());
  data.AddString("SdkVersion", SettingManager::kSdkVersion);
  data.AddUint64("UnifyFlowRegulationSwitch",
                 info != nullptr && info->unify_global_flow_switch ? 1 : 0);
  data.AddUint64("StartTick", startTick);
  data.AddUint64("MaxTaskCount", m_maxTaskCount);
  data.AddInt64("FirstTaskType", m_firstTaskType);
  data.AddString("FirstTraceID", m_firstTraceId);
  data.AddUint64("TotalFileSize", m_totalFileSize);
  data.AddUint64("HasVod", (m_flags & kVod) != 0 ? 1 : 0);
  data.AddUint64("HasFetch", (m_flags & kFetch) != 0 ? 1 : 0);
  data.AddUint64("HasPreload", (m_flags & kPreload) != 0 ? 1 : 0);
  data.AddUint64("HasPlay", (m_flags & kPlay) != 0 ? 1 : 0);
  std::string history;
  for (auto& entry : m_thresholdHistory) {
    // With a start at 10000, a threshold of 2000000 set at 12500 adds "2000000-2500|".
    history += std::to_string(entry.first) + "-" + std::to_string(entry.second - startTick) + "|";
  }
  data.AddString("HistoryGlobalThresholds", history);
  SpeedManager* speed = SingletonEx<SpeedManager>::GetInstance();
  data.AddInt64("DownloadSpeedLimit", speed != nullptr ? speed->GetLocalSpeedLimit() : -1);
  // kStarted is not in the list; its time is already there as StartTick.
  for (State state : {kFirstThreshold, kReachThreshold, kAccelerateDrained, kReachMax, kSpeedStable,
                      kAccelerateStable, kEnd}) {
    auto it = m_milestones.find(state);
    if (it != m_milestones.end()) AddSnapshot(data, PrefixOf(state), it->second, startTick);
  }
  AddTotals(data, "TotalT2", m_speedStableTotals);
  AddTotals(data, "TotalT2_", m_accelerateStableTotals);
  return data.text();
}

// The result tells whether a report was built, not whether it was sent: without a statistics key
// it is only kept in m_lastReport, which Reset leaves alone.
bool DispatchEvaluator::TryReport(uint64_t) {
  if (!NeedReport()) return false;
  m_lastReport = BuildReport();
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  const uint64_t key = stats != nullptr ? stats->GetStatKey() : 0;
  if (key != 0) {
    qj_stat_track_event(key, "DispatchEvaluator", nullptr, nullptr, 0, 0, 0, 0,
                        m_lastReport.c_str());
  }
  return true;
}

void DispatchEvaluator::Reset() {
  m_strategyName.clear();
  m_maxTaskCount = 0;
  m_firstTaskId = 0;
  m_firstTaskType = 0;
  m_firstTraceId.clear();
  m_totalFileSize = 0;
  m_flags = 0;
  m_thresholdHistory.clear();
  m_strategies.clear();
  // Clearing the map invalidates an iterator to one of its entries, so it goes back to "no
  // strategy".
  m_maxStrategy = m_strategies.end();
  m_current = StateInfo();
  m_maxSpeed = StateInfo();
  m_milestones.clear();
  m_series.clear();
  m_speedStableStart = StateInfo();
  m_accelerateStableStart = StateInfo();
  m_speedStableTotals = TotalStateInfo();
  m_accelerateStableTotals = TotalStateInfo();
  m_totalSpeed.Clear();
  m_totalBytes = 0;
  m_flagSpeeds.clear();
  m_flagBytes.clear();
  StopTimer();
  // From here on input is ignored until a task is created with a count of 1.
  m_state = kNone;
}
