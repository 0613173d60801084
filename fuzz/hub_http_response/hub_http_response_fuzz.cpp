// A hub server's (or whatever answers in its place) response to a hub
// query, in the pieces the socket delivers: the connection collects the
// header to the blank line, checks the status, follows a redirect,
// reads Content-Length and then the body. The first byte picks the piece
// length; its top bit lets the owner see the header first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net_reactor/hub_http_connection.h"
#include "support/chunked_feed.h"
#include "support/fuzz_checks.h"

namespace {

struct Owner : HubHttpConnectionEvent {
  void OnHubHttpConnectionErrorStopped(HubHttpConnection*, int) override { ++errors; }
  void OnHubHttpConnectionRecv(HubHttpConnection*, const char* body, unsigned long length) override {
    FUZZ_CHECK(length <= HubHttpConnection::kMaxBodyLen);
    if (length != 0) {
      volatile char last = body[length - 1];
      (void)last;
    }
    ++bodies;
  }
  bool OnHubHttpConnectionHeaderRecv(HubHttpConnection*, char* header, unsigned long length) override {
    FUZZ_CHECK(length >= 4 && std::string(header + length - 4, 4) == "\r\n\r\n");
    return goOn;
  }
  int errors = 0;
  int bodies = 0;
  bool goOn = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  Owner owner;
  auto* connection = new HubHttpConnection(&owner, 1);
  connection->SetHost("hub.example.net", 80);
  if (data[0] & 0x80) {
    connection->SetSubmitHeaderFlag();
    owner.goOn = (data[0] & 0x40) != 0;
  }
  connection->ExpectResponseForTest(
      "POST /query HTTP/1.1\r\nHost: hub.example.net\r\nContent-Length: 4\r\n\r\nbody");
  FeedInPieces(data, size, [&](const char* piece, size_t n) {
    connection->HandleReceived(piece, n);
    // One outcome per exchange: a body or a failure, never both.
    FUZZ_CHECK(owner.errors + owner.bodies <= 1);
    return true;
  });
  connection->Close(HUB_HTTP_CLOSE_NORMAL);
  return 0;
}
