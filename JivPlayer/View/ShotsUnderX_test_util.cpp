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
    if (waited.elapsed() > 10000 || !xvfb.waitForReadyRead(10000 - int(waited.elapsed()))) return {};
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

void expectChildPassed(const ChildRun& run, const char* passed, int tail) {
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.output.right(tail).constData();
  EXPECT_TRUE(run.output.contains(passed)) << run.output.right(tail).constData();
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
