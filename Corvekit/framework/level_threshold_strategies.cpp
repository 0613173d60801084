#include "Corvekit/framework/level_threshold_strategies.h"

namespace corvekit {

QueryAllPeerLevelStrategy LevelAnswerInBytes(uint32_t strategyFlag, uint64_t globalKiB,
                                             uint64_t globalVipKiB, uint64_t taskKiB,
                                             uint64_t taskVipKiB) {
  QueryAllPeerLevelStrategy r;
  r.strategyFlag = strategyFlag;
  r.globalThreshold = globalKiB * 1024;
  r.globalVIPThreshold = globalVipKiB * 1024;
  r.taskThreshold = taskKiB * 1024;
  r.taskVIPThreshold = taskVipKiB * 1024;
  return r;
}

void ThresholdMainTaskLevelResStrategy::OnConnectDispatcherUpdateThreshold(
    SubTaskLevelResStrategy*, QueryAllPeerLevelStrategy* record, uint64_t nowMs) {
  if (record == nullptr) return;
  m_taskThreshold = record->taskThreshold;
  m_taskVIPThreshold = record->taskVIPThreshold;
  m_taskController.SetSpeedLimit(static_cast<int64_t>(m_taskThreshold), false);
  if (m_listener != nullptr) m_listener->OnConnectDispatcherUpdateThreshold(this, record, nowMs);
}

void ThresholdGlobalLevelResStrategy::OnConnectDispatcherUpdateThreshold(
    MainTaskLevelResStrategy*, QueryAllPeerLevelStrategy* record, uint64_t) {
  if (record == nullptr) return;
  m_globalThreshold = record->globalThreshold;
  m_globalVIPThreshold = record->globalVIPThreshold;
  m_controller.SetSpeedLimit(static_cast<int64_t>(m_globalThreshold), false);
}

void InstallThresholdLevelStrategies() {
  LevelStrategyFactories factories;
  factories.makeMain = [](uint32_t reportId, uint32_t flag, SpeedCalculator* taskSpeed,
                          bool vod) -> MainTaskLevelResStrategy* {
    return new ThresholdMainTaskLevelResStrategy(reportId, flag, taskSpeed, vod);
  };
  factories.makeGlobal = [](uint32_t flag) -> GlobalLevelResStrategy* {
    return new ThresholdGlobalLevelResStrategy(flag);
  };
  SetLevelStrategyFactories(factories);
}

}  // namespace corvekit
