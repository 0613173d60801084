/*
 * Wraps a POSIX descriptor. The two open functions build a handle only around a descriptor that
 * did open, so the other methods use fd_ without checking it. Reads and writes go straight to the
 * system and share one file position, which seek() and seekToEnd() move. Calls that a signal
 * interrupts are repeated.
 */
#include "platform/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace jv {

namespace {

int openFile(const QString& path, int flags) {
  QByteArray native = QFile::encodeName(path);
  int fd;
  do {
    fd = ::open(native.constData(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::shared_ptr<FileHandle> FileHandle::openForWriting(const QString& path) {
  int fd = openFile(path, O_WRONLY);
  return fd < 0 ? nullptr : std::shared_ptr<FileHandle>(new FileHandle(fd));
}

std::shared_ptr<FileHandle> FileHandle::openForReading(const QString& path) {
  int fd = openFile(path, O_RDONLY);
  return fd < 0 ? nullptr : std::shared_ptr<FileHandle>(new FileHandle(fd));
}

FileHandle::~FileHandle() { ::close(fd_); }

bool FileHandle::seekToEnd() { return ::lseek(fd_, 0, SEEK_END) >= 0; }

bool FileHandle::seek(std::int64_t offset) { return ::lseek(fd_, offset, SEEK_SET) >= 0; }

bool FileHandle::write(const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd_, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked: if the first of 10 bytes' writes takes 4, data
    // moves on by 4 and left drops to 6.
    data += written;
    left -= written;
  }
  return true;
}

bool FileHandle::synchronize() { return ::fsync(fd_) == 0; }

QByteArray FileHandle::readToEnd() {
  QByteArray result;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Bytes gathered so far are dropped, so the caller never gets part of a file as if it were
      // the whole.
      return {};
    }
    if (got == 0) return result;
    result.append(buffer, got);
  }
}

}  // namespace jv
