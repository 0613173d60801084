// Why a media could not be opened, and what the window and the terminal
// say about it. No widgets: the play state machine asks and shows.
//
// A local path that names nothing, or a folder, is refused before the
// engine is asked (the engine would take a folder for a playlist of its
// files); anything else is what libmpv answered when it gave up. Each
// failure carries the error id of the playback-error table (its title and
// description) and the key of its reason; every text comes from the
// language tables.
#pragma once

#include <QString>
#include <functional>
#include <optional>

struct OpenFailure {
  // Error ids of the playback-error table: 1 an address that names no
  // media, 2 a media that does not exist, 3 a media that could not be read.
  qint64 errorId = 3;
  QString reasonKey;

  using Localizer = std::function<QString(const QString& key)>;

  // A failure found without the engine: a local path (beginning with "/")
  // that does not exist or is a folder. None for anything else.
  static std::optional<OpenFailure> beforeOpen(const QString& url);
  // The failure for libmpv's error code (MPV_ERROR_*) of a media it could
  // not open.
  static OpenFailure fromEngine(int mpvError);

  // The title line with the id, the table's description and the reason,
  // one per line (a description the table leaves empty is left out).
  QString message(const Localizer& localized) const;
  // The one line for the terminal: "<media>: <reason>".
  QString terminalLine(const QString& media, const Localizer& localized) const;

  bool operator==(const OpenFailure& other) const = default;
};
