/*
 * Turns an optional playback error id into a title that carries the number, a description key and
 * a decision about the retry button, each worked out from the arguments alone with no state kept
 * between calls.
 */
#include "Controller/PlayerErrorText.h"

QString PlayerErrorText::title(std::optional<qint64> id, bool isVideo, const Localizer& localized) {
  const QString base = localized(isVideo ? QStringLiteral("player_failed_title")
                                         : QStringLiteral("player_failed_audio_title"));
  return base + QChar(0xFF08) + QString::number(id.value_or(0)) + QChar(0xFF09);
}

QString PlayerErrorText::descriptionKey(std::optional<qint64> id) {
  if (!id) return {};
  const qint64 n = *id;
  // The first match returns, so single ids are tested before the ranges that contain them: 3 would
  // otherwise get the 0xx key, and 212 the 1xx key that 209 gets from the 200 to 299 line.
  if (n == 3) return QStringLiteral("player_failed_desc_3");
  if (n >= 0 && n <= 99) return QStringLiteral("player_failed_desc_0xx");
  if (n >= 100 && n <= 199) return QStringLiteral("player_failed_desc_1xx");
  if (n == 205) return QStringLiteral("player_failed_desc_205");
  if (n == 206) return QStringLiteral("player_failed_desc_206");
  if (n == 210) return QStringLiteral("player_failed_desc_210");
  if (n == 207 || n == 208 || (n >= 211 && n <= 214))
    return QStringLiteral("player_failed_desc_207");
  if (n >= 200 && n <= 299) return QStringLiteral("player_failed_desc_1xx");
  return {};
}

std::optional<bool> PlayerErrorText::retryVisible(std::optional<qint64> id) {
  if (!id) return std::nullopt;
  const qint64 n = *id;
  if (n >= 0 && n <= 99) return false;
  if (n == 206 || n == 210) return false;
  if (n >= 100 && n <= 199) return true;
  if (n == 205 || n == 207) return true;
  return std::nullopt;
}
