// Files and folders that are the user's alone: logs, event records and
// statistics name what the user watched (full paths, titles), so they are
// created 0600 in folders of mode 0700, whatever the umask, and a file or
// folder an older build left open to others is closed again when it is next
// written.
#pragma once

#include <QByteArray>
#include <QString>

namespace jv {

// Makes the folder and any missing parents; the last one is set to 0700 (the
// parents a new path needs are made 0700 as well). False when it cannot be
// made.
bool makePrivateFolder(const QString& path);
// Creates the file 0600 when missing, sets an existing one to 0600. False
// when it cannot be created or opened.
bool makePrivateFile(const QString& path);
// Appends `bytes` to the file, creating it 0600 first (and correcting the
// mode of an existing one). False when nothing or not all was written.
bool appendToPrivateFile(const QString& path, const QByteArray& bytes);

}  // namespace jv
