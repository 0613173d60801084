// Frames from the player's local sockets (a later start's hand-over):
// feed the bytes in two pieces, as a socket may deliver them.
#include <cstddef>
#include <cstdint>

#include "Main/LocalFrameChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  LocalFrame::Decoder decoder;
  const qsizetype half = bytes.size() / 2;
  decoder.feed(bytes.left(half));
  decoder.feed(bytes.mid(half));
  for (const QJsonObject& frame : decoder.take()) (void)frame.value(QStringLiteral("arguments")).toArray();
  return 0;
}
