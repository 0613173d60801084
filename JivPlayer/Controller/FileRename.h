// Renaming the playing file from the top bar, without the sheet: the name a
// confirmed sheet's path becomes, the move, and the tags.
//
// A move never replaces a file. Within one file system it is a rename that
// fails when the target exists (renameat2 with RENAME_NOREPLACE). Across
// file systems the file is copied under a hidden temporary name beside the
// target, flushed to disk, linked to the target name (which again fails when
// the target exists), and only then is the source removed: a crash at any
// point leaves the source whole.
//
// The sheet's tags go to the moved file, and only after the move succeeded:
// a failed move leaves every file's tags as they were.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Common;

namespace file_rename {

// The target for the sheet's path `chosen`: the old extension is kept, so
// when the chosen name's extension differs from `oldExtension` (compared
// exactly, case included) the old one is appended. A file that had no
// extension takes the chosen name as it is.
QString targetFor(const QString& chosen, const QString& oldExtension);

struct MoveResult {
  bool ok = false;
  int error = 0;        // errno of the failed step
  QString description;  // the system's text of the failure
};
// Moves `from` to `to`, never replacing a file at `to`. `afterCopy` (tests)
// runs across file systems once the copy is on disk under its temporary
// name, before it takes the target name and the source is removed.
MoveResult moveItem(const QString& from, const QString& to,
                    const std::function<void()>& afterCopy = {});

struct Outcome {
  bool moved = false;
  QString target;  // the file's new path when moved
  QString alert;   // the failure's text, for the alert, when not moved
};
// The confirmed sheet: moves `path` to the target of `chosen`, then writes
// `tags` (none or empty: no tags) to the moved file. A failure is logged
// ("moveItem error = ...") and its text handed back for the alert.
Outcome confirm(const QString& path, const QString& oldExtension, const QString& chosen,
                const std::optional<QStringList>& tags, const Common& common);

}  // namespace file_rename
