#include "data_manager/config_saves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "file_system/file_system.h"
#include "file_system/file_system_io.h"
#include "utility/json_helper.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {

SLogId s_logId("ConfigSaves");

// One save (or removal) made and not yet answered.
struct Pending {
  // kWaiting: its step has not run; kPlacing: a syncer renames or unlinks
  // now (nobody else touches the file meanwhile); kDropped: superseded, its
  // temporary gone; kDone: carried out.
  enum State { kWaiting, kPlacing, kDropped, kDone };
  std::string path;
  std::string temp;  // empty for a removal
  int fd = -1;       // the temporary's; closed at the answer
  ino_t inode = 0;   // the temporary's, so that only it is ever unlinked
  bool tempGone = false;
  State state = kWaiting;
  bool removal() const { return temp.empty(); }
};

struct Book {
  std::mutex lock;
  std::condition_variable placed;                    // a kPlacing entry ended
  std::map<uint64_t, Pending> saves;                 // by ticket
  std::unordered_map<std::string, uint64_t> newest;  // the waiting step of a file
  std::unordered_set<std::string> failed;
  uint64_t next = 0;
};

Book& TheBook() {
  static Book book;
  return book;
}

void* TicketArg(uint64_t ticket) { return reinterpret_cast<void*>(static_cast<uintptr_t>(ticket)); }
uint64_t TicketOf(void* arg) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg)); }

// With the lock held: the waiting entry of `path`, once no syncer is
// placing it (null when there is none).
Pending* WaitingFor(Book& b, std::unique_lock<std::mutex>& lock, const std::string& path,
                    uint64_t* ticket) {
  for (;;) {
    auto n = b.newest.find(path);
    if (n == b.newest.end()) return nullptr;
    auto it = b.saves.find(n->second);
    if (it == b.saves.end()) {
      b.newest.erase(n);
      return nullptr;
    }
    if (it->second.state != Pending::kPlacing) {
      if (ticket != nullptr) *ticket = n->second;
      return &it->second;
    }
    b.placed.wait(lock);
  }
}

// With the lock held: the rename of a finished temporary (or its removal
// when it failed), and the book kept of it.
int Place(Book& b, const std::string& temp, const std::string& path, int rc) {
  if (rc == QJ_SUCCESS) rc = JsonHelper::PutInPlace(temp, path);
  if (rc == QJ_SUCCESS) {
    b.failed.erase(path);
  } else {
    ::unlink(temp.c_str());
    b.failed.insert(path);
    SLOG_ERROR(s_logId, "config save not put in place, rc=[%d] file=%s", rc, path.c_str());
  }
  return rc;
}

// A dropped save's temporary, unlinked only while the name is still the
// file the save made.
void UnlinkDropped(Pending& s) {
  if (s.tempGone) return;
  s.tempGone = true;
  struct stat st {};
  if (::lstat(s.temp.c_str(), &st) == 0 && st.st_ino == s.inode) ::unlink(s.temp.c_str());
}

int SyncNow(int fd) { return ::fsync(fd) == 0 ? QJ_SUCCESS : QJ_ERR_FILE_CFG_WRITE; }

void Forget(Book& b, uint64_t ticket, const std::string& path) {
  auto n = b.newest.find(path);
  if (n != b.newest.end() && n->second == ticket) b.newest.erase(n);
}

// With the lock held: a waiting entry carried out here and now (a save's
// sync included).
void CarryOut(Book& b, uint64_t ticket, Pending& s) {
  if (s.removal()) {
    ::unlink(s.path.c_str());
  } else {
    Place(b, s.temp, s.path, SyncNow(s.fd));
  }
  s.state = Pending::kDone;
  Forget(b, ticket, s.path);
}

// With the lock held: the waiting entry of `path` will never be carried
// out as it is. A save's temporary goes with its step on the syncer (or its
// answer), off this thread; a removal is done now, so that nothing newer is
// put in place before it.
void DropWaiting(Book& b, std::unique_lock<std::mutex>& lock, const std::string& path) {
  uint64_t ticket = 0;
  Pending* s = WaitingFor(b, lock, path, &ticket);
  if (s == nullptr) return;
  if (s->removal()) {
    CarryOut(b, ticket, *s);
    return;
  }
  s->state = Pending::kDropped;
  Forget(b, ticket, path);
}

// On a syncer: the sync of a save's temporary, then its rename, unless a
// newer step of the file came meanwhile. A failed sync is left to the
// answer, which syncs on the saving thread.
void SaveOnSyncer(FsFileIo* io, void* arg) {
  const uint64_t ticket = TicketOf(arg);
  Book& b = TheBook();
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(b.lock);
    auto it = b.saves.find(ticket);
    if (it == b.saves.end()) return;
    if (it->second.state == Pending::kDropped) UnlinkDropped(it->second);
    if (it->second.state != Pending::kWaiting) return;
    fd = it->second.fd;
  }
  // The descriptor stays open until the answer, whatever happens meanwhile.
  if (io->Sync(static_cast<uint32_t>(fd)) != 0) return;
  std::string temp, path;
  {
    std::lock_guard<std::mutex> lock(b.lock);
    auto it = b.saves.find(ticket);
    if (it == b.saves.end()) return;
    if (it->second.state == Pending::kDropped) UnlinkDropped(it->second);
    if (it->second.state != Pending::kWaiting) return;
    it->second.state = Pending::kPlacing;
    temp = it->second.temp;
    path = it->second.path;
  }
  // Outside the lock: the saving thread goes on with other files; one that
  // touches this file waits for the end of the placing.
  const int rc = JsonHelper::PutInPlace(temp, path);
  std::lock_guard<std::mutex> lock(b.lock);
  if (rc == QJ_SUCCESS) {
    b.failed.erase(path);
  } else {
    b.failed.insert(path);
    SLOG_ERROR(s_logId, "config save not put in place, rc=[%d] file=%s", rc, path.c_str());
  }
  auto it = b.saves.find(ticket);
  if (it != b.saves.end()) it->second.state = Pending::kDone;
  Forget(b, ticket, path);
  b.placed.notify_all();
}

// On a syncer: the unlink of a removal, unless it was carried out already.
void RemoveOnSyncer(FsFileIo*, void* arg) {
  const uint64_t ticket = TicketOf(arg);
  Book& b = TheBook();
  std::string path;
  {
    std::lock_guard<std::mutex> lock(b.lock);
    auto it = b.saves.find(ticket);
    if (it == b.saves.end() || it->second.state != Pending::kWaiting) return;
    it->second.state = Pending::kPlacing;
    path = it->second.path;
  }
  ::unlink(path.c_str());
  std::lock_guard<std::mutex> lock(b.lock);
  auto it = b.saves.find(ticket);
  if (it != b.saves.end()) it->second.state = Pending::kDone;
  Forget(b, ticket, path);
  b.placed.notify_all();
}

// The answer, on the thread that saved: what the syncer left undone (a
// failed sync, a step drained at the stop) is done here.
void OnAnswer(int32_t, void* user, const void*) {
  const uint64_t ticket = TicketOf(user);
  Book& b = TheBook();
  std::unique_lock<std::mutex> lock(b.lock);
  auto it = b.saves.find(ticket);
  if (it == b.saves.end()) return;
  while (it->second.state == Pending::kPlacing) b.placed.wait(lock);
  if (it->second.state == Pending::kWaiting) CarryOut(b, ticket, it->second);
  if (it->second.state == Pending::kDropped && !it->second.removal()) UnlinkDropped(it->second);
  if (it->second.fd >= 0) ::close(it->second.fd);
  b.saves.erase(it);
}

// Books a step of `path` (a save when `temp` is set) as its newest and
// hands it to a syncer; without one it is carried out here.
void Hand(const std::string& path, const std::string& temp, int fd, TAG_FILE_SYSTEM* fs) {
  Book& b = TheBook();
  struct stat st {};
  const ino_t inode = fd >= 0 && ::fstat(fd, &st) == 0 ? st.st_ino : 0;
  uint64_t ticket = 0;
  {
    std::unique_lock<std::mutex> lock(b.lock);
    DropWaiting(b, lock, path);
    ticket = ++b.next;
    Pending& s = b.saves[ticket];
    s.path = path;
    s.temp = temp;
    s.fd = fd;
    s.inode = inode;
    b.newest[path] = ticket;
  }
  // A save's sync is urgent (the config lags behind until it is in place);
  // a removal waits its turn.
  const bool save = !temp.empty();
  uint64_t opId = 0;
  if (qj_run_on_syncer(fs, save ? SaveOnSyncer : RemoveOnSyncer, TicketArg(ticket), save, OnAnswer,
                       TicketArg(ticket), &opId) != 0) {
    OnAnswer(0, TicketArg(ticket), nullptr);
  }
}

}  // namespace

int ConfigSaves::Save(const std::string& path, const std::string& text, bool base64, bool pad,
                      bool sync) {
  if (!sync) {
    // A document without a sync goes into the empty file the task made with
    // its name, when that is what is there: no temporary to create beside
    // it and no rename over it (each a new inode and a turn of the
    // directory's lock, shared by every task in the folder). Older steps go
    // first, so none can replace it later.
    Book& b = TheBook();
    std::unique_lock<std::mutex> lock(b.lock);
    DropWaiting(b, lock, path);
    if (JsonHelper::FillEmpty(path, text, base64, pad) == QJ_SUCCESS) {
      b.failed.erase(path);
      return QJ_SUCCESS;
    }
  }
  std::string temp;
  int fd = -1;
  int rc = JsonHelper::WriteTemporary(path, text, base64, pad, temp, fd);
  if (rc != QJ_SUCCESS) return rc;
  TAG_FILE_SYSTEM* fs = sync ? qj_get_thread_file_system() : nullptr;
  if (fs == nullptr) {
    // Put in place at once, after the sync when one is asked.
    rc = sync ? SyncNow(fd) : QJ_SUCCESS;
    if (::close(fd) != 0 && rc == QJ_SUCCESS) rc = QJ_ERR_FILE_CFG_WRITE;
    Book& b = TheBook();
    std::unique_lock<std::mutex> lock(b.lock);
    DropWaiting(b, lock, path);
    return Place(b, temp, path, rc);
  }
  Hand(path, temp, fd, fs);
  return QJ_SUCCESS;
}

int ConfigSaves::Remove(const std::string& path) {
  Book& b = TheBook();
  std::unique_lock<std::mutex> lock(b.lock);
  DropWaiting(b, lock, path);
  b.failed.erase(path);
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

void ConfigSaves::RemoveLater(const std::string& path) {
  {
    Book& b = TheBook();
    std::lock_guard<std::mutex> lock(b.lock);
    b.failed.erase(path);
  }
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  if (fs == nullptr) {
    Remove(path);
    return;
  }
  Hand(path, std::string(), -1, fs);
}

void ConfigSaves::Settle(const std::string& path) {
  Book& b = TheBook();
  std::unique_lock<std::mutex> lock(b.lock);
  uint64_t ticket = 0;
  if (Pending* s = WaitingFor(b, lock, path, &ticket)) CarryOut(b, ticket, *s);
}

void ConfigSaves::SettleAll() {
  Book& b = TheBook();
  std::unique_lock<std::mutex> lock(b.lock);
  while (!b.newest.empty()) {
    const std::string path = b.newest.begin()->first;
    uint64_t ticket = 0;
    if (Pending* s = WaitingFor(b, lock, path, &ticket)) CarryOut(b, ticket, *s);
  }
}

void ConfigSaves::CloseAll() {
  SettleAll();
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.lock);
  for (auto& entry : b.saves) {
    Pending& s = entry.second;
    if (s.state == Pending::kDropped && !s.removal()) UnlinkDropped(s);
    if (s.fd >= 0) ::close(s.fd);
  }
  b.saves.clear();
}

bool ConfigSaves::Waiting(const std::string& path) {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.lock);
  return b.newest.count(path) != 0;
}

bool ConfigSaves::Failed(const std::string& path) {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.lock);
  return b.failed.count(path) != 0;
}

size_t ConfigSaves::Outstanding() {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.lock);
  return b.saves.size();
}
