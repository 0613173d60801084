// An open file, shared by reference: the stand-in of a platform file handle.
//
// Whoever opens the file decides its mode; writers write at the current
// position. The descriptor is closed when the last reference goes. A handle
// is not synchronised: use it from one thread at a time (a serial queue).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace jv {

class FileHandle {
 public:
  // Opens an existing file for writing (no creation, no truncation), at
  // position 0. Null when it cannot be opened.
  static std::shared_ptr<FileHandle> openForWriting(const QString& path);
  // Opens a file for reading. Null when it cannot be opened.
  static std::shared_ptr<FileHandle> openForReading(const QString& path);

  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Each returns false on failure and leaves the position where the failure
  // left it.
  bool seekToEnd();
  bool seek(std::int64_t offset);
  bool write(const QByteArray& bytes);
  bool synchronize();
  // Everything from the current position to the end; empty on failure.
  QByteArray readToEnd();

 private:
  explicit FileHandle(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace jv
