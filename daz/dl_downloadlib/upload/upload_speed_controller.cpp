/*
 * Turns a bytes-per-second limit into refills of the shared quota, driven by a repeating thread
 * timer that runs only while a limit is set. The timer holds a raw pointer to the controller, so
 * the destructor has to cancel it.
 */
#include "upload/upload_speed_controller.h"

#include "utility/pal_timer.h"

UploadSpeedController::~UploadSpeedController() { StopQuotaUpdateClock(); }

void UploadSpeedController::SetUploadSpeedLimit(int64_t bytesPerSecond) {
  if (bytesPerSecond == -1) {
    m_quota.SetRefillAmount(-1);
    StopQuotaUpdateClock();
    m_quota.EngageInfiniteQuota();
    return;
  }
  StartQuotaUpdateClock();
  // The fraction is dropped: a limit of 100001 refills 50000 each time.
  m_quota.SetRefillAmount(static_cast<int64_t>(static_cast<double>(bytesPerSecond) * 0.5));
  // The first refill happens at once instead of one interval later.
  m_quota.UpdateQuota(m_quota.RefillAmount());
}

void UploadSpeedController::StartQuotaUpdateClock() {
  if (m_timerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer())
    m_timerId = timers->StartTimer(kRefillMs, true, OnTimer, this, nullptr);
}

void UploadSpeedController::StopQuotaUpdateClock() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void UploadSpeedController::OnTimer(uint64_t, void* user1, void*) {
  static_cast<UploadSpeedController*>(user1)->OnQuotaUpdate();
}
