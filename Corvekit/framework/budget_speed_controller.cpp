#include "Corvekit/framework/budget_speed_controller.h"

#include "utility/pal_time.h"

namespace corvekit {

int64_t BudgetSpeedController::GetAvailableBytes(uint64_t now) {
  if (now == 0) now = static_cast<uint64_t>(pal_current_tick_ms());
  if (m_refreshed && now >= m_periodStart && now - m_periodStart < 1000) return m_availableBytes;
  m_refreshed = true;
  m_periodStart = now;
  m_availableBytes = GetAvailableBytesRecursively(now);
  return m_availableBytes;
}

int64_t BudgetSpeedController::GetAvailableBytesRecursively(uint64_t now) {
  int64_t available;
  if (m_speedLimit < 0) {
    available = -1;
    m_debtBytes = 0;
  } else {
    const int64_t v = m_speedLimit + m_debtBytes;
    m_debtBytes = v < 0 ? v : 0;
    available = v > 0 ? v : 0;
    if (v <= 0) return 0;
  }
  if (m_parent == nullptr) return available;
  const int64_t p = m_parent->GetAvailableBytes(now);
  if ((p != -1 && p < available) || (p >= 0 && available == -1)) return p;
  return available;
}

void InstallBudgetSpeedControllers() {
  SetSpeedControllerFactory([](SpeedController* parent) -> SpeedController* {
    return new BudgetSpeedController(parent);
  });
}

}  // namespace corvekit
