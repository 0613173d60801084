// Test support: runs one test of this test program again in a child process
// on an X display, for the screenshot tests that need a real window system.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace jv::testing {

struct ChildRun {
  int exitCode = -1;
  bool finished = false;
  QByteArray output;  // standard output and error, merged
};

// Runs `test` (a gtest filter) of this program with DISPLAY set to `display`,
// the xcb platform and `variable`=1, leak checks off (the X session's own
// libraries keep blocks until exit; the shots are about the window).
// Starts Xvfb in `xvfb` with one screen of `screen` ("1280x720x24"),
// listening on no TCP port; the display's name, or empty when it did not
// start within 10 s.
QString startXvfb(QProcess& xvfb, const QString& screen);

ChildRun runTestOnDisplay(const QString& display, const char* variable, const QString& test);

}  // namespace jv::testing
