/*
 * Plain string functions that turn playlist text into local names, range headers and absolute
 * URLs; they share no state. The name functions cut at separators first and at the query second,
 * while the two safety checks work byte by byte and component by component and touch no disk.
 */
#include "hls_task/hls_playlist_names.h"

#include <cinttypes>
#include <cstdio>

#include "utility/uri.h"

namespace {

bool IsSafeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string HlsSafeComponent(const std::string& text) {
  std::string out = text.substr(0, kHlsMaxComponentLength);
  for (char& c : out) {
    if (!IsSafeChar(c)) c = '_';
  }
  // Checked after the replacement, when no slash is left: "../.." has become ".._..", an ordinary
  // name, and only a whole "." or ".." still has a meaning as a path.
  if (out == "." || out == "..") out.clear();
  return out;
}

bool HlsIsInsideDir(const std::string& dir, const std::string& path) {
  if (dir.empty() || dir.back() != '/' || path.size() <= dir.size() ||
      path.compare(0, dir.size(), dir) != 0) {
    return false;
  }
  size_t pos = dir.size();
  // The bound includes path.size() so that a trailing slash yields one last empty part:
  // "/t/task/a/" under "/t/task/" is refused.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") return false;
    pos = end + 1;
  }
  return true;
}

std::string GetPlaylistName(const std::string& path, const std::string& separators) {
  size_t last = path.find_last_of(separators);
  std::string name = last == std::string::npos ? path : path.substr(last + 1);
  size_t ques = name.find('?');
  if (ques != std::string::npos) name.resize(ques);
  return name;
}

std::string GetPlaylistNamePrefix(const std::string& path, const std::string& separators) {
  size_t last = path.find_last_of(separators);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string GetPlaylistNameSuffix(const std::string& uri) {
  // The directories are cut off first, so a dot in "a.b/playlist" does not count as an extension.
  std::string name = GetPlaylistName(uri, "/");
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string GetByteRange(int64_t offset, int64_t length) {
  char first[24];
  char last[24];
  std::snprintf(first, sizeof(first), "%" PRId64, offset);
  // Both ends are inclusive, hence the minus one: offset 0 and length 1000 give 0-999. The length
  // must be at least 1, or the last position falls before the first.
  std::snprintf(last, sizeof(last), "%" PRId64, offset + length - 1);
  return std::string("bytes=") + first + "-" + last;
}

bool IsUriSchemaSupport(const std::string& url) {
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) return false;
  // ParseUrl lowers the scheme and keeps its "://".
  return uri.schema() == "http://" || uri.schema() == "https://";
}

std::string GetPlaylistUrl(const std::string& base, const std::string& uri,
                           std::string (*changeDomain)(const void*, const std::string&),
                           const void* ctx) {
  if (StartsWith(uri, "http://") || StartsWith(uri, "https://")) {
    if (changeDomain != nullptr) {
      std::string changed = changeDomain(ctx, uri);
      if (!changed.empty()) return changed;
    }
    return uri;
  }
  // Tested before the single slash, which would match too. Only the base's scheme is kept, "http:"
  // for an http base.
  if (StartsWith(uri, "//")) {
    size_t slashes = base.find("//");
    return (slashes == std::string::npos ? std::string() : base.substr(0, slashes)) + uri;
  }
  if (StartsWith(uri, "/")) {
    size_t scheme = base.find("://");
    // The search starts past "://" to find the slash that ends the host; without one the whole
    // base is the host part.
    size_t slash = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 3);
    return (slash == std::string::npos ? base : base.substr(0, slash)) + uri;
  }
  size_t last = base.rfind('/');
  return (last == std::string::npos ? std::string() : base.substr(0, last + 1)) + uri;
}
