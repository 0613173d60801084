/*
 * Stateless conversions between settings, menu titles and engine values; input outside the known
 * values gets a default or nullopt.
 */
#include "Controller/RendererChoice.h"

#include <QLocale>
#include <cmath>

namespace renderer_choice {

int rendererFor(int config, bool gpuSuggested) {
  if (config == 2) return 0;
  if (config == 0 && gpuSuggested) return 0;
  return 1;
}

std::optional<int> configForTitle(const QString& title) {
  // The title is not ASCII: read as Latin-1, each UTF-8 byte would become its own character and
  // never match.
  if (title == QString::fromUtf8(autoTitle)) return 0;
  if (title == QLatin1String(openGLTitle)) return 1;
  if (title == QLatin1String(metalTitle)) return 2;
  return std::nullopt;
}

int rotationCode(int degrees) {
  // C++ % keeps the sign, so -90 stays -90, then becomes 270, code 1.
  const int normal = ((degrees % 360) + 360) % 360;
  switch (normal) {
    case 270:
      return 1;
    case 180:
      return 3;
    case 90:
      return 2;
    default:
      return 0;
  }
}

bool isPlayerInactive(qint64 engineState) {
  return engineState != 5 && engineState != 4 && engineState != 2 && engineState != 3;
}

QString doubleText(double value) {
  // Fixed notation: the engine reads the text with a plain decimal parser.
  const char format = std::fabs(value) < 1e16 ? 'f' : 'g';
  QString text = QString::number(value, format, QLocale::FloatingPointShortest);
  // inf, nan and exponent text such as 1e+16 get no suffix.
  if (std::isfinite(value) && !text.contains(QLatin1Char('.')) &&
      !text.contains(QLatin1Char('e'))) {
    text += QStringLiteral(".0");
  }
  return text;
}

}  // namespace renderer_choice
