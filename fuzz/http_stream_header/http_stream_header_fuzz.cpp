// An origin's response header reaches the HTTP pipe in whatever pieces the
// socket delivers; the stream collects them until the blank line, parses
// the header and accounts the body bytes that came with it. The second
// input byte picks the range asked for, the first the piece length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http_pipe/http_data_pipe.h"
#include "http_pipe/http_resource.h"
#include "http_pipe/http_stream.h"
#include "support/chunked_feed.h"
#include "support/fuzz_checks.h"

namespace {

Uri Origin() {
  Uri uri;
  Uri::ParseUrl("http://origin.example.net:8080/dir/file.bin", uri);
  return uri;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs stay short of the header bound: every read rescans what has
  // come so far, so a long header fed in small pieces costs the square of
  // its length; the refusal of an overlong header is tested beside the
  // stream.
  if (size < 2 || size > (1u << 15)) return 0;
  static HttpResource* resource = new HttpResource(nullptr, nullptr, nullptr, Origin(), nullptr);
  HttpDataPipe* pipe = new HttpDataPipe(resource, nullptr, nullptr, nullptr, nullptr);
  pipe->SubOpen();
  HttpStream& stream = pipe->stream();
  stream.Reset();
  const range asked[] = {range(0, range::nlength), range(100, 50), range(100, range::nlength), range(0, 1)};
  stream.set_request_range(asked[data[0] % 4]);
  int result = 0;
  FeedInPieces(data + 1, size - 1, [&](const char* piece, size_t n) {
    char* body = nullptr;
    result = stream.RecvHeaderData(piece, static_cast<uint32_t>(n), &body);
    if (result == 199200) {
      FUZZ_CHECK(stream.header_buffer().size() >= HttpStream::kMaxHeaderBytes);
      return false;
    }
    if (result != 0) return true;
    // Body bytes that came with the header lie inside this piece.
    if (body != nullptr) {
      FUZZ_CHECK(body > piece && body <= piece + n);
      range got;
      (void)stream.RecvData(static_cast<uint32_t>(piece + n - body), got);
    }
    (void)stream.GetRangeSupportStatus();
    (void)stream.GetUncompleteRange();
    (void)stream.IsDataAllRecved();
    (void)stream.ContentLength();
    return false;
  });
  if (result == 119201) FUZZ_CHECK(HttpStream::FindHeaderEnd(stream.header_buffer()) == std::string::npos);
  delete pipe;
  return 0;
}
