// AdaptiveP2spUpdate: how many of an adaptive task's running sub-tasks may
// download from every source (full P2SP mode) rather than from their origin
// alone, and which one switches next.
//
// Fed every 500 ms with the time, the task's total speed and the running
// sub-tasks (file size, mode), it measures the speed in windows of
// interval / 500 ticks: a window clearly faster than the one before (and
// faster than the peak of the first interval) lets one more sub-task run in
// full P2SP mode, a clearly slower one takes some back. Between window ends
// it switches the largest origin-only sub-file above 1 MiB while fewer than
// expected run in full mode: never in the first interval, never more than
// one per tick, never more than 10 in full mode, and nothing while the task
// is already fast (80 MiB/s on average).
//
// Pure: no clock and no timer of its own; the adaptive task feeds it.
#pragma once

#include <cstdint>
#include <vector>

class AdaptiveP2spUpdate {
 public:
  static constexpr uint32_t kTickMs = 500;
  static constexpr uint64_t kFastWindowAverage = 83886080;  // 80 MiB/s
  static constexpr uint64_t kSmallFile = 1048576;           // never switched at or below
  static constexpr uint32_t kMaxP2spSubTasks = 10;

  // What the rule sees of one running sub-task. A size of 0 or all ones is
  // not known yet.
  struct SubFile {
    uint64_t fileSize = 0;
    bool p2spMode = false;
  };

  // `intervalMs`: the measuring interval (the first interval after start
  // only measures; a window lasts intervalMs / 500 ticks, at least one).
  explicit AdaptiveP2spUpdate(uint32_t intervalMs) : m_intervalMs(intervalMs) {}

  // The task (re)started at `nowMs`; the first interval counts from here.
  void Start(uint64_t nowMs) { m_startMs = nowMs; }

  // One tick at `nowMs` with the task's current speed (bytes/s) and its
  // running sub-tasks. Returns the position in `subs` of the sub-task to
  // switch to full P2SP mode now, or -1.
  int Tick(uint64_t nowMs, uint64_t speed, const std::vector<SubFile>& subs);

  uint32_t ExpectedCount() const { return m_expected; }
  uint32_t MaxExpectedCount() const { return m_maxExpected; }
  uint64_t PeakSpeed() const { return m_peakSpeed; }

 private:
  void EndWindow(uint32_t window);

  uint32_t m_intervalMs;
  uint64_t m_startMs = 0;
  uint32_t m_expected = 0;
  uint32_t m_maxExpected = 1;
  uint64_t m_peakSpeed = 0;
  uint32_t m_windowTicks = 0;
  uint64_t m_windowSum = 0;
  uint32_t m_prevWindowTicks = 0;
  uint64_t m_prevWindowSum = 0;
};
