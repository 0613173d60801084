// The media server reads request heads from whatever connects to it, in
// the pieces its socket delivers, and several requests may come on one
// connection: each piece is appended and every complete head is cut off
// and parsed, the bytes after it kept for the next. The first byte picks
// the piece length.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/dlna/MediaRequest.h"
#include "support/chunked_feed.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * (1u << 16)) return 0;
  QByteArray buffer;
  FeedInPieces(data, size, [&](const char* piece, size_t n) {
    buffer.append(piece, static_cast<qsizetype>(n));
    while (true) {
      QByteArray head;
      const dlna::HeadCut cut = dlna::takeHead(buffer, head);
      if (cut == dlna::HeadCut::tooLong) {
        FUZZ_CHECK(buffer.size() > dlna::kMaxRequestHead);
        return false;  // the server drops the connection
      }
      if (cut == dlna::HeadCut::needMore) {
        // Nothing is held back that could still end a head, and what waits
        // is bounded.
        FUZZ_CHECK(!buffer.contains("\r\n\r\n"));
        FUZZ_CHECK(buffer.size() <= dlna::kMaxRequestHead);
        return true;
      }
      FUZZ_CHECK(!head.contains("\r\n\r\n"));
      if (const auto request = dlna::parseMediaRequest(head)) FUZZ_CHECK(request->path.startsWith('/'));
    }
  });
  return 0;
}
