#include "task/daz_task_id_mark.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "task/daz_store_files.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

// The mark file's whole text.
std::string markText(uint64_t mark) { return std::to_string(mark) + "\n"; }

bool writeMark(const std::string& path, uint64_t mark) {
  return dazStoreFiles::writeDurable(path, markText(mark));
}
}  // namespace

bool (*dazTaskIdMark::s_write)(const std::string& path, uint64_t mark) = &writeMark;

void dazTaskIdMark::open(const std::string& folder) {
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
  // The lower mark overwrites the file's text in place, with as many
  // digits (leading zeros): one write within the file's first page, so a
  // killed process leaves the old text or the new one. (A replacing
  // rename, as a raised mark takes, makes the file system write the new
  // file out first: on a disk still writing back a download that took
  // 50-120 ms of the shut-down.)
  const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // No mark to overwrite: a new file, as before.
    if (dazStoreFiles::writeReplacing(m_path, markText(last))) m_mark = last;
    return;
  }
  struct stat st {};
  std::string text = markText(last);
  // A text of another length than a mark's is left: a mark above the ids
  // handed out is as safe.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= (off_t)text.size() &&
      st.st_size < 32) {
    text.insert(0, (size_t)st.st_size - text.size(), '0');
    if (pwrite(fd, text.data(), text.size(), 0) == (ssize_t)text.size()) m_mark = last;
  }
  ::close(fd);
}
