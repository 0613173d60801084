#include "Controller/OpenFailure.h"

#include <mpv/client.h>

#include <QFileInfo>

#include "Controller/PlayerErrorText.h"

std::optional<OpenFailure> OpenFailure::beforeOpen(const QString& url) {
  if (!url.startsWith(QLatin1Char('/'))) return std::nullopt;
  const QFileInfo info(url);
  if (!info.exists()) return OpenFailure{2, QStringLiteral("player_failed_reason_missing")};
  if (info.isDir()) return OpenFailure{1, QStringLiteral("player_failed_reason_folder")};
  return std::nullopt;
}

OpenFailure OpenFailure::fromEngine(int mpvError) {
  switch (mpvError) {
    case MPV_ERROR_UNKNOWN_FORMAT:
      return {3, QStringLiteral("player_failed_reason_format")};
    case MPV_ERROR_NOTHING_TO_PLAY:
      return {3, QStringLiteral("player_failed_reason_nothing")};
    case MPV_ERROR_UNSUPPORTED:
      return {3, QStringLiteral("player_failed_reason_unsupported")};
    case MPV_ERROR_LOADING_FAILED:
      return {3, QStringLiteral("player_failed_reason_loading")};
    default:
      return {3, QStringLiteral("player_failed_reason_other")};
  }
}

QString OpenFailure::message(const Localizer& localized) const {
  QStringList lines{PlayerErrorText::title(errorId, true, localized)};
  const QString description = PlayerErrorText::descriptionKey(errorId);
  if (!description.isEmpty()) lines << localized(description);
  lines << localized(reasonKey);
  return lines.join(QLatin1Char('\n'));
}

QString OpenFailure::terminalLine(const QString& media, const Localizer& localized) const {
  return media + QStringLiteral(": ") + localized(reasonKey);
}
