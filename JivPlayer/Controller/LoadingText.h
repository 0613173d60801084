// The loading view's buffering text: "<localised title with the percentage>%
// (<download speed>)". No widgets.
#pragma once

#include <QString>
#include <functional>

struct LoadingText {
  // The engine's download speed (bytes per second as decimal text) for
  // people: "<n>B/s", "<n>KB/s" (truncated) or "<n.nn>MB/s". Text that does
  // not parse, or that begins with white space, counts as 0.
  static QString downloadSpeedText(const QString& bytesPerSecond);
  static QString loadingText(qint64 percent, const QString& speedText,
                             const std::function<QString(const QString& key)>& localized);
};
