// BlockProgress: how long a task has gone without completing a block.
//
// A source that answers but never delivers (an error status, a connection
// closed at once, a stall after the headers, a drip of bytes, headers
// without end) would otherwise hold a task with no other source through
// every retry its budget allows. Progress is counted in the bytes the task
// received: each time they grow by a block since the last mark, the clock
// starts again, however often the source reconnects in between. The bound
// is the setting "no_block_timeout_sec" of the domain "download_dispacher"
// (60 s; 0 turns the rule off).
#pragma once

#include <cstdint>

class BlockProgress {
 public:
  static constexpr uint32_t kDefaultBoundS = 60;

  void ReadSettings();
  void SetBound(uint32_t seconds) { m_boundS = seconds; }
  uint32_t bound() const { return m_boundS; }

  // The clock starts at `now` (seconds) with `received` bytes.
  void Restart(uint32_t now, uint64_t received);
  // Counts what was received by `now`, in blocks of `blockSize` bytes;
  // true when the bound passed without a block.
  bool Stuck(uint32_t now, uint64_t received, uint64_t blockSize);

 private:
  uint32_t m_boundS = kDefaultBoundS;
  uint32_t m_since = 0;
  uint64_t m_mark = 0;
};
