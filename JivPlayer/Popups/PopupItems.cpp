/*
 * Maps speeds and window sizes to their numbers, labels and stored texts and back, and builds the
 * row items that need more than a plain copy. Speeds share one table, read by position in one
 * direction and searched in the other; window sizes go through switches.
 */
#include "Popups/PopupItems.h"

#include <QUrl>

namespace {
struct SpeedRow {
  VideoSpeedType type;
  double speed;
  const char* label;
};
// The rows must stand in the order of the VideoSpeedType enumerators, because speedOf() and
// labelOf() use the enumerator as the index: x125 is 2 and reads the third row.
constexpr SpeedRow kSpeeds[] = {
    {VideoSpeedType::x050, 0.5, "0.5x"},   {VideoSpeedType::x100, 1.0, "1.0x"},
    {VideoSpeedType::x125, 1.25, "1.25x"}, {VideoSpeedType::x150, 1.5, "1.5x"},
    {VideoSpeedType::x200, 2.0, "2.0x"},   {VideoSpeedType::x300, 3.0, "3.0x"}};
}  // namespace

double speedOf(VideoSpeedType type) { return kSpeeds[static_cast<int>(type)].speed; }
QString labelOf(VideoSpeedType type) {
  return QString::fromLatin1(kSpeeds[static_cast<int>(type)].label);
}

VideoSpeedType videoSpeedTypeFromSpeed(double speed) {
  for (const SpeedRow& row : kSpeeds) {
    // An exact comparison works since all six speeds have exact binary values; 1.1 matches no row
    // and gives x100.
    if (row.speed == speed) return row.type;
  }
  return VideoSpeedType::x100;
}

QString rawValueOf(WindowSizeType type) {
  switch (type) {
    case WindowSizeType::defaultSize:
      return QStringLiteral("default");
    case WindowSizeType::longSide:
      return QStringLiteral("long");
    case WindowSizeType::width:
      return QStringLiteral("width");
  }
  return {};
}

QString localizationKeyOf(WindowSizeType type) {
  switch (type) {
    case WindowSizeType::defaultSize:
      return QStringLiteral("window_size_item_default");
    case WindowSizeType::longSide:
      return QStringLiteral("window_size_item_long_side");
    case WindowSizeType::width:
      return QStringLiteral("window_size_item_width");
  }
  return {};
}

std::optional<WindowSizeType> windowSizeTypeFromRaw(const QString& raw) {
  for (WindowSizeType t :
       {WindowSizeType::defaultSize, WindowSizeType::longSide, WindowSizeType::width}) {
    // Searching through rawValueOf() keeps both directions in step. The match is case-sensitive,
    // so "Long" gives none.
    if (rawValueOf(t) == raw) return t;
  }
  return std::nullopt;
}

ClarityEvent::ClarityEvent(QString clarity, std::optional<QString> iconUrl)
    : clarity(std::move(clarity)), iconUrl(iconUrl.value_or(QString())) {}

std::optional<QImage> ClarityEvent::displayImg() const {
  const QUrl url(iconUrl, QUrl::StrictMode);
  if (iconUrl.isEmpty() || !url.isValid() || !url.isLocalFile()) return std::nullopt;
  QImage image(url.toLocalFile());
  if (image.isNull()) return std::nullopt;
  return image;
}

WindowSizeEvent::WindowSizeEvent(WindowSizeType type,
                                 const std::function<QString(const QString&)>& localized)
    : name(localized(localizationKeyOf(type))), type(type) {}
