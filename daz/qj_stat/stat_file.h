// Path and file routines of the statistics kit. A path separator is "/" or
// "\", so that paths written by either platform's build read alike.
#pragma once

#include <cstdio>
#include <string>

bool qjstat_is_alpha(char c);
bool qjstat_is_path_separator(char c);
bool qjstat_is_absolut_path(const std::string& path);
bool qjstat_need_path_separator(const std::string& path);
// Appends "/" to a non-empty path that does not end with a separator.
void qjstat_ensure_path_separator(std::string& path);
// path + (separator when needed) + name; an empty path gives the name alone.
std::string qjstat_append_path(const std::string& path, const std::string& name);
// Up to and including the last separator; empty without one.
std::string qjstat_get_file_path(const std::string& path);
// After the last separator, the whole path without one, none for none.
const char* qjstat_get_file_name(const char* path);

FILE* qjstat_fopen(const char* path, const char* mode);
int qjstat_access(const char* path, int mode);
int qjstat_remove(const char* path);
int qjstat_rename(const char* from, const char* to);

// One C stream, closed with the object; converts to none when the open
// failed.
class QJStatAutoFile {
 public:
  QJStatAutoFile(const char* path, const char* mode);
  ~QJStatAutoFile();
  QJStatAutoFile(const QJStatAutoFile&) = delete;
  QJStatAutoFile& operator=(const QJStatAutoFile&) = delete;
  operator FILE*() const { return m_file; }

 private:
  FILE* m_file;
};

// Replaces the file at path with the bytes as one step: they go to a
// temporary file beside it, are flushed to the disk, and the temporary file
// is renamed over path. A stop at any moment leaves either the old or the
// new file whole. False when any step fails (the old file then stays).
bool qjstat_write_file_atomic(const std::string& path, const void* data, size_t length);
