/*
 * These tests run the event record against real files below the home that TestHome provides. A
 * typical test seeds day files, builds a record through create(), which prunes at once, queues
 * events with track() and reads the files back. Because track() only queues, a test must call
 * waitUntilWritten() or destroy the record before it looks at the result. The fixture's clock
 * stands at 14 December 2026, so events land in record_20261214.log; the shared-record test goes
 * by the system date instead.
 */
#include "JVLogger/LocalEventsRecord.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <mutex>

#include "platform/BuildInfo.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

// A clock that tests move by hand.
class ManualClock {
 public:
  explicit ManualClock(QDateTime now) : now_(std::move(now)) {}
  void set(QDateTime now) {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ = std::move(now);
  }
  // The returned function keeps a pointer to this clock, so the clock must outlive every record
  // built on it. The mutex allows a test to move the time while a record reads it on its queue.
  LocalEventsRecord::Clock function() {
    return [this] {
      std::lock_guard<std::mutex> guard(mutex_);
      return now_;
    };
  }

 private:
  std::mutex mutex_;
  QDateTime now_;
};

// Must match the version and build number that SetUp() installs: "1.3.0" and "120" are joined by a
// dot.
const QString kBanner = QString(30, '=') + " START(1.3.0.120) " + QString(30, '=');

class LocalEventsRecordTest : public ::testing::Test {
 protected:
  // Installed anew before each test, so the build info without a number that one test installs
  // does not carry over to the next.
  void SetUp() override {
    jv::BuildInfo::install(jv::BuildInfo{"1.3.0", "120", "com.jivcloud.jivplayer"});
  }
  QString dir() const { return home_.dataHome() + "/JivPlayer/.events/"; }
  // Each record starts with its day file not yet opened, so a second call within a test stands for
  // a new run of the process.
  std::unique_ptr<LocalEventsRecord> makeRecord() {
    return LocalEventsRecord::create(dir(), clock_.function());
  }
  // Expects the file to end in a line feed: "a\nb\n" splits into "a", "b" and "", and the last,
  // empty part is dropped so that the list holds just the real lines.
  QStringList linesOf(const QString& name) const {
    QStringList lines = QString::fromUtf8(TestHome::readFile(dir() + name)).split('\n');
    EXPECT_EQ(lines.last(), "");
    lines.removeLast();
    return lines;
  }
  // Hidden files are listed too, so that a test can see that pruning left them alone; sorting by
  // name gives the comparisons a fixed order.
  QStringList filesInFolder() const {
    return QDir(dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  TestHome home_;
  ManualClock clock_{QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0))};
};

TEST_F(LocalEventsRecordTest, SharedRecordLivesInTheHiddenEventsFolder) {
  EXPECT_EQ(LocalEventsRecord::defaultEventLogDir(), dir());
  LocalEventsRecord::shared().track(LocalEventsRecord::EventType::log("hello"), false);
  LocalEventsRecord::shared().waitUntilWritten();
  const QString today = QDate::currentDate().toString("yyyyMMdd");
  EXPECT_TRUE(QFile::exists(dir() + "record_" + today + ".log"));
  // Drops the record so that a later user of shared() does not get one that still points into this
  // test's home.
  LocalEventsRecord::setShared(nullptr);
}

TEST_F(LocalEventsRecordTest, BannerOncePerRunThenEventLines) {
  TestHome::writeFile(dir() + "record_20261214.log", "from an earlier run\n");
  {
    auto record = makeRecord();
    record->track(LocalEventsRecord::EventType::report("opened a.mkv"), false);
    record->track(LocalEventsRecord::EventType::log("two\nlines"), true);
    record->track(LocalEventsRecord::EventType::error("failed"), false);
    record->waitUntilWritten();
  }
  {
    auto nextRun = makeRecord();
    nextRun->track(LocalEventsRecord::EventType::log("again"), false);
  }  // destroying the record finishes its writes

  QStringList lines = linesOf("record_20261214.log");
  // One earlier line, a banner, four lines for three events (the log text spans two), a second
  // banner and one event: 1 + 1 + 4 + 1 + 1 = 8.
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines[0], "from an earlier run");
  EXPECT_EQ(lines[1], kBanner);
  // Leaves the date and time format open, with or without AM/PM, and pins only their order and the
  // marker.
  static const QRegularExpression event("^\\S.*\\d \\S.*\\d( [AP]M)? - \\[(report|log|error)\\] ");
  EXPECT_TRUE(event.match(lines[2]).hasMatch()) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith(" - [report] opened a.mkv"));
  EXPECT_TRUE(lines[3].endsWith(" - [log] two"));
  EXPECT_EQ(lines[4], "lines");  // a line feed in the text spans lines
  EXPECT_TRUE(lines[5].endsWith(" - [error] failed"));
  EXPECT_EQ(lines[6], kBanner);
  EXPECT_TRUE(lines[7].endsWith(" - [log] again"));
}

TEST_F(LocalEventsRecordTest, BannerShowsAHyphenWithoutVersion) {
  jv::BuildInfo::install(jv::BuildInfo{"1.3.0", std::nullopt, "com.jivcloud.jivplayer"});
  auto record = makeRecord();
  record->track(LocalEventsRecord::EventType::log("x"), false);
  record->waitUntilWritten();
  // value(0) gives an empty string when the file has no lines, so the test then fails instead of
  // reading out of bounds.
  EXPECT_EQ(linesOf("record_20261214.log").value(0),
            QString(30, '=') + " START(-) " + QString(30, '='));
}

TEST_F(LocalEventsRecordTest, EventsAfterMidnightStayInTheFirstDaysFile) {
  clock_.set(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59)));
  auto record = makeRecord();
  record->track(LocalEventsRecord::EventType::log("before"), false);
  // The first event must be written before the clock moves, because the write of the first event
  // fixes the day.
  record->waitUntilWritten();
  clock_.set(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 5)));
  record->track(LocalEventsRecord::EventType::log("after"), false);
  record->waitUntilWritten();

  EXPECT_EQ(filesInFolder(), QStringList{"record_20261214.log"});
  QStringList lines = linesOf("record_20261214.log");
  // Banner, "before" and "after": crossing midnight adds no second banner.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[2].endsWith("[log] after"));
}

TEST_F(LocalEventsRecordTest, PruningKeepsTheThreeGreatestNames) {
  // Six visible names compete; "zz-notes" sorts after every "record_" name and so takes one of the
  // three places, leaving two for day files.
  for (const char* name : {"record_20261210.log", "record_20261211.log", "record_20261212.log",
                           "record_20261213.log", "record_20261214.log", ".hidden", "zz-notes"}) {
    TestHome::writeFile(dir() + name, "x\n");
  }
  auto record = makeRecord();
  // Any visible name counts; hidden ones are neither counted nor deleted.
  EXPECT_EQ(filesInFolder(),
            (QStringList{".hidden", "record_20261213.log", "record_20261214.log", "zz-notes"}));
}

TEST_F(LocalEventsRecordTest, FewerThanFourFilesAreAllKept) {
  for (const char* name : {"record_20261212.log", "record_20261213.log", "record_20261214.log"}) {
    TestHome::writeFile(dir() + name, "x\n");
  }
  auto record = makeRecord();
  EXPECT_EQ(filesInFolder().size(), 3);
}

TEST_F(LocalEventsRecordTest, LogDataIsTheNewestThreeMebibytes) {
  const qint64 mib = 1024 * 1024;
  QByteArray newest(2 * mib, 'n');
  QByteArray older(2 * mib, 'o');
  // Marks the start of the older file, so that the comparison below tells its end from its
  // beginning.
  older.replace(0, 4, "HEAD");
  TestHome::writeFile(dir() + "record_20261213.log", older);
  TestHome::writeFile(dir() + "record_20261214.log", newest);
  TestHome::writeFile(dir() + "record_20261212.log", "never read");
  TestHome::writeFile(dir() + ".hidden", "never read");

  QByteArray data = makeRecord()->logData();
  ASSERT_EQ(data.size(), 3 * mib);
  EXPECT_EQ(data.left(2 * mib), newest);
  // The newest file uses 2 of the 3 MiB, which leaves 1 MiB for the end of the older one; "HEAD"
  // must not appear.
  EXPECT_EQ(data.mid(2 * mib), older.right(mib));
}

TEST_F(LocalEventsRecordTest, LogDataOfExactlyTheCapIsOneWholeFile) {
  QByteArray exact(3 * 1024 * 1024, 'e');
  TestHome::writeFile(dir() + "record_20261214.log", exact);
  TestHome::writeFile(dir() + "record_20261213.log", "older");
  // The first file fills the cap to the byte, so nothing of the older one may follow.
  EXPECT_EQ(makeRecord()->logData(), exact);
}

TEST_F(LocalEventsRecordTest, LogDataOfAnEmptyOrMissingFolderIsEmpty) {
  EXPECT_TRUE(makeRecord()->logData().isEmpty());
  // Makes sure that the second read meets an existing folder.
  QDir().mkpath(dir());
  EXPECT_TRUE(makeRecord()->logData().isEmpty());
}

TEST_F(LocalEventsRecordTest, AnUncreatableFileDropsEveryEvent) {
  // A file where the folder should be: nothing can be created inside it.
  TestHome::writeFile(home_.dataHome() + "/JivPlayer/.events", "in the way");
  auto record = makeRecord();
  record->track(LocalEventsRecord::EventType::log("lost"), false);
  record->track(LocalEventsRecord::EventType::log("lost too"), false);
  record->waitUntilWritten();
  EXPECT_EQ(TestHome::readFile(home_.dataHome() + "/JivPlayer/.events"), "in the way");
}

// The records name what was watched: whatever the umask, the folder is 0700
// and every record 0600, those an older build left open included.
TEST_F(LocalEventsRecordTest, RecordsAndTheirFolderAreTheUsersAlone) {
  // With a mask of 0 the system strips no permission bits, so tight modes can come only from the
  // record itself.
  const mode_t oldMask = ::umask(0);
  // The folder and the older file start at 0755 and 0644, which checks that existing modes are
  // tightened, not just new ones created tight.
  QDir().mkpath(dir());
  ::chmod(QFile::encodeName(dir()).constData(), 0755);
  TestHome::writeFile(dir() + "record_20261213.log", "an older day\n");
  ::chmod(QFile::encodeName(dir() + "record_20261213.log").constData(), 0644);
  {
    auto record = makeRecord();
    record->track(LocalEventsRecord::EventType::report("opened /home/u/Videos/a.mkv"), true);
    record->waitUntilWritten();
  }
  ::umask(oldMask);
  // The mask is restored before the first ASSERT, since a failing ASSERT leaves the test at once
  // and the mask holds for the whole process.
  struct stat info {};
  ASSERT_EQ(0, ::stat(QFile::encodeName(dir()).constData(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);
  for (const char* name : {"record_20261213.log", "record_20261214.log"}) {
    ASSERT_EQ(0, ::stat(QFile::encodeName(dir() + name).constData(), &info)) << name;
    EXPECT_EQ(0600u, info.st_mode & 0777) << name;
  }
  EXPECT_EQ(linesOf("record_20261213.log"), QStringList{"an older day"});
}

}  // namespace
