// Where capture files land and under which name. A capture is written whole
// under a hidden temporary name in the target folder, flushed to disk, and
// only then given its visible name, by a hard link that fails rather than
// replace a file already there. So no capture ever replaces a file, and a
// crash mid-write leaves no file under a capture name.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace capture_file {

// "<folder>/yyyy-MM-dd HHmmss.<ext>" for n 0, else "<folder>/yyyy-MM-dd
// HHmmss(n).<ext>", the date and time being the local time of `now`.
QString candidatePath(const QString& folder, const QDateTime& now, const QString& ext, int n);

// The user's capture folder: the home folder's "Downloads".
QString downloadsFolder();

// A hidden temporary file in `folder` to write a capture into, created
// exclusively; empty when it cannot be created (the folder is made first).
QString makeTemporary(const QString& folder, const QString& ext);

// Flushes `temporary` to disk and gives it the first free name of
// candidatePath (n = 0, 1, 2, ...); the temporary name is removed either way.
// Returns the name given, or nothing when the file could not be published.
std::optional<QString> publish(const QString& temporary, const QString& folder,
                               const QDateTime& now, const QString& ext);

// Writes `data` as a capture: temporary file, flush, publish. Nothing on any
// failure, and no file is left behind then.
std::optional<QString> writeWhole(const QByteArray& data, const QString& folder,
                                  const QDateTime& now, const QString& ext);

}  // namespace capture_file
