#include "task/daz_task_id_mark.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "task/daz_store_files.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

// The mark file's whole text.
std::string markText(uint64_t mark) { return std::to_string(mark) + "\n"; }

bool writeMark(const std::string& path, uint64_t mark) {
  return dazStoreFiles::writeDurable(path, markText(mark));
}

// The lowered marks still being written, process-wide. Never freed: a
// write may still run while the process ends.
struct Settles {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
};

Settles& settles() {
  static Settles* s = new Settles;
  return *s;
}

// Writes the lower mark `last` over the text of the mark file open as
// `fd`, as long as it (leading zeros), then closes it. A text of another
// length than a mark's is left: a mark above the ids handed out is as safe.
void writeInPlace(int fd, uint64_t last) {
  struct stat st {};
  std::string text = markText(last);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= (off_t)text.size() &&
      st.st_size < 32) {
    text.insert(0, (size_t)st.st_size - text.size(), '0');
    (void)!pwrite(fd, text.data(), text.size(), 0);
  }
  ::close(fd);
}
}  // namespace

void dazTaskIdMark::waitForSettles() {
  Settles& s = settles();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.done.wait(lock, [&s] { return s.running == 0; });
}

bool (*dazTaskIdMark::s_write)(const std::string& path, uint64_t mark) = &writeMark;
void (*dazTaskIdMark::s_beforeSettleWrite)() = nullptr;

void dazTaskIdMark::open(const std::string& folder) {
  waitForSettles();
  m_mark = 0;
  m_path = folder.empty() ? std::string() : folder + "/daz_task_id";
  if (m_path.empty()) return;
  FILE* f = fopen(m_path.c_str(), "re");
  if (!f) return;
  char text[32] = {0};
  size_t n = fread(text, 1, sizeof(text) - 1, f);
  fclose(f);
  text[n] = '\0';
  char* end = nullptr;
  errno = 0;
  unsigned long long value = strtoull(text, &end, 10);
  // strtoull takes a sign and leading space ("-1" reads as the largest
  // value) and clamps what overflows: a mark is only digits that fit.
  if (text[0] >= '0' && text[0] <= '9' && errno == 0 && (*end == '\n' || *end == '\0'))
    m_mark = value;
  else
    SLOG_WARN(g_log, "task id mark unreadable, file=[%s]", m_path.c_str());
}

bool dazTaskIdMark::cover(uint64_t id) {
  if (m_path.empty() || id <= m_mark) return true;
  waitForSettles();
  const uint64_t mark = id + kBlock - 1;
  errno = 0;
  if (!s_write(m_path, mark)) {
    m_failedForSpace = errno == ENOSPC || errno == EDQUOT;
    SLOG_ERROR(g_log, "task id mark not written, file=[%s] mark=%llu", m_path.c_str(),
               (unsigned long long)mark);
    return false;
  }
  m_mark = mark;
  return true;
}

void dazTaskIdMark::settle(uint64_t last) {
  if (m_path.empty() || last >= m_mark) return;
  // One write within the file's first page, so a killed process leaves
  // the old text or the new one. (A replacing rename, as a raised mark
  // takes, makes the file system write the new file out first: on a disk
  // still writing back a download that took 50-120 ms of the shut-down.)
  const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // No mark to overwrite: a new file, as before.
    if (dazStoreFiles::writeReplacing(m_path, markText(last))) m_mark = last;
    return;
  }
  Settles& s = settles();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.running;
  }
  try {
    std::thread([fd, last, &s, before = s_beforeSettleWrite] {
      pthread_setname_np(pthread_self(), "daz_idmark");
      if (before) before();
      writeInPlace(fd, last);
      std::lock_guard<std::mutex> lock(s.mutex);
      if (--s.running == 0) s.done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread: written here.
    writeInPlace(fd, last);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--s.running == 0) s.done.notify_all();
  }
}
