/*
 * Saves captures in two stages: the bytes go to a hidden file, then a hard link gives that file
 * its visible name. Writing whole data runs both stages, while a caller that fills the temporary
 * file itself can use them separately. The link needs both names on one file system, which is why
 * the temporary file is made in the target folder.
 */
#include "ScreenShot/CaptureFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <cerrno>

namespace capture_file {
namespace {
// A bound on the numbered names, so that a folder filled by someone else can
// not keep the writer looping.
constexpr int kMaxNumber = 100000;

bool syncFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void syncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
}  // namespace

QString candidatePath(const QString& folder, const QDateTime& now, const QString& ext, int n) {
  QString base =
      folder + QLatin1Char('/') + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
  if (n > 0) base += QStringLiteral("(%1)").arg(n);
  return base + QLatin1Char('.') + ext;
}

QString downloadsFolder() { return QDir::homePath() + QStringLiteral("/Downloads"); }

QString makeTemporary(const QString& folder, const QString& ext) {
  QDir().mkpath(folder);
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The random number is padded to 16 hex digits; the leading dot keeps the file hidden.
    const QString path =
        folder + QStringLiteral("/.capture-%1.%2.part")
                     .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                     .arg(ext);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a name collision is worth another try; a missing or unwritable folder would fail again.
    if (errno != EEXIST) return {};
  }
  return {};
}

std::optional<QString> publish(const QString& temporary, const QString& folder,
                               const QDateTime& now, const QString& ext) {
  std::optional<QString> published;
  // The data is flushed before the link, so a visible name is not given to bytes the flush failed
  // to store.
  if (syncFile(temporary)) {
    const QByteArray from = QFile::encodeName(temporary);
    for (int n = 0; n <= kMaxNumber; ++n) {
      const QString path = candidatePath(folder, now, ext, n);
      if (::link(from.constData(), QFile::encodeName(path).constData()) == 0) {
        published = path;
        break;
      }
      // EEXIST moves on to the next number: with the plain name and (1) taken, n = 2 wins. Other
      // errors end the search.
      if (errno != EEXIST) break;
    }
  }
  ::unlink(QFile::encodeName(temporary).constData());
  // The new directory entry needs its own flush; a failure here does not undo the publication.
  if (published) syncFolder(folder);
  return published;
}

std::optional<QString> writeWhole(const QByteArray& data, const QString& folder,
                                  const QDateTime& now, const QString& ext) {
  const QString temporary = makeTemporary(folder, ext);
  if (temporary.isEmpty()) return std::nullopt;
  QFile file(temporary);
  bool ok =
      file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
  file.close();
  // Buffered bytes may reach the file only in close(), so the error is read after it.
  ok = ok && file.error() == QFileDevice::NoError;
  if (!ok) {
    QFile::remove(temporary);
    return std::nullopt;
  }
  return publish(temporary, folder, now, ext);
}

}  // namespace capture_file
