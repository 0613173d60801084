/*
 * Turns an open that failed, or is bound to fail, into an error number and the key of a reason,
 * and those into text. A path can be checked before the engine sees it. After an engine error a
 * local file is examined first, since its content can say more than libmpv's code, and the code
 * decides what is left. Keys are translated only when a text is built.
 */
#include "Controller/OpenFailure.h"

#include <mpv/client.h>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include "Controller/PlayerErrorText.h"

std::optional<OpenFailure> OpenFailure::beforeOpen(const QString& url) {
  // Only plain absolute paths are checked; other addresses, "file:" ones included, go on to the
  // engine.
  if (!url.startsWith(QLatin1Char('/'))) return std::nullopt;
  const QFileInfo info(url);
  if (!info.exists()) return OpenFailure{2, QStringLiteral("player_failed_reason_missing")};
  if (info.isDir()) return OpenFailure{1, QStringLiteral("player_failed_reason_folder")};
  return std::nullopt;
}

namespace {

// The local path a media address names, if it names one.
std::optional<QString> localPath(const QString& url) {
  if (url.startsWith(QLatin1Char('/'))) return url;
  const QUrl parsed(url);
  if (parsed.isLocalFile()) return parsed.toLocalFile();
  return std::nullopt;
}

}  // namespace

OpenFailure OpenFailure::fromEngine(int mpvError, const QString& url) {
  if (const std::optional<QString> path = localPath(url)) {
    QFile file(*path);
    if (QFileInfo(*path).isFile()) {
      if (!file.open(QIODevice::ReadOnly))
        return {4, QStringLiteral("player_failed_reason_unreadable")};
      // Tested before the read below, which would otherwise report an empty file as unreadable.
      if (file.size() == 0) return {1, QStringLiteral("player_failed_reason_empty")};
      char byte = 0;
      if (file.read(&byte, 1) != 1) return {4, QStringLiteral("player_failed_reason_unreadable")};
      // What the file's first bytes say it is: a media container that
      // libmpv could not read is damaged or cut short; anything else is
      // no media at all (text, random bytes, zeros).
      if (mpvError == MPV_ERROR_UNKNOWN_FORMAT || mpvError == MPV_ERROR_LOADING_FAILED) {
        // Matching by content ignores the name: a text file renamed to "x.mp4" is still found to
        // be text.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(*path, QMimeDatabase::MatchContent);
        const QString name = type.name();
        // The last test admits types derived from MP4 whose own names lie outside "video/" and
        // "audio/".
        const bool media = name.startsWith(QLatin1String("video/")) ||
                           name.startsWith(QLatin1String("audio/")) ||
                           type.inherits(QStringLiteral("video/mp4"));
        if (!media) return {1, QStringLiteral("player_failed_reason_not_media")};
        return {3, QStringLiteral("player_failed_reason_format")};
      }
    }
  }
  // Reached for remote addresses, for paths that are not regular files, and for readable local
  // files when libmpv gave some other code.
  switch (mpvError) {
    case MPV_ERROR_UNKNOWN_FORMAT:
      return {4, QStringLiteral("player_failed_reason_format")};
    case MPV_ERROR_NOTHING_TO_PLAY:
      return {4, QStringLiteral("player_failed_reason_nothing")};
    case MPV_ERROR_UNSUPPORTED:
      return {4, QStringLiteral("player_failed_reason_unsupported")};
    case MPV_ERROR_LOADING_FAILED:
      return {4, QStringLiteral("player_failed_reason_loading")};
    default:
      return {4, QStringLiteral("player_failed_reason_other")};
  }
}

OpenFailure OpenFailure::serverRefusesSeeking() {
  return {5, QStringLiteral("player_failed_reason_no_seek")};
}

QString OpenFailure::message(const Localizer& localized) const {
  QStringList lines{PlayerErrorText::title(errorId, true, localized)};
  const QString description = PlayerErrorText::descriptionKey(errorId);
  // The middle line appears only for error numbers that have a description, so the message has two
  // or three lines.
  if (!description.isEmpty()) lines << localized(description);
  lines << localized(reasonKey);
  return lines.join(QLatin1Char('\n'));
}

QString OpenFailure::terminalLine(const QString& media, const Localizer& localized) const {
  return media + QStringLiteral(": ") + localized(reasonKey);
}
