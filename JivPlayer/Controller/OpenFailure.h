// Why a media could not be opened, and what the window and the terminal
// say about it. No widgets: the play state machine asks and shows.
//
// A local path that names nothing, or a folder, is refused before the
// engine is asked (the engine would take a folder for a playlist of its
// files); anything else is what libmpv answered when it gave up. Each
// failure carries the error id of the playback-error table (its title and
// description) and the key of its reason; every text comes from the
// language tables. What libmpv says is made precise by what the file is: a
// local file that libmpv does not recognise is empty, unreadable or no
// media at all; none of them is a file that is only partly there.
#pragma once

#include <QString>
#include <functional>
#include <optional>

struct OpenFailure {
  // Error ids of the playback-error table: 1 an address that names no
  // media, 2 a media that does not exist, 4 a media that could not be read,
  // 5 a network media that could not be read as its server serves it. (3,
  // whose description tells of a part of the file that is not there, is
  // the engine's own.)
  qint64 errorId = 4;
  QString reasonKey;

  using Localizer = std::function<QString(const QString& key)>;

  // A failure found without the engine: a local path (beginning with "/")
  // that does not exist or is a folder. None for anything else.
  static std::optional<OpenFailure> beforeOpen(const QString& url);
  // The failure for libmpv's error code (MPV_ERROR_*) of a media it could
  // not open; for a local file (`url` a path beginning with "/" or a file
  // URL) told apart by what the file is: empty, unreadable, or, when
  // libmpv found no format in it, not a media file.
  static OpenFailure fromEngine(int mpvError, const QString& url = QString());
  // A network media that was opened but ended before any of its picture
  // could be shown because its server does not allow seeking (it answers a
  // range request with the whole file), while the media's index lies at
  // its end.
  static OpenFailure serverRefusesSeeking();

  // The title line with the id, the table's description and the reason,
  // one per line (a description the table leaves empty is left out).
  QString message(const Localizer& localized) const;
  // The one line for the terminal: "<media>: <reason>".
  QString terminalLine(const QString& media, const Localizer& localized) const;

  bool operator==(const OpenFailure& other) const = default;
};
