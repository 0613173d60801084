// The subtitle cache: names that would leave it, reuse of a cached file,
// downloads that must leave nothing behind, and a download killed midway.
#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "Subtitle/SubtitleService.h"
#include "Subtitle/SubtitleTestSupport_test_util.h"

namespace {

using namespace subtitle_testing;

class SubtitleCacheTest : public ::testing::Test {
 protected:
  // Only the exchanges that are meant to stall may end by the timer.
  void SetUp() override { subtitle_http::stallTimeout = std::chrono::seconds(20); }
  void TearDown() override { subtitle_http::stallTimeout = std::chrono::seconds(60); }

  // Runs one fetch to its completion; `synchronous` tells whether it
  // completed before the call returned.
  std::optional<QString> fetch(const QString& key, const QString& name, const QString& url,
                               bool* synchronous = nullptr) {
    bool done = false;
    std::optional<QString> result;
    service.fetchOnlineSubtitle(key, name, url, [&](std::optional<QString> r) {
      result = r;
      done = true;
    });
    if (synchronous) *synchronous = done;
    EXPECT_TRUE(waitFor([&] { return done; }));
    return result;
  }

  jv::testing::TestHome home;
  FakeService fake;
  SubtitleService service;
};

TEST_F(SubtitleCacheTest, NamesThatLeaveTheCacheAreRefusedBeforeAnyRequest) {
  const char* cases[][2] = {{"a/b", "G/x.srt"},
                            {"..", "G/x.srt"},
                            {"M", "../x.srt"},
                            {"M", "G/../../x.srt"},
                            {"M", ".."}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c[0]) + " " + c[1]);
    bool synchronous = false;
    EXPECT_EQ(fetch(c[0], c[1], fake.fileUrl("movie.srt"), &synchronous), std::nullopt);
    EXPECT_TRUE(synchronous);
  }
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(filesUnder(SubtitleService::subtitleCacheRoot()).isEmpty());
}

TEST_F(SubtitleCacheTest, ADownloadLandsUnderItsSaveNameAndIsReusedWithoutARequest) {
  const QString expected = SubtitleService::subtitleCachePath("MEDIA") + "/SUB/电影.srt";
  EXPECT_EQ(SubtitleService::subtitleCachePath("MEDIA"),
            home.dataHome() + "/JivPlayer/SubtitleCache/subtitles_v1/MEDIA");
  EXPECT_EQ(fetch("MEDIA", "SUB/电影.srt", fake.fileUrl("movie.srt")), expected);
  EXPECT_EQ(QString::fromUtf8(jv::testing::TestHome::readFile(expected)),
            QString::fromUtf8("1\n00:00:01,000 --> 00:00:02,000\n你好，世界 — Grüße\n"));
  EXPECT_EQ(filesUnder(SubtitleService::subtitleCacheRoot()), QStringList{expected});
  ASSERT_EQ(fake.requests().size(), 1u);

  bool synchronous = false;
  EXPECT_EQ(fetch("MEDIA", "SUB/电影.srt", fake.fileUrl("missing"), &synchronous), expected);
  EXPECT_TRUE(synchronous);
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(SubtitleService::cachedSubtitlePath("MEDIA", "SUB/电影.srt"), expected);
  EXPECT_EQ(SubtitleService::cachedSubtitlePath("MEDIA", "SUB/other.srt"), std::nullopt);
}

TEST_F(SubtitleCacheTest, FailedDownloadsLeaveNoFile) {
  jv::testing::TestHome::writeFile(home.root() + "/secret.srt", "local file");
  struct Case {
    QString url, name;
    bool sent;
  } cases[] = {
      {fake.fileUrl("missing"), "G/a.srt", true},
      {fake.fileUrl("error500"), "G/a.srt", true},
      {fake.fileUrl("stall"), "G/a.srt", true},  // cut off: no data for the stall time
      {"file://" + home.root() + "/secret.srt", "G/a.srt", false},
      {"qrc:/secret.srt", "G/a.srt", false},
      {"", "G/a.srt", false},
      {"ht tp://bad", "G/a.srt", false},
      {fake.fileUrl("movie.srt"), "G/noextension", true},  // the save path would be a folder
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString() + " " + c.name.toStdString());
    subtitle_http::stallTimeout =
        c.url.endsWith("stall") ? std::chrono::milliseconds(400) : std::chrono::seconds(20);
    EXPECT_EQ(fetch("MEDIA", c.name, c.url), std::nullopt);
    EXPECT_TRUE(filesUnder(SubtitleService::subtitleCacheRoot()).isEmpty());
    if (c.sent) ++requests;
    EXPECT_EQ(fake.requests().size(), requests);
  }
}

// The child of the next test: downloads from the stalling file and waits
// to be killed.
TEST(SubtitleCacheChild, DownloadUntilKilled) {
  const QString url = qEnvironmentVariable("SUBTITLE_CACHE_CHILD_URL");
  if (url.isEmpty()) GTEST_SKIP() << "run by KillDuringDownloadLeavesNoFileUnderTheSaveName";
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(qEnvironmentVariable("SUBTITLE_CACHE_CHILD_CA"));
  QSslConfiguration::setDefaultConfiguration(tls);
  // The test main gave this process folders of its own: use the parent's.
  qputenv("XDG_DATA_HOME", qgetenv("SUBTITLE_CACHE_CHILD_DATA"));
  SubtitleService service;
  service.fetchOnlineSubtitle("MEDIA", "G/a.srt", url,
                              [](std::optional<QString>) { std::_Exit(3); });
  waitFor([] { return false; });
  std::_Exit(4);
}

TEST_F(SubtitleCacheTest, KillDuringDownloadLeavesNoFileUnderTheSaveName) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the private home included
  env.insert("SUBTITLE_CACHE_CHILD_URL", fake.fileUrl("stall"));
  env.insert("SUBTITLE_CACHE_CHILD_CA", fake.certificate());
  env.insert("SUBTITLE_CACHE_CHILD_DATA", home.dataHome());
  // The child's own scratch folder lies in our home, which goes with us.
  QDir().mkpath(home.root() + "/tmp");
  env.insert("TMPDIR", home.root() + "/tmp");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=SubtitleCacheChild.DownloadUntilKilled"});
  ASSERT_TRUE(child.waitForStarted());
  // Half the body is on disk in the child's temporary file (an open file
  // inside the media folder, possibly without a name yet): kill it there.
  const QString folder = SubtitleService::subtitleCachePath("MEDIA");
  const QString fds = QStringLiteral("/proc/%1/fd").arg(child.processId());
  ASSERT_TRUE(waitFor([&] {
    for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
      if (fd.symLinkTarget().startsWith(folder + "/") &&
          QFileInfo(fd.absoluteFilePath()).size() > 0)
        return true;
    }
    return false;
  }));
  child.kill();
  ASSERT_TRUE(child.waitForFinished());
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  EXPECT_FALSE(QFileInfo::exists(folder + "/G/a.srt"));
  EXPECT_TRUE(filesUnder(folder).isEmpty()) << filesUnder(folder).join(" ").toStdString();
  EXPECT_EQ(SubtitleService::cachedSubtitlePath("MEDIA", "G/a.srt"), std::nullopt);
}

}  // namespace
