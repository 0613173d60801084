#include "utility/direct_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace {

struct Twin {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

struct Twins {
  std::mutex lock;
  std::unordered_map<int, Twin> byFd;
  // Devices whose file system refused a direct open or write.
  std::set<dev_t> refused;
};

Twins& State() {
  static Twins* twins = new Twins();  // never destroyed: writes may come during exit
  return *twins;
}

std::atomic<uint64_t> g_directWrites{0};

void CloseQuietly(int fd) {
  if (fd >= 0) (void)::close(fd);
}

// fd's twin, opened when missing or when fd now names another file; -1 when
// none can be had.
int TwinOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  Twins& t = State();
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.refused.count(st.st_dev) != 0) return -1;
  auto it = t.byFd.find(fd);
  if (it != t.byFd.end()) {
    if (it->second.dev == st.st_dev && it->second.ino == st.st_ino) return it->second.fd;
    CloseQuietly(it->second.fd);
    t.byFd.erase(it);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int twin = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (twin < 0) {
    if (errno == EINVAL || errno == EOPNOTSUPP) t.refused.insert(st.st_dev);
    return -1;
  }
  // The reopened path must still be the same file (it could have been
  // replaced under that name between the two calls).
  struct stat again {};
  if (::fstat(twin, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
    CloseQuietly(twin);
    return -1;
  }
  t.byFd[fd] = Twin{twin, st.st_dev, st.st_ino};
  return twin;
}

void Refuse(int fd) {
  Twins& t = State();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.byFd.find(fd);
  if (it == t.byFd.end()) return;
  t.refused.insert(it->second.dev);
  CloseQuietly(it->second.fd);
  t.byFd.erase(it);
}

}  // namespace

int DirectWriteLead(const struct iovec* iov, int count, uint64_t pos) {
  if (count <= 0 || pos % kDirectWriteAlign != 0) return 0;
  int lead = 0;
  while (lead < count && reinterpret_cast<uintptr_t>(iov[lead].iov_base) % kDirectWriteAlign == 0 &&
         iov[lead].iov_len != 0 && iov[lead].iov_len % kDirectWriteAlign == 0) {
    ++lead;
  }
  return lead;
}

bool DirectWriteAligned(const struct iovec* iov, int count, uint64_t pos) {
  return count > 0 && DirectWriteLead(iov, count, pos) == count;
}

int32_t DirectWrite(int fd, const struct iovec* iov, int count, uint64_t pos, uint64_t* written) {
  if (!DirectWriteAligned(iov, count, pos)) return kDirectWriteNotTaken;
  const int twin = TwinOf(fd);
  if (twin < 0) return kDirectWriteNotTaken;
  ssize_t n;
  do {
    n = ::pwritev(twin, iov, count, static_cast<off_t>(pos));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int err = errno;
    if (err == EINVAL || err == EOPNOTSUPP) {
      // The file system opened the twin but takes no direct writes (or not
      // at this alignment): nothing was written, the page cache takes it.
      Refuse(fd);
      return kDirectWriteNotTaken;
    }
    return err;
  }
  g_directWrites.fetch_add(1, std::memory_order_relaxed);
  if (written != nullptr) *written = static_cast<uint64_t>(n);
  return 0;
}

void DirectWriteForget(int fd) {
  Twins& t = State();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.byFd.find(fd);
  if (it == t.byFd.end()) return;
  CloseQuietly(it->second.fd);
  t.byFd.erase(it);
}

uint64_t DirectWriteCount() { return g_directWrites.load(std::memory_order_relaxed); }
