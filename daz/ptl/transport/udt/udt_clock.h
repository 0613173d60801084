// The millisecond tick count the UDT stream measures its times with, and
// the sequence arithmetic both directions share. The socket reads the
// loop's tick count; buffer and socket tests hand in a clock they move by
// hand.
#pragma once

#include <cstdint>

#include "ptl/transport/core/event_loop.h"

namespace PTL {

class UdtClock {
 public:
  virtual uint64_t GetTickCount() const = 0;

 protected:
  ~UdtClock() = default;
};

class LoopUdtClock final : public UdtClock {
 public:
  explicit LoopUdtClock(EventLoop* loop) : m_loop(loop) {}
  uint64_t GetTickCount() const override { return m_loop->GetTickCount(); }

 private:
  EventLoop* m_loop;
};

// Serial arithmetic: the signed distance from b to a on the 32-bit circle.
inline int32_t SeqDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

}  // namespace PTL
