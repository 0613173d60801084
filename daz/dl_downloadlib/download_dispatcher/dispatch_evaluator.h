// DispatchEvaluator: the engine's measure of its own dispatch. Until it
// runs it is idle: it takes the level strategies' reports and keeps nothing.
#pragma once

#include <cstdint>

#include "utility/singleton_ex.h"

class MainTaskLevelResStrategy;

class DispatchEvaluator {
 public:
  void OnStrategyUpdate(MainTaskLevelResStrategy* main, uint32_t strategyMode,
                        uint32_t strategyFlag, uint64_t globalThreshold) {}
  void OnStrategyDestroy(MainTaskLevelResStrategy* main) {}
  void SetFlag(uint32_t flag) {}
  // Bytes a pipe of the strategy flag received at nowMs.
  void OnRecvBytes(uint64_t bytes, uint32_t strategyFlag, uint64_t nowMs) {}
};
