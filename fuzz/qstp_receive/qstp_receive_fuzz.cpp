// The receive side of a QSTP connection: frame headers, RangeResp messages
// and the bookkeeping of data blocks, over the unscrambled byte stream. The
// first byte sets the read window and the request's start; the rest is the
// stream.
#include <cstddef>
#include <cstdint>

#include "data_pipe/qstp_wire.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t window = 1 + data[0] % 64;
  const uint64_t start = data[0] & 0x80 ? 0 : 5;
  qstp::QstpReceiver receiver;
  receiver.StartRequest(start, 1000);
  uint64_t delivered = 0;
  size_t at = 1;
  while (at < size) {
    const size_t want = receiver.Want(window);
    FUZZ_CHECK(want != 0);
    if (want > size - at) break;
    const uint64_t next = receiver.NextPos();
    const auto out = receiver.Feed(data + at, want, true);
    at += want;
    if (out.error != 0) break;
    if (out.deliver) {
      FUZZ_CHECK(out.delivered.pos == next);
      FUZZ_CHECK(out.delivered.len >= 1 && out.delivered.len <= want);
      delivered += out.delivered.len;
      FUZZ_CHECK(receiver.NextPos() == next + out.delivered.len);
    }
    FUZZ_CHECK(delivered <= 1000);
    FUZZ_CHECK(delivered + receiver.Remaining() == 1000);
  }
  return 0;
}
