/*
 * Gathers pipe figures per task and strategy level, and turns them into texts of the form
 * "level:value;level:value" for the task's statistics record. The static Add calls find the shared
 * instance and fill the level's record, making it on first use; the getters work out averages,
 * concurrency and speed from it. ReportTaskStat reads it all and hands each text to the statistics
 * module under its own key. The tables are used without a lock, so calls must not overlap.
 * Reporting does not clear a task, so a second report covers everything gathered since its start.
 */
#include "task_stat/strategy_pipe_stat.h"

#include <cmath>
#include <cstdio>

#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("StrategyPipeStat");

// Mean of the non-negative samples, rounded half away from zero; -1 when
// there is none.
int64_t Average(const std::vector<int64_t>& samples) {
  // A running mean avoids a large sum. For 10, -1, 21 the mean goes 10, 10, 15.5 and the result is
  // 16; the -1 neither adds to the mean nor to the count.
  double mean = 0;
  uint64_t n = 0;
  for (int64_t s : samples) {
    if (s < 0) continue;
    ++n;
    mean += (static_cast<double>(s) - mean) / static_cast<double>(n);
  }
  return n == 0 ? -1 : static_cast<int64_t>(std::llround(mean));
}

std::string OneDecimal(double value) {
  char text[64];
  // Rounding comes before printing because %.1f alone may take a tie to the even digit: 0.25
  // becomes 0.3 here, where plain printing can give 0.2.
  snprintf(text, sizeof(text), "%.1f", StrategyPipeStat::roundToDecimal(value, 1));
  return text;
}

// The levels of a task in ascending order.
std::map<uint32_t, const StrategyLevelPipeStat*> Sorted(const StrategyPipeStat::LevelMap& levels) {
  // The pointers lead into `levels`, so the result must not outlive that map or the removal of a
  // level.
  std::map<uint32_t, const StrategyLevelPipeStat*> out;
  for (const auto& [level, stat] : levels) out[level] = &stat;
  return out;
}

uint64_t TaskDuration(uint64_t reportId) {
  auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  const uint64_t d =
      module != nullptr ? module->GetTaskEnduranceTime(static_cast<uint32_t>(reportId)) : 0;
  // The duration is used as a divisor, so an unknown or zero one, or a missing module, counts as
  // 1.
  return d == 0 ? 1 : d;
}

}  // namespace

StrategyPipeStat::StrategyPipeStat() { m_tasks.max_load_factor(1.0f); }

StrategyPipeStat* StrategyPipeStat::Instance() {
  return SingletonEx<StrategyPipeStat>::GetInstance();
}

// Makes the task and the level when they are new, so a first call for a level is enough to make it
// appear in the report, with starting values for whatever was not counted.
StrategyLevelPipeStat& StrategyPipeStat::Level(uint64_t reportId, uint32_t level) {
  LevelMap& levels = m_tasks[reportId];
  levels.max_load_factor(1.0f);
  StrategyLevelPipeStat& stat = levels[level];
  return stat;
}

void StrategyPipeStat::AddStrategyPipeStat(int state, uint64_t reportId, uint32_t level,
                                           uint64_t pipeId) {
  StrategyPipeStat* self = Instance();
  if (self == nullptr || reportId == 0) return;
  StrategyLevelPipeStat& stat = self->Level(reportId, level);
  // `state` is the index into the stage table. One out of range counts no pipe, though the level's
  // record has been made by now.
  if (state >= 0 && state <= AVAILABLE) stat.stages[state].insert(pipeId);
}

void StrategyPipeStat::AddStrategyPipePerfStat(int entry, int64_t value, uint64_t reportId,
                                               uint32_t level, uint64_t pipeId) {
  StrategyPipeStat* self = Instance();
  if (self == nullptr || reportId == 0) return;
  // As above, the level is made before the entry is checked.
  StrategyLevelPipeStat& s = self->Level(reportId, level);
  if (entry < 0 || entry > RTT) return;
  // RTT has fields of its own and must leave here, before `entry` is used as an index into the
  // sample tables.
  if (entry == RTT) {
    s.rttSamples.push_back(value);
    s.rttMax = std::max(s.rttMax, value);
    // A min of -1 means none yet. From there, samples 40, -1, 25 take the min to 40, 40, 25, and
    // the average ends at 33, from 32.5.
    if (s.rttMin == -1) {
      if (value != -1) s.rttMin = value;
    } else if (value >= 0) {
      s.rttMin = std::min(s.rttMin, value);
    }
    s.rttAvg = Average(s.rttSamples);
    return;
  }
  s.samples[entry].push_back(value);
  // The entry below CONNECT_COST has samples and an average but no max or min, so those two tables
  // are indexed one lower than the entry.
  if (entry >= CONNECT_COST) {
    const int i = entry - 1;
    s.max[i] = std::max(s.max[i], value);
    if (s.min[i] == -1) {
      s.min[i] = value;
    } else if (entry <= HANDSHAKE_COST || value >= 0) {
      // For the entries above HANDSHAKE_COST a negative sample cannot lower a min that is already
      // set.
      s.min[i] = std::min(s.min[i], value);
    }
  }
  // The average is worked out anew from all samples kept, so each call costs time in proportion to
  // their number.
  s.avg[entry] = Average(s.samples[entry]);
}

void StrategyPipeStat::AddStrategyPipeRecvBytes(uint64_t reportId, uint32_t level, uint64_t bytes) {
  StrategyPipeStat* self = Instance();
  if (self == nullptr) return;
  self->Level(reportId, level).recvBytes += bytes;
}

// Each call adds to both the bytes and the count of its entry, so one call must stand for one
// request, cancel or allocation. An unknown entry changes neither.
void StrategyPipeStat::AddStrategyPipeReqBytes(uint64_t reportId, uint32_t level, int entry,
                                               uint64_t bytes) {
  StrategyPipeStat* self = Instance();
  if (self == nullptr) return;
  StrategyLevelPipeStat& s = self->Level(reportId, level);
  switch (entry) {
    case REQUEST:
      s.reqBytes += bytes;
      ++s.reqCount;
      break;
    case CANCEL:
      s.cancelBytes += bytes;
      ++s.cancelCount;
      break;
    case ALLOC:
      s.allocBytes += bytes;
      ++s.allocCount;
      break;
    case OTHER:
      s.otherBytes += bytes;
      ++s.otherCount;
      break;
    default:
      break;
  }
}

// `message` is the log's format text and must take exactly one %llu, the task's id. The pointer
// returned is into the live table.
const StrategyPipeStat::LevelMap* StrategyPipeStat::Task(uint64_t reportId,
                                                         const char* message) const {
  auto it = m_tasks.find(reportId);
  if (it == m_tasks.end()) {
    SLOG_ERROR(s_logId, message, static_cast<unsigned long long>(reportId));
    return nullptr;
  }
  return &it->second;
}

// Returns a copy, which later counting does not change; an unknown task gives an empty map and an
// error in the log.
StrategyPipeStat::LevelMap StrategyPipeStat::GetStrategyPipeStat(uint64_t reportId) const {
  const LevelMap* levels = Task(reportId, "Invalid task reportId:%llu");
  return levels != nullptr ? *levels : LevelMap();
}

// Scales, rounds half away from zero and scales back: 1.25 to one decimal goes through 12.5 and 13
// to 1.3.
double StrategyPipeStat::roundToDecimal(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// Estimates how many pipes were in a state at once, averaged over the task: the mean time a pipe
// spent in it, times the number of pipes that reached it, divided by the task's duration. Five
// pipes of 2000 each in a task of 4000 give 2.5. Times and duration must be in the same unit. A
// state other than the three handled gives 0.0 for each level.
std::string StrategyPipeStat::GetConcurrentPipeCount(int state, uint64_t reportId) const {
  const LevelMap* levels = Task(reportId, "invalid task reportId:%llu");
  if (levels == nullptr) return std::string();
  const double d = static_cast<double>(TaskDuration(reportId));
  std::string out;
  for (const auto& [level, s] : Sorted(*levels)) {
    double c = 0;
    auto phase = [&](int entry, int stage) {
      // An average of -1 stands for no samples and must count as 0, or the result would be
      // negative.
      const int64_t a = s->avg[entry] < 1 ? 0 : s->avg[entry];
      return static_cast<double>(a) * static_cast<double>(s->stages[stage].size()) / d;
    };
    if (state == CREATED) c = phase(LIFE_CYCLE, CREATED);
    if (state == TRANSFERABLE) c = phase(TRANSFERABLE_DURATION, TRANSFERABLE);
    if (state == TRANSFERRING) c = phase(TRANSFERRING_DURATION, TRANSFERRING);
    if (!out.empty()) out += ';';
    out += std::to_string(level) + ':' + OneDecimal(c);
  }
  return out;
}

// Gives one total for each level, in bytes or as a number of calls as `type` asks. Levels without
// such calls are still listed, as in "0:4096;2:0", and an unknown entry or type gives 0
// throughout.
std::string StrategyPipeStat::GetPipeSendDataStat(uint64_t reportId, int entry, int type) const {
  const LevelMap* levels = Task(reportId, "invalid task reportId:%llu");
  if (levels == nullptr) return std::string();
  std::string out;
  for (const auto& [level, s] : Sorted(*levels)) {
    uint64_t v = 0;
    if (type == BYTES || type == COUNT) {
      const bool bytes = type == BYTES;
      if (entry == REQUEST) v = bytes ? s->reqBytes : s->reqCount;
      if (entry == CANCEL) v = bytes ? s->cancelBytes : s->cancelCount;
      if (entry == ALLOC) v = bytes ? s->allocBytes : s->allocCount;
      if (entry == OTHER) v = bytes ? s->otherBytes : s->otherCount;
    }
    if (!out.empty()) out += ';';
    out += std::to_string(level) + ':' + std::to_string(v);
  }
  return out;
}

// Divides the bytes received by the transferring time of all pipes together, the number of pipes
// times their average. With 1000000 bytes, 4 pipes and an average of 500 that is 1000000 / 2, or
// 500000.0; the 1000 makes it bytes per second for times in milliseconds.
std::string StrategyPipeStat::GetSinglePipeAvgSpeed(uint64_t reportId) const {
  const LevelMap* levels = Task(reportId, "invalid task reportId:%llu");
  if (levels == nullptr) return std::string();
  std::string out;
  for (const auto& [level, s] : Sorted(*levels)) {
    const int64_t a4 = s->avg[TRANSFERRING_DURATION];
    const size_t n4 = s->stages[TRANSFERRING].size();
    double speed = 0;
    // An average of 0 or -1 or no pipes would give a zero or negative divisor; such a level
    // reports 0.0.
    if (a4 > 0 && n4 != 0 && s->recvBytes != 0)
      speed = static_cast<double>(s->recvBytes) /
              (static_cast<double>(n4) * static_cast<double>(a4) / 1000.0);
    if (!out.empty()) out += ';';
    out += std::to_string(level) + ':' + OneDecimal(speed);
  }
  return out;
}

void StrategyPipeStat::ReportTaskStat(uint32_t reportId) {
  StrategyPipeStat* self = Instance();
  // The count check keeps the [] below from making an empty task, and keeps the getters from
  // logging an error for a task that had no strategy pipes.
  if (self == nullptr || reportId == 0 || self->m_tasks.count(reportId) == 0) return;
  const auto levels = Sorted(self->m_tasks[reportId]);
  // Writes one text under `key`, with `value` picking the figure from each level's record; levels
  // come in ascending order, so the texts of all keys line up.
  auto perLevel = [&](const char* key, auto value) {
    std::string text;
    for (const auto& [level, s] : levels) {
      if (!text.empty()) text += ';';
      text += std::to_string(level) + ':' + std::to_string(value(*s));
    }
    AddTaskStat(reportId, key, text);
  };
  // The order of these names must follow the state numbers, since the position is used as the
  // index into the stage table.
  static const char* kStages[] = {"StrategyPipeCreatedCount",      "StrategyPipeConnectedCount",
                                  "StrategyPipeHandshakenCount",   "StrategyPipeTransferableCount",
                                  "StrategyPipeTransferringCount", "StrategyPipeAvailableCount"};
  for (int i = 0; i < 6; ++i)
    perLevel(kStages[i], [i](const StrategyLevelPipeStat& s) { return s.stages[i].size(); });
  // These follow the entry numbers in the same way.
  static const char* kAvg[] = {
      "StrategyPipeAvgLifeCycle", "StrategyPipeAvgConnectCost", "StrategyPipeAvgHandshakeCost",
      "StrategyPipeAvgTransferableDuration", "StrategyPipeAvgTransferringDuration"};
  for (int i = 0; i < 5; ++i)
    perLevel(kAvg[i], [i](const StrategyLevelPipeStat& s) { return s.avg[i]; });
  // The max and min names start at CONNECT_COST, in step with the tables that are indexed one
  // lower than the entry.
  static const char* kMax[] = {"StrategyPipeMaxConnectCost", "StrategyPipeMaxHandshakeCost",
                               "StrategyPipeMaxTransferableDuration",
                               "StrategyPipeMaxTransferringDuration"};
  static const char* kMin[] = {"StrategyPipeMinConnectCost", "StrategyPipeMinHandshakeCost",
                               "StrategyPipeMinTransferableDuration",
                               "StrategyPipeMinTransferringDuration"};
  for (int i = 0; i < 4; ++i) {
    perLevel(kMax[i], [i](const StrategyLevelPipeStat& s) { return s.max[i]; });
    perLevel(kMin[i], [i](const StrategyLevelPipeStat& s) { return s.min[i]; });
  }
  perLevel("StrategyPipeAvgRTT", [](const StrategyLevelPipeStat& s) { return s.rttAvg; });
  // The figures from here on are combined from several fields, so the getters build the whole
  // text, each looking the task up again.
  AddTaskStat(reportId, "StrategyPipeConcurrentCreated",
              self->GetConcurrentPipeCount(CREATED, reportId));
  AddTaskStat(reportId, "StrategyPipeConcurrentTransferable",
              self->GetConcurrentPipeCount(TRANSFERABLE, reportId));
  AddTaskStat(reportId, "StrategyPipeConcurrentTransferring",
              self->GetConcurrentPipeCount(TRANSFERRING, reportId));
  AddTaskStat(reportId, "StrategyPipeRequestBytes",
              self->GetPipeSendDataStat(reportId, REQUEST, BYTES));
  AddTaskStat(reportId, "StrategyPipeRequestCount",
              self->GetPipeSendDataStat(reportId, REQUEST, COUNT));
  AddTaskStat(reportId, "StrategyPipeCancelBytes",
              self->GetPipeSendDataStat(reportId, CANCEL, BYTES));
  AddTaskStat(reportId, "StrategyPipeCancelCount",
              self->GetPipeSendDataStat(reportId, CANCEL, COUNT));
  AddTaskStat(reportId, "StrategyPipeAllocBytes",
              self->GetPipeSendDataStat(reportId, ALLOC, BYTES));
  AddTaskStat(reportId, "StrategyPipeAllocCount",
              self->GetPipeSendDataStat(reportId, ALLOC, COUNT));
  AddTaskStat(reportId, "StrategyPipeSingleAvgSpeed", self->GetSinglePipeAvgSpeed(reportId));
}

// Task 0 stands for no task and is dropped, as is a value that comes while there is no statistics
// module. `add` is passed on unchanged.
void StrategyPipeStat::AddTaskStat(uint32_t reportId, const std::string& key, int64_t value,
                                   int add) {
  if (reportId == 0) return;
  if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
    module->AddTaskStatInfo(reportId, key, value, add);
}

void StrategyPipeStat::AddTaskStat(uint32_t reportId, const std::string& key,
                                   const std::string& value) {
  if (reportId == 0) return;
  if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
    module->AddTaskStatInfo(reportId, key, value);
}
