// A byte-rate meter over a sliding window of fixed time units.
//
// Time is cut into units of `unitMS` milliseconds; unit k is tick / unitMS.
// The meter keeps one running byte count and a ring of N past counts: slot
// k mod N holds the running count as it stood when the clock left unit k, so
// the running count minus slot (c - n) mod N is what arrived in the n units
// ending with the current unit c. Moving the clock forward writes at most N
// slots however long the pause was; a clock that goes backwards writes
// nothing. The ring is allocated once, at construction.
//
// Times are ticks of the engine's monotonic clock (pal_current_tick_ms); a
// time of 0 means "now" everywhere except Update, which takes it literally.
// Rates are bytes per second, rounded down. A meter is used on its owner's
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SpeedCalculator {
 public:
  // A window of `unitCount` units of `unitMS` ms (a 0 for either counts as
  // 1), starting at the current unit with nothing counted.
  SpeedCalculator(uint64_t unitCount, uint64_t unitMS);
  virtual ~SpeedCalculator() = default;

  // Moves to `time`, then adds `bytes` to the running count.
  void AddBytes(uint64_t bytes, uint64_t time = 0);
  // Moves to now, then sets the running count to `total` (for callers that
  // keep their own cumulative counter).
  void AddSample(uint64_t total);
  // Moves to `time`, taken literally.
  void Update(uint64_t time);

  // Rate over the whole window; before the window has filled, over the
  // units since the start (the current one included).
  uint64_t GetSpeed(uint64_t time = 0);
  // Rate over the most recent `spanMS` (rounded up to whole units, at most
  // the window and at most the units since the start).
  uint64_t GetPartialSpeed(uint64_t spanMS, uint64_t time = 0);
  // The window's bytes over at least `spanMS`: a young meter reports less
  // than GetSpeed instead of extrapolating from a short start.
  uint64_t GetConservativeSpeed(uint64_t spanMS, uint64_t time = 0);

  // Starts afresh at the current unit: running count 0, ring zeroed.
  void Clear();

  // The fields and the ring in decimal, for logs.
  std::string ToString() const;

 private:
  void Advance(uint64_t time);
  // Units since the start, the current one included; at least 1 (a time
  // before the start counts as the start's unit).
  uint64_t Elapsed() const;
  uint64_t Slot(uint64_t unit) const { return m_historicalBytes[unit % m_unitCount]; }
  uint64_t Rate(uint64_t bytes, uint64_t units) const;

  uint64_t m_unitCount;
  uint64_t m_unitMS;
  uint64_t m_startIndex;
  uint64_t m_currentIndex;
  uint64_t m_currentBytes = 0;
  std::vector<uint64_t> m_historicalBytes;
};
