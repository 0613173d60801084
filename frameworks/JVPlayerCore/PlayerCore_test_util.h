// Test doubles of the player core's tests: an engine that records what it
// is asked and answers from a script, a status receiver and a report sink
// that write down what they hear.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QThread>
#include <map>
#include <memory>
#include <vector>

#include "JVLogger/LocalEventsRecord.h"
#include "JVPlayerCore/orbPlayerStatusDelegate.h"
#include "platform/orbplayer/OrbPlayerMac.h"

namespace jv::testing {

// Writes calls down in order as text, name first and then the arguments, and tests compare these
// strings exactly, so changing a format breaks them. The calls that return an int share one
// scripted `result`. Reading the statistics or the version leaves no entry.
class RecordingEngine : public OrbPlayerMac {
 public:
  QStringList calls;
  int result = 0;                       // what every int-returning call answers
  QHash<qint64, QString> configValues;  // what getConfig answers; others: none
  std::optional<QVariantMap> statistics;
  // The counter belongs to the test, so it can still be read after the engine has been deleted.
  int* destroyed = nullptr;  // counts destroy() calls when set

  int open(const QString& url) override { return record("open " + url); }
  int close() override { return record("close"); }
  int play() override { return record("play"); }
  int pause() override { return record("pause"); }
  int setPosition(qint64 ms, bool precise) override {
    return record(QStringLiteral("setPosition %1 %2").arg(ms).arg(precise));
  }
  int setConfig(qint64 id, const QString& value) override {
    // The value is filled in last, so a percent marker inside it is not mistaken for a
    // placeholder. Id 509 with "-500" gives "setConfig 509 -500".
    return record(QStringLiteral("setConfig %1 %2").arg(id).arg(value));
  }
  std::optional<QString> getConfig(qint64 id) override {
    calls << QStringLiteral("getConfig %1").arg(id);
    // Testing for the key keeps an id scripted with an empty text apart from an id that was not
    // scripted, which answers none.
    if (configValues.contains(id)) return configValues.value(id);
    return std::nullopt;
  }
  void setView(QWidget*) override { calls << "setView"; }
  std::optional<QVariantMap> getStatisticsInfoDict() override { return statistics; }
  std::optional<QString> getVersion() override { return std::nullopt; }
  void destroy() override {
    // Only records the request; the object stays alive until its owner deletes it.
    calls << "destroy";
    if (destroyed) ++*destroyed;
  }

 private:
  int record(const QString& call) {
    calls << call;
    return result;
  }
};

// Notes each callback as a number, followed by its arguments where it has any: a change from state
// 3 to 4 becomes "1 3 4". `calls` and `threads` grow together, so the entry at an index in one
// belongs to the same callback in the other.
class RecordingStatus : public orbPlayerStatusDelegate {
 public:
  QStringList calls;
  std::vector<PlayerError> errors;
  std::vector<Qt::HANDLE> threads;

  void orbPlayerOnStateChanged(qint64 previous, qint64 now) override {
    note(QStringLiteral("1 %1 %2").arg(previous).arg(now));
  }
  void orbPlayerOpenFailed() override { note("2"); }
  void orbPlayerPlayEnded() override { note("3"); }
  void orbPlayerOpenSuccess() override { note("4"); }
  void orbPlayerOnVideoControlError(const PlayerError& error) override {
    // The note is a bare "5", so the error itself is kept here for tests to inspect.
    errors.push_back(error);
    note("5");
  }
  void orbPlayerFirstFrameRendered() override { note("6"); }
  void orbPlayerSeekCompleted() override { note("7"); }
  void orbPlayerOnPlayComplete(const QString& result) override { note("8 " + result); }
  void orbPlayerOnBufferProgress(double progress) override {
    note(QStringLiteral("9 %1").arg(progress));
  }
  void orbPlayerOnShowSubtitles(const QList<OrbSubtitle>& items) override {
    // Only the number of subtitles is noted, not their content.
    note(QStringLiteral("10 %1").arg(items.size()));
  }
  void orbPlayerOnOpenSucceeded() override { note("11"); }

 private:
  // Runs on the thread that delivers the callback, which lets a test check where a callback
  // arrived.
  void note(const QString& call) {
    calls << call;
    threads.push_back(QThread::currentThreadId());
  }
};

// Installs itself as the shared event record for its lifetime and keeps the
// report lines it is given.
class ReportSink : public LocalEventsRecord {
 public:
  ReportSink() : LocalEventsRecord(QStringLiteral("/nonexistent/"), [] { return QDateTime(); }) {}
  void track(const EventType& event, bool) override {
    // Events of other kinds are dropped, so tests can compare the whole list with the expected
    // report lines.
    if (event.kind == EventType::Kind::report) lines_->append(event.payload);
  }
  static std::shared_ptr<QStringList> install() {
    auto sink = std::make_unique<ReportSink>();
    // The list must be fetched before the move, which leaves `sink` empty. Sharing it keeps the
    // lines readable however long the sink itself lives.
    auto lines = sink->lines_;
    LocalEventsRecord::setShared(std::move(sink));
    return lines;
  }
  static void uninstall() { LocalEventsRecord::setShared(nullptr); }

 private:
  std::shared_ptr<QStringList> lines_ = std::make_shared<QStringList>();
};

}  // namespace jv::testing
