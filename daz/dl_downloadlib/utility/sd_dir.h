// Directory path builder.
//
// SdDir builds and normalises an absolute directory path in a fixed buffer
// without touching the disk: a relative or absolute path is resolved against
// a base (working or preset directory, home, temporary or executable
// directory), "." and ".." components and separator runs are collapsed, a file
// name can be split off, and the full path of a file in the directory formed.
//
// A valid path starts with "/" and never ends with a separator; the root is
// held as length 0. Length -1 marks an invalid object (a failed constructor);
// operations on it fail with -5 until a base is set again.
//
// Codes: 0 success; -1 null path (or validating the root); -2 unknown base;
// -3 out of memory or a path longer than 4094 characters; -4 no separator to
// go up to; -5 invalid object; a failing system query gives its libuv code.
//
// An object belongs to one thread at a time. ms_CurrDirSet is written without
// a lock: set it before other threads resolve against SdDirCurrent.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum SdDirPredefine : int32_t {
  SdDirSelf = 0,     // the path this object already holds
  SdDirCurrent = 1,  // SdDir::ms_CurrDirSet when set, else the working directory
  SdDirHome = 2,     // the user's home directory
  SdDirTemp = 3,     // the temporary directory
  SdDirExe = 4,      // the directory of the running executable
};

// Character classes of path text.
enum SdDirCharClass : uint8_t {
  SD_DC_END = 0,  // 0x00
  SD_DC_CTRL,     // 0x01-0x1F, 0x7F: dropped
  SD_DC_SPACE,    // 0x20
  SD_DC_DOT,      // "."
  SD_DC_SEP,      // "/" and "\"
  SD_DC_DIGIT,    // "0"-"9"
  SD_DC_ALPHA,    // "A"-"Z", "a"-"z"
  SD_DC_TILDE,    // "~"
  SD_DC_MARK,     // other printable ASCII
  SD_DC_EXT,      // 0x80-0xFF
};

// Class of every byte value.
extern const std::array<uint8_t, 256> dcmap;

class SdDir {
 public:
  static constexpr int kBufferSize = 4096;
  static constexpr int64_t kMaxLength = 4094;

  // The root.
  SdDir();
  // Resolves `path` against SdDirCurrent; with `name` the last component is
  // split off (see SetAs). A failure leaves the object invalid.
  explicit SdDir(const char* path, const char** name = nullptr);
  // The same; with `split_name` the last component is split off and dropped.
  SdDir(const char* path, bool split_name);

  // Resolves `path` against SdDirCurrent.
  int SetAs(const char* path, const char** name = nullptr);
  // Resolves `path` against `base`. An empty path keeps the current value. With
  // `name`, the last component of the result is split off: the object keeps
  // the directory before it and *name points at the component's text inside
  // this object (valid until the object changes).
  int SetAs(SdDirPredefine base, const char* path, const char** name = nullptr);
  // Sets the object to the base directory itself; SdDirSelf only validates.
  int SetAs(SdDirPredefine base);

  // Resolves `path` against the current value.
  int cd(const char* path, const char** name = nullptr);
  // Goes to the parent; the root stays the root.
  int cdUp();
  // Appends a relative path, collapsing "." and ".." and separator runs.
  int Append(const char* path, const char** name = nullptr);

  // The directory, "/" and `name` (cut to fit the buffer), terminated inside
  // this object; null on an invalid object. The directory is unchanged, so the
  // next call replaces the name. `name` may point into this object.
  const char* GetFullPath(const char* name);

  // Length of the directory plus its separator.
  int64_t Length() const { return m_len + 1; }

  // The directory as text ("/" for the root, empty when invalid).
  std::string GetPath() const;

  // Resolves `path` against SdDirCurrent and, on success, makes it the preset
  // directory for SdDirCurrent. On failure nothing changes.
  static int SetPredefineCurrDir(const char* path);

  // The preset directory, absolute and ending in "/"; empty when not set.
  static char ms_CurrDirSet[kBufferSize];

 private:
  int ApplyBase(SdDirPredefine base);
  int QuerySystemDir(SdDirPredefine base);

  char m_path[kBufferSize];
  int64_t m_len;
};
