// Percent-encoded text comes in links and file names from outside (launch
// URLs, web answers, downloaded names): decodeURL gives the decoded text,
// or the text unchanged when an escape is malformed or the bytes are not
// UTF-8.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "JVBasicService/StringExtension.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString decoded = StringExtension::decodeURL(text);
  // Decoding never lengthens the text: an escape gives at most one byte.
  FUZZ_CHECK(decoded.toUtf8().size() <= text.toUtf8().size());
  if (!text.contains(QLatin1Char('%'))) FUZZ_CHECK(decoded == text);
  // Whatever the text, its encoded form decodes back to it.
  if (QStringView(text).isValidUtf16()) {
    FUZZ_CHECK(StringExtension::decodeURL(StringExtension::encodeString(text)) == text);
    FUZZ_CHECK(StringExtension::decodeURL(StringExtension::urlEncode(text)) == text);
  }
  (void)StringExtension::urlFileName(text);
  return 0;
}
