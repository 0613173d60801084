#include "task/daz_store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dazStoreFiles {

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool fsyncPath(const std::string& path, bool directory) {
  int fd = open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool checkpoint(sqlite3* db) {
  if (!db) return true;
  return sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
         SQLITE_OK;
}

namespace {
void finalizeAndClose(sqlite3*& db) {
  // Statements a connection keeps for its next writes end with it.
  while (sqlite3_stmt* kept = sqlite3_next_stmt(db, nullptr)) sqlite3_finalize(kept);
  sqlite3_close_v2(db);
  db = nullptr;
}
}  // namespace

void closeDb(sqlite3*& db) {
  if (!db) return;
  // Everything the write-ahead log holds goes into the store file before
  // the connection ends, so that the file alone is the whole store for a
  // rename, a link or a copy that follows.
  checkpoint(db);
  finalizeAndClose(db);
}

void closeKeepingLog(sqlite3*& db) {
  if (!db) return;
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  finalizeAndClose(db);
}

void dropSideFiles(const std::string& path) {
  for (const char* side : {"-journal", "-wal", "-shm"}) unlink((path + side).c_str());
}

bool foldLog(const std::string& path) {
  if (access((path + "-wal").c_str(), F_OK) != 0) return true;
  sqlite3* db = nullptr;
  bool ok = openPrivate(path, &db, SQLITE_OPEN_READWRITE) == SQLITE_OK && checkpoint(db);
  closeDb(db);
  return ok && access((path + "-wal").c_str(), F_OK) != 0;
}

bool copyDurable(const std::string& from, const std::string& to, void (*step)(const char*)) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string tmp = to + ".tmp";
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, n - done);
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
    if (step) step("copy_step");
  }
  ::close(in);
  ok = ok && fsync(out) == 0;
  ok = ::close(out) == 0 && ok;
  if (ok && rename(tmp.c_str(), to.c_str()) == 0) {
    fsyncPath(folderOf(to), true);
    return true;
  }
  unlink(tmp.c_str());
  return false;
}

namespace {
bool writeThroughTemporary(const std::string& to, const std::string& text, bool sync) {
  const std::string tmp = to + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += (size_t)n;
  }
  ok = ok && (!sync || fsync(fd) == 0);
  if (::close(fd) != 0 || !ok || rename(tmp.c_str(), to.c_str()) != 0) {
    // The caller reads errno to tell a full disk from other failures.
    const int failure = errno;
    unlink(tmp.c_str());
    errno = failure;
    return false;
  }
  return !sync || fsyncPath(folderOf(to), true);
}
}  // namespace

bool writeDurable(const std::string& to, const std::string& text) {
  return writeThroughTemporary(to, text, true);
}

bool writeReplacing(const std::string& to, const std::string& text) {
  return writeThroughTemporary(to, text, false);
}

int64_t logFrameBytes(const unsigned char* header, size_t size) {
  if (size < kLogHeaderBytes) return 0;
  const int64_t page = (int64_t)header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11];
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return 0;
  return 24 + page;
}

void keepLogRoom(sqlite3* db, const char* name, int frames, LogRoom* room) {
  constexpr int64_t kHeader = kLogHeaderBytes;
  // Fewer frames than before: the log started again (or is another one,
  // perhaps cut short); its size is looked at anew.
  const bool restarted = frames < room->frames;
  room->frames = frames;
  if (!restarted && room->frameBytes > 0 &&
      kHeader + (int64_t)(frames + kLogRoomFrames) * room->frameBytes <= room->reach)
    return;
  const char* file = sqlite3_db_filename(db, name);
  if (!file || !*file) return;
  // Without O_CREAT: a log SQLite has not made is left to it.
  int fd = ::open((std::string(file) + "-wal").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  unsigned char header[kHeader];
  struct stat st {};
  const ssize_t got = pread(fd, header, sizeof(header), 0);
  if (got > 0 && fstat(fd, &st) == 0) {
    if (const int64_t frameBytes = logFrameBytes(header, (size_t)got); frameBytes > 0) {
      room->frameBytes = frameBytes;
      room->reach = st.st_size;
      const int64_t end = kHeader + (int64_t)frames * room->frameBytes;
      // Near a full disk the log keeps no room: it would take the last
      // free space, and a commit would fail as it did without it.
      struct statvfs fs {};
      const bool roomy = fstatvfs(fd, &fs) == 0 &&
                         (int64_t)fs.f_bavail * (int64_t)fs.f_frsize >= kLogRoomFreeFloor;
      if (roomy && st.st_size < end + kLogRoomFrames * room->frameBytes) {
        static const char zeros[64 * 1024] = {};
        const int64_t to = std::max<int64_t>(end, st.st_size) + kLogRoomStep;
        bool written = true;
        for (int64_t at = st.st_size; written && at < to;) {
          const size_t n = (size_t)std::min<int64_t>(sizeof(zeros), to - at);
          const ssize_t w = pwrite(fd, zeros, n, at);
          written = w > 0;
          at += w > 0 ? w : 0;
        }
        if (written)
          room->reach = to;
        else if (ftruncate(fd, st.st_size) != 0)
          room->reach = 0;
      }
    }
  }
  ::close(fd);
}

bool makePrivate(const std::string& path) {
  return ::chmod(path.c_str(), 0600) == 0 || errno == ENOENT;
}

int openPrivate(const std::string& path, sqlite3** db, int flags) {
  bool fresh = false;
  if (flags & SQLITE_OPEN_CREATE) {
    // SQLite would create the file 0644 (less the umask); made here first it
    // is the owner's alone from its first byte, and so are the journals
    // SQLite makes beside it (they take the store's mode).
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      fchmod(fd, 0600);
      struct stat st {};
      fresh = fstat(fd, &st) == 0 && st.st_size == 0 && access((path + "-wal").c_str(), F_OK) != 0;
      ::close(fd);
    }
  } else {
    makePrivate(path);
  }
  int rc = sqlite3_open_v2(path.c_str(), db, flags, nullptr);
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_READWRITE)) {
    // A commit is one append to the write-ahead log, with no sync: what it
    // wrote is in the page cache, which outlives a killed process; the log
    // is synced when it is folded into the store file. A store too damaged
    // to switch stays as it is, for its repair to read. An empty new file
    // holds nothing a sync could keep: its switch to the log (a transaction
    // of the rollback journal) runs without the journal's syncs.
    sqlite3_exec(*db,
                 fresh
                     ? "PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;",
                 nullptr, nullptr, nullptr);
  }
  return rc;
}

int openGuarded(const std::string& path, sqlite3** db, int flags) {
  int rc = sqlite3_open_v2(path.c_str(), db, flags, nullptr);
  if (rc != SQLITE_OK) {
    closeDb(*db);
    return rc;
  }
  sqlite3_db_config(*db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(*db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_limit(*db, SQLITE_LIMIT_ATTACHED, 0);
  return SQLITE_OK;
}

}  // namespace dazStoreFiles
