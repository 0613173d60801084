// One adaptive request (batch) of an adaptive task: the sub-file indices it
// covers, its state and its speeds. The adaptive wrapper owns these; the
// adaptive task reads and advances them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "utility/speed_calculator.h"

class AdaptiveTask;

struct AdaptiveBatchInfo {
  AdaptiveBatchInfo(uint64_t id, AdaptiveTask* owner) : batchId(id), task(owner) {}

  uint32_t nextPosition = 0;  // the next position of the index list to start
  uint64_t batchId;
  AdaptiveTask* task;
  std::vector<uint32_t> indices;  // sub-file indices, in request order
  uint32_t state = 0;             // 0 added, 1 started, 2 success, 3 failed, 4 stopped
  // Total and per source group (origin, servers, peers) bytes and speeds.
  uint64_t bytes[4] = {0, 0, 0, 0};
  SpeedCalculator speeds[4] = {{40, 100}, {40, 100}, {40, 100}, {40, 100}};
};

using AdaptiveBatchMap = std::unordered_map<uint64_t, AdaptiveBatchInfo*>;
