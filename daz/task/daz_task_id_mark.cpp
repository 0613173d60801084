#include "task/daz_task_id_mark.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "task/daz_store_files.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

bool writeMark(const std::string& path, uint64_t mark) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);
  const bool ok = writeAll(fd, std::to_string(mark) + "\n") && fsync(fd) == 0;
  if (close(fd) != 0 || !ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return dazStoreFiles::fsyncPath(dazStoreFiles::folderOf(path), true);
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
  if (text[0] >= '0' && text[0] <= '9' && errno == 0 && (*end == '\n' || *end == '\0')) m_mark = value;
  else SLOG_WARN(g_log, "task id mark unreadable, file=[%s]", m_path.c_str());
}

bool dazTaskIdMark::cover(uint64_t id) {
  if (m_path.empty() || id <= m_mark) return true;
  const uint64_t mark = id + kBlock - 1;
  if (!s_write(m_path, mark)) {
    SLOG_ERROR(g_log, "task id mark not written, file=[%s] mark=%llu", m_path.c_str(), (unsigned long long)mark);
    return false;
  }
  m_mark = mark;
  return true;
}

void dazTaskIdMark::settle(uint64_t last) {
  if (m_path.empty() || last >= m_mark) return;
  if (s_write(m_path, last)) m_mark = last;
}
