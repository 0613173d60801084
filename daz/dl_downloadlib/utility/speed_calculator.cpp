/*
 * Computes download rates by subtracting a remembered count from the running one, so a query never
 * sums the ring. Adds, samples and speed queries all go through Advance first, which means that
 * asking for a speed also moves the clock and may write slots. Rate then turns the byte difference
 * and a unit count into bytes per second.
 */
#include "utility/speed_calculator.h"

#include <algorithm>

#include "utility/pal_time.h"

namespace {

uint64_t NowIfZero(uint64_t time) {
  return time != 0 ? time : static_cast<uint64_t>(pal_current_tick_ms());
}

}  // namespace

SpeedCalculator::SpeedCalculator(uint64_t unitCount, uint64_t unitMS)
    : m_unitCount(std::max<uint64_t>(unitCount, 1)),
      m_unitMS(std::max<uint64_t>(unitMS, 1)),
      m_historicalBytes(m_unitCount, 0) {
  m_startIndex = static_cast<uint64_t>(pal_current_tick_ms()) / m_unitMS;
  m_currentIndex = m_startIndex;
}

void SpeedCalculator::Advance(uint64_t time) {
  const uint64_t next = time / m_unitMS;
  const uint64_t old = m_currentIndex;
  m_currentIndex = next;
  // After a long pause only the last N units matter: with N 40, old 10000 and next 46000, the loop
  // starts at 45960 and writes 40 slots.
  uint64_t i = old + m_unitCount < next ? next - m_unitCount : old;
  for (; i < next; ++i) m_historicalBytes[i % m_unitCount] = m_currentBytes;
}

void SpeedCalculator::AddBytes(uint64_t bytes, uint64_t time) {
  Advance(NowIfZero(time));
  // Added after the move, so the slots just left keep the count without these bytes.
  m_currentBytes += bytes;
}

void SpeedCalculator::AddSample(uint64_t total) {
  Advance(static_cast<uint64_t>(pal_current_tick_ms()));
  m_currentBytes = total;
}

void SpeedCalculator::Update(uint64_t time) { Advance(time); }

uint64_t SpeedCalculator::Elapsed() const {
  // A time earlier than the start (a tick read before the meter was made or
  // cleared) would otherwise give 0 units, or a wrapped count, and a division
  // by zero below.
  if (m_currentIndex < m_startIndex) return 1;
  return m_currentIndex - m_startIndex + 1;
}

uint64_t SpeedCalculator::Rate(uint64_t bytes, uint64_t units) const {
  // Multiplying first keeps the fraction until the end: 1000 bytes over 6 units of 100 ms give
  // 1000000 / 600 = 1666. Units must not be 0.
  return bytes * 1000 / (m_unitMS * units);
}

uint64_t SpeedCalculator::GetSpeed(uint64_t time) {
  Advance(NowIfZero(time));
  const uint64_t c = m_currentIndex;
  const uint64_t n = c < m_unitCount + m_startIndex ? Elapsed() : m_unitCount;
  // Unit c has not been left yet, so its slot still holds the count from unit c - N, or 0 if the
  // ring has not come round.
  return Rate(m_currentBytes - Slot(c), n);
}

uint64_t SpeedCalculator::GetPartialSpeed(uint64_t spanMS, uint64_t time) {
  Advance(NowIfZero(time));
  const uint64_t c = m_currentIndex;
  // Rounds up, so 150 ms in 100 ms units gives 2; a span of 0 becomes 1 unit.
  const uint64_t k = std::max<uint64_t>((spanMS + m_unitMS - 1) / m_unitMS, 1);
  const uint64_t n = std::min({k, Elapsed(), m_unitCount});
  // (c - n) mod N without wrapping below unit 0.
  const uint64_t slot = (c % m_unitCount + m_unitCount - n % m_unitCount) % m_unitCount;
  return Rate(m_currentBytes - m_historicalBytes[slot], n);
}

uint64_t SpeedCalculator::GetConservativeSpeed(uint64_t spanMS, uint64_t time) {
  Advance(NowIfZero(time));
  const uint64_t c = m_currentIndex;
  const uint64_t k = (spanMS + m_unitMS - 1) / m_unitMS;
  // Elapsed is at least 1, so a span of 0 still leaves a nonzero divisor.
  const uint64_t n = std::min(std::max(k, Elapsed()), m_unitCount);
  return Rate(m_currentBytes - Slot(c), n);
}

void SpeedCalculator::Clear() {
  m_startIndex = static_cast<uint64_t>(pal_current_tick_ms()) / m_unitMS;
  m_currentIndex = m_startIndex;
  m_currentBytes = 0;
  // Counts left from before would exceed the restarted running count and make the unsigned
  // subtractions wrap.
  std::fill(m_historicalBytes.begin(), m_historicalBytes.end(), 0);
}

std::string SpeedCalculator::ToString() const {
  std::string out = "m_unitCount:" + std::to_string(m_unitCount) +
                    ", m_unitMS:" + std::to_string(m_unitMS) +
                    ", m_startIndex:" + std::to_string(m_startIndex) +
                    ", m_currentIndex:" + std::to_string(m_currentIndex) +
                    ", m_currentBytes:" + std::to_string(m_currentBytes) + ", m_historicalBytes:";
  // Entries come in slot order, not by age; slots 0, 10, 20 and so on each get their own line.
  for (uint64_t i = 0; i < m_unitCount; ++i) {
    const bool tenth = i % 10 == 0;
    if (tenth) out += '\n';
    out += std::to_string(m_historicalBytes[i]);
    out += tenth ? '\n' : ' ';
  }
  return out;
}
