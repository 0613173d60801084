// Release log files are read back block by block (a support tool reads logs
// that users send, damaged or cut short), the way log_compress.h describes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/fuzz_checks.h"
#include "utility/log_compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  QuicklzCompress codec;
  size_t at = 0;
  while (size - at >= 10) {
    uint32_t total = 0;
    uint32_t source = 0;
    FUZZ_CHECK(codec.decompress_size(bytes + at, 10, &total, &source, QuicklzCompress::easy_trans));
    if (total < 10 || total > size - at) break;
    // An exact copy, so a read past the block is caught.
    std::vector<char> block(bytes + at, bytes + at + total);
    if (!codec.decompress_qlz(block.data(), total, QuicklzCompress::easy_trans)) break;
    at += total;
  }
  return 0;
}
