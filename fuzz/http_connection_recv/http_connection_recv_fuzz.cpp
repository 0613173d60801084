// A bandwidth probe's measuring connection reads whatever the probed
// server sends, in the pieces its socket delivers: the response header
// (status, Content-Length, Client-IP) and then the body bytes it counts
// for the probe. The first byte picks the piece length, the second the
// range asked for.
#include <uv.h>

#include <cstddef>
#include <cstdint>

#include "support/chunked_feed.h"
#include "support/fuzz_checks.h"
#include "bwe_http/bwe_http.h"
#include "http_connection/http_connection.h"

namespace {

uv_loop_t* Loop() {
  static uv_loop_t* loop = [] {
    auto* l = new uv_loop_t;
    uv_loop_init(l);
    return l;
  }();
  return loop;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 18)) return 0;
  BWEBasedHttp probe(Loop());
  auto* connection = new HttpConnection(Loop(), "http://probe.example.net:8080/speed/1MB.bin", &probe, 1);
  const range asked[] = {range(0, range::nlength), range(0, 64), range(1000, 100), range(0, 1)};
  connection->ExpectResponseForTest(asked[data[0] % 4]);
  FeedInPieces(data + 1, size - 1, [&](const char* piece, size_t n) {
    connection->OnRecv(static_cast<long>(n), piece);
    const int32_t state = connection->GetState();
    return state == HttpConnection::kStateRequestSent || state == HttpConnection::kStateReceiving;
  });
  // Body bytes are counted only after a 200 or 206.
  if (connection->GetState() == HttpConnection::kStateFinished) {
    FUZZ_CHECK(connection->GetLastStatus() == 200 || connection->GetLastStatus() == 206);
  }
  delete connection;
  uv_run(Loop(), UV_RUN_NOWAIT);
  return 0;
}
