// DopDispatchStrategy: the common strategy restricted to the play-position
// (prior) ranges inside the no-data window: it fetches only what the
// task's data consumer asks for, never normal, bad or racing ranges.
#pragma once

#include "download_dispatcher/common_dispatch_strategy.h"

class DopDispatchStrategy : public CommonDispatchStrategy {
 public:
  DopDispatchStrategy(DispatchInfo* info, IConnectDispatcher* connect, uint64_t taskId,
                      uint32_t reportId, bool isExternalSdCard, bool dop)
      : CommonDispatchStrategy(info, connect, taskId, reportId, isExternalSdCard), m_dop(dop) {}

  std::string GetStrategyName() override { return "DopDispatchStrategy"; }
  // Only the racing set: no bad-range upkeep, and pipes never count as the
  // only one, so head pieces are always cut short.
  void UpdateDispatchInfo() override { UpdateOverlapAssignRange(); }
  bool DispatchNormalPipe(IDataPipe* pipe) override { return DispatchPriorRange(pipe) >= 0; }
  int32_t DispatchPriorRange(IDataPipe* pipe) override;

  bool m_dop;
};
