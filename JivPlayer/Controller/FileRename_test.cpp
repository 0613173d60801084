/*
 * Runs the rename code on real files, with a temporary folder and one under /dev/shm serving as
 * two file systems so that both the plain rename and the copying path are taken. Contents and tags
 * are compared after each move, after refused moves and after a process killed halfway. The tags
 * are read back by a separate reader, not by the code that wrote them.
 */
#include "Controller/FileRename.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "JVPublic/Common.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/PythonReaders.h"

namespace {

// A failed ASSERT leaves only this helper, not the calling test. The file is flushed and closed
// when f goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The tags as python3 reads the attribute; "<none>" without one.
QString tagsOf(const QString& path) { return jv::testing::tagsByPython(path); }

// Gives 0 when the path cannot be read.
dev_t deviceOf(const QString& path) {
  struct stat st {};
  return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_dev : 0;
}

TEST(FileRenameTest, TheTargetKeepsTheOldExtension) {
  const struct {
    const char* chosen;
    const char* ext;
    const char* target;
  } table[] = {
      {"/d/Film", "mkv", "/d/Film.mkv"},     {"/d/Film.MKV", "mkv", "/d/Film.MKV.mkv"},
      {"/d/Film.mkv", "mkv", "/d/Film.mkv"}, {"/d/Film.avi", "mkv", "/d/Film.avi.mkv"},
      {"/d/Film.txt", "", "/d/Film.txt"},    {"/d/Film", "", "/d/Film"},
  };
  for (const auto& row : table)
    EXPECT_EQ(file_rename::targetFor(row.chosen, row.ext), row.target) << row.chosen;
}

class FileRenameMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    jv::SystemLog::install(log);
    source = dir.filePath("Movie.mkv");
    writeFile(source, content);
    Common::shared().setFileTag(source, QStringList{"Red", "Blue"});
    // Without user attributes the tag checks would mean nothing, so the test is skipped; a skip in
    // SetUp also keeps the test body from running.
    if (tagsOf(source) != "Red,Blue") GTEST_SKIP() << "the file system keeps no user attributes";
  }
  void TearDown() override { jv::SystemLog::install(nullptr); }

  QTemporaryDir dir;
  std::shared_ptr<jv::testing::FakeSystemLog> log = std::make_shared<jv::testing::FakeSystemLog>();
  QString source;
  // 300003 bytes, more than the 65536-byte copy buffer: four full reads and a fifth of 37859. The
  // different ending shows up a lost tail.
  const QByteArray content = QByteArray(300000, 'v') + "end";
};

TEST_F(FileRenameMoveTest, MovesInTheFolderToAnotherFolderAndAcrossFileSystems) {
  QTemporaryDir shm(QStringLiteral("/dev/shm/jv-rename-XXXXXX"));
  ASSERT_TRUE(shm.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("other"));
  // The rows form a chain in which each move starts from the target of the one before, so their
  // order matters. The fourth goes to the other file system and the fifth comes back. The third
  // and the last show that an empty list and nullopt both end without tags.
  const struct {
    QString chosen;
    QString target;
    std::optional<QStringList> tags;
    const char* tagsAfter;
  } table[] = {
      {dir.filePath("Film"), dir.filePath("Film.mkv"), QStringList{"Red", "Blue"}, "Red,Blue"},
      {dir.filePath("Film.MKV"), dir.filePath("Film.MKV.mkv"), QStringList{"Green"}, "Green"},
      {dir.filePath("other/Film"), dir.filePath("other/Film.mkv"), QStringList{}, "<none>"},
      {shm.filePath("Film"), shm.filePath("Film.mkv"), QStringList{"Far"}, "Far"},
      {dir.filePath("Back"), dir.filePath("Back.mkv"), std::nullopt, "<none>"},
  };
  // On a single file system the rename would succeed at once and the copying path would never run.
  ASSERT_NE(deviceOf(shm.path()), deviceOf(dir.path())) << "the test needs two file systems";
  QString at = source;
  for (const auto& row : table) {
    const file_rename::Outcome out =
        file_rename::confirm(at, "mkv", row.chosen, row.tags, Common::shared());
    ASSERT_TRUE(out.moved) << row.chosen.toStdString() << " " << out.alert.toStdString();
    EXPECT_EQ(out.target, row.target);
    EXPECT_FALSE(QFile::exists(at)) << row.chosen.toStdString();
    EXPECT_EQ(readFile(row.target), content) << row.chosen.toStdString();
    EXPECT_EQ(tagsOf(row.target), row.tagsAfter) << row.chosen.toStdString();
    at = row.target;
  }
  // Nothing of the copy is left beside the file.
  EXPECT_EQ(QDir(shm.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{});
}

TEST_F(FileRenameMoveTest, AnExistingTargetBringsTheAlertAndLeavesBothFilesAndTheirTags) {
  QTemporaryDir shm(QStringLiteral("/dev/shm/jv-rename-XXXXXX"));
  // The first folder makes the rename itself fail on the existing target; the second reaches the
  // check made before copying.
  for (const QString& folder : {dir.path(), shm.path()}) {
    const QString other = folder + "/Film.mkv";
    writeFile(other, "someone else's film");
    Common::shared().setFileTag(other, QStringList{"Theirs"});
    const file_rename::Outcome out = file_rename::confirm(source, "mkv", folder + "/Film",
                                                          QStringList{"Mine"}, Common::shared());
    EXPECT_FALSE(out.moved) << folder.toStdString();
    EXPECT_FALSE(out.alert.isEmpty());
    EXPECT_EQ(readFile(source), content);
    EXPECT_EQ(readFile(other), "someone else's film");
    EXPECT_EQ(tagsOf(source), "Red,Blue");
    EXPECT_EQ(tagsOf(other), "Theirs");
    // The test's own folder holds Movie.mkv and Film.mkv, the other one only Film.mkv. Hidden
    // entries are counted, so a leftover temporary copy would show.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              folder == dir.path() ? 2 : 1);
  }
  bool logged = false;
  for (const auto& entry : log->entries())
    logged = logged || entry.message.startsWith("moveItem error = ");
  EXPECT_TRUE(logged);
}

// A move across file systems killed once the copy is on disk: the source
// is whole and no file has the target name.
TEST_F(FileRenameMoveTest, KilledBetweenTheCopyAndTheRemovalTheSourceStaysWhole) {
  QTemporaryDir shm(QStringLiteral("/dev/shm/jv-rename-XXXXXX"));
  const QString target = shm.filePath("Film.mkv");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child leaves only by the kill or by _exit, so its copies of the QTemporaryDir objects
  // never run their destructors and delete the folders the parent still checks.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    file_rename::moveItem(source, target, [&] {
      const char c = 'x';
      (void)!::write(ready[1], &c, 1);
      // The loop holds the child at this point even if a handled signal wakes pause.
      for (;;) ::pause();
    });
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  // Waits until the copy is on disk. The parent has closed its own write end, so a child that died
  // early gives 0 here and fails the test instead of blocking it.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Proves that the child was still held after the copy and did not finish the move and exit.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(readFile(source), content);
  EXPECT_EQ(tagsOf(source), "Red,Blue");
  // The link comes after the callback, so only the hidden temporary copy can exist in that folder.
  EXPECT_FALSE(QFile::exists(target));
}

}  // namespace
