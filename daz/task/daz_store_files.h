// File steps shared by the task store's writers: the folder of a path,
// fsync of a file or folder, closing a connection slot, and a durable copy
// (temporary file, fsync, rename) that never leaves a torn target.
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
// Opens a store of outside origin so that its schema can run nothing:
// defensive mode, untrusted schema, no triggers or views, no attached files.
int openGuarded(const std::string& path, sqlite3** db, int flags);

}  // namespace dazStoreFiles
