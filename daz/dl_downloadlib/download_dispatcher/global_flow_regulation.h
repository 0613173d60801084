// GlobalFlowRegulation: regulates speed across tasks in groups. Until it
// runs it is idle: no task joins a group, so the level strategies stop at
// the main level, and no task has a regulation target.
#pragma once

#include <cstdint>

#include "utility/singleton_ex.h"

class MainTaskLevelResStrategy;

class GlobalFlowRegulation {
 public:
  void OnTaskHasLevelResStrategy(void* task, MainTaskLevelResStrategy* main, uint64_t nowMs) {}
  uint64_t GetTargetThreshold(void* task) const { return 0; }
  void UpdateThreshold() {}
  // Bytes a pipe of the strategy flag received (isVod for a VOD task).
  void OnRecvBytes(uint64_t bytes, uint32_t strategyFlag, bool isVod) {}
};
