#include "qj_stat/stat_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool qjstat_is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool qjstat_is_path_separator(char c) { return c == '/' || c == '\\'; }

bool qjstat_is_absolut_path(const std::string& path) {
  return !path.empty() && qjstat_is_path_separator(path.front());
}

bool qjstat_need_path_separator(const std::string& path) {
  return !path.empty() && !qjstat_is_path_separator(path.back());
}

void qjstat_ensure_path_separator(std::string& path) {
  if (qjstat_need_path_separator(path)) path += '/';
}

std::string qjstat_append_path(const std::string& path, const std::string& name) {
  std::string out = path;
  qjstat_ensure_path_separator(out);
  return out + name;
}

std::string qjstat_get_file_path(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

const char* qjstat_get_file_name(const char* path) {
  if (path == nullptr) return nullptr;
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (qjstat_is_path_separator(*p)) name = p + 1;
  }
  return name;
}

FILE* qjstat_fopen(const char* path, const char* mode) { return std::fopen(path, mode); }

int qjstat_access(const char* path, int mode) { return ::access(path, mode); }

int qjstat_remove(const char* path) { return std::remove(path); }

int qjstat_rename(const char* from, const char* to) { return std::rename(from, to); }

QJStatAutoFile::QJStatAutoFile(const char* path, const char* mode)
    : m_file(path != nullptr && mode != nullptr ? std::fopen(path, mode) : nullptr) {}

QJStatAutoFile::~QJStatAutoFile() {
  if (m_file != nullptr) std::fclose(m_file);
}

namespace {

bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool qjstat_write_file_atomic(const std::string& path, const void* data, size_t length) {
  if (path.empty()) return false;
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), length) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  // The rename itself reaches the disk with its folder.
  std::string dir = qjstat_get_file_path(path);
  if (dir.empty()) dir = ".";
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}
