// A chunked body from a server, cut into pieces at points taken from its
// first byte: the decoder must never hand back more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "data_pipe/http_chunked_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 17;
  std::vector<char> body(data + 1, data + size);
  HttpChunkedDecoder decoder;
  for (size_t at = 0; at < body.size(); at += step) {
    const size_t len = body.size() - at < step ? body.size() - at : step;
    int n = decoder.FilterBuf(body.data() + at, static_cast<int>(len));
    if (n < 0) break;
    if (static_cast<size_t>(n) > len) std::abort();
  }
  return 0;
}
