// A file's extended attribute can be written by any program: read it as the
// player does. What decodes must come back the same after the player's own
// encoding, or storing a content id would change the other members.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "Subtitle/FileExtendAttribute.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray value(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (auto record = FileExtendAttribute::decode(value)) {
    auto again = FileExtendAttribute::decode(record->encode());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *record);
  }
  return 0;
}
