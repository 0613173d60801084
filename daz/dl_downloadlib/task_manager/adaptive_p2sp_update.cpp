/*
 * Decides on each tick whether one more sub-task should switch mode. Tick sums speeds into a
 * window; at its end EndWindow compares it with the previous one and moves m_expected, and on
 * other ticks the largest eligible file may be picked. The caller makes the switch and must show
 * it in the next call's subs.
 */
#include "task_manager/adaptive_p2sp_update.h"

#include <algorithm>

namespace {

bool Known(uint64_t size) { return size != 0 && size != ~0ull; }

}  // namespace

void AdaptiveP2spUpdate::EndWindow(uint32_t window) {
  const uint64_t average = m_windowSum / window;
  if (average < kFastWindowAverage && m_peakSpeed != 0) {
    // Exactly 5 % more is not enough: sums of 20000000 and 21000000 give 2100000000 on both sides.
    if (average > m_peakSpeed && m_windowSum * 100 > m_prevWindowSum * 105) {
      if (m_expected < kMaxP2spSubTasks) ++m_expected;
      m_maxExpected = std::max(m_maxExpected, m_expected);
    } else if (m_windowSum * 100 < m_prevWindowSum * 95) {
      // The previous sum cannot be 0 here, as nothing is below 0. A loss of 20 % takes back 4, one
      // of 6 % takes back 1.
      const uint64_t drop = (m_prevWindowSum - m_windowSum) * 100 / m_prevWindowSum / 5;
      m_expected = drop >= m_expected ? 0 : m_expected - static_cast<uint32_t>(drop);
    }
  }
  m_prevWindowTicks = m_windowTicks;
  m_prevWindowSum = m_windowSum;
  m_windowTicks = 0;
  m_windowSum = 0;
}

int AdaptiveP2spUpdate::Tick(uint64_t nowMs, uint64_t speed, const std::vector<SubFile>& subs) {
  const uint32_t window = std::max<uint32_t>(1, m_intervalMs / kTickMs);
  const uint64_t elapsed = nowMs >= m_startMs ? nowMs - m_startMs : 0;
  ++m_windowTicks;
  m_windowSum += speed;
  // The first interval sets the peak that later windows must beat.
  if (m_peakSpeed == 0 || elapsed < m_intervalMs) m_peakSpeed = std::max(m_peakSpeed, speed);
  if (m_windowTicks >= window) {
    EndWindow(window);
    return -1;
  }
  if (elapsed < m_intervalMs || m_peakSpeed == 0) return -1;
  if (m_windowSum / m_windowTicks >= kFastWindowAverage) return -1;

  uint32_t inP2sp = 0;
  int candidate = -1;
  uint64_t candidateSize = kSmallFile;
  for (size_t i = 0; i < subs.size(); ++i) {
    if (subs[i].p2spMode) {
      ++inP2sp;
      continue;
    }
    // Ties keep the first found.
    if (Known(subs[i].fileSize) && subs[i].fileSize > candidateSize) {
      candidate = static_cast<int>(i);
      candidateSize = subs[i].fileSize;
    }
  }
  if (inP2sp >= kMaxP2spSubTasks) return -1;
  // Lifts a count that fell to 0, which would otherwise block every switch.
  if (subs.empty() || inP2sp == 0) m_expected = std::max<uint32_t>(m_expected, 1);
  if (candidate >= 0 && inP2sp < m_expected) return candidate;
  return -1;
}
