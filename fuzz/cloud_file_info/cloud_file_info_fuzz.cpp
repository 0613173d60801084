// The host's answer to a link request: its "info" text, read as the player
// reads it.
#include <cstddef>
#include <cstdint>

#include "JVDownloadService/CloudFileActionService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  (void)CloudFileActionService::decodeFileEntity(text);
  return 0;
}
