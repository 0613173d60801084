// The local play history: one property list (an array of dictionaries, one
// per local file) at Common::playlistDataPath().
//
// Every operation reads the whole file and, when it changes something,
// writes the whole list back atomically. The save, the removals and the
// player's list code run on different threads, so every read-modify-write
// holds the one play-history lock from its read to its write; otherwise
// one writer would overwrite the other's change with its own older copy.
// Reads never write: a history list shown twice leaves the file as it was.
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSet>
#include <cstdio>
#include <mutex>

#include "JVBasicService/StringExtension.h"
#include "JVPublic/Common.h"
#include "JVPublic/PlistFile.h"

namespace {

const QString kFilePath = QStringLiteral("filePath");
const QString kPosition = QStringLiteral("position");
const QString kDuration = QStringLiteral("duration");
const QString kImage = QStringLiteral("image");
const QString kPlaydate = QStringLiteral("playdate");

// Recursive: modifyPlayHistory() callers may call the lookups.
std::recursive_mutex& historyLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Paths compare as whole texts, case-sensitively, canonically equivalent
// texts as equal.
bool samePath(const QString& a, const QString& b) {
  return a == b ||
         a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The entry's path, when it is a dictionary with a text "filePath".
std::optional<QString> entryPath(const QVariant& entry) {
  if (entry.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariant path = entry.toMap().value(kFilePath);
  if (path.typeId() != QMetaType::QString) return std::nullopt;
  return path.toString();
}

// Index of the first entry for `path`, or -1.
qsizetype indexOfPath(const QVariantList& list, const QString& path) {
  for (qsizetype i = 0; i < list.size(); ++i) {
    const std::optional<QString> stored = entryPath(list[i]);
    if (stored && samePath(*stored, path)) return i;
  }
  return -1;
}

std::optional<QByteArray> tiffBytes(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "tiff");
  if (!writer.write(image)) return std::nullopt;
  return bytes;
}

double numberOf(const QVariant& value) {
  bool ok = false;
  const double number = value.toDouble(&ok);
  return ok ? number : 0.0;
}

}  // namespace

QVariantList Common::readPlayHistoryLocked() const { return readFromPlist(playlistDataPath()); }

bool Common::writePlayHistoryLocked(const QVariantList& list) const {
  return writeToPlist(list, playlistDataPath());
}

bool Common::modifyPlayHistory(const std::function<void(QVariantList&)>& change) {
  std::lock_guard<std::recursive_mutex> guard(historyLock());
  const QString path = playlistDataPath();
  QVariantList list;
  if (std::optional<QVariantList> read = PlistFile::readList(path)) {
    list = std::move(*read);
  } else if (QFileInfo(path).isFile()) {
    // Unparsable as a whole: keep it for whoever can still recover it
    // rather than overwrite it with what this save knows.
    const QString aside = path + QStringLiteral(".corrupt");
    QFile::remove(aside);
    if (!QFile::rename(path, aside)) return false;
  }
  change(list);
  return writePlayHistoryLocked(list);
}

void Common::saveLastPlayInfoForLocalFile(const QString& path, double position, double duration,
                                          const std::optional<QImage>& image) {
  const bool withDetails = position <= duration;
  const std::optional<QByteArray> tiff = image ? tiffBytes(*image) : std::nullopt;
  const bool written = modifyPlayHistory([&](QVariantList& list) {
    const qsizetype index = indexOfPath(list, path);
    if (index >= 0) {
      QVariantMap entry = list[index].toMap();
      entry.insert(kPosition, position);
      if (withDetails) {
        entry.insert(kDuration, duration);
        if (image) {
          if (tiff) {
            entry.insert(kImage, *tiff);
          } else {
            entry.remove(kImage);
          }
        }
      }
      list[index] = entry;
      return;
    }
    QVariantMap entry;
    entry.insert(kFilePath, path);
    if (withDetails) {
      entry.insert(kPosition, position);
      entry.insert(kDuration, duration);
      if (tiff) entry.insert(kImage, *tiff);
    }
    list.append(entry);
  });
  std::fprintf(stderr, "[saveLastPlayInfoForLocalFile writeToPlist] ret = %s\n",
               written ? "true" : "false");
}

std::optional<QByteArray> Common::getPlayThumForLocalFile(const QString& path) const {
  std::lock_guard<std::recursive_mutex> guard(historyLock());
  const QVariantList list = readPlayHistoryLocked();
  const qsizetype index = indexOfPath(list, path);
  if (index < 0) return std::nullopt;
  const QVariant image = list[index].toMap().value(kImage);
  if (image.typeId() != QMetaType::QByteArray) return std::nullopt;
  return image.toByteArray();
}

double Common::getPlayPositionForLocalFile(const QString& path) const {
  std::lock_guard<std::recursive_mutex> guard(historyLock());
  const QVariantList list = readPlayHistoryLocked();
  const qsizetype index = indexOfPath(list, path);
  if (index < 0) return 0.0;
  const QVariantMap entry = list[index].toMap();
  const double position = numberOf(entry.value(kPosition));
  const QByteArray line = "filepath:" + entry.value(kFilePath).toString().toUtf8() +
                          " \n videoPath:" + path.toUtf8() +
                          " \n position: " + QByteArray::number(position, 'g', 17) + " \n";
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fflush(stdout);
  return position;
}

double Common::getVideoDuration(const QString& path) const {
  std::lock_guard<std::recursive_mutex> guard(historyLock());
  const QVariantList list = readPlayHistoryLocked();
  const qsizetype index = indexOfPath(list, path);
  if (index < 0) return 0.0;
  return numberOf(list[index].toMap().value(kDuration));
}

QVariantList Common::readPlayHistoryRecord() const {
  std::lock_guard<std::recursive_mutex> guard(historyLock());
  QVariantList result;
  QSet<QString> seen;
  for (const QVariant& entry : readPlayHistoryLocked()) {
    const std::optional<QString> path = entryPath(entry);
    if (!path || seen.contains(*path)) continue;
    seen.insert(*path);
    result.append(entry);
  }
  return result;
}

void Common::removeHistoryitem(const QString& path) {
  std::lock_guard<std::recursive_mutex> guard(historyLock());
  if (!QFile::exists(playlistDataPath())) return;
  (void)modifyPlayHistory([&](QVariantList& list) {
    const qsizetype index = indexOfPath(list, path);
    if (index < 0) return;
    const QVariant found = list[index];
    list.removeAll(found);
  });
}

void Common::deletePlaylistFile() {
  std::lock_guard<std::recursive_mutex> guard(historyLock());
  const QString file = playlistDataPath();
  if (QFile::exists(file)) QFile::remove(file);
}

void Common::updatePlayItemToFile(const QVariantList& array) {
  std::lock_guard<std::recursive_mutex> guard(historyLock());
  (void)writePlayHistoryLocked(array);
}

void Common::updateOldPlayHistoryDatas() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  (void)modifyPlayHistory([&](QVariantList& list) {
    for (QVariant& entry : list) {
      if (entry.typeId() != QMetaType::QVariantMap) continue;
      QVariantMap map = entry.toMap();
      if (map.contains(kPlaydate)) continue;
      map.insert(kPlaydate, now);
      entry = map;
    }
  });
}
