#include "View/ShotsUnderX.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

namespace jv::testing {

QString startXvfb(QProcess& xvfb, const QString& screen) {
  xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
  // The number comes as one line once the server takes connections; a read
  // may bring part of it.
  QElapsedTimer waited;
  waited.start();
  while (!xvfb.canReadLine()) {
    if (waited.elapsed() > 10000 || !xvfb.waitForReadyRead(10000 - int(waited.elapsed())))
      return {};
  }
  return ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
}

ChildRun runTestOnDisplay(const QString& display, const char* variable, const QString& test) {
  QProcess shots;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert(variable, "1");
  const QString asan = env.value("ASAN_OPTIONS");
  env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "detect_leaks=0");
  shots.setProcessEnvironment(env);
  shots.setProcessChannelMode(QProcess::MergedChannels);
  shots.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
  ChildRun run;
  run.finished = shots.waitForFinished(90000);
  run.output = shots.readAll();
  run.exitCode = shots.exitCode();
  return run;
}

namespace {

// GoogleTest's marker of a skipped test; never written out whole by a parent
// (not even in an assertion's text).
const QByteArray kSkipMarker = QByteArray("[  SKIPPED") + " ]";

// The child's assertion reports (at most 5, 12 lines each): its log after
// a failure can push them out of the tail.
QByteArray failureReports(const QByteArray& output) {
  const QList<QByteArray> lines = output.split('\n');
  QByteArray reports;
  int shown = 0;
  for (int i = 0; i < lines.size() && shown < 5; ++i) {
    if (!lines[i].endsWith(": Failure")) continue;
    ++shown;
    for (int j = i; j < lines.size() && j < i + 12; ++j) reports += lines[j] + '\n';
  }
  return reports;
}

// The child's assertion reports, then the last `tail` bytes of its output,
// with its skip markers reworded.
QByteArray shownOutput(const ChildRun& run, int tail) {
  QByteArray shown = run.output;
  shown.replace(kSkipMarker, "[ the child SKIPPED ]");
  const QByteArray reports = failureReports(shown);
  if (reports.isEmpty()) return shown.right(tail);
  return "the child's failures:\n" + reports + "its last output:\n" + shown.right(tail);
}

}  // namespace

void expectChildPassed(const ChildRun& run, const char* passed, int tail) {
  const QByteArray shown = shownOutput(run, tail);
  ASSERT_TRUE(run.finished) << "the child did not finish: " << shown.constData();
  EXPECT_EQ(run.exitCode, 0) << shown.constData();
  EXPECT_TRUE(run.output.contains(passed)) << shown.constData();
  // A child that skipped a test exits with 0 too: its shots were not taken.
  EXPECT_FALSE(run.output.contains(kSkipMarker))
      << "a test of the child skipped: " << shown.constData();
}

ChildRun XvfbServer::runTest(const char* variable, const QString& test) {
  const ChildRun run = runTestOnDisplay(display_, variable, test);
  stop();
  return run;
}

void XvfbServer::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  process_.waitForFinished(5000);
}

}  // namespace jv::testing
