// Localized strings tables are files of the installed player or a language
// pack; a damaged or foreign file must not take the player down.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "JVBasicService/StringsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)StringsTable::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}
