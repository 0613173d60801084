// What an origin's response header does to its resource: the Set-Cookie
// fields go into the resource's jar (only for hosts they domain-match, in
// bounded number and size), and the status and length decide the file's
// size and whether the origin answers consistently. The first byte picks
// the piece length, the second the host the request went to; a header
// received as a whole is handed on, and every later input of the run
// reaches the same resource (the jar fills as over many responses).
#include <cstddef>
#include <cstdint>
#include <string>

#include "http_pipe/http_data_pipe.h"
#include "http_pipe/http_resource.h"
#include "http_pipe/http_stream.h"
#include "support/chunked_feed.h"
#include "support/fuzz_checks.h"

namespace {

Uri Parse(const char* text) {
  Uri uri;
  Uri::ParseUrl(text, uri);
  return uri;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Short inputs: the stream rescans the header at every read (see the
  // http_stream_header target).
  if (size < 2 || size > (1u << 14)) return 0;
  static HttpResource* resource =
      new HttpResource(nullptr, nullptr, nullptr, Parse("http://www.example.net/video/a.mp4"), nullptr);
  static const Uri hosts[] = {Parse("http://www.example.net/video/a.mp4"), Parse("https://cdn.example.net/a"),
                              Parse("http://example.net/"), Parse("http://10.0.0.1:8080/x")};
  const Uri& requestUri = hosts[data[0] % 4];
  HttpDataPipe* pipe = new HttpDataPipe(resource, nullptr, nullptr, nullptr, nullptr);
  pipe->SubOpen();
  HttpStream& stream = pipe->stream();
  stream.Reset();
  bool whole = false;
  FeedInPieces(data + 1, size - 1, [&](const char* piece, size_t n) {
    char* body = nullptr;
    const int rc = stream.RecvHeaderData(piece, static_cast<uint32_t>(n), &body);
    whole = rc == 0;
    return rc == 119201;
  });
  if (whole) {
    RCPtr<HttpResponseHeader> header = stream.GetResponseHeader();
    resource->OnGetCookies(header->CookieSet(), requestUri);
    const int status = static_cast<int>(header->StatusCode());
    const int64_t length = header->HasContentLength() ? header->ContentLength() : -1;
    (void)resource->OnRecvHttpHeader(pipe, status, 0, length < 0 ? -1 : length, header);
  }
  for (const Uri& uri : hosts) {
    std::string field;
    resource->GetCookie(uri, field);
    FUZZ_CHECK(field.size() <= HttpResource::kMaxCookieFieldBytes);
    FUZZ_CHECK(field.find_first_of("\r\n") == std::string::npos);
  }
  delete pipe;
  return 0;
}
