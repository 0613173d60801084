/*
 * Renames a file without overwriting another and then writes its tags. confirm builds the target,
 * calls moveItem and touches tags only when that succeeded. moveItem tries one atomic rename and
 * goes on to copy, link and unlink only when the kernel reports two file systems. Errors travel as
 * errno values, saved before any cleanup call can change them, and become text in failure.
 */
#include "Controller/FileRename.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "JVPublic/Common.h"
#include "platform/SystemLog.h"

namespace file_rename {

namespace {

MoveResult failure(int error) {
  return MoveResult{false, error, QString::fromLocal8Bit(std::strerror(error))};
}

int renameNoReplace(const QByteArray& from, const QByteArray& to) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD,
                                    to.constData(), RENAME_NOREPLACE));
}

// Flushes the folder's entry list, since a new or removed name is stored there and not in the
// file. It is best effort: errors are not reported, as the rename or link has already happened.
void syncFolderOf(const QByteArray& path) {
  const QByteArray folder = QFileInfo(QString::fromLocal8Bit(path)).absolutePath().toLocal8Bit();
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Copies `from` into a new file `temp` (which must not exist) and flushes it.
int copyToNewFile(const QByteArray& from, const QByteArray& temp) {
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  // O_EXCL makes an existing temp an error instead of truncating it. The mask keeps the permission
  // bits and drops the file type; the process umask still applies.
  const int out =
      ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // write may take fewer bytes than asked. If 40000 of 65536 go out, the next turn writes the
    // remaining 25536 from that offset. An interrupted write leaves error at 0 and is tried again.
    for (ssize_t done = 0; done < n && !error;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno != EINTR) error = errno;
        continue;
      }
      done += w;
    }
    if (error) break;
  }
  // The flush comes before the caller links or removes anything. close can report a late write
  // error too, but the first error is the one kept.
  if (!error && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && !error) error = errno;
  ::close(in);
  if (error) ::unlink(temp.constData());
  return error;
}

}  // namespace

QString targetFor(const QString& chosen, const QString& oldExtension) {
  if (oldExtension.isEmpty() || QFileInfo(chosen).suffix() == oldExtension) return chosen;
  return chosen + QLatin1Char('.') + oldExtension;
}

MoveResult moveItem(const QString& from, const QString& to,
                    const std::function<void()>& afterCopy) {
  const QByteArray source = from.toLocal8Bit();
  const QByteArray target = to.toLocal8Bit();
  if (renameNoReplace(source, target) == 0) {
    syncFolderOf(target);
    return MoveResult{true, 0, QString()};
  }
  if (errno != EXDEV) return failure(errno);
  // Across file systems. Checked first so that no copy is made in vain; the
  // link below checks again, so a file that appears meanwhile still stays.
  struct stat st {};
  if (::lstat(target.constData(), &st) == 0) return failure(EEXIST);
  const QFileInfo targetInfo(to);
  // The temp sits in the target's folder because a hard link cannot cross file systems. For
  // Film.mkv and a random value of 0x1f the name is .Film.mkv.moving-0000001f.
  const QByteArray temp =
      (targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
       QStringLiteral(".moving-%1")
           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')))
          .toLocal8Bit();
  if (const int e = copyToNewFile(source, temp)) return failure(e);
  if (afterCopy) afterCopy();
  // The link gives the finished copy its second name in one step, so the target name never shows a
  // half-written file.
  if (::link(temp.constData(), target.constData()) != 0) {
    const int e = errno;
    ::unlink(temp.constData());
    return failure(e);
  }
  ::unlink(temp.constData());
  // The new name is flushed before the source is removed; in the other order a crash could lose
  // both names.
  syncFolderOf(target);
  if (::unlink(source.constData()) != 0) {
    // The file is at its new name; the old one could not go (a read-only
    // folder): the copy is undone so that one file does not become two.
    const int e = errno;
    ::unlink(target.constData());
    return failure(e);
  }
  syncFolderOf(source);
  return MoveResult{true, 0, QString()};
}

Outcome confirm(const QString& path, const QString& oldExtension, const QString& chosen,
                const std::optional<QStringList>& tags, const Common& common) {
  const QString target = targetFor(chosen, oldExtension);
  const MoveResult moved = moveItem(path, target);
  if (!moved.ok) {
    jv::SystemLog::shared()->write(
        QStringLiteral("com.jivcloud.jivplayer"), QStringLiteral("default"),
        jv::SystemLog::Type::Default,
        QStringLiteral("moveItem error = %1 (errno %2)").arg(moved.description).arg(moved.error));
    return Outcome{false, QString(), moved.description};
  }
  // A renamed file still carries its old tags while a copied one has none, so the call is made
  // even without tags, with an empty list turned into nullopt.
  common.setFileTag(target, tags && !tags->isEmpty() ? tags : std::nullopt);
  return Outcome{true, target, QString()};
}

}  // namespace file_rename
