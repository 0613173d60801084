/*
 * Creates private files and folders and narrows the modes of existing ones. Both file functions go
 * through openPrivate(), which deals with the mode before any byte is written. They do not make
 * folders, so makePrivateFolder() has to come first for a new path.
 */
#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>

namespace jv {

namespace {

int openPrivate(const QString& path, int flags) {
  const QByteArray native = QFile::encodeName(path);
  int fd;
  do {
    // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link, so the link's
    // target keeps its content and mode.
    fd = ::open(native.constData(), flags | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) ::fchmod(fd, 0600);  // the umask may have narrowed it, an older file may be wider
  return fd;
}

}  // namespace

bool makePrivateFolder(const QString& path) {
  const QString clean = QDir::cleanPath(path);
  if (clean.isEmpty()) return false;
  // The parents this call makes are made private too: mkdir one level at a
  // time from the deepest existing folder down.
  QStringList missing;
  QString current = clean;
  while (!current.isEmpty() && !QFileInfo::exists(current)) {
    missing.prepend(current);
    const qsizetype slash = current.lastIndexOf('/');
    // Ends the walk when no parent is left to cut off, as with "/p" (slash is 0) or "p" (slash is
    // -1).
    if (slash <= 0) break;
    current = current.left(slash);
  }
  for (const QString& folder : missing) {
    // EEXIST is accepted because another process may have made the folder since the walk; the
    // isDir() check below still rejects a plain file of that name.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (!QFileInfo(clean).isDir()) return false;
  // Needed because mkdir() leaves an existing folder's mode alone and the umask can narrow a new
  // one's.
  return ::chmod(QFile::encodeName(clean).constData(), 0700) == 0;
}

bool makePrivateFile(const QString& path) {
  const int fd = openPrivate(path, O_WRONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool appendToPrivateFile(const QString& path, const QByteArray& bytes) {
  const int fd = openPrivate(path, O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure too, or the loop might never end.
    if (written <= 0) {
      ok = false;
      break;
    }
    data += written;
    left -= written;
  }
  ::close(fd);
  return ok;
}

}  // namespace jv
