// UploadSpeedController: the engine-wide upload speed limit, enforced by
// refilling the shared quota every 500 ms with half the per-second limit.
// Unlimited (-1) stops the refills and makes the quota infinite, which
// wakes every waiting pipe.
//
// Engine main thread only; the refill clock is the thread's timer.
#pragma once

#include <cstdint>

#include "upload/quota_controller.h"

class UploadSpeedController {
 public:
  static constexpr uint32_t kRefillMs = 500;

  UploadSpeedController() = default;
  ~UploadSpeedController();
  UploadSpeedController(const UploadSpeedController&) = delete;
  UploadSpeedController& operator=(const UploadSpeedController&) = delete;

  // Bytes per second; -1 unlimited.
  void SetUploadSpeedLimit(int64_t bytesPerSecond);
  void StartQuotaUpdateClock();
  void StopQuotaUpdateClock();
  // One refill now.
  void OnQuotaUpdate() { m_quota.UpdateQuota(m_quota.RefillAmount()); }

  QuotaController* GetQuotaController() { return &m_quota; }
  bool ClockRunning() const { return m_timerId != 0; }

 private:
  static void OnTimer(uint64_t id, void* user1, void* user2);

  QuotaController m_quota;
  uint64_t m_timerId = 0;
};
