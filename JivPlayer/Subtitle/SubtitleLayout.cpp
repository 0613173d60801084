/*
 * Turns the engine's numeric place codes, cue texts and stored settings into the values a caller
 * needs to draw subtitles. The functions keep no state and touch no widget. Texts pass through
 * positionTable, which bounds them with boundedText; the sizes and y values come from plain
 * arithmetic on the view's height.
 */
#include "Subtitle/SubtitleLayout.h"

#include <algorithm>
#include <cmath>

namespace subtitle_layout {

Field fieldOf(int code) {
  if (code >= 1 && code <= 3) return Field::bottom;
  if (code >= 4 && code <= 6) return Field::middle;
  if (code >= 7 && code <= 9) return Field::top;
  return Field::none;
}

QString boundedText(const QString& text, qsizetype limit) {
  if (text.size() <= limit) return text;
  if (limit <= 0) return {};
  qsizetype kept = limit - 1;  // room for the ellipsis
  // With a limit of 1000, 999 units precede the ellipsis; if the 999th is a high surrogate it is
  // dropped too, leaving 998.
  if (kept > 0 && text.at(kept - 1).isHighSurrogate()) --kept;
  return text.left(kept) + QChar(0x2026);
}

QMap<QString, QString> positionTable(const QList<OrbSubtitle>& items) {
  QMap<QString, QString> table;
  for (const OrbSubtitle& item : items) {
    if (item.text.isEmpty()) continue;
    const QString key = QString::number(item.aligment);
    // One unit beyond the limit is copied so that boundedText still sees an overlong text and adds
    // the ellipsis.
    const QString before = table.value(key);
    // Only as much of the item as can still be shown is copied.
    const QString text = item.text.left(kMaxPlaceText + 1);
    table.insert(key,
                 boundedText(before.isEmpty() ? text : before + QStringLiteral("\r\n") + text));
  }
  return table;
}

// A view 720 high with size 50 gives 72 / 2 = 36.
double fontPointSize(double viewHeight, double size) { return viewHeight / 10 / (100 / size); }

double lineHeightMultiple(const QString& fontName) {
  if (fontName == QLatin1String("Songti SC") || fontName == QLatin1String("Kaiti SC")) return 0.7;
  if (fontName == QLatin1String("Heiti SC")) return 1.2;
  if (fontName == QLatin1String("Arial")) return 1.08;
  return 1.0;
}

double bottomFieldY(double viewHeight, double fieldHeight, double position) {
  return (viewHeight - fieldHeight) * (100 - position) / 100;
}

double bottomFieldYClear(double y, double viewHeight, double fieldHeight, double inset) {
  if (inset <= 0 || y >= inset) return y;
  // With y 0, inset 80 and a 720 view, a field 60 high rises to 80, but one 700 high only to 20,
  // where its top meets the view's.
  return std::max(y, std::min(inset, viewHeight - fieldHeight));
}

Qt::Alignment alignmentOf(int code) {
  switch (code) {
    case 1:
    case 4:
    case 7:
      return Qt::AlignLeft;
    case 3:
    case 6:
    case 9:
      return Qt::AlignRight;
    default:
      return Qt::AlignHCenter;
  }
}

double sizeSliderForStoredText(const QString& stored) {
  bool ok = false;
  const double s = stored.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(s)) return 0;
  return std::clamp(s - 50, 0.0, 100.0);
}

double positionForStoredText(const QString& stored) {
  if (stored.isEmpty()) return 100;
  bool ok = false;
  const double p = stored.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(p)) return 100;
  return std::clamp(p, 0.0, 100.0);
}

}  // namespace subtitle_layout
