// What the playback-error overlay says for an error id, and whether it
// offers retry. No widgets: the overlay (PlayerErrorView) shows these.
#pragma once

#include <QString>
#include <functional>
#include <optional>

struct PlayerErrorText {
  using Localizer = std::function<QString(const QString& key)>;
  // "<title>（<id>）" with full-width parentheses; 0 when the id is absent.
  static QString title(std::optional<qint64> id, bool isVideo, const Localizer& localized);
  // The description's localisation key; empty for ids without one.
  static QString descriptionKey(std::optional<qint64> id);
  // Shown (true), hidden (false) or left as it was (none).
  static std::optional<bool> retryVisible(std::optional<qint64> id);
};
