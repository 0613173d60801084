// The regulation record of one flow-regulation group and its no-hungry
// maintenance: the windows the period schedule measures with, the state it
// moves through, and the watch that keeps the one flag of strategy mode 1
// neither starved nor running far above its threshold.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

class GlobalLevelResStrategy;

struct FlowRegulationInfo {
  // State 2 is "Explore", or "Stable" while the stable flag is set.
  enum : uint32_t { kNotStart = 0, kImprove = 1, kExplore = 2 };

  // What the P2SP task reports of its group: the target and the counters,
  // the counters in seconds.
  struct ReguStat {
    uint64_t target = 0;
    uint64_t pass = 0;
    uint64_t improve = 0;
    uint64_t stable = 0;
    uint64_t stableEnter = 0;
  };

  // (time ms, speed) entries whose front is the minimum over `width` s.
  struct WatchMinSpeedInfo {
    std::deque<std::pair<uint64_t, uint64_t>> entries;
    uint32_t width = 2;
    void PushWatchSpeed(uint64_t speed, uint64_t nowMs);
    uint64_t Min() const { return entries.empty() ? 0 : entries.front().second; }
  };

  // (time ms, speed) entries whose front is the maximum over `width` s.
  struct AvgSpeedVolatility {
    std::deque<std::pair<uint64_t, uint64_t>> entries;
    uint32_t width = 120;
    void PushStableSpeed(uint64_t speed, uint64_t nowMs);
    uint64_t Max() const { return entries.empty() ? ~uint64_t{0} : entries.front().second; }
  };

  uint32_t state = kNotStart;
  uint64_t target = 0;
  uint64_t regulating = 0;
  bool stable = false;
  uint64_t upper = 0;
  uint64_t lower = 0;
  uint32_t pendingLevel = 0;
  uint32_t periods = 0;
  WatchMinSpeedInfo minWindow;
  AvgSpeedVolatility stableWindow;
  std::deque<uint64_t> pairWindow;
  uint32_t pairWidth = 5;
  std::deque<uint64_t> avgWindow;
  uint64_t avgSum = 0;
  uint32_t avgWidth = 5;
  std::map<uint32_t, uint64_t> periodBytes;
  uint64_t periodTotal = 0;

  // Back to "NotStart" with `target`; the per-period bytes stay.
  void reset(uint64_t newTarget);
};

class NoHungryMaintenance {
 public:
  NoHungryMaintenance();

  // Watches `global` (null: forgets its flag and threshold only).
  void UpdateStrategy(GlobalLevelResStrategy* global);
  // Forgets the flag and threshold, keeping the watched strategy.
  void ClearFlag() {
    m_flag = 0;
    m_threshold = 0;
  }
  // One period: -2 close two, -1 close one, 0 hold, 1 open one, 2 open many.
  // Also sets the watched strategy's threshold effect.
  int DoPeriodSchedule(uint64_t speed, uint64_t limit);

  uint64_t m_threshold = 0;
  int64_t m_limit = -1;
  uint64_t m_belowMs = 0;
  uint64_t m_lowMs = 0;
  bool m_maintaining = false;
  uint64_t m_lastTick = 0;
  uint32_t m_flag = 0;
  GlobalLevelResStrategy* m_strategy = nullptr;
  uint32_t m_durMs;
  uint32_t m_loMs;
  uint32_t m_pprMs;
  uint32_t m_fitPercent;
};
