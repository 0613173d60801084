// File steps shared by the task store's writers: the folder of a path,
// fsync of a file or folder, closing a connection slot, and a durable copy
// or write (temporary file, fsync, rename) that never leaves a torn target.
#pragma once

#include <sqlite3.h>

#include <string>

namespace dazStoreFiles {

std::string folderOf(const std::string& path);
bool fsyncPath(const std::string& path, bool directory);
void closeDb(sqlite3*& db);
// Copies `from` to `to` through "<to>.tmp"; `to` is either its old content
// or the whole copy. `step` (may be null) is called after every chunk.
bool copyDurable(const std::string& from, const std::string& to, void (*step)(const char*));
// Writes `text` to `to` (mode 0600) the same way: "<to>.tmp", fsync, rename,
// then the folder's fsync. True once all of it, the folder's sync included,
// succeeded.
bool writeDurable(const std::string& to, const std::string& text);
// Sets a store file to 0600 (owner only); true also when it does not exist.
bool makePrivate(const std::string& path);
// sqlite3_open_v2 of one of the engine's own stores, which holds what the
// user downloads and their credentials: the file (created or already there)
// is set to mode 0600 before SQLite touches it, whatever the umask.
int openPrivate(const std::string& path, sqlite3** db,
                int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
// Opens a store of outside origin so that its schema can run nothing:
// defensive mode, untrusted schema, no triggers or views, no attached files.
int openGuarded(const std::string& path, sqlite3** db, int flags);

}  // namespace dazStoreFiles
