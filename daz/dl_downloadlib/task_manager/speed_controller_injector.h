// SpeedControllerInjector: hands each data pipe the speed controllers that
// limit it. Without limits (the default) a pipe gets none and is bounded
// only by its own controller group.
#pragma once

#include <cstdint>

class IDataPipe;
class SpeedController;

class SpeedControllerInjector {
 public:
  virtual ~SpeedControllerInjector() = default;
  // The controller of one pipe, or null.
  virtual SpeedController* GetDataPipeSpeedController(IDataPipe* pipe) { return nullptr; }
  // The controller shared by the pipes of one dispatch strategy, or null.
  virtual SpeedController* GetStrategySpeedController(uint32_t strategyId) { return nullptr; }
};
