#include "data_manager/config_saves.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "file_system/file_system.h"
#include "utility/json_helper.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {

SLogId s_logId("ConfigSaves");

// One save made and not yet answered.
struct Pending {
  enum State { kWaiting, kDropped, kDone };
  std::string path;
  std::string temp;
  int fd = -1;  // the temporary's; closed at the answer (the syncer copies it until then)
  State state = kWaiting;
};

struct Book {
  std::mutex lock;
  std::map<uint64_t, Pending> saves;                  // by ticket
  std::unordered_map<std::string, uint64_t> newest;  // the waiting save of a file
  std::unordered_set<std::string> failed;
  uint64_t next = 0;
};

Book& TheBook() {
  static Book book;
  return book;
}

// With the lock held: the waiting save of `path` will never be put in
// place; its temporary goes now (the open descriptor keeps the syncer's
// copy valid), so no name of it is left to a later unlink.
void DropWaiting(Book& b, const std::string& path) {
  auto n = b.newest.find(path);
  if (n == b.newest.end()) return;
  auto it = b.saves.find(n->second);
  if (it != b.saves.end() && it->second.state == Pending::kWaiting) {
    it->second.state = Pending::kDropped;
    ::unlink(it->second.temp.c_str());
  }
  b.newest.erase(n);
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

int SyncNow(int fd) { return ::fsync(fd) == 0 ? QJ_SUCCESS : QJ_ERR_FILE_CFG_WRITE; }

// With the lock held: a waiting save put in place now; `synced` when its
// answer says the syncer did the sync, else it is done here.
void PlaceWaiting(Book& b, uint64_t ticket, Pending& s, bool synced) {
  Place(b, s.temp, s.path, synced ? QJ_SUCCESS : SyncNow(s.fd));
  s.state = Pending::kDone;
  auto n = b.newest.find(s.path);
  if (n != b.newest.end() && n->second == ticket) b.newest.erase(n);
}

void OnSynced(int32_t code, void* user, const void*) {
  const auto ticket = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user));
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.lock);
  auto it = b.saves.find(ticket);
  if (it == b.saves.end()) return;
  Pending& s = it->second;
  // A failed, cancelled or drained sync is done here instead.
  if (s.state == Pending::kWaiting) PlaceWaiting(b, ticket, s, code == 0);
  ::close(s.fd);
  b.saves.erase(it);
}

}  // namespace

int ConfigSaves::Save(const std::string& path, const std::string& text, bool base64, bool pad,
                      bool sync) {
  std::string temp;
  int fd = -1;
  int rc = JsonHelper::WriteTemporary(path, text, base64, pad, temp, fd);
  if (rc != QJ_SUCCESS) return rc;
  TAG_FILE_SYSTEM* fs = sync ? qj_get_thread_file_system() : nullptr;
  Book& b = TheBook();
  if (fs == nullptr || fs->sync_file == nullptr) {
    // Put in place at once, after the sync when one is asked.
    rc = sync ? SyncNow(fd) : QJ_SUCCESS;
    if (::close(fd) != 0 && rc == QJ_SUCCESS) rc = QJ_ERR_FILE_CFG_WRITE;
    std::lock_guard<std::mutex> lock(b.lock);
    DropWaiting(b, path);
    return Place(b, temp, path, rc);
  }
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(b.lock);
    DropWaiting(b, path);
    ticket = ++b.next;
    Pending& s = b.saves[ticket];
    s.path = path;
    s.temp = temp;
    s.fd = fd;
    b.newest[path] = ticket;
  }
  uint64_t opId = 0;
  // Straight to a syncer: the temporary is this thread's own file, so its
  // sync need not wait behind the data writes queued on eng_fs.
  qj_sync_file_func post = fs->sync_own_file != nullptr ? fs->sync_own_file : fs->sync_file;
  if (post(fs, fd, OnSynced, reinterpret_cast<void*>(static_cast<uintptr_t>(ticket)), &opId) !=
      0) {
    // No answer will come: the sync and the rename happen here.
    SLOG_WARN(s_logId, "config sync not posted, synced here. file=%s", path.c_str());
    OnSynced(1, reinterpret_cast<void*>(static_cast<uintptr_t>(ticket)), nullptr);
  }
  return QJ_SUCCESS;
}

int ConfigSaves::Remove(const std::string& path) {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.lock);
  DropWaiting(b, path);
  b.failed.erase(path);
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

void ConfigSaves::Settle(const std::string& path) {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.lock);
  auto n = b.newest.find(path);
  if (n == b.newest.end()) return;
  const uint64_t ticket = n->second;
  auto it = b.saves.find(ticket);
  if (it == b.saves.end()) {
    b.newest.erase(n);
    return;
  }
  PlaceWaiting(b, ticket, it->second, false);
}

void ConfigSaves::SettleAll() {
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.lock);
  while (!b.newest.empty()) {
    const uint64_t ticket = b.newest.begin()->second;
    auto it = b.saves.find(ticket);
    if (it == b.saves.end()) {
      b.newest.erase(b.newest.begin());
      continue;
    }
    PlaceWaiting(b, ticket, it->second, false);
  }
}

void ConfigSaves::CloseAll() {
  SettleAll();
  Book& b = TheBook();
  std::lock_guard<std::mutex> lock(b.lock);
  for (auto& [ticket, s] : b.saves) ::close(s.fd);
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
