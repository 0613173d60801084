// StrategyPipeStat: the per-strategy pipe measurements the data pipes report
// (state reached, performance entries, requested bytes), and the task
// statistics they record. The pipe statistics are collected by the dispatch
// strategies' statistics once those exist; until then only the task
// statistics are kept, in the process-wide TaskStatModule.
#pragma once

#include <cstdint>
#include <string>

#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"

class StrategyPipeStat {
 public:
  // entry: 0 lifetime, 1 connect cost, 2 handshake cost, 3 transferable
  // duration, 4 transferring duration, 5 round-trip time (ms, -1 unmeasured).
  static void AddStrategyPipePerfStat(int entry, int64_t value, uint32_t reportId, uint32_t strategyId,
                                      uint64_t pipeId) {}
  static void AddStrategyPipeRecvBytes(uint32_t reportId, uint32_t strategyId, uint64_t bytes) {}
  static void AddStrategyPipeReqBytes(uint32_t reportId, uint32_t strategyId, int entry, uint64_t bytes) {}
  // state: 0 created, 1 connected, 2 handshaken, 3 transferable,
  // 4 transferring, 5 available.
  static void AddStrategyPipeStat(int state, uint32_t reportId, uint32_t strategyId, uint64_t pipeId) {}

  // A task statistic under the report id (nothing for report id 0).
  static void AddTaskStat(uint32_t reportId, const std::string& key, int64_t value, int add = 0) {
    if (reportId == 0) return;
    if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
      module->AddTaskStatInfo(reportId, key, value, add);
  }
  static void AddTaskStat(uint32_t reportId, const std::string& key, const std::string& value) {
    if (reportId == 0) return;
    if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
      module->AddTaskStatInfo(reportId, key, value);
  }
};
