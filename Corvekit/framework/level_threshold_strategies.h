// The framework build's level resource strategies: a main task's strategy
// takes the task threshold of a level answer into its controller and hands
// the answer on; the global strategy takes the global threshold into its
// own controller, without weighing the main tasks against each other and
// without telling the dispatch evaluator. Engine main thread only.
#pragma once

#include <cstdint>

#include "download_dispatcher/level_res_strategy.h"

namespace corvekit {

// A level answer's four thresholds arrive in KiB/s.
QueryAllPeerLevelStrategy LevelAnswerInBytes(uint32_t strategyFlag, uint64_t globalKiB,
                                             uint64_t globalVipKiB, uint64_t taskKiB,
                                             uint64_t taskVipKiB);

class ThresholdMainTaskLevelResStrategy : public MainTaskLevelResStrategy {
 public:
  using MainTaskLevelResStrategy::MainTaskLevelResStrategy;
  void OnConnectDispatcherUpdateThreshold(SubTaskLevelResStrategy* sub,
                                          QueryAllPeerLevelStrategy* record,
                                          uint64_t nowMs) override;
  uint64_t m_taskVIPThreshold = 0;
};

class ThresholdGlobalLevelResStrategy : public GlobalLevelResStrategy {
 public:
  using GlobalLevelResStrategy::GlobalLevelResStrategy;
  void OnConnectDispatcherUpdateThreshold(MainTaskLevelResStrategy* main,
                                          QueryAllPeerLevelStrategy* record,
                                          uint64_t nowMs) override;
  uint64_t m_globalThreshold = 0;
  uint64_t m_globalVIPThreshold = 0;
};

// Makes the engine build these forms of its main-task and global strategies.
void InstallThresholdLevelStrategies();

}  // namespace corvekit
