#include "utility/speed_controller.h"

#include <algorithm>

#include "utility/pal_time.h"
#include "utility/speed_calculator.h"

namespace {

constexpr uint64_t kPeriodMS = 1000;

uint64_t NowIfZero(uint64_t time) {
  return time != 0 ? time : static_cast<uint64_t>(pal_current_tick_ms());
}

}  // namespace

// --- SpeedController ---

SpeedController::SpeedController(SpeedController* parent) : m_parent(parent) {
  if (m_parent != nullptr) m_parent->AddChild(this);
}

SpeedController::~SpeedController() {
  if (m_parent != nullptr) m_parent->RemoveChild(this);
  // A child may appear more than once; each is told every time, harmlessly.
  for (SpeedController* child : m_children) child->ResetParent();
  m_children.clear();
}

void SpeedController::SetSpeedLimit(int64_t limit, bool reset) {
  m_speedLimit = limit < 0 ? -1 : limit;
  if (reset) ResetChildrenSpeedLimit(m_speedLimit);
}

int64_t SpeedController::GetRecursiveSpeedLimit() {
  if (m_speedLimit == 0) return 0;
  if (m_parent == nullptr) return m_speedLimit;
  const int64_t parent = m_parent->GetRecursiveSpeedLimit();
  if (m_speedLimit == -1) return parent;
  if (parent == -1) return m_speedLimit;
  return std::min(m_speedLimit, parent);
}

int64_t SpeedController::GetAvailableBytes(uint64_t time) {
  time = NowIfZero(time);
  int64_t own;
  if (m_speedLimit == -1) {
    m_availableBytes = -1;
    m_debtBytes = 0;
    own = -1;
  } else {
    if (time >= m_periodStart + kPeriodMS) {
      // What was left of the last period is not carried; only debts are.
      m_periodStart = time;
      const int64_t budget = m_speedLimit + m_debtBytes;
      m_debtBytes = budget < 0 ? budget : 0;
      m_availableBytes = budget > 0 ? budget : 0;
    }
    own = m_availableBytes;
    if (own == 0) return 0;
  }
  if (m_parent != nullptr) {
    const int64_t parent = m_parent->GetAvailableBytes(time);
    if ((parent != -1 && parent < own) || (parent >= 0 && own == -1)) return parent;
  }
  return own;
}

void SpeedController::UpdateAvailableBytes(int64_t delta, uint64_t time) {
  if (delta == 0) return;
  time = NowIfZero(time);
  if (GetAvailableBytes(time) == -1) return;
  const int64_t left = m_availableBytes + delta;
  if (left < 0) m_debtBytes += left;
  m_availableBytes = left > 0 ? left : 0;
  if (m_parent != nullptr) m_parent->UpdateAvailableBytes(delta, time);
}

void SpeedController::SetParent(SpeedController* parent) {
  if (m_parent != nullptr) m_parent->RemoveChild(this);
  m_parent = parent;
  if (m_parent != nullptr) m_parent->AddChild(this);
}

void SpeedController::Log(uint64_t time) {
  if (m_parent != nullptr) m_parent->Log(time);
}

void SpeedController::ResetChildrenSpeedLimit(int64_t value) {
  m_debtBytes = 0;
  m_availableBytes = value;
  for (SpeedController* child : m_children) child->ResetChildrenSpeedLimit(value);
}

void SpeedController::AddChild(SpeedController* child) { m_children.push_back(child); }

void SpeedController::RemoveChild(SpeedController* child) { m_children.remove(child); }

// --- BottomSpeedController ---

BottomSpeedController::BottomSpeedController(SpeedController* parent) : SpeedController(parent) {}

BottomSpeedController::~BottomSpeedController() = default;

int64_t BottomSpeedController::GetRecursiveSpeedLimit() {
  if (m_speedLimit == -1) return -1;
  if (m_parent == nullptr) return m_speedLimit;
  const int64_t parent = m_parent->GetRecursiveSpeedLimit();
  if (parent == -1) return -1;
  return std::max(m_speedLimit, parent);
}

int64_t BottomSpeedController::GetAvailableBytes(uint64_t time) {
  time = NowIfZero(time);
  if (m_speedLimit == -1) return -1;
  int64_t own = 0;
  if (m_speedLimit > 0) {
    const uint64_t limit = static_cast<uint64_t>(m_speedLimit);
    const uint64_t speed = m_speedCalculator != nullptr ? m_speedCalculator->GetSpeed(time) : 0;
    if (speed < limit) {
      const uint64_t recent =
          m_speedCalculator != nullptr ? m_speedCalculator->GetPartialSpeed(1000, time) : 0;
      own = recent > limit ? 0 : static_cast<int64_t>(limit - recent);
    }
  }
  if (m_parent != nullptr) {
    const int64_t parent = m_parent->GetAvailableBytes(time);
    if (parent == -1) return -1;
    return std::max(own, parent);
  }
  return own;
}

void BottomSpeedController::UpdateAvailableBytes(int64_t, uint64_t) {}

void BottomSpeedController::Log(uint64_t time) {
  if (m_parent != nullptr) m_parent->Log(time);
}

// --- SpeedControllerGroup ---

void SpeedControllerGroup::AddSpeedController(SpeedController* controller) {
  if (controller != nullptr) m_controllers.insert(controller);
}

void SpeedControllerGroup::RemoveSpeedController(SpeedController* controller) {
  m_controllers.erase(controller);
}

int64_t SpeedControllerGroup::GetAvailableBytes(uint64_t time) {
  time = NowIfZero(time);
  int64_t least = -1;
  for (SpeedController* controller : m_controllers) {
    const int64_t available = controller->GetAvailableBytes(time);
    if (available == 0) return 0;
    if (available > 0 && (least == -1 || available < least)) least = available;
  }
  return least;
}

void SpeedControllerGroup::UpdateAvailableBytes(int64_t delta, uint64_t time) {
  if (delta == 0) return;
  time = NowIfZero(time);
  for (SpeedController* controller : m_controllers) {
    controller->UpdateAvailableBytes(delta, time);
  }
}

void SpeedControllerGroup::Log(uint64_t time) {
  for (SpeedController* controller : m_controllers) controller->Log(time);
}

namespace {
SpeedControllerFactory g_speedControllerFactory = nullptr;
}  // namespace

void SetSpeedControllerFactory(SpeedControllerFactory factory) {
  g_speedControllerFactory = factory;
}

SpeedController* MakeSpeedController(SpeedController* parent) {
  if (g_speedControllerFactory != nullptr) return g_speedControllerFactory(parent);
  return new SpeedController(parent);
}
