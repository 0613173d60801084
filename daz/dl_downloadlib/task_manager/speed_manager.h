// SpeedManager: the engine-wide speed controller. Its own limit is the
// user's engine-wide download limit, -1 (none) until one is set.
//
// The process-wide instance is SingletonEx<SpeedManager>; without one the
// engine is unlimited.
#pragma once

#include <cstdint>

#include "utility/singleton_ex.h"
#include "utility/speed_controller.h"

class SpeedManager : public SpeedController {
 public:
  // The engine's effective limits, -1 for none. Uploads are not limited here.
  void GetSpeedLimit(long long& download, long long& upload) {
    download = GetRecursiveSpeedLimit();
    upload = -1;
  }

  // True when the engine's download speed has a limit.
  static bool EngineDownloadLimited() {
    SpeedManager* manager = SingletonEx<SpeedManager>::GetInstance();
    return manager != nullptr && manager->GetRecursiveSpeedLimit() != -1;
  }
};
