#include "JVLogger/LocalEventsRecord.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/BuildInfo.h"
#include "platform/DateFormat.h"
#include "platform/Paths.h"
#include "platform/SharedInstance.h"

namespace {

jv::SharedInstance<LocalEventsRecord>& sharedRecord() {
  // The record's queue may still write a line while the program exits. Qt
  // makes its locale and calendar data on first use and tears them down in
  // the reverse order of making: formatting once before the record exists
  // keeps that data alive until after the record (and its queue) are gone.
  static const bool localeMadeFirst = [] {
    using Style = jv::DateFormat::Style;
    (void)jv::DateFormat::format(QDateTime::currentDateTime(), Style::Short, Style::Medium);
    (void)QDate(2000, 1, 1).toString(QStringLiteral("yyyyMMdd"));
    return true;
  }();
  (void)localeMadeFirst;
  static jv::SharedInstance<LocalEventsRecord> instance([] {
    return LocalEventsRecord::create(LocalEventsRecord::defaultEventLogDir(),
                                     [] { return QDateTime::currentDateTime(); });
  });
  return instance;
}

}  // namespace

QString LocalEventsRecord::EventType::marker() const {
  switch (kind) {
    case Kind::report:
      return QStringLiteral(" - [report] ");
    case Kind::log:
      return QStringLiteral(" - [log] ");
    case Kind::error:
      return QStringLiteral(" - [error] ");
  }
  return {};
}

LocalEventsRecord& LocalEventsRecord::shared() { return sharedRecord().get(); }

void LocalEventsRecord::setShared(std::unique_ptr<LocalEventsRecord> record) {
  sharedRecord().reset(std::move(record));
}

std::unique_ptr<LocalEventsRecord> LocalEventsRecord::create(QString eventLogDir, Clock clock) {
  auto record = std::make_unique<LocalEventsRecord>(std::move(eventLogDir), std::move(clock));
  record->prepare();
  return record;
}

QString LocalEventsRecord::defaultEventLogDir() {
  return jv::Paths::playerSupportDirectory() + ".events/";
}

LocalEventsRecord::LocalEventsRecord(QString eventLogDir, Clock clock)
    : eventLogDir(std::move(eventLogDir)), clock_(std::move(clock)) {}

LocalEventsRecord::~LocalEventsRecord() = default;

void LocalEventsRecord::prepare() {
  const QStringList files = allFiles();
  // Records an older build left readable by others are closed first.
  if (QFileInfo(eventLogDir).isDir()) jv::makePrivateFolder(eventLogDir);
  for (const QString& file : files) {
    if (QFileInfo(file).isFile())
      QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  if (files.size() < 4) return;
  for (qsizetype i = 3; i < files.size(); ++i) QFile::remove(files[i]);  // failures ignored
}

QStringList LocalEventsRecord::allFiles() const {
  QDir dir(eventLogDir);
  if (!dir.exists()) return {};
  QStringList names =
      dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  names.removeIf([](const QString& name) { return name.startsWith('.'); });
  std::sort(names.begin(), names.end(), std::greater<QString>());
  QStringList paths;
  for (const QString& name : names) paths << eventLogDir + name;
  return paths;
}

bool LocalEventsRecord::ensureDirectoryExists(const QStringList& paths) {
  for (const QString& path : paths) {
    if (!jv::makePrivateFolder(path)) return false;
  }
  return true;
}

QString LocalEventsRecord::getAppVersion() {
  jv::BuildInfo info = jv::BuildInfo::shared();
  if (!info.version || !info.buildNumber) return QStringLiteral("-");
  return *info.version + "." + *info.buildNumber;
}

QString LocalEventsRecord::formatTime(const QDateTime& moment) const {
  using Style = jv::DateFormat::Style;
  return jv::DateFormat::format(moment, Style::Short, Style::Medium);
}

jv::FileHandle* LocalEventsRecord::dayFile() {
  if (handleState_ == HandleState::notYetOpened) {
    // ASCII digits whatever the locale: the names must sort by day.
    const QString path = eventLogDir + "record_" + clock_().date().toString("yyyyMMdd") + ".log";
    // The records name what was watched: the folder and files are the
    // user's alone (an existing day file is closed to others as well).
    ensureDirectoryExists({eventLogDir});
    jv::makePrivateFile(path);
    fileHandle_ = jv::FileHandle::openForWriting(path);
    handleState_ = fileHandle_ ? HandleState::open : HandleState::absent;
    if (fileHandle_) {
      const QString rule(30, '=');
      fileHandle_->seekToEnd();
      fileHandle_->write((rule + " START(" + getAppVersion() + ") " + rule + "\n").toUtf8());
    }
  }
  return fileHandle_.get();
}

void LocalEventsRecord::track(const EventType& event, bool synchronize) {
  queue_.async([this, event, synchronize] {
    jv::FileHandle* file = dayFile();
    if (!file) return;
    file->write((formatTime(clock_()) + event.marker() + event.payload + "\n").toUtf8());
    if (synchronize) file->synchronize();
  });
}

QByteArray LocalEventsRecord::logData() {
  QByteArray result;
  qint64 total = 0;
  for (const QString& path : allFiles()) {
    if (total >= reachedMaxBytes) break;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The size as listed now; a line the queue appends meanwhile is left out.
    const qint64 size = file.size();
    const qint64 previous = total;
    total += size;
    if (total > reachedMaxBytes) {
      // Only the file's end fits: exactly what is left up to the cap.
      const qint64 wanted = reachedMaxBytes - previous;
      if (file.seek(size - wanted)) result += file.read(wanted);
      break;
    }
    result += file.read(size);
  }
  return result;
}

void LocalEventsRecord::waitUntilWritten() {
  queue_.sync([] {});
}
