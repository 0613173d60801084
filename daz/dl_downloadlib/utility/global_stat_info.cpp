#include "utility/global_stat_info.h"

#include <algorithm>
#include <cstring>

#include "utility/setting.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("global_stat_info");

// The source kinds with a 5-second meter of their own, in sampling order.
constexpr RecvDataType kResSpeedTypes[] = {RECV_DATA_ORIGIN, RECV_DATA_SERVER, RECV_DATA_DCDN,
                                           RECV_DATA_PCDN,   RECV_DATA_PHUB,   RECV_DATA_BONUS};

bool HasResSpeed(RecvDataType type) {
  return std::find(std::begin(kResSpeedTypes), std::end(kResSpeedTypes), type) !=
         std::end(kResSpeedTypes);
}

bool IsRecordableTaskType(StatTaskType type) {
  return type >= STAT_TASK_TYPE_FIRST && type <= STAT_TASK_TYPE_LAST;
}

int g_receiveKinds = RECV_DATA_TYPE_COUNT;
bool IsCountedType(RecvDataType type) { return type >= 0 && type < g_receiveKinds; }

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

}  // namespace

void GlobalStatInfo::SetReceiveKinds(int kinds) {
  g_receiveKinds = kinds < 0 ? 0 : (kinds > RECV_DATA_TYPE_ROOM ? int(RECV_DATA_TYPE_ROOM) : kinds);
}
int GlobalStatInfo::ReceiveKinds() { return g_receiveKinds; }

GlobalStatInfo::GlobalStatInfo() {
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    m_speedWindowMS = setting->GetUInt64("setting_stat", "uint64_max_global_speed_stat_duration",
                                         kDefaultSpeedWindowMS);
  }
  m_windowLength = m_speedWindowMS / m_speedIntervalMS;
}

GlobalStatInfo::~GlobalStatInfo() {
  // Timers still armed would call into a freed object.
  CancelTimer(m_samplingTimerId);
  CancelTimer(m_speedTimerId);
}

void GlobalStatInfo::Uninit() {
  CancelTimer(m_samplingTimerId);
  CancelTimer(m_speedTimerId);
  m_timersRunning = false;
  m_resSpeeds.clear();
  ClearGlobalSpeedQueue();
}

// --- Registration ---

void GlobalStatInfo::EnsureResCalculators() {
  if (!m_resSpeeds.empty()) return;
  for (RecvDataType type : kResSpeedTypes) {
    m_resSpeeds[type] = std::make_unique<SpeedCalculator>(50, 100);
  }
}

void GlobalStatInfo::AddRunningTask(uint64_t taskId, uint64_t parentId) {
  EnsureResCalculators();
  if (m_userTasks.empty()) {
    // Speeds start afresh after an idle period.
    m_minuteSpeed.Clear();
    m_recentSpeed.Clear();
    m_vodSpeed.Clear();
    m_vodFamilySpeed.Clear();
    m_otherFamilySpeed.Clear();
    for (auto& entry : m_resSpeeds) entry.second->Clear();
  }
  if (parentId != 0) {
    AddSubTask(parentId, taskId);
  } else {
    AddUserTask(taskId);
  }
  if (!m_timersRunning) {
    StartTimer(kSamplingIntervalMS, false, kSamplingTimer, m_samplingTimerId);
    StartTimer(m_speedIntervalMS, false, kSpeedTimer, m_speedTimerId);
    m_timersRunning = true;
  }
}

void GlobalStatInfo::ReleaseRunningTask(uint64_t taskId, uint64_t parentId) {
  if (parentId != 0) {
    RemoveSubTask(parentId, taskId);
  } else {
    RemoveUserTask(taskId);
  }
  ReleaseTaskType(taskId);
  if (m_userTasks.empty()) {
    CancelTimer(m_samplingTimerId);
    CancelTimer(m_speedTimerId);
    m_timersRunning = false;
  }
}

void GlobalStatInfo::FillSnapshot(RunningTaskStat& stat) const {
  stat.running_task_sum = m_runningTaskSum;
  stat.running_user_task_sum = m_runningUserTaskSum;
  stat.sample_count = m_sampleCount;
  stat.start_time = NowMs();
  stat.all_bytes_at_start = m_globalBytes[RECV_DATA_ALL];
  std::memcpy(stat.global_bytes_at_start, m_globalBytes, sizeof(m_globalBytes));
}

void GlobalStatInfo::AddUserTask(uint64_t taskId) {
  if (m_userTasks.count(taskId) != 0) return;
  auto user = std::make_unique<UserTaskStat>();
  FillSnapshot(user->stat);
  user->stat.task_id = taskId;
  m_userTasks.emplace(taskId, std::move(user));
}

void GlobalStatInfo::AddSubTask(uint64_t parentId, uint64_t taskId) {
  auto parent = m_userTasks.find(parentId);
  if (parent == m_userTasks.end()) return;
  auto& subs = parent->second->sub_tasks;
  if (subs.count(taskId) != 0) return;
  auto sub = std::make_unique<RunningTaskStat>();
  FillSnapshot(*sub);
  sub->task_id = taskId;
  subs.emplace(taskId, std::move(sub));
}

void GlobalStatInfo::RemoveUserTask(uint64_t taskId) { m_userTasks.erase(taskId); }

void GlobalStatInfo::RemoveSubTask(uint64_t parentId, uint64_t taskId) {
  auto parent = m_userTasks.find(parentId);
  if (parent != m_userTasks.end()) parent->second->sub_tasks.erase(taskId);
}

void GlobalStatInfo::AddTaskType(uint64_t taskId, StatTaskType type) {
  if (IsRecordableTaskType(type)) m_taskTypes.emplace(taskId, type);
}

void GlobalStatInfo::UpdateTaskType(uint64_t taskId, StatTaskType type) {
  if (IsRecordableTaskType(type)) m_taskTypes[taskId] = type;
}

StatTaskType GlobalStatInfo::GetTaskType(uint64_t taskId) const {
  auto it = m_taskTypes.find(taskId);
  return it != m_taskTypes.end() ? it->second : STAT_TASK_NONE;
}

void GlobalStatInfo::ReleaseTaskType(uint64_t taskId) { m_taskTypes.erase(taskId); }

// --- Counting ---

void GlobalStatInfo::AddRecvBytesByType(uint64_t bytes, RecvDataType type, uint64_t taskId,
                                        uint64_t parentId) {
  if (!IsCountedType(type)) return;
  if (parentId != 0) {
    auto parent = m_userTasks.find(parentId);
    if (parent == m_userTasks.end()) return;
    parent->second->stat.own_bytes[type] += bytes;
    auto sub = parent->second->sub_tasks.find(taskId);
    if (sub == parent->second->sub_tasks.end()) return;
    sub->second->own_bytes[type] += bytes;
  } else {
    auto user = m_userTasks.find(taskId);
    if (user == m_userTasks.end()) return;
    user->second->stat.own_bytes[type] += bytes;
  }
  m_globalBytes[type] += bytes;

  if (type == RECV_DATA_ALL) {
    m_minuteSpeed.AddBytes(bytes, 0);
    m_recentSpeed.AddBytes(bytes, 0);
    const StatTaskType family = GetTaskType(parentId != 0 ? parentId : taskId);
    GetFamilySpeedCalculator(family == STAT_TASK_VOD_PLAY_MODE2 || family == STAT_TASK_VOD)
        ->AddBytes(bytes, 0);
  } else if (HasResSpeed(type)) {
    auto& meter = m_resSpeeds[type];
    if (!meter) meter = std::make_unique<SpeedCalculator>(50, 100);
    meter->AddBytes(bytes, 0);
  } else if (type == STAT_TASK_VOD_PLAY_MODE2) {
    m_vodSpeed.AddBytes(bytes, 0);
  }
}

void GlobalStatInfo::AddRecvBytes(uint64_t bytes, uint64_t taskId, uint64_t parentId) {
  AddRecvBytesByType(bytes, RECV_DATA_ALL, taskId, parentId);
}

void GlobalStatInfo::OnNetWorkChange(const NetWorkInfo& info) {
  if (info.type == m_network.type && info.carrier == m_network.carrier &&
      info.bssid == m_network.bssid) {
    return;
  }
  ClearGlobalSpeedQueue();
  m_network = info;
}

void GlobalStatInfo::ClearGlobalSpeedQueue() {
  m_speedQueue.clear();
  m_maxSpeeds.clear();
  m_resSpeedQueues.clear();
  m_resMaxSpeeds.clear();
}

// --- Reading ---

uint32_t GlobalStatInfo::GetRunningTaskCount() const {
  uint32_t count = 0;
  for (const auto& user : m_userTasks) {
    const size_t subs = user.second->sub_tasks.size();
    count += subs == 0 ? 1 : static_cast<uint32_t>(subs);
  }
  return count;
}

const GlobalStatInfo::RunningTaskStat* GlobalStatInfo::FindStat(uint64_t taskId,
                                                                uint64_t parentId) const {
  if (parentId != 0) {
    auto parent = m_userTasks.find(parentId);
    if (parent == m_userTasks.end()) return nullptr;
    auto sub = parent->second->sub_tasks.find(taskId);
    return sub != parent->second->sub_tasks.end() ? sub->second.get() : nullptr;
  }
  auto user = m_userTasks.find(taskId);
  return user != m_userTasks.end() ? &user->second->stat : nullptr;
}

uint64_t GlobalStatInfo::GetAllTaskDownloadBytes(uint64_t taskId, uint64_t parentId) const {
  const RunningTaskStat* stat = FindStat(taskId, parentId);
  return stat != nullptr ? m_globalBytes[RECV_DATA_ALL] - stat->all_bytes_at_start : 0;
}

uint64_t GlobalStatInfo::GetAllTaskDownloadBytesByType(RecvDataType type, uint64_t taskId,
                                                       uint64_t parentId) const {
  if (!IsCountedType(type)) return 0;
  const RunningTaskStat* stat = FindStat(taskId, parentId);
  return stat != nullptr ? m_globalBytes[type] - stat->global_bytes_at_start[type] : 0;
}

uint64_t GlobalStatInfo::GetTaskDownloadBytesByType(RecvDataType type, uint64_t taskId,
                                                    uint64_t parentId) const {
  if (!IsCountedType(type)) return 0;
  const RunningTaskStat* stat = FindStat(taskId, parentId);
  return stat != nullptr ? stat->own_bytes[type] : 0;
}

uint64_t GlobalStatInfo::GetAllTaskDownloadSpeed() {
  return m_userTasks.empty() ? 0 : m_minuteSpeed.GetSpeed(0);
}

uint64_t GlobalStatInfo::GetAllTaskDownloadSpeedLastSeconds() {
  return m_userTasks.empty() ? 0 : m_recentSpeed.GetSpeed(0);
}

uint64_t GlobalStatInfo::GetAllTaskResSpeedLastSeconds(RecvDataType type) {
  if (type < 0 || type > g_receiveKinds || m_userTasks.empty()) return 0;
  auto it = m_resSpeeds.find(type);
  if (it == m_resSpeeds.end() || !it->second) {
    SLOG_ERROR(s_logId, "Unsupport type:%d", type);
    return 0;
  }
  return it->second->GetSpeed(0);
}

uint64_t GlobalStatInfo::GetDownloadSpeedByTaskType(StatTaskType type) {
  return type == STAT_TASK_VOD_PLAY_MODE2 ? m_vodSpeed.GetSpeed(0) : 0;
}

uint64_t GlobalStatInfo::GetMaxGlobalSpeed() const {
  return m_speedQueue.empty() || m_maxSpeeds.empty() ? 0 : m_maxSpeeds.front();
}

uint64_t GlobalStatInfo::GetMaxGlobalSpeedByType(RecvDataType type) const {
  auto it = m_resMaxSpeeds.find(type);
  return it == m_resMaxSpeeds.end() || it->second.empty() ? 0 : it->second.front();
}

double GlobalStatInfo::AvgSinceStart(const RunningTaskStat& stat, uint64_t bytesNow,
                                     uint64_t bytesAtStart) const {
  const uint64_t elapsed = std::max<uint64_t>(1, NowMs() - stat.start_time);
  return static_cast<double>(bytesNow - bytesAtStart) * 1000.0 / static_cast<double>(elapsed);
}

double GlobalStatInfo::GetAllTaskDownloadSpeedAvg(uint64_t taskId, uint64_t parentId) const {
  const RunningTaskStat* stat = FindStat(taskId, parentId);
  if (stat == nullptr) return 0;
  return AvgSinceStart(*stat, m_globalBytes[RECV_DATA_ALL], stat->all_bytes_at_start);
}

double GlobalStatInfo::GetDownloadSpeedAvgByTaskType(uint64_t taskId, uint64_t parentId,
                                                     StatTaskType type) const {
  const RunningTaskStat* stat = FindStat(taskId, parentId);
  if (stat == nullptr || !IsCountedType(type) || GetTaskType(taskId) != type) return 0;
  return AvgSinceStart(*stat, m_globalBytes[type], stat->global_bytes_at_start[type]);
}

double GlobalStatInfo::GetRunningTaskAvg(uint64_t parentId, uint64_t taskId) const {
  const RunningTaskStat* stat = FindStat(taskId, parentId);
  if (stat == nullptr) return 0;
  const uint32_t sum = m_runningTaskSum - stat->running_task_sum;
  const uint32_t samples = m_sampleCount - stat->sample_count;
  return static_cast<double>(sum) / static_cast<double>(std::max<uint32_t>(1, samples));
}

double GlobalStatInfo::GetRunningUserTaskCountAvg(uint64_t parentId, uint64_t taskId) const {
  const RunningTaskStat* stat = FindStat(taskId, parentId);
  if (stat == nullptr) return 0;
  const uint32_t sum = m_runningUserTaskSum - stat->running_user_task_sum;
  const uint32_t samples = m_sampleCount - stat->sample_count;
  return static_cast<double>(sum) / static_cast<double>(std::max<uint32_t>(1, samples));
}

// --- Timers and samples ---

void GlobalStatInfo::StartTimer(uint32_t interval, bool repeat, uint64_t userData,
                                uint64_t& timerId) {
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) {
    SLOG_ERROR(s_logId, "no timer set on this thread, userData:%llu",
               static_cast<unsigned long long>(userData));
    return;
  }
  timerId = timers->StartTimer(interval, repeat, &GlobalStatInfo::OnTimer, this,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(userData)));
}

void GlobalStatInfo::CancelTimer(uint64_t& timerId) {
  if (timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(timerId);
  timerId = 0;
}

void GlobalStatInfo::OnTimer(uint64_t, void* user1, void* user2) {
  static_cast<GlobalStatInfo*>(user1)->HandleTimeOut(
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user2)));
}

void GlobalStatInfo::HandleTimeOut(uint64_t userData) {
  if (userData == kSamplingTimer) {
    m_samplingTimerId = 0;
    m_runningUserTaskSum += GetRunningUserTaskCount();
    m_sampleCount += 1;
    m_runningTaskSum += GetRunningTaskCount();
    StartTimer(kSamplingIntervalMS, false, kSamplingTimer, m_samplingTimerId);
  } else if (userData == kSpeedTimer) {
    m_speedTimerId = 0;
    PushSpeedSample(GetAllTaskDownloadSpeedLastSeconds(), m_windowLength, m_speedQueue,
                    m_maxSpeeds);
    for (RecvDataType type : kResSpeedTypes) {
      PushSpeedSample(GetAllTaskResSpeedLastSeconds(type), m_windowLength, m_resSpeedQueues[type],
                      m_resMaxSpeeds[type]);
    }
    StartTimer(m_speedIntervalMS, false, kSpeedTimer, m_speedTimerId);
  }
}

void GlobalStatInfo::PushSpeedSample(uint64_t sample, uint64_t windowLength,
                                     std::list<uint64_t>& samples, std::deque<uint64_t>& maxima) {
  samples.push_back(sample);
  while (!maxima.empty() && maxima.back() < sample) maxima.pop_back();
  maxima.push_back(sample);
  if (samples.size() > windowLength) {
    const uint64_t oldest = samples.front();
    samples.pop_front();
    if (!maxima.empty() && maxima.front() == oldest) maxima.pop_front();
  }
}
