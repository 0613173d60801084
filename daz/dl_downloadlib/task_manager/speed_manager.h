// SpeedManager: the engine-wide speed controller. Its own limit is the
// user's engine-wide download limit, -1 (none) until one is set.
//
// The process-wide instance is SingletonEx<SpeedManager>; without one the
// engine is unlimited.
#pragma once

#include <atomic>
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

  // Received bytes of every task, for the engine-wide download statistics.
  void AddDownloadBytes(uint64_t bytes) {
    m_downloadBytes.fetch_add(bytes, std::memory_order_relaxed);
  }
  uint64_t GetDownloadBytes() const { return m_downloadBytes.load(std::memory_order_relaxed); }

  // True when the engine's download speed has a limit.
  static bool EngineDownloadLimited() {
    SpeedManager* manager = SingletonEx<SpeedManager>::GetInstance();
    return manager != nullptr && manager->GetRecursiveSpeedLimit() != -1;
  }

 private:
  std::atomic<uint64_t> m_downloadBytes{0};
};
