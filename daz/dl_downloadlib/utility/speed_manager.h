// SpeedManager: the engine-wide speed controller, the parent of every task's
// controller. Its own limit is the user's engine-wide download limit, -1
// (none) until one is set; the upload limit is kept beside it for the upload
// module.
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
  // The engine's effective limits, -1 for none.
  void GetSpeedLimit(long long& download, long long& upload) {
    download = GetRecursiveSpeedLimit();
    upload = m_uploadLimit;
  }

  // Received bytes of every task, for the engine-wide download statistics.
  void AddDownloadBytes(uint64_t bytes) {
    m_downloadBytes.fetch_add(bytes, std::memory_order_relaxed);
  }
  uint64_t GetDownloadBytes() const { return m_downloadBytes.load(std::memory_order_relaxed); }

  // The host's engine-wide limits in bytes per second; -1 for none.
  void SetEngineSpeedLimit(int64_t download, int64_t upload) {
    SetSpeedLimit(download, false);
    m_uploadLimit = upload;
  }

  // The highest engine download speed seen so far.
  void ReportDownloadSpeed(uint64_t speed) {
    if (speed > m_maxDownloadSpeed) m_maxDownloadSpeed = speed;
  }
  uint64_t GetMaxDownloadSpeed() const { return m_maxDownloadSpeed; }

  // True when the engine's download speed has a limit.
  static bool EngineDownloadLimited() {
    SpeedManager* manager = SingletonEx<SpeedManager>::GetInstance();
    return manager != nullptr && manager->GetRecursiveSpeedLimit() != -1;
  }

 private:
  std::atomic<uint64_t> m_downloadBytes{0};
  int64_t m_uploadLimit = -1;
  uint64_t m_maxDownloadSpeed = 0;
};
