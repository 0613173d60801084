// Test support for the tests that run the player or a fake host as a child
// process and follow what it writes.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

namespace jv::testing {

// Waits until `p` has written `text`, `ms` at the most and no longer than
// `p` runs; `seen` gathers what it wrote.
inline bool waitForOutput(QProcess& p, const QByteArray& text, QByteArray& seen, int ms) {
  QElapsedTimer t;
  t.start();
  while (!seen.contains(text)) {
    if (t.elapsed() > ms || p.state() == QProcess::NotRunning) {
      seen += p.readAll();
      return seen.contains(text);
    }
    p.waitForReadyRead(50);
    seen += p.readAll();
  }
  return true;
}

}  // namespace jv::testing
