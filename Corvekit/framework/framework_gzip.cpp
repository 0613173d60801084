#include "Corvekit/framework/framework_gzip.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace corvekit {

bool Gzip::Uncompress(char* out, uint64_t& outLength, const char* in, uint64_t inLength) {
  if (in == nullptr || out == nullptr || inLength == 0) return false;
  std::vector<unsigned char> input(in, in + inLength);
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
  const uint64_t chunk = inLength;
  std::vector<unsigned char> buffer(chunk);
  zs.next_in = input.data();
  zs.avail_in = (uInt)inLength;
  uint64_t total = 0;
  for (;;) {
    zs.next_out = buffer.data();
    zs.avail_out = (uInt)chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const uint64_t produced = chunk - zs.avail_out;
    if (total + produced > kMaxOutput) {
      inflateEnd(&zs);
      memcpy(out, in, inLength);
      outLength = inLength;
      return false;
    }
    memcpy(out + total, buffer.data(), produced);
    total += produced;
    if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT) {
      inflateEnd(&zs);
      return false;
    }
    if (zs.avail_out != 0) break;  // room left in the chunk: the stream is done
  }
  inflateEnd(&zs);
  out[total] = 0;
  outLength = total;
  return true;
}

}  // namespace corvekit
