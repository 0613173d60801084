/*
 * Splits and joins path strings by looking at single characters, with pal_is_path_separator as the
 * one place that decides what divides components.
 */
#include "utility/pal_path.h"

bool pal_is_path_separator(char c) { return c == '/' || c == '\\'; }

bool pal_is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool pal_is_absolut_path(std::string_view path) {
  return !path.empty() && pal_is_path_separator(path.front());
}

bool pal_need_path_separator(std::string_view path) {
  return !path.empty() && !pal_is_path_separator(path.back());
}

void pal_ensure_path_separator(std::string& path) {
  if (pal_need_path_separator(path)) path.push_back('/');
}

void pal_append_path(std::string& path, std::string_view name) {
  pal_ensure_path_separator(path);
  path.append(name);
}

std::string pal_get_file_path(std::string_view path) {
  // i stays one past the tested character, so the unsigned index can't wrap below zero and the
  // separator is kept: "a/b" stops at i = 2.
  for (size_t i = path.size(); i > 0; --i) {
    if (pal_is_path_separator(path[i - 1])) return std::string(path.substr(0, i));
  }
  return std::string();
}

const char* pal_get_file_name(const char* path) {
  if (path == nullptr) return nullptr;
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    // After a trailing separator this points at the terminator, giving an empty name.
    if (pal_is_path_separator(*p)) name = p + 1;
  }
  return name;
}
