// The framework build's gzip decoder of HTTP response bodies: bodies that
// decode to more than 16,777,215 bytes are treated as undecodable and handed
// on as received.
#pragma once

#include <cstdint>

namespace corvekit {

class Gzip {
 public:
  static constexpr uint64_t kMaxOutput = 16777215;
  // `out` holds at least kMaxOutput + 1 bytes. On success outLength is the
  // decoded length (a zero byte follows it; a truncated stream gives what
  // could be decoded). A decoded length above kMaxOutput copies `in` to
  // `out`, sets outLength to inLength and fails; other failures leave
  // outLength unchanged.
  static bool Uncompress(char* out, uint64_t& outLength, const char* in, uint64_t inLength);
};

}  // namespace corvekit
