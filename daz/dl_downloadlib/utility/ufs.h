// Whole-path and whole-tree file operations of the engine.
//
// Synchronous calls over libuv's file functions. Results are 0 or a negative
// libuv code (-12 when a copy of the path cannot be allocated) unless a call
// says otherwise. Both "/" and "\" count as separators when a path is cut.
#pragma once

#include <uv.h>

#include <cstddef>
#include <cstdint>

namespace ufs {

// Creates every missing directory along `path` with `mode` (umask applied):
// at each separator not preceded by "/", "\" or ":" and at the end. A
// directory that already exists is fine; the first other failure is returned.
// The whole path must end up a directory: a file in its place gives -17.
int mkpath(const char* path, int mode);

// Removes the directory `path`, then its parents from the deepest upwards,
// stopping at the first one that cannot be removed (still holding entries) or
// at a component ending in ":". Returns the first removal's result; a later
// failure just ends the walk. The leading separator is never a cut, so "/"
// itself is never removed.
int rmpath(const char* path);

// Removes a file, or a directory with everything below it. Symbolic links are
// removed, never followed. With `keep_going` a failing entry is skipped and
// the walk goes on; without it the first failure stops the walk and is
// returned, leaving the directories above it in place.
int rmrf(const char* path, bool keep_going);

// Removes the contents of `dir` and then `dir` itself (see rmrf).
int __rm_r(const char* dir, bool keep_going);

// Size of an open file or of a path's own node (a final link not followed).
// -22 for a null `size`; -21 for a directory.
int filesize(uv_file fd, uint64_t* size);
int filesize(const char* path, uint64_t* size);

// The same as a signed number: the size, or a negative code (-21 for a
// directory, -27 for a size that does not fit).
int64_t filesize(uv_file fd);
int64_t filesize(const char* path);

// Opens the existing file for writing (never creates it) and sets its length.
// -22 for a negative length.
int truncate(const char* path, int64_t length);

// Creates a unique directory from `tpl` (ending in "XXXXXX"). Its path is
// copied into `buffer`, cut to *length - 1 characters and terminated; *length
// becomes the copied length. A null buffer or a *length of 0 gives -22 and
// creates nothing.
int mkdtemp(const char* tpl, char* buffer, size_t* length);

// Target of a symbolic link, copied as for mkdtemp.
int readlink(const char* path, char* buffer, size_t* length);

// Copies at most `capacity` bytes of the link's target, without terminator.
// Returns the copied length or a negative code.
int64_t readlink(const char* path, char* buffer, size_t capacity);

// Canonical absolute path, copied as for mkdtemp.
int realpath(const char* path, char* buffer, size_t* length);

// Canonical absolute path with its terminator in `buffer`, which must hold
// PATH_MAX bytes, or in a new block the caller releases with free() when
// `buffer` is null. Null on failure.
char* realpath(const char* path, char* buffer);

}  // namespace ufs

// The listing of one directory, read whole when constructed.
class UvScanDir {
 public:
  explicit UvScanDir(const char* path);
  ~UvScanDir();
  UvScanDir(const UvScanDir&) = delete;
  UvScanDir& operator=(const UvScanDir&) = delete;

  // Result of reading the listing: 0 (or the entry count) or a negative code.
  int result() const { return m_result; }

  // True with the next entry (name and kind; the name lives as long as this
  // object) while entries remain; false at the end. Any other failure,
  // including a listing that could not be read, is reported on stderr.
  bool next(uv_dirent_t* entry);

 private:
  uv_fs_t m_req;
  int m_result;
};
