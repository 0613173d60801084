// The local event record: a small, human-readable diary of what the player
// did, one text file per day ("record_yyyyMMdd.log") in the hidden folder
// ".events" of the player's application-support folder.
//
// A day file holds, for each process that wrote to it, a banner line
//   ============================== START(<version>) ==============================
// followed by event lines "<short date> <medium time> - [<kind>] <text>".
// The day is fixed when a process writes its first event: a process that runs
// past midnight keeps writing into the file of its first day.
//
// When the shared record is created it keeps the three files with the
// greatest names and deletes the others (prepare()). logData() returns the
// newest files, newest first, cut to at most 3 MiB, for crash reports.
//
// track() may be called from any thread and only queues the write on the
// record's serial queue; every failure is silent and loses only data.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/DispatchQueue.h"
#include "platform/FileHandle.h"

class LocalEventsRecord {
 public:
  // One event: its kind and the text it carries.
  struct EventType {
    enum class Kind { report, log, error };
    Kind kind;
    QString payload;

    static EventType report(QString text) { return {Kind::report, std::move(text)}; }
    static EventType log(QString text) { return {Kind::log, std::move(text)}; }
    static EventType error(QString text) { return {Kind::error, std::move(text)}; }
    // " - [report] ", " - [log] " or " - [error] ".
    QString marker() const;
  };

  using Clock = std::function<QDateTime()>;

  // The process's record, created on first use (and prepared then).
  static LocalEventsRecord& shared();
  // Tests: installs `record` as the shared one; nullptr drops it.
  static void setShared(std::unique_ptr<LocalEventsRecord> record);
  // Builds a record over `eventLogDir` (which must end with a separator) and
  // runs prepare(), as the shared record is built.
  static std::unique_ptr<LocalEventsRecord> create(QString eventLogDir, Clock clock);
  // "<application-support>/JivPlayer/.events/".
  static QString defaultEventLogDir();

  LocalEventsRecord(QString eventLogDir, Clock clock);
  virtual ~LocalEventsRecord();
  LocalEventsRecord(const LocalEventsRecord&) = delete;
  LocalEventsRecord& operator=(const LocalEventsRecord&) = delete;

  // Deletes every file but the three with the greatest names.
  virtual void prepare();
  // Queues one event line; with `synchronize` the file is also flushed to
  // disk after the write.
  virtual void track(const EventType& event, bool synchronize);
  // The newest files, newest first, at most reachedMaxBytes bytes: the file
  // that crosses the cap gives only its end. Empty when there are none.
  virtual QByteArray logData();

  // Waits until every event queued so far has been written.
  void waitUntilWritten();

  const QString eventLogDir;

 private:
  enum class HandleState { notYetOpened, open, absent };

  QStringList allFiles() const;
  static bool ensureDirectoryExists(const QStringList& paths);
  static QString getAppVersion();
  jv::FileHandle* dayFile();
  QString formatTime(const QDateTime& moment) const;

  static constexpr qint64 reachedMaxBytes = 3 * 1024 * 1024;

  Clock clock_;
  // Touched only on the queue.
  HandleState handleState_ = HandleState::notYetOpened;
  std::shared_ptr<jv::FileHandle> fileHandle_;
  // Last member: destroyed first, so queued writes finish while the rest of
  // the record still exists.
  jv::SerialQueue queue_{QStringLiteral("com.zubrek.event.log")};
};
