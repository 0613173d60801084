// The framework build's connect dispatcher for IDC tasks (strategy type 5):
// the regulated dispatcher held to two origin speed thresholds, one for this
// task's origin traffic and one for all tasks'. A task threshold of 0 opens
// no origin pipe; both at 0 also close the open ones in every close step of
// dispatch mode 0; -1 is no threshold. The origin controllers belong to the
// task; without them only the pipe rules apply. Engine main thread only.
#pragma once

#include <cstdint>

#include "Corvekit/framework/regulated_connect_dispatcher.h"

class P2spDownloadDispatcher;
class SpeedController;

namespace corvekit {

class ThresholdIdcConnectDispatcher : public RegulatedConnectDispatcher {
 public:
  static constexpr uint64_t kNoThreshold = UINT64_MAX;

  ThresholdIdcConnectDispatcher(DispatchInfo* info, ResourceManager* manager,
                                IDataPipeEvents* events, SpeedController* originTask,
                                SpeedController* originGlobal, uint64_t taskId, uint32_t reportId);

  void HandleClosePipe() override;
  void DispatchOriginResource() override;
  uint32_t GetMaxOriginPipeCountLimit(bool initial) const override;

  void SetIdcSpeedThreshold(uint64_t task, uint64_t global);
  // Closes up to `count` origin pipes: the origin-first pipe, then by
  // average speed from the highest down.
  void CloseOriginPipe(uint32_t count);
  uint64_t GetNotOriginResSpeed() const;

  uint64_t m_taskThreshold = 2097152;
  uint64_t m_globalThreshold = 0;

 private:
  SpeedController* m_originTask;
  SpeedController* m_originGlobal;
};

// The IDC connect dispatcher of a download dispatcher that runs the IDC
// strategy (made now if it is not yet), else null: a dispatcher of another
// strategy is never given one for this.
ThresholdIdcConnectDispatcher* IdcConnectDispatcherOf(P2spDownloadDispatcher* dispatcher);

}  // namespace corvekit
