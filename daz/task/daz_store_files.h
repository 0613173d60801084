// File steps shared by the task store's writers: the folder of a path,
// fsync of a file or folder, closing a connection slot, and a durable copy
// or write (temporary file, fsync, rename) that never leaves a torn target.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dazStoreFiles {

std::string folderOf(const std::string& path);
bool fsyncPath(const std::string& path, bool directory);
// Folds what the write-ahead log of `db` holds into its store file
// (truncating the log); true also for a store without a log.
bool checkpoint(sqlite3* db);
// Closes the connection in a slot (null afterwards), its log folded first.
void closeDb(sqlite3*& db);
// Closes it leaving its write-ahead log and index beside the file, as a
// killed process leaves them: nothing is folded or synced, and the next
// open reads every commit from the log. A commit is as safe as it was
// while the connection was open (in the page cache, so it outlives the
// process; on the disk once the log is folded or written back).
void closeKeepingLog(sqlite3*& db);
// Removes the rollback journal, write-ahead log and shared-memory index
// beside a store file that is about to be replaced or deleted: they belong
// to the file that goes, and would be replayed into the one that comes.
void dropSideFiles(const std::string& path);
// Folds a write-ahead log left beside the closed store at `path` (a killed
// process leaves one) into the file, so that the file may be renamed alone.
// True once no log is left.
bool foldLog(const std::string& path);
// Copies `from` to `to` through "<to>.tmp"; `to` is either its old content
// or the whole copy. `step` (may be null) is called after every chunk.
bool copyDurable(const std::string& from, const std::string& to, void (*step)(const char*));
// Writes `text` to `to` (mode 0600) the same way: "<to>.tmp", fsync, rename,
// then the folder's fsync. True once all of it, the folder's sync included,
// succeeded.
bool writeDurable(const std::string& to, const std::string& text);
// The same without the syncs: a killed process leaves `to` old or whole;
// after a crash of the machine it may hold the old text (or, on a file
// system that does not order a replacing rename after the data it names,
// none).
bool writeReplacing(const std::string& to, const std::string& text);
// Room kept ahead in a store's write-ahead log: SQLite appends each commit
// at the log's end, and a file that grows there allocates and fills new
// pages of the page cache (and reserves disk blocks) in every commit. Zeros
// written ahead in larger steps make that once per step instead. The log
// stays valid: SQLite reads a log only up to its first frame whose salt and
// checksum do not match (zeros never do), as it does after a log restarts.
struct LogRoom {
  int64_t reach = 0;       // the log's size when last looked at or grown
  int64_t frameBytes = 0;  // a frame's size, from the log's header
  int frames = 0;          // frames in the log after the last commit seen
};
// After a commit on `db`'s store `name` left `frames` frames in its log:
// grows the log with zeros past its end when fewer than kLogRoomFrames
// frames are left before it, by kLogRoomStep bytes, while its file system
// has kLogRoomFreeFloor bytes free. Only from the
// connection that writes the store, between its commits: nothing is written
// below the log's current size, so no frame SQLite wrote is touched. A
// failed write (a full disk) takes the log back to its size.
void keepLogRoom(sqlite3* db, const char* name, int frames, LogRoom* room);
// The bytes of one frame of a write-ahead log whose first `size` bytes are
// `header`: the frame's own 24 and the page size the header gives, or 0
// when the header is short or its page size is none SQLite writes (a power
// of two from 512 to 65536).
int64_t logFrameBytes(const unsigned char* header, size_t size);
constexpr size_t kLogHeaderBytes = 32;
constexpr int kLogRoomFrames = 64;
constexpr int64_t kLogRoomStep = 1 << 20;
constexpr int64_t kLogRoomFreeFloor = (int64_t)64 << 20;
// Sets a store file to 0600 (owner only); true also when it does not exist.
bool makePrivate(const std::string& path);
// sqlite3_open_v2 of one of the engine's own stores, which holds what the
// user downloads and their credentials: the file (created or already there)
// is set to mode 0600 before SQLite touches it, whatever the umask. A
// writable store runs with a write-ahead log (synchronous=NORMAL); a new
// empty file switches to it without syncs.
int openPrivate(const std::string& path, sqlite3** db,
                int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
// Opens a store of outside origin so that its schema can run nothing:
// defensive mode, untrusted schema, no triggers or views, no attached files.
int openGuarded(const std::string& path, sqlite3** db, int flags);

}  // namespace dazStoreFiles
