#include "qj_stat/stat_file.h"

#include <unistd.h>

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
