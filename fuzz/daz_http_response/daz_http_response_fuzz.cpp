// A response to the daz HTTP client, as the index hub (or whatever answers
// in its place) sends it: header read in 128-byte chunks up to the blank
// line, status and Content-Length checked, body copied.
#include <cstddef>
#include <cstdint>

#include "common/daz_http_client.h"

namespace {
struct Sink : dazHubClientHttpEvent {
  void OnFailed(dazHttpClient*, int) override {}
  void OnRecvPackage(dazHttpClient*, char* body, unsigned length) override {
    volatile char c = length ? body[length - 1] : 0;
    (void)c;
  }
  void OnClose(dazHttpClient*) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink sink;
  auto* client = new dazHttpClient(80, "127.0.0.1", &sink, nullptr);
  client->feedResponseForTest(reinterpret_cast<const char*>(data), size);
  dazHttpClient::destroyForTest(client);
  return 0;
}
