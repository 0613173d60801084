/*
 * Formats a byte rate as a short speed label and puts such a label, with a percentage, into the
 * localised buffering message. Neither function keeps state; each also prints a trace line to
 * standard output.
 */
#include "Controller/LoadingText.h"

#include <QLocale>
#include <cstdio>

QString LoadingText::downloadSpeedText(const QString& text) {
  bool ok = false;
  // The empty check must precede `front()`. Empty text, leading white space or an unparsable
  // number all count as 0.
  double value = (text.isEmpty() || text.front().isSpace()) ? 0 : QLocale::c().toDouble(text, &ok);
  if (!ok) value = 0;
  int level = 1;
  // The comparison is strict: 1024 stays "1024B/s", while 1536 becomes 1.5 and is cut to "1KB/s".
  if (value > 1024) {
    value /= 1024;
    level = 2;
    if (value > 1024) {
      value /= 1024;
      level = 3;
    }
  }
  std::printf("Buffer Speed: %s, Speed: %f, unitLevel: %d\n", text.toUtf8().constData(), value,
              level);
  if (level == 3) return QString::asprintf("%.2fMB/s", value);
  if (level == 2) return QString::number(static_cast<qint64>(value)) + QStringLiteral("KB/s");
  return QString::number(static_cast<qint64>(value)) + QStringLiteral("B/s");
}

QString LoadingText::loadingText(qint64 percent, const QString& speedText,
                                 const std::function<QString(const QString& key)>& localized) {
  QString format = localized(QStringLiteral("player_loading_buffer_title"));
  // For example, 40 and "1KB/s" give "40% (1KB/s)".
  const QString argument =
      QString::number(percent) + QStringLiteral("% (") + speedText + QStringLiteral(")");
  // The localised text carries one string placeholder ("%@").
  QString result = format.contains(QLatin1String("%@"))
                       ? format.replace(QLatin1String("%@"), argument)
                       : format + argument;
  std::printf("loading buffer: %s\n", result.toUtf8().constData());
  return result;
}
