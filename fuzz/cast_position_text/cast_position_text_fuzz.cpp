// The renderer's position, duration and volume texts as the main window
// reads them while casting. The input holds the three texts separated by
// newlines.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "CastScreen/CastWindowCast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList parts = text.split(QLatin1Char('\n'));
  const QString position = parts.value(0);
  const QString duration = parts.value(1);
  const cast_window::PositionReading reading = cast_window::readPosition(position, duration);
  if (reading.progress && !(*reading.progress == *reading.progress)) __builtin_trap();
  (void)cast_window::volumeFromText(parts.value(2));
  (void)cast_window::volumeFromText(text);
  return 0;
}
