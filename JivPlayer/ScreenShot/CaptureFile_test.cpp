#include "ScreenShot/CaptureFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QDateTime kNow(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime);

QStringList visibleFiles(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stills in one second take the plain name, then "(1)", ... "(9)", "(10)";
// every file keeps its own bytes and no temporary file stays behind.
TEST(CaptureFileTest, NamesInOneSecondCountUpAndNeverReplace) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + "/Downloads";  // made on first use
  QStringList expected;
  for (int i = 0; i <= 11; ++i) {
    const std::optional<QString> path =
        capture_file::writeWhole(QByteArray::number(i), folder, kNow, "jpg");
    ASSERT_TRUE(path);
    const QString name = i == 0 ? QStringLiteral("2026-03-04 050607.jpg")
                                : QStringLiteral("2026-03-04 050607(%1).jpg").arg(i);
    EXPECT_EQ(*path, folder + "/" + name);
    expected << name;
  }
  for (int i = 0; i <= 11; ++i)
    EXPECT_EQ(contents(folder + "/" + expected[i]), QByteArray::number(i));
  expected.sort();
  EXPECT_EQ(visibleFiles(folder), expected);
}

// A file someone else put under the plain name is kept as it was.
TEST(CaptureFileTest, AnExistingFileIsKept) {
  QTemporaryDir dir;
  const QString taken = capture_file::candidatePath(dir.path(), kNow, "gif", 0);
  {
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("theirs");
  }
  const std::optional<QString> path = capture_file::writeWhole("ours", dir.path(), kNow, "gif");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, capture_file::candidatePath(dir.path(), kNow, "gif", 1));
  EXPECT_EQ(contents(taken), "theirs");
  EXPECT_EQ(contents(*path), "ours");
}

// A folder that cannot be made or written gives no file and no name.
TEST(CaptureFileTest, AnUnwritableFolderGivesNothing) {
  QTemporaryDir dir;
  QFile blocker(dir.path() + "/home");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(capture_file::writeWhole("x", dir.path() + "/home/Downloads", kNow, "jpg"));
  EXPECT_EQ(visibleFiles(dir.path()), QStringList{"home"});
}

}  // namespace
