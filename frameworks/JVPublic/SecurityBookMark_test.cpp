#include "JVPublic/SecurityBookMark.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>

#include "platform/DefaultsStore.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/TestHome.h"
#include "platform/testing/WithoutFileRights.h"

namespace {

using jv::testing::TestHome;

class SecurityBookMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::SystemLog::install(log_);
    TestHome::writeFile(file_, "first");
  }

  // What the defaults file on disk holds under `key`.
  QJsonValue storedOnDisk(const QString& key) const {
    const QByteArray bytes = TestHome::readFile(jv::DefaultsStore::standardFilePath());
    return QJsonDocument::fromJson(bytes).object().value(key);
  }

  // Puts another file at `path`: written beside it and renamed over it while
  // the old one still exists, so the two never share an inode.
  static void replaceFile(const QString& path) {
    TestHome::writeFile(path + ".new", "second");
    ASSERT_EQ(
        ::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()),
        0);
  }

  TestHome home_;
  std::shared_ptr<jv::testing::FakeSystemLog> log_ = std::make_shared<jv::testing::FakeSystemLog>();
  const QString file_ = home_.home() + "/Movies/film.mkv";
  SecurityBookMark& marks_ = SecurityBookMark::shard();
};

TEST_F(SecurityBookMarkTest, SavedBookmarkRecordsTheFileAndIsWrittenAtOnce) {
  ASSERT_TRUE(marks_.saveFileToBookMarkWithFilePath(file_));

  const QJsonObject stored = storedOnDisk(file_).toObject();
  EXPECT_EQ(stored.value("path").toString(), file_);
  QProcess stat;
  stat.start("stat", {"-L", "-c", "%d %i", file_});
  ASSERT_TRUE(stat.waitForFinished(30000));
  EXPECT_EQ(stored.value("device").toString() + " " + stored.value("inode").toString(),
            QString::fromUtf8(stat.readAllStandardOutput()).trimmed());
  EXPECT_TRUE(log_->entries().empty());
}

TEST_F(SecurityBookMarkTest, BookmarkSurvivesARestartAndGrantsAccessByPath) {
  ASSERT_TRUE(marks_.saveFileToBookMarkWithFilePath(file_));
  // The next launch reads the store from its file.
  jv::DefaultsStore::setStandard(nullptr);

  EXPECT_TRUE(marks_.startAccessSecurityScopedResourceWithFilePath(file_));
  EXPECT_TRUE(marks_.stopAccessSecurityScopedResourceWithFilePath(file_));
  // Nothing is counted: a second start and stop answer the same.
  EXPECT_TRUE(marks_.startAccessSecurityScopedResourceWithFilePath(file_));
  EXPECT_TRUE(marks_.stopAccessSecurityScopedResourceWithFilePath(file_));
}

TEST_F(SecurityBookMarkTest, ReplacedFileIsStaleAndStillUsedRemovedFileFails) {
  ASSERT_TRUE(marks_.saveFileToBookMarkWithFilePath(file_));
  const auto bookmark = FileBookmark::fromStored(jv::DefaultsStore::standard().value(file_));
  ASSERT_TRUE(bookmark);
  EXPECT_EQ(bookmark->resolve(), FileBookmark::Resolution::current);

  replaceFile(file_);
  EXPECT_EQ(bookmark->resolve(), FileBookmark::Resolution::stale);
  EXPECT_TRUE(marks_.startAccessSecurityScopedResourceWithFilePath(file_));
  EXPECT_TRUE(marks_.stopAccessSecurityScopedResourceWithFilePath(file_));
  // Used as it is, not made again.
  EXPECT_EQ(FileBookmark::fromStored(jv::DefaultsStore::standard().value(file_))->inode,
            bookmark->inode);

  ASSERT_TRUE(QFile::remove(file_));
  EXPECT_EQ(bookmark->resolve(), FileBookmark::Resolution::failed);
  EXPECT_FALSE(marks_.startAccessSecurityScopedResourceWithFilePath(file_));
  EXPECT_FALSE(marks_.stopAccessSecurityScopedResourceWithFilePath(file_));
  // A failed resolution is not logged and keeps the entry.
  EXPECT_TRUE(log_->entries().empty());
  EXPECT_TRUE(storedOnDisk(file_).isObject());
}

TEST_F(SecurityBookMarkTest, SavingAgainReplacesTheStoredBookmark) {
  ASSERT_TRUE(marks_.saveFileToBookMarkWithFilePath(file_));
  replaceFile(file_);
  ASSERT_TRUE(marks_.saveFileToBookMarkWithFilePath(file_));
  const auto bookmark = FileBookmark::fromStored(storedOnDisk(file_));
  ASSERT_TRUE(bookmark);
  EXPECT_EQ(bookmark->resolve(), FileBookmark::Resolution::current);
}

TEST_F(SecurityBookMarkTest, MissingFileIsNotBookmarkedAndTheReasonIsLogged) {
  const QString missing = home_.home() + "/Movies/gone.mkv";
  EXPECT_FALSE(marks_.saveFileToBookMarkWithFilePath(missing));
  EXPECT_FALSE(marks_.saveFileToBookMarkWithFilePath(QString()));
  EXPECT_TRUE(jv::DefaultsStore::standard().value(missing).isUndefined());
  ASSERT_EQ(log_->entries().size(), 2u);
  EXPECT_TRUE(log_->entries()[0].message.contains("gone.mkv"))
      << log_->entries()[0].message.toStdString();
  EXPECT_TRUE(log_->entries()[0].message.contains("No such file"));
}

TEST_F(SecurityBookMarkTest, RemoveAnswersWhetherAnEntryWasThere) {
  EXPECT_FALSE(marks_.removeFileBookMarkInfoWithFilePath(file_));
  ASSERT_TRUE(marks_.saveFileToBookMarkWithFilePath(file_));
  EXPECT_TRUE(marks_.removeFileBookMarkInfoWithFilePath(file_));
  EXPECT_FALSE(marks_.removeFileBookMarkInfoWithFilePath(file_));
  EXPECT_FALSE(marks_.startAccessSecurityScopedResourceWithFilePath(file_));
  // Any value under the path counts as an entry.
  jv::DefaultsStore::standard().set(file_, QStringLiteral("not a bookmark"));
  EXPECT_TRUE(marks_.removeFileBookMarkInfoWithFilePath(file_));
}

TEST_F(SecurityBookMarkTest, WithoutABookmarkStartAndStopFailAndTouchNothing) {
  EXPECT_FALSE(marks_.startAccessSecurityScopedResourceWithFilePath(file_));
  EXPECT_FALSE(marks_.stopAccessSecurityScopedResourceWithFilePath(file_));
  EXPECT_FALSE(QFile::exists(jv::DefaultsStore::standardFilePath()));

  // What other code stored under the same name is not a bookmark.
  jv::DefaultsStore::standard().set(file_, true);
  EXPECT_FALSE(marks_.startAccessSecurityScopedResourceWithFilePath(file_));
  EXPECT_FALSE(marks_.stopAccessSecurityScopedResourceWithFilePath(file_));
  EXPECT_EQ(jv::DefaultsStore::standard().value(file_), QJsonValue(true));
  EXPECT_TRUE(log_->entries().empty());
}

TEST_F(SecurityBookMarkTest, EachSpellingOfAPathIsItsOwnEntry) {
  const QString folder = home_.home() + "/Movies";
  ASSERT_TRUE(marks_.saveFileToBookMarkWithFilePath(folder));
  EXPECT_TRUE(marks_.startAccessSecurityScopedResourceWithFilePath(folder));
  EXPECT_FALSE(marks_.startAccessSecurityScopedResourceWithFilePath(folder + "/"));
  ASSERT_TRUE(marks_.saveFileToBookMarkWithFilePath(folder + "/"));
  EXPECT_TRUE(marks_.removeFileBookMarkInfoWithFilePath(folder));
  EXPECT_TRUE(marks_.startAccessSecurityScopedResourceWithFilePath(folder + "/"));
}

TEST_F(SecurityBookMarkTest, UnreadableFileIsNotAccessible) {
  ASSERT_TRUE(marks_.saveFileToBookMarkWithFilePath(file_));
  ASSERT_TRUE(QFile::setPermissions(file_, QFileDevice::WriteOwner));
  // Root reads every file: the check runs without those rights.
  bool accessible = true;
  ASSERT_TRUE(jv::testing::runWithoutFileRights(
      [&] { accessible = marks_.startAccessSecurityScopedResourceWithFilePath(file_); }));
  EXPECT_FALSE(accessible);
  EXPECT_TRUE(marks_.stopAccessSecurityScopedResourceWithFilePath(file_));
}

struct StoredCase {
  const char* name;
  QJsonValue value;
};

class FileBookmarkFromStored : public ::testing::TestWithParam<StoredCase> {};

TEST_P(FileBookmarkFromStored, RejectsWhatIsNotARecord) {
  EXPECT_FALSE(FileBookmark::fromStored(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(
    Values, FileBookmarkFromStored,
    ::testing::Values(
        StoredCase{"Missing", QJsonValue(QJsonValue::Undefined)},
        StoredCase{"Text", QJsonValue("/tmp/film.mkv")}, StoredCase{"Number", QJsonValue(12)},
        StoredCase{"NoInode", QJsonObject{{"path", "/a"}, {"device", "1"}}},
        StoredCase{"NumericInode", QJsonObject{{"path", "/a"}, {"device", "1"}, {"inode", 2}}},
        StoredCase{"NegativeInode", QJsonObject{{"path", "/a"}, {"device", "1"}, {"inode", "-2"}}},
        StoredCase{"EmptyPath", QJsonObject{{"path", ""}, {"device", "1"}, {"inode", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileBookmarkTest, LargeDeviceAndInodeNumbersSurviveStorage) {
  const FileBookmark bookmark{"/a", 0xfedcba9876543210ull, 0xffffffffffffffffull};
  const auto back = FileBookmark::fromStored(
      QJsonDocument::fromJson(QJsonDocument(QJsonObject{{"k", bookmark.toStored()}}).toJson())
          .object()
          .value("k"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device, bookmark.device);
  EXPECT_EQ(back->inode, bookmark.inode);
  EXPECT_EQ(back->path, bookmark.path);
}

}  // namespace
