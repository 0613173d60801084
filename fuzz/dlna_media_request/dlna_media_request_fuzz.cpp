// The media server reads requests from whatever connects to it; only the
// request head and its Range are parsed.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/dlna/MediaRequest.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray head(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto request = dlna::parseMediaRequest(head);
  if (!request) return 0;
  FUZZ_CHECK(request->path.startsWith('/'));
  FUZZ_CHECK(!request->path.contains('?'));
  if (!request->range) return 0;
  for (uint64_t fileSize : {uint64_t(0), uint64_t(1), uint64_t(1000), uint64_t(1) << 40}) {
    if (const auto span = dlna::resolveRange(*request->range, fileSize)) {
      // A served span lies inside the file and is never empty.
      FUZZ_CHECK(span->length > 0);
      FUZZ_CHECK(span->offset < fileSize);
      FUZZ_CHECK(span->length <= fileSize - span->offset);
    }
  }
  return 0;
}
