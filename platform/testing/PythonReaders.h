// Test support: python3 as the outside reader of what the player wrote, so
// that a test does not check the player's files with the player's own code.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

namespace jv::testing {

// The value plistlib reads for `key` in the plist at `path`, as python
// prints it ("None" when there is no such key).
inline QString plistValueByPython(const QString& path, const QString& key) {
  QProcess p;
  p.start(
      "python3",
      {"-c", "import plistlib,sys; print(plistlib.load(open(sys.argv[1],'rb')).get(sys.argv[2]))",
       path, key});
  p.waitForFinished();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The file's tags as python3 reads its extended attribute user.xdg.tags;
// "<none>" without one.
inline QString tagsByPython(const QString& path) {
  QProcess p;
  p.start("python3", {"-c",
                      "import os, sys\n"
                      "try: sys.stdout.buffer.write(os.getxattr(sys.argv[1], 'user.xdg.tags'))\n"
                      "except OSError: sys.stdout.write('<none>')",
                      path});
  EXPECT_TRUE(p.waitForFinished(30000));
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace jv::testing
