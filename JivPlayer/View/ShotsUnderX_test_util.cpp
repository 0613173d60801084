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

// The last `tail` bytes of a child's output with its skip markers reworded.
QByteArray shownOutput(const ChildRun& run, int tail) {
  QByteArray shown = run.output;
  shown.replace(kSkipMarker, "[ the child SKIPPED ]");
  return shown.right(tail);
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
