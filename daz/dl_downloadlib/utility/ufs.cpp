/*
 * Runs path and tree operations as synchronous libuv calls and hands back plain result codes.
 * Resolved paths, link targets and entry names live in memory owned by the uv_fs_t request, so
 * they are copied out before uv_fs_req_cleanup frees them. mkpath and rmpath cut a private copy of
 * the path in place. rmrf chooses between a single unlink and __rm_r, which lists a directory
 * through UvScanDir and recurses into subdirectories.
 */
#include "utility/ufs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility/pal_path.h"
#include "utility/uv_handle_close.h"

namespace {

// Runs one synchronous libuv file call and releases what the request holds.
template <typename Call>
int uv_sync(Call call) {
  // Callers pass a null loop and a null callback, which makes libuv finish the operation before
  // returning, so the request can live on the stack.
  uv_fs_t req;
  int r = call(&req);
  uv_fs_req_cleanup(&req);
  return r;
}

int mkdir_one(const char* path, int mode) {
  return uv_sync([&](uv_fs_t* req) { return uv_fs_mkdir(nullptr, req, path, mode, nullptr); });
}

int rmdir_one(const char* path) {
  return uv_sync([&](uv_fs_t* req) { return uv_fs_rmdir(nullptr, req, path, nullptr); });
}

int unlink_one(const char* path) {
  return uv_sync([&](uv_fs_t* req) { return uv_fs_unlink(nullptr, req, path, nullptr); });
}

// lstat; on success copies the status out.
int lstat_one(const char* path, uv_stat_t* st) {
  uv_fs_t req;
  int r = uv_fs_lstat(nullptr, &req, path, nullptr);
  // The status is copied by value and outlives the request; on failure *st is left untouched.
  if (r == 0) *st = req.statbuf;
  uv_fs_req_cleanup(&req);
  return r;
}

// Copies `text` into `buffer` cut to *length - 1 characters and terminated;
// *length becomes the copied length.
void copy_out(const char* text, char* buffer, size_t* length) {
  size_t n = strlen(text);
  // *length must be at least 1, which the callers check first: at 0 the subtraction would wrap and
  // nothing would be cut. With *length 5, "/tmp/x" becomes "/tmp" and *length becomes 4.
  if (n > *length - 1) n = *length - 1;
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  *length = n;
}

void report_halt(int err) {
  fprintf(stderr, " ** %s:%d halt:%s ** \n", "next", 16, uv_strerror(err));
}

}  // namespace

namespace ufs {

int mkpath(const char* path, int mode) {
  if (path == nullptr) return UV_EINVAL;
  {
    // Mostly the folder is there already: one look instead of a try at
    // every level.
    uv_fs_t req;
    // stat follows links, so a link to a directory counts as a folder.
    const int s = uv_fs_stat(nullptr, &req, path, nullptr);
    const bool folder = s == 0 && S_ISDIR(req.statbuf.st_mode);
    uv_fs_req_cleanup(&req);
    if (folder) return 0;
  }
  char* copy = strdup(path);
  if (copy == nullptr) return UV_ENOMEM;
  size_t n = strlen(copy);
  int r = 0;
  for (size_t i = 1; i <= n; ++i) {
    // Cuts fall at separators and at the end, starting from index 1, so a leading "/" is never
    // tried alone. "/a//b" tries "/a" and then "/a//b"; the second slash is skipped because a
    // separator precedes it.
    if (i < n && !pal_is_path_separator(copy[i])) continue;
    char prev = copy[i - 1];
    if (pal_is_path_separator(prev) || prev == ':') continue;
    char saved = copy[i];
    copy[i] = '\0';
    r = mkdir_one(copy, mode);
    // Also covers a directory that another process made after the stat above. If a file stands at
    // an upper level, the mkdir of the next level below it fails instead.
    if (r == UV_EEXIST) {
      r = 0;
      // An existing node at the very end must be a directory, or the caller
      // would be told its directory exists when a file stands there.
      if (i == n) {
        uv_fs_t req;
        int s = uv_fs_stat(nullptr, &req, copy, nullptr);
        if (s == 0 && !S_ISDIR(req.statbuf.st_mode)) r = UV_EEXIST;
        uv_fs_req_cleanup(&req);
      }
    }
    // Put the separator back, because the next level needs the longer path.
    copy[i] = saved;
    if (r != 0) break;
  }
  free(copy);
  return r;
}

int rmpath(const char* path) {
  if (path == nullptr) return UV_EINVAL;
  char* copy = strdup(path);
  if (copy == nullptr) return UV_ENOMEM;
  size_t n = strlen(copy);
  // A trailing separator names the same directory; cutting there again would
  // try the same directory twice and stop the walk before the parents.
  while (n > 1 && pal_is_path_separator(copy[n - 1])) copy[--n] = '\0';

  int first = rmdir_one(copy);
  if (first == 0) {
    // Walks back through the separators, shortening the copy each time. After "k/a//b" is gone,
    // the second slash is skipped, the first one gives "k/a", and then "k" is tried.
    for (size_t i = n - 1; i >= 1; --i) {
      if (!pal_is_path_separator(copy[i]) || pal_is_path_separator(copy[i - 1])) continue;
      if (copy[i - 1] == ':') break;
      copy[i] = '\0';
      if (rmdir_one(copy) != 0) break;
    }
  }
  free(copy);
  return first;
}

int rmrf(const char* path, bool keep_going) {
  if (path == nullptr || *path == '\0') return 0;
  int r = uv_sync([&](uv_fs_t* req) { return uv_fs_access(nullptr, req, path, F_OK, nullptr); });
  if (r != 0) return r;
  uv_stat_t st;
  // lstat describes a link itself, so a link to a directory goes to unlink_one and its target's
  // contents stay.
  r = lstat_one(path, &st);
  if (r != 0) return r;
  if (S_ISDIR(st.st_mode)) return __rm_r(path, keep_going);
  return unlink_one(path);
}

// The final rmdir gives the result. With keep_going, failures further down are dropped and show
// only through this directory not being empty.
int __rm_r(const char* dir, bool keep_going) {
  {
    // The whole listing is in memory before the first removal, so deleting entries does not
    // disturb the walk. The block frees it before the directory itself is removed.
    UvScanDir scan(dir);
    uv_dirent_t ent;
    std::string child;
    while (scan.next(&ent)) {
      child = dir;
      pal_append_path(child, ent.name);
      bool is_dir = ent.type == UV_DIRENT_DIR;
      // Some filesystems give no kind in their directory entries; lstat then decides, again
      // without following links.
      if (ent.type == UV_DIRENT_UNKNOWN) {
        uv_stat_t st;
        int s = lstat_one(child.c_str(), &st);
        if (s != 0) {
          if (!keep_going) return s;
          continue;
        }
        is_dir = S_ISDIR(st.st_mode);
      }
      int r = is_dir ? __rm_r(child.c_str(), keep_going) : unlink_one(child.c_str());
      if (r != 0 && !keep_going) return r;
    }
  }
  return rmdir_one(dir);
}

int filesize(uv_file fd, uint64_t* size) {
  if (size == nullptr) return UV_EINVAL;
  uv_fs_t req;
  int r = uv_fs_fstat(nullptr, &req, fd, nullptr);
  if (r == 0) {
    if (S_ISDIR(req.statbuf.st_mode))
      r = UV_EISDIR;
    else
      *size = req.statbuf.st_size;
  }
  uv_fs_req_cleanup(&req);
  return r;
}

int filesize(const char* path, uint64_t* size) {
  if (size == nullptr) return UV_EINVAL;
  uv_stat_t st;
  int r = lstat_one(path, &st);
  if (r != 0) return r;
  if (S_ISDIR(st.st_mode)) return UV_EISDIR;
  *size = st.st_size;
  return 0;
}

namespace {
int64_t signed_size(int r, uint64_t size) {
  if (r != 0) return r;
  // Negative values are kept for error codes, so a size above INT64_MAX cannot be returned as a
  // number.
  if (static_cast<int64_t>(size) < 0) return UV_EFBIG;
  return static_cast<int64_t>(size);
}
}  // namespace

int64_t filesize(uv_file fd) {
  uint64_t size = 0;
  int r = filesize(fd, &size);
  return signed_size(r, size);
}

int64_t filesize(const char* path) {
  uint64_t size = 0;
  int r = filesize(path, &size);
  return signed_size(r, size);
}

int truncate(const char* path, int64_t length) {
  uv_fs_t req;
  int fd = uv_fs_open(nullptr, &req, path, O_WRONLY, 0, nullptr);
  uv_fs_req_cleanup(&req);
  if (fd < 0) return fd;
  // The file is opened before the length is looked at, so a missing file with a negative length
  // gives the open error.
  int r = UV_EINVAL;
  if (length >= 0) r = uv_fs_ftruncate(nullptr, &req, fd, length, nullptr);
  uv_fs_req_cleanup(&req);
  CloseUvFile(&req, fd);
  uv_fs_req_cleanup(&req);
  return r;
}

int mkdtemp(const char* tpl, char* buffer, size_t* length) {
  if (buffer == nullptr || length == nullptr || *length == 0) return UV_EINVAL;
  uv_fs_t req;
  int r = uv_fs_mkdtemp(nullptr, &req, tpl, nullptr);
  // libuv leaves the name it generated in req.path. A name cut to fit the buffer still returns 0.
  if (r == 0) copy_out(req.path, buffer, length);
  uv_fs_req_cleanup(&req);
  return r;
}

int readlink(const char* path, char* buffer, size_t* length) {
  if (buffer == nullptr || length == nullptr || *length == 0) return UV_EINVAL;
  uv_fs_t req;
  int r = uv_fs_readlink(nullptr, &req, path, nullptr);
  if (r == 0) copy_out(static_cast<const char*>(req.ptr), buffer, length);
  uv_fs_req_cleanup(&req);
  return r;
}

int64_t readlink(const char* path, char* buffer, size_t capacity) {
  if (buffer == nullptr && capacity > 0) return UV_EINVAL;
  uv_fs_t req;
  int64_t r = uv_fs_readlink(nullptr, &req, path, nullptr);
  if (r == 0) {
    const char* target = static_cast<const char*>(req.ptr);
    size_t n = strlen(target);
    // A cut target is not an error: a result equal to `capacity` may mean that more was left.
    if (n > capacity) n = capacity;
    memcpy(buffer, target, n);
    r = static_cast<int64_t>(n);
  }
  uv_fs_req_cleanup(&req);
  return r;
}

int realpath(const char* path, char* buffer, size_t* length) {
  if (buffer == nullptr || length == nullptr || *length == 0) return UV_EINVAL;
  uv_fs_t req;
  int r = uv_fs_realpath(nullptr, &req, path, nullptr);
  if (r == 0) copy_out(static_cast<const char*>(req.ptr), buffer, length);
  uv_fs_req_cleanup(&req);
  return r;
}

char* realpath(const char* path, char* buffer) {
  uv_fs_t req;
  char* out = nullptr;
  if (uv_fs_realpath(nullptr, &req, path, nullptr) == 0) {
    const char* resolved = static_cast<const char*>(req.ptr);
    size_t n = strlen(resolved);
    if (buffer == nullptr) {
      out = static_cast<char*>(malloc(n + 1));
      // n + 1 takes the terminator along; if malloc fails, `out` stays null.
      if (out != nullptr) memcpy(out, resolved, n + 1);
    } else if (n < PATH_MAX) {
      // The caller's buffer is only promised to hold PATH_MAX bytes.
      memcpy(buffer, resolved, n + 1);
      out = buffer;
    }
  }
  uv_fs_req_cleanup(&req);
  return out;
}

}  // namespace ufs

UvScanDir::UvScanDir(const char* path) {
  m_result = uv_fs_scandir(nullptr, &m_req, path, 0, nullptr);
}

UvScanDir::~UvScanDir() { uv_fs_req_cleanup(&m_req); }

bool UvScanDir::next(uv_dirent_t* entry) {
  int r = uv_fs_scandir_next(&m_req, entry);
  if (r == 0) return true;
  // UV_EOF is the normal end. A listing that failed in the constructor returns its error here, on
  // the first call.
  if (r != UV_EOF) report_halt(r);
  return false;
}
