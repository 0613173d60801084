// The framework build's speed controller: it refreshes its byte budget at
// most once a second, through a step of its own that also asks the parent,
// and answers the stored figure in between. Engine main thread only.
#pragma once

#include <cstdint>

#include "utility/speed_controller.h"

namespace corvekit {

class BudgetSpeedController : public SpeedController {
 public:
  explicit BudgetSpeedController(SpeedController* parent = nullptr) : SpeedController(parent) {}

  // `now` 0 stands for the current tick. Within 1000 ms of the last refresh
  // the stored figure, unasked; else a refresh.
  int64_t GetAvailableBytes(uint64_t now) override;
  // The controller's own budget (limit plus the carried deficit), capped by
  // the parent's figure; -1 for no limit anywhere.
  virtual int64_t GetAvailableBytesRecursively(uint64_t now);

 private:
  bool m_refreshed = false;
};

// Controllers the engine makes on demand (the ZorezARIR one) take this form.
void InstallBudgetSpeedControllers();

}  // namespace corvekit
