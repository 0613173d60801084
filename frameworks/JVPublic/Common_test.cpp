#include "JVPublic/Common.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <vector>

#include "JVBasicService/MacAddress.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVLogger/LocalEventsRecord.h"
#include "platform/BuildInfo.h"
#include "platform/DefaultsStore.h"
#include "platform/MachineIdentity.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;
using Kind = LocalEventsRecord::EventType::Kind;

class KeptEvents : public LocalEventsRecord {
 public:
  explicit KeptEvents(std::vector<EventType>* sink)
      : LocalEventsRecord(QStringLiteral("/nonexistent/"), [] { return QDateTime(); }),
        sink_(sink) {}
  void track(const EventType& event, bool) override { sink_->push_back(event); }

 private:
  std::vector<EventType>* sink_;
};

QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
  QProcess process;
  process.start(program, arguments);
  process.write(input);
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(60000));
  return process.readAllStandardOutput();
}

// The logging wrappers: console line, logger message at the wrapper's level,
// and the event record entry.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalEventsRecord::setShared(std::make_unique<KeptEvents>(&events_));
    jv::SystemLog::install(log_);
  }
  void TearDown() override {
    LocalEventsRecord::setShared(nullptr);
    logger().setLogLevel(Logger::Level::error);
  }
  std::vector<QString> logged() const {
    std::vector<QString> messages;
    for (const auto& entry : log_->entries()) messages.push_back(entry.message);
    return messages;
  }

  TestHome home_;
  std::vector<LocalEventsRecord::EventType> events_;
  std::shared_ptr<jv::testing::FakeSystemLog> log_ = std::make_shared<jv::testing::FakeSystemLog>();
};

TEST_F(LoggingTest, EachWrapperWritesItsConsoleLineLoggerLevelAndEventKind) {
  struct Case {
    const char* name;
    void (*wrapper)(const QString&);
    std::string console;
    QString atTrace;  // what the logger gets at trace level
    bool atError;     // whether the logger gets it at error level
    Kind kind;
  };
  const Case cases[] = {
      {"log", &Common::log, "log:text\n", "log:text", false, Kind::log},
      {"report", &Common::report, "report: text\n", "report: text", false, Kind::report},
      {"error", &Common::error, "error: text\n", "error: text", true, Kind::error},
      {"trace", &Common::trace, "text\n", "text", false, Kind::report},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    log_ = std::make_shared<jv::testing::FakeSystemLog>();
    jv::SystemLog::install(log_);
    logger().setLogLevel(Logger::Level::error);
    ::testing::internal::CaptureStdout();
    c.wrapper("text");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
    EXPECT_EQ(logged().size(), c.atError ? 1u : 0u);
    logger().setLogLevel(Logger::Level::trace);
    c.wrapper("text");
    ASSERT_FALSE(logged().empty());
    EXPECT_EQ(logged().back(), c.atTrace);
    ASSERT_EQ(events_.size(), 2u);  // the event is written whatever the level
    EXPECT_EQ(events_[0].kind, c.kind);
    EXPECT_EQ(events_[0].payload, "text");
  }
  log_ = std::make_shared<jv::testing::FakeSystemLog>();
  jv::SystemLog::install(log_);
  // log and report reach the logger only from debug on; trace only at trace.
  logger().setLogLevel(Logger::Level::debug);
  Common::trace("hidden");
  Common::report("shown");
  EXPECT_EQ(logged(), std::vector<QString>{"report: shown"});
}

TEST(CommonPathsTest, StoragePathsLieInApplicationSupport) {
  TestHome home;
  Common common;
  EXPECT_EQ(common.applicationSupportPath(), home.dataHome());
  EXPECT_EQ(common.appStorePath(), home.dataHome() + "/JivPlayer");
  EXPECT_EQ(common.playlistDataPath(), home.dataHome() + "/JivPlayer/JivPlayerData/playdata.plist");
  const QString subtitle = common.subtitleSavePath("a.srt");
  EXPECT_EQ(subtitle, home.dataHome() + "/JivPlayer/Subtitle/a.srt");
  EXPECT_TRUE(QFileInfo(home.dataHome() + "/JivPlayer/Subtitle").isDir());
  EXPECT_FALSE(QFile::exists(subtitle));
}

TEST(CommonPathsTest, CreateFileAndDirLeaveWhatExists) {
  TestHome home;
  Common common;
  const QString file = home.root() + "/f.txt";
  common.createFile(file);
  EXPECT_TRUE(QFileInfo(file).isFile());
  EXPECT_EQ(QFileInfo(file).size(), 0);
  TestHome::writeFile(file, "kept");
  common.createFile(file);
  EXPECT_EQ(TestHome::readFile(file), "kept");
  common.createFile(home.root() + "/missing/f.txt");  // parents are not made
  EXPECT_FALSE(QFile::exists(home.root() + "/missing"));

  common.createDir(home.root() + "/a/b/c");
  EXPECT_TRUE(QFileInfo(home.root() + "/a/b/c").isDir());
  common.createDir(file);  // a file stays a file
  EXPECT_EQ(TestHome::readFile(file), "kept");
}

TEST(CommonPlistTest, FilesAndSettings) {
  TestHome home;
  Common common;
  const QString path = home.root() + "/new/folder/list.plist";
  ASSERT_TRUE(common.writeToPlist({1, "two", 3.5}, path));
  EXPECT_EQ(common.readFromPlist(path), (QVariantList{1LL, "two", 3.5}));
  EXPECT_TRUE(common.readPlistFile(path).isEmpty());  // not a dictionary
  EXPECT_TRUE(common.readFromPlist(home.root() + "/none.plist").isEmpty());
  // A value without a property-list form fails the write and keeps the file.
  EXPECT_FALSE(common.writeToPlist({QVariant::fromValue(QPoint(1, 2))}, path));
  EXPECT_FALSE(common.writeToPlist({QStringLiteral("bell \a")}, path));
  EXPECT_EQ(common.readFromPlist(path).size(), 3);

  // writePlistFile never makes folders.
  common.writePlistFile({{"k", "v"}}, home.root() + "/absent/s.plist");
  EXPECT_FALSE(QFile::exists(home.root() + "/absent"));
  QDir().mkpath(home.dataHome() + "/JivPlayer/Setting");
  common.writePlistFile({{"name", "value"}, {"count", 3}}, common.settingFilePath());
  EXPECT_EQ(common.getSettingInfo("name"), "value");
  EXPECT_EQ(common.getSettingInfo("count"), "");  // not a text
  EXPECT_EQ(common.getSettingInfo("missing"), "");
}

TEST(CommonPlistTest, DocumentTypeExtensions) {
  TestHome home;
  Common common;
  const QString info = home.root() + "/Info.plist";
  Common::setMainBundleInfoPath(info);
  EXPECT_TRUE(common.readRUDoraerPlist().isEmpty());
  QDir().mkpath(home.root());
  common.writePlistFile(
      {{"CFBundleDocumentTypes",
        QVariantList{QVariantMap{{"CFBundleTypeExtensions", QVariantList{"mp4", "mkv"}}},
                     QStringLiteral("not a type"), QVariantMap{{"CFBundleTypeName", "none"}},
                     QVariantMap{{"CFBundleTypeExtensions", QVariantList{}}},
                     QVariantMap{{"CFBundleTypeExtensions", QVariantList{"mkv"}}}}}},
      info);
  EXPECT_EQ(common.readRUDoraerPlist(), (QStringList{"mp4", "mkv", "mkv"}));
  Common::setMainBundleInfoPath(std::nullopt);
}

class PeerIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::MachineIdentity::install(std::make_unique<jv::MachineIdentity>(home_.root() + "/machine"));
  }
  void TearDown() override { MacAddress::resetShared(); }
  void addInterface(const QByteArray& address) {
    const QString folder = home_.root() + "/machine/sys/class/net/eth0";
    TestHome::writeFile(folder + "/type", "1\n");
    TestHome::writeFile(folder + "/address", address + "\n");
    QDir().mkpath(folder + "/device");
  }
  // A new process: the cached address and the loaded defaults go.
  void restart() {
    MacAddress::resetShared();
    jv::DefaultsStore::setStandard(nullptr);
  }

  TestHome home_;
  Common common_;
};

TEST_F(PeerIdTest, GeneratedFromTheAddressOnceAndKept) {
  addInterface("3c:22:fb:0a:1b:2c");
  ::testing::internal::CaptureStdout();
  const QString id = common_.getPeerId();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(id, "3C22FB0A1B2C095V");
  EXPECT_EQ(printed, "3C22FB0A1B2C095V\n");
  EXPECT_TRUE(QFile(jv::DefaultsStore::standardFilePath()).exists());

  // Other hardware later: the stored id stays.
  restart();
  addInterface("00:11:22:33:44:55");
  EXPECT_EQ(common_.getPeerId(), "3C22FB0A1B2C095V");

  // An empty text stored under the key is returned as it is.
  jv::DefaultsStore::standard().set("QJ.UserDefaults.PeerId", QString(""));
  EXPECT_EQ(common_.getPeerId(), "");
}

TEST_F(PeerIdTest, AMachineWithoutAddressGetsKeptRandomDigits) {
  addInterface("00:00:00:00:00:00");
  const QString id = common_.getPeerId();
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{12}095V$").match(id).hasMatch()) << id.toStdString();
  restart();
  EXPECT_EQ(common_.getPeerId(), id);
}

TEST_F(PeerIdTest, DeviceIdIsTheMd5OfThePeerId) {
  addInterface("3c:22:fb:0a:1b:2c");
  const QString peer = common_.getPeerId();
  const QByteArray sum = run("md5sum", {}, peer.toUtf8()).left(32);
  EXPECT_EQ(common_.getDeviceId(), QString::fromLatin1(sum));
}

TEST(CommonSystemTest, MachineUuidComesFromTheMachineId) {
  TestHome home;
  Common common;
  jv::MachineIdentity::install(std::make_unique<jv::MachineIdentity>(home.root() + "/machine"));
  EXPECT_EQ(common.getSystemUUID(), "");
  TestHome::writeFile(home.root() + "/machine/etc/machine-id",
                      "0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(common.getSystemUUID(), "01234567-89AB-CDEF-0123-456789ABCDEF");
}

TEST(CommonSystemTest, VersionsNameAndSandbox) {
  TestHome home;
  Common common;
  jv::BuildInfo::install(jv::BuildInfo{"1.2.3", "45", "com.jivcloud.jivplayer"});
  EXPECT_EQ(common.getAppVersion(), "1.2.3.45");
  EXPECT_EQ(common.getMainVersion(), "1.2.3");
  EXPECT_EQ(common.getReleaseVersion(), "1.2.3");
  EXPECT_EQ(common.getBuildVersion(), "45");
  jv::BuildInfo::install(jv::BuildInfo{"1.2.3", std::nullopt, "com.jivcloud.jivplayer"});
  EXPECT_EQ(common.getAppVersion(), "");
  EXPECT_EQ(common.getOSName(), "macOS");
  EXPECT_EQ(common.MainAppBundleId, "com.jivcloud.zubrek.mac");
  EXPECT_FALSE(common.isInContainer());
  qputenv("HOME",
          QFile::encodeName(home.root() + "/Library/Containers/com.jivcloud.jivplayer/Data"));
  EXPECT_TRUE(common.isInContainer());
  EXPECT_EQ(common.currentDataString("yyyy"), QString::number(QDate::currentDate().year()));
}

TEST(CommonTextTest, FileSizes) {
  Common common;
  const std::pair<qint64, const char*> cases[] = {
      {-1, "0B"},          {0, "0B"},
      {999, "999B"},       {1000, "1KB"},
      {1999, "1KB"},       {999999, "999KB"},
      {1000000, "1MB"},    {1234567, "1.23MB"},
      {1500000, "1.50MB"}, {999999999, "1000MB"},
      {1000000000, "1GB"}, {1000000000000, "0B"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(common.fileSizeToString(bytes), text) << bytes;
}

TEST(CommonTextTest, PlayTimes) {
  Common common;
  const std::pair<double, const char*> cases[] = {
      {0, "00:00"},          {0.1, "00:01"}, {59.2, "01:00"},         {3599.5, "01:00:00"},
      {360000, "100:00:00"}, {-5, "00:00"},  {std::nan(""), "00:00"}, {3725, "01:02:05"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(common.formatTimeInterval(seconds), text) << seconds;
}

TEST(CommonTextTest, InvalidUtf8IsReplacedByteForByte) {
  Common common;
  const std::pair<QByteArray, QByteArray> cases[] = {
      {QByteArray("a\xC3", 2), QByteArray("aA")},
      {QByteArray("\xC3\xA9"), QByteArray("\xC3\xA9")},
      {QByteArray("\xF0\x9F\x98\x80"), QByteArray("AAAA")},
      {QByteArray("\xE2\x82\x20"), QByteArray("AA ")},
      {QByteArray("\xE2\x82\xAC"), QByteArray("\xE2\x82\xAC")},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(common.replaceNotUtf8Char(in), out) << in.toHex().toStdString();
}

TEST(CommonTextTest, PunctuationDecodingAndMatches) {
  Common common;
  EXPECT_EQ(common.replaceString(QString::fromUtf8("a.b,c\xE3\x80\x81"
                                                   "d_e[f]")),
            "a b c d e f ");
  EXPECT_EQ(common.decodeString("a%20b"), "a b");
  EXPECT_EQ(common.decodeString("bad%zz"), "bad%zz");
  const QString text = QString::fromUtf8("\xF0\x9F\x98\x80 Episode 01 EPISODE 02");
  const auto ranges = common.matchString(text, "episode \\d+");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], (std::pair<qsizetype, qsizetype>{3, 10}));   // the emoji counts 2
  EXPECT_EQ(ranges[1], (std::pair<qsizetype, qsizetype>{14, 10}));  // at the very end
  EXPECT_TRUE(common.matchString(text, "(").empty());
}

TEST(CommonTagsTest, TagsLiveInTheXdgAttribute) {
  TestHome home;
  Common common;
  const QString file = home.root() + "/tagged.mkv";
  TestHome::writeFile(file, "x");
  EXPECT_TRUE(common.getFileTag(file).isEmpty());
  common.setFileTag(file, QStringList{"Red", QString::fromUtf8("\xE5\xBD\xB1")});
  const QStringList tags = common.getFileTag(file);
  if (tags.isEmpty()) GTEST_SKIP() << "the file system keeps no user attributes";
  EXPECT_EQ(tags, (QStringList{"Red", QString::fromUtf8("\xE5\xBD\xB1")}));
  const QByteArray raw = run("python3", {"-c",
                                         "import os, sys; sys.stdout.buffer.write("
                                         "os.getxattr(sys.argv[1], 'user.xdg.tags'))",
                                         file});
  EXPECT_EQ(raw, QString::fromUtf8("Red,\xE5\xBD\xB1").toUtf8());
  common.setFileTag(file, std::nullopt);
  EXPECT_TRUE(common.getFileTag(file).isEmpty());
  EXPECT_TRUE(common.getFileTag(home.root() + "/missing").isEmpty());
}

TEST(CommonSharedTest, OneInstanceForAllThreads) {
  EXPECT_EQ(&Common::shared(), &Common::shared());
  EXPECT_TRUE(Common::onceGetSkarvelPeerId.load());
}

}  // namespace
