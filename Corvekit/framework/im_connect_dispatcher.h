// The framework build's dispatching for files expected to be small
// (strategy type 7). While the file is taken for small (the small-file
// phase, from construction until a known size passes "small_file_size" of
// "task"), the task downloads from its origin alone with at most three origin
// pipes, each given a third of the file; after it, the regulated dispatcher's
// tick with the usual origin limit. Engine main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Corvekit/framework/regulated_connect_dispatcher.h"
#include "download_dispatcher/common_dispatch_strategy.h"

namespace corvekit {

constexpr int kImStrategyType = 7;

class IMConnectDispatcher : public RegulatedConnectDispatcher {
 public:
  IMConnectDispatcher(DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events,
                      uint64_t taskId, uint32_t reportId);

  void HandleOpenPipe() override;
  void UpdateMaxPipeCount() override;
  bool CanCloseOriginFirstPipe() override;
  uint32_t GetMaxOriginPipeCountLimit(bool initial) const override;
};

class IMDispatchStrategy : public CommonDispatchStrategy {
 public:
  using CommonDispatchStrategy::CommonDispatchStrategy;

  std::string GetStrategyName() override { return "IMDispatchStrategy"; }
  bool DispatchNormalRange(IDataPipe* pipe) override;
  uint32_t CalcRangeLengthForAssign(IDataPipe* pipe, bool& isPrioRes) override;

 private:
  // A third of the file while small and its size is known; else 0.
  uint64_t SmallFileThird() const;
};

// The framework's pair for strategy type 7; false for any other type.
bool MakeFrameworkExtraStrategy(int32_t type, DispatchInfo* info, ResourceManager* manager,
                                IDataPipeEvents* events, uint64_t taskId, uint32_t reportId,
                                bool external, IConnectDispatcher** connect,
                                IDispatchStrategy** strategy);

}  // namespace corvekit
