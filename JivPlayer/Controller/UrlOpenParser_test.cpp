/*
 * Runs the parser with ports that append a line to `calls`, so a test compares what happened and
 * in which order. Usage reports arrive separately, through the playback services, in `records`,
 * and `reports()` shortens them to comparable lines. Time is a virtual clock that moves only when
 * a test advances it, which makes the delayed search exact to the millisecond.
 */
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

// Replaces only the questions about the installed client. The rules that tell download links from
// playable addresses stay those of `Common`, so the table below exercises them as well.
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
  // Decoding with another implementation keeps an encoding mistake from cancelling itself out. The
  // text travels as an argument, not inside the script, so quotes in it need no escaping, and
  // `validate=True` refuses characters outside the Base64 alphabet.
  QProcess p;
  p.start(
      "python3",
      {"-c",
       "import base64, sys; sys.stdout.buffer.write(base64.b64decode(sys.argv[1], validate=True))",
       base64});
  EXPECT_TRUE(p.waitForFinished(30000));
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The services are built on `clock` and `records`, so they are released in `TearDown` while both
// still exist.
class UrlOpenParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services = std::make_unique<jv::testing::PlaybackServices>(clock, records);
  }
  void TearDown() override { services.reset(); }

  // The closures capture the fixture and not the parser, so a delayed search can still record its
  // call after a temporary parser is destroyed.
  UrlOpenParser::Ports ports() {
    UrlOpenParser::Ports p;
    p.openUrl = [this](const QString& url) { calls << "open " + url; };
    p.launchHost = [this] { calls << "launch"; };
    p.pluginSearch = [this](const QString& text, const QString& version) {
      // The virtual time in the line tells the immediate search (0) from the repeated one (2000).
      calls << QStringLiteral("search %1 %2 at %3").arg(text, version).arg(clock.nowMs());
      return true;
    };
    p.urlFromValue = [this] { return static_cast<URLOpenFrom>(urlFrom); };
    p.updateHistoryPlayList = [this](const QStringList& paths, bool needPlay, const QString& path) {
      calls << QStringLiteral("history %1 %2 %3").arg(paths.join('|')).arg(needPlay).arg(path);
    };
    p.openNewVideo = [this](const PlayRequest& request) {
      const QVariantMap r = request.toMap();
      calls << QStringLiteral("play %1 %2 %3 %4")
                   .arg(r.value("videourlKey").toString(), r.value("addToPlaylist").toString())
                   .arg(r.value("playSourceKey").toInt())
                   .arg(r.value("urlFromKey").toInt());
    };
    return p;
  }
  // Keeps the order in which the events were recorded and drops events with other names.
  QStringList reports() const {
    QStringList out;
    for (const QVariantMap& r : records) {
      const QString name = r.value("QJTrackEventAttribution").toString();
      const QVariantMap extra = r.value("QJTrackEventExtraData").toMap();
      if (name == "textbox_url_check") out << "check " + extra.value("type").toString();
      if (name == "textbox_url_to_search")
        out << "engine " + extra.value("search_engine").toString() + " " +
                   extra.value("word").toString();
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
      {"magnet link",
       magnet,
       true,
       false,
       false,
       false,
       0,
       {"open " + *UrlOpenParser::downloadManagerUrl(magnet)},
       {"check un_playable"},
       2},
      {"upper-case http with spaces",
       " HTTP://A/B",
       true,
       false,
       false,
       false,
       0,
       {"history  HTTP://A/B 1  HTTP://A/B", "play  HTTP://A/B 0 8 2"},
       {"check playable"},
       2},
      {"an absolute .m3u8 path",
       "/x.m3u8",
       true,
       false,
       false,
       false,
       0,
       {"open " + UrlOpenParser::webSearchUrl("/x.m3u8")},
       {"engine browser /x.m3u8", "check other"},
       -1},
      {"capital .M3U8",
       "http://a/X.M3U8",
       true,
       false,
       false,
       false,
       3,
       {"play http://a/X.M3U8 0 8 2"},
       {"check playable"},
       2},
      {"needPlay off",
       "http://a/b.mp4",
       false,
       false,
       false,
       false,
       0,
       {"history http://a/b.mp4 0 http://a/b.mp4"},
       {"check playable"},
       -1},
      {"quiet play", "https://a/b", true, true, false, false, 1, {"play https://a/b 0 7 2"}, {}, 1},
      {"quiet download",
       "ed2k://|file|a|1|",
       true,
       true,
       false,
       false,
       0,
       {"open " + *UrlOpenParser::downloadManagerUrl("ed2k://|file|a|1|")},
       {},
       1},
      {"quiet search",
       "a film",
       true,
       true,
       false,
       false,
       0,
       {"open " + UrlOpenParser::webSearchUrl("a film")},
       {},
       -1},
      {"host running",
       "a film",
       true,
       false,
       true,
       true,
       0,
       {"search a film 3.1.0 at 0"},
       {"engine mac a film", "check other"},
       -1},
  };
  for (const auto& row : table) {
    calls.clear();
    records.clear();
    // A marker that no path writes: a row expecting -1 checks that the launch source was left
    // untouched, as for searches and for `needPlay` off.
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
  // The second link mixes a three-byte UTF-8 character with shell characters and quotes, all of
  // which must come back unchanged.
  for (const QString& link : {QString("magnet:?xt=urn:btih:0123456789abcdef&dn=a b"),
                              QString::fromUtf8("skarvel://\xE5\xBD\xB1 $(id);\"'")}) {
    const std::optional<QString> url = UrlOpenParser::downloadManagerUrl(link);
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->startsWith("skarvel://"));
    EXPECT_EQ(pythonDecoded(url->mid(10)), "AA" + link + "ZZ");
  }
  // A lone surrogate has no UTF-8 form: nothing is opened or reported.
  const QString broken = QStringLiteral("magnet:?") + QChar(0xD800);
  // Wrapping puts a "Z" after the high surrogate, which is not the low half it needs, so there is
  // no link.
  EXPECT_FALSE(UrlOpenParser::downloadManagerUrl(broken));
  UrlOpenParser(ports(), common, clock).parseURLTO(broken, true, false);
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(reports().isEmpty());
}

TEST_F(UrlOpenParserTest, AHostNotRunningIsLaunchedAndSearchedAtOnceAndAfterTwoSeconds) {
  common.installed = true;
  // The parser is a temporary, already destroyed when the clock is advanced below.
  UrlOpenParser(ports(), common, clock).parseURLTO("a film", true, false);
  EXPECT_EQ(calls, (QStringList{"launch", "search a film 3.1.0 at 0"}));
  // Stopping at 1999 ms and then adding one pins the delay to exactly 2000 ms.
  clock.advanceBy(1999);
  EXPECT_EQ(calls.size(), 2);
  clock.advanceBy(1);
  EXPECT_EQ(calls,
            (QStringList{"launch", "search a film 3.1.0 at 0", "search a film 3.1.0 at 2000"}));
  // The search is sent twice but reported once.
  EXPECT_EQ(reports(), (QStringList{"engine mac a film", "check other"}));
}

}  // namespace
