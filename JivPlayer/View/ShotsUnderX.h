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

// Expects of a child run that it exited with 0, that its summary line
// reads `passed` ("[  PASSED  ] 1 test") and that it skipped no test,
// showing the last `tail` bytes of its output with a failure. Their skip
// markers are reworded: CTest takes one anywhere in a test's output for
// that test's own skip, and would count the failed parent as skipped. A run
// that did not finish is a fatal failure: call it inside
// ASSERT_NO_FATAL_FAILURE.
void expectChildPassed(const ChildRun& run, const char* passed = "[  PASSED  ] 1 test",
                       int tail = 3000);

// An Xvfb of one test's own (startXvfb), stopped when the test has its
// child's run or at the end of the scope, whichever comes first.
class XvfbServer {
 public:
  explicit XvfbServer(const QString& screen) : display_(startXvfb(process_, screen)) {}
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Empty when the server did not start.
  const QString& display() const { return display_; }
  // runTestOnDisplay on this server, which is stopped once the child is done.
  ChildRun runTest(const char* variable, const QString& test);
  void stop();

 private:
  QProcess process_;
  QString display_;
};

}  // namespace jv::testing
