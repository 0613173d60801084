#include "Controller/UrlOpenParser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "Controller/PlaybackTestSupport.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "platform/testing/TestHome.h"

namespace {

class HostCommon : public Common {
 public:
  bool installed = false;
  bool running = false;
  bool skarvelisInstall() const override { return installed; }
  bool isProcessesRunning(const QString&) const override { return running; }
  QString getAppVersion() const override { return QStringLiteral("3.1.0"); }
};

// Base64 of the bytes, as python3 decodes it.
QString pythonDecoded(const QString& base64) {
  QProcess p;
  p.start("python3", {"-c", "import base64, sys; sys.stdout.buffer.write(base64.b64decode(sys.argv[1], validate=True))",
                      base64});
  EXPECT_TRUE(p.waitForFinished(30000));
  return QString::fromUtf8(p.readAllStandardOutput());
}

class UrlOpenParserTest : public ::testing::Test {
 protected:
  void SetUp() override { services = std::make_unique<jv::testing::PlaybackServices>(clock, records); }
  void TearDown() override { services.reset(); }

  UrlOpenParser::Ports ports() {
    UrlOpenParser::Ports p;
    p.openUrl = [this](const QString& url) { calls << "open " + url; };
    p.launchHost = [this] { calls << "launch"; };
    p.pluginSearch = [this](const QString& text, const QString& version) {
      calls << QStringLiteral("search %1 %2 at %3").arg(text, version).arg(clock.nowMs());
      return true;
    };
    p.urlFromValue = [this] { return urlFrom; };
    p.updateHistoryPlayList = [this](const QStringList& paths, bool needPlay, const QString& path) {
      calls << QStringLiteral("history %1 %2 %3").arg(paths.join('|')).arg(needPlay).arg(path);
    };
    p.openNewVideo = [this](const QVariantMap& r) {
      calls << QStringLiteral("play %1 %2 %3 %4")
                   .arg(r.value("videourlKey").toString(), r.value("addToPlaylist").toString())
                   .arg(r.value("playSourceKey").toInt())
                   .arg(r.value("urlFromKey").toInt());
    };
    return p;
  }
  QStringList reports() const {
    QStringList out;
    for (const QVariantMap& r : records) {
      const QString name = r.value("QJTrackEventAttribution").toString();
      const QVariantMap extra = r.value("QJTrackEventExtraData").toMap();
      if (name == "textbox_url_check") out << "check " + extra.value("type").toString();
      if (name == "textbox_url_to_search")
        out << "engine " + extra.value("search_engine").toString() + " " + extra.value("word").toString();
    }
    return out;
  }

  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  QList<QVariantMap> records;
  std::unique_ptr<jv::testing::PlaybackServices> services;
  HostCommon common;
  QStringList calls;
  qint64 urlFrom = 0;
};

TEST_F(UrlOpenParserTest, WhatEachTextBecomes) {
  const QString magnet = "magnet:?xt=urn:btih:0123456789abcdef";
  const struct {
    const char* name;
    QString text;
    bool needPlay, quiet, installed, running;
    qint64 urlFrom;
    QStringList calls;
    QStringList reports;
    qint64 launchSource;
  } table[] = {
      {"magnet link", magnet, true, false, false, false, 0,
       {"open " + *UrlOpenParser::downloadManagerUrl(magnet)}, {"check un_playable"}, 2},
      {"upper-case http with spaces", " HTTP://A/B", true, false, false, false, 0,
       {"history  HTTP://A/B 1  HTTP://A/B", "play  HTTP://A/B 0 8 2"}, {"check playable"}, 2},
      {"an absolute .m3u8 path", "/x.m3u8", true, false, false, false, 0,
       {"open " + UrlOpenParser::webSearchUrl("/x.m3u8")}, {"engine browser /x.m3u8", "check other"}, -1},
      {"capital .M3U8", "http://a/X.M3U8", true, false, false, false, 3,
       {"play http://a/X.M3U8 0 8 2"}, {"check playable"}, 2},
      {"needPlay off", "http://a/b.mp4", false, false, false, false, 0,
       {"history http://a/b.mp4 0 http://a/b.mp4"}, {"check playable"}, -1},
      {"quiet play", "https://a/b", true, true, false, false, 1, {"play https://a/b 0 7 2"}, {}, 1},
      {"quiet download", "ed2k://|file|a|1|", true, true, false, false, 0,
       {"open " + *UrlOpenParser::downloadManagerUrl("ed2k://|file|a|1|")}, {}, 1},
      {"quiet search", "a film", true, true, false, false, 0, {"open " + UrlOpenParser::webSearchUrl("a film")}, {}, -1},
      {"host running", "a film", true, false, true, true, 0, {"search a film 3.1.0 at 0"},
       {"engine mac a film", "check other"}, -1},
  };
  for (const auto& row : table) {
    calls.clear();
    records.clear();
    PlayInfo::tempLaunchSource = -1;
    common.installed = row.installed;
    common.running = row.running;
    urlFrom = row.urlFrom;
    UrlOpenParser(ports(), common, clock).parseURLTO(row.text, row.needPlay, row.quiet);
    EXPECT_EQ(calls, row.calls) << row.name;
    EXPECT_EQ(reports(), row.reports) << row.name;
    EXPECT_EQ(PlayInfo::tempLaunchSource, row.launchSource) << row.name;
  }
}

TEST_F(UrlOpenParserTest, TheDownloadLinkIsTheBase64OfTheWrappedText) {
  for (const QString& link : {QString("magnet:?xt=urn:btih:0123456789abcdef&dn=a b"),
                              QString::fromUtf8("skarvel://\xE5\xBD\xB1 $(id);\"'")}) {
    const std::optional<QString> url = UrlOpenParser::downloadManagerUrl(link);
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->startsWith("skarvel://"));
    EXPECT_EQ(pythonDecoded(url->mid(10)), "AA" + link + "ZZ");
  }
  // A lone surrogate has no UTF-8 form: nothing is opened or reported.
  const QString broken = QStringLiteral("magnet:?") + QChar(0xD800);
  EXPECT_FALSE(UrlOpenParser::downloadManagerUrl(broken));
  UrlOpenParser(ports(), common, clock).parseURLTO(broken, true, false);
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(reports().isEmpty());
}

TEST_F(UrlOpenParserTest, AHostNotRunningIsLaunchedAndSearchedAtOnceAndAfterTwoSeconds) {
  common.installed = true;
  UrlOpenParser(ports(), common, clock).parseURLTO("a film", true, false);
  EXPECT_EQ(calls, (QStringList{"launch", "search a film 3.1.0 at 0"}));
  clock.advanceBy(1999);
  EXPECT_EQ(calls.size(), 2);
  clock.advanceBy(1);
  EXPECT_EQ(calls, (QStringList{"launch", "search a film 3.1.0 at 0", "search a film 3.1.0 at 2000"}));
  EXPECT_EQ(reports(), (QStringList{"engine mac a film", "check other"}));
}

}  // namespace

#include "Controller/OpenURLWindowController.h"

namespace {

TEST(OpenURLWindowTest, ReturnHandsOnTheTrimmedTextAndClearsTheBox) {
  OpenURLWindowController box;
  QStringList got;
  box.parseURL = [&](const QString& text, bool needPlay, bool quiet) {
    got << QStringLiteral("%1 %2 %3").arg(text).arg(needPlay).arg(quiet);
  };
  box.show();
  QTest::keyClicks(box.urlTextField, "  \t ");
  QTest::keyClick(box.urlTextField, Qt::Key_Return);
  EXPECT_TRUE(got.isEmpty());
  box.urlTextField->setText(" \n a film $(id); \"x\" \r\n");
  QTest::keyClick(box.urlTextField, Qt::Key_Return);
  EXPECT_EQ(got, QStringList{"a film $(id); \"x\" 1 0"});
  EXPECT_TRUE(box.urlTextField->text().isEmpty());
}

}  // namespace

namespace {

// The real xdg-open under private XDG folders, with handlers for "skarvel"
// and "https" that record the argument they are given.
TEST_F(UrlOpenParserTest, TheDesktopOpenerHandsTheUrlToTheSchemesHandlerUnchanged) {
  QTemporaryDir xdg;
  const QString apps = xdg.filePath("data/applications");
  ASSERT_TRUE(QDir().mkpath(apps));
  ASSERT_TRUE(QDir().mkpath(xdg.filePath("config")));
  const QString record = xdg.filePath("record.txt");
  const QString recorder = xdg.filePath("recorder.sh");
  {
    QFile f(recorder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(record).toUtf8());
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString mimeapps = "[Default Applications]\n";
  for (const char* scheme : {"skarvel", "https"}) {
    QFile f(apps + QStringLiteral("/record-%1.desktop").arg(scheme));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1 %u\n"
                           "MimeType=x-scheme-handler/%2;\n")
                .arg(recorder, scheme)
                .toUtf8());
    mimeapps += QStringLiteral("x-scheme-handler/%1=record-%1.desktop\n").arg(scheme);
  }
  {
    QFile f(xdg.filePath("config/mimeapps.list"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mimeapps.toUtf8());
  }
  // The environment xdg-open is started with; put back afterwards.
  struct Saved {
    const char* name;
    std::optional<QByteArray> value;
  };
  std::vector<Saved> saved;
  for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                        "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER", "DISPLAY"}) {
    saved.push_back({v, qEnvironmentVariableIsSet(v) ? std::optional<QByteArray>(qgetenv(v)) : std::nullopt});
  }
  const auto restore = qScopeGuard([&] {
    for (const Saved& s : saved) {
      if (s.value) {
        qputenv(s.name, *s.value);
      } else {
        qunsetenv(s.name);
      }
    }
  });
  qputenv("XDG_DATA_HOME", xdg.filePath("data").toUtf8());
  qputenv("XDG_DATA_DIRS", xdg.filePath("data").toUtf8());
  qputenv("XDG_CONFIG_HOME", xdg.filePath("config").toUtf8());
  qputenv("XDG_CONFIG_DIRS", xdg.filePath("config").toUtf8());
  qunsetenv("XDG_CURRENT_DESKTOP");
  qunsetenv("DESKTOP_SESSION");
  qunsetenv("BROWSER");
  // xdg-open asks the scheme's handler only when there is a display; the
  // handler here needs none.
  if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) qputenv("DISPLAY", ":0");

  UrlOpenParser::Ports p = ports();
  p.openUrl = UrlOpenParser::openWithDesktop;
  const QString link = "magnet:?xt=urn:btih:0a1b&dn=a b \"q\" 'q';$(id)";
  const QString term = "a film \"q\" 'q'; $(id)";
  UrlOpenParser(p, common, clock).parseURLTO(link, true, false);
  UrlOpenParser(p, common, clock).parseURLTO(term, true, false);
  const QStringList expected{*UrlOpenParser::downloadManagerUrl(link), UrlOpenParser::webSearchUrl(term)};
  QStringList lines;
  const bool done = QTest::qWaitFor(
      [&] {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly)) return false;
        lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        return lines.size() >= 2;
      },
      20000);
  ASSERT_TRUE(done) << lines.join(" | ").toStdString();
  lines.sort();
  QStringList want = expected;
  want.sort();
  EXPECT_EQ(lines, want);
  EXPECT_EQ(pythonDecoded(expected[0].mid(10)), "AA" + link + "ZZ");
}

}  // namespace

#include "Controller/QJMainWindowController.h"
#include "Thumbnail/ThumbnailManager.h"

namespace {

TEST(WindowAddressTest, AnAddressTypedIntoTheWindowsBoxOpens) {
  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  jv::testing::FakeEngine engine;
  {
    QJMainWindowController window(&clock, &engine);
    window.awakeFromNib();
    OpenURLWindowController* box = window.openURLWindow();
    EXPECT_EQ(window.openURLWindow(), box);
    box->urlTextField->setText("  http://a/b.mp4 \n");
    box->submit();
    clock.advanceBy(0);
    EXPECT_EQ(window.playback->strVideoURL, "http://a/b.mp4");
    EXPECT_EQ(engine.opens(), QStringList{"http://a/b.mp4 vod=0"});
  }
  VipPrivilegeManager::resetShared();
  ThumbnailManager::shard().removeAll();
}

}  // namespace
