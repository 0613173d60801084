// The online subtitle service's answers (search and upload) come from the
// network: decode them as the player does.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "Subtitle/SubtitleResponse.h"
#include "support/fuzz_checks.h"
#include "support/json_depth.h"
#include "utility/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString error;
  if (auto search = SubtitleResponse::decodeSearch(body, &error)) {
    FUZZ_CHECK(error.isEmpty());
    // Only what the depth-limited reader accepts can decode.
    Json::Value root;
    FUZZ_CHECK(ParseJsonText(body.constData(), static_cast<size_t>(body.size()), root));
    FUZZ_CHECK(JsonDepth(root) <= kJsonMaxDepth);
    FUZZ_CHECK(root["data"].size() == search->data.size());
  } else {
    FUZZ_CHECK(!error.isEmpty());  // every refusal says why, for the log line
  }
  QString uploadError;
  if (!SubtitleResponse::decodeUpload(body, &uploadError)) FUZZ_CHECK(!uploadError.isEmpty());
  return 0;
}
