#include "View/ShotsUnderX.h"

#include <QElapsedTimer>

#include <QCoreApplication>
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

}  // namespace jv::testing
