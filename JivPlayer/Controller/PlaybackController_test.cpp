/*
 * Runs the playback controller against a fake engine, a recording view and a virtual clock, so
 * delays are stepped by hand instead of waited for. A typical test sends a request, advances the
 * clock so that the queued open runs, plays the engine's answer (open succeeded, open failed,
 * ended) and advances again for the work the controller put off. Results are read from the
 * engine's call log, the view's recorded state, the named steps and the statistics records. The
 * PlayInfo statics, the notification center, the standard defaults store and the language manager
 * outlive a single test, so tests set them first or put them back afterwards.
 */
#include "Controller/PlaybackController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CastScreen/CastManager.h"
#include "Controller/PlaybackTestSupport.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "JVPublic/SystemDormancy.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/testing/QtPrinters.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::FakeEngine;
using jv::testing::RecordingView;

// Answers the lookup of a stored play position from a map, so a resume test picks the position
// without any saved history. A path that is not in the map gives 0.
class TestController : public PlaybackController {
 public:
  using PlaybackController::PlaybackController;
  // Milliseconds by path, on the same scale as the engine's durationMs: 60'000 against a duration
  // of 120'000 is 50 %.
  QHash<QString, double> positions;

 protected:
  double storedPlayPosition(const QString& path) const override { return positions.value(path); }
};

// Holds one controller with its surroundings, built anew for each test. The flags that tests set
// directly on the controller therefore need no reset at the end, except between the rows of a
// table inside one test.
class PlaybackTest : public ::testing::Test {
 protected:
  // The services are built here rather than in the member list; they fill `records` and own the
  // log that `lines` shares.
  void SetUp() override {
    services = std::make_unique<jv::testing::PlaybackServices>(clock, records);
    lines = services->lines;
    // The controller announces its internal steps by name through this hook. Comparing `steps` as
    // a whole list checks both which steps ran and their order.
    c.stepTrace = [this](const QString& name) { steps << name; };
  }
  // The services go first, while the clock and the records they were built with still exist. The
  // standard store is reset so that one installed by a test does not reach the next.
  void TearDown() override {
    services.reset();
    jv::DefaultsStore::setStandard(nullptr);
  }
  // Builds the smallest request that opens something. The play source is fixed at 1, which the
  // statistics test reads back as videoSourceKey; a test inserts further keys itself.
  static QVariantMap request(const QString& url, qint64 urlFrom = 0) {
    return QVariantMap{{"videourlKey", url}, {"playSourceKey", 1}, {"urlFromKey", urlFrom}};
  }
  // Opens `url` from the ready state up to playing.
  void playFromReady(const QString& url, qint64 urlFrom = 0) {
    // Needs an engine in state 0, since from another state the open would wait and the first zero
    // advance would not reach it. That advance runs the queued open; the second one, after the
    // engine's success, runs the play start that is put off to the next turn.
    c.openNewVideoNotify(request(url, urlFrom));
    clock.advanceBy(0);
    engine.openSucceeds();
    clock.advanceBy(0);
  }
  // Collects the end codes in the order they were reported. Records without an endtype, such as
  // the start-up record, are passed over, so a test can compare the list exactly.
  QStringList endCodes() const {
    QStringList out;
    for (const QVariantMap& r : records) {
      const QVariantMap extra = r.value("QJTrackEventExtraData").toMap();
      if (extra.contains("endtype")) out << extra.value("endtype").toString();
    }
    return out;
  }

  // Declaration order matters from here on: the home directory, clock, engine and view are
  // constructed before the controller that uses them, and are destroyed after it.
  jv::testing::TestHome home;
  // Time moves only through advanceBy. An advance of 0 moves no time but runs what is already due.
  jv::rx::VirtualTimeScheduler clock;
  FakeEngine engine;
  RecordingView view;
  TestController c{view, engine, clock};
  QStringList steps;
  // One map per tracked event: the name and attribution are at the top level, the details in the
  // nested QJTrackEventExtraData map.
  QList<QVariantMap> records;
  std::unique_ptr<jv::testing::PlaybackServices> services;
  std::shared_ptr<QStringList> lines;
};

// ---------------------------------------------------------------------------
// The open chain

TEST_F(PlaybackTest, OpenDelayFollowsTheEngineState) {
  // Only state 0 opens without a delay. State 6 is left out because it does not wait for a timer
  // but for the end of the close, which the next test covers.
  const struct {
    qint64 state;
    qint64 delayMs;
  } table[] = {{0, 0}, {1, 800}, {2, 800}, {3, 800}, {4, 800}, {5, 800}};
  for (const auto& row : table) {
    // Both the log and the state start afresh for each row, so opens() holds this row's open
    // alone.
    engine.calls.clear();
    engine.engineState = row.state;
    c.strVideoURL = "/m/a.mkv";
    c.initVideoFile();
    if (row.delayMs > 0) {
      // The delay is pinned from both sides: nothing at 799 ms, the open at 800 ms.
      clock.advanceBy(row.delayMs - 1);
      EXPECT_TRUE(engine.opens().isEmpty()) << row.state;
      clock.advanceBy(1);
    } else {
      // Even without a delay the open is queued rather than called inside initVideoFile, so the
      // clock has to run once.
      clock.advanceBy(0);
    }
    EXPECT_EQ(engine.opens(), QStringList{"/m/a.mkv vod=0"}) << row.state;
    EXPECT_TRUE(view.openBuffer && view.openLabel) << row.state;
    EXPECT_FALSE(c.hasPendingOpen());
  }
}

TEST_F(PlaybackTest, WhileClosingTheOpenWaitsForCloseCompletedAndThenPoint2Seconds) {
  // State 6 is an engine still closing. The open is accepted, hence the true result, but no amount
  // of time releases it: after 5 s there is still no call.
  engine.engineState = 6;
  c.strVideoURL = "/m/a.mkv";
  EXPECT_TRUE(c.initVideoFile());
  engine.delegate = c.statusReceiver();  // as an earlier open left it
  clock.advanceBy(5000);
  EXPECT_TRUE(engine.opens().isEmpty());
  EXPECT_TRUE(c.bisLastVideoClosing);
  // The argument tells an end caused by a close from one where playback finished, for which the
  // tests call ends() without one. It clears the closing flag at once, and the open follows 200 ms
  // later.
  engine.ends("0x1");
  EXPECT_FALSE(c.bisLastVideoClosing);
  clock.advanceBy(199);
  EXPECT_TRUE(engine.opens().isEmpty());
  clock.advanceBy(1);
  EXPECT_EQ(engine.opens(), QStringList{"/m/a.mkv vod=0"});
}

TEST_F(PlaybackTest, EmptyUrlReportsTheFailedStartUpOnly) {
  EXPECT_FALSE(c.initVideoFile());
  // The exact count matters: a start that never reached the engine must not produce an end record
  // or a second start-up record as well.
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records[0].value("QJTrackEventAttribution"), "wyv_player_startup");
  EXPECT_EQ(records[0].value("QJTrackEventExtraData").toMap().value("result"), "fail");
  EXPECT_TRUE(view.startScreen);
}

TEST_F(PlaybackTest, FailedOpenRetriesOnceAfterTheSameDelay) {
  engine.engineState = 3;
  // One result is taken per open, so both the first try and its retry fail here. The first comes
  // at 800 ms and the retry at 1600 ms; the 10 s after that show that there is no third.
  engine.openResults = {-1, -1};
  c.strVideoURL = "/m/a.mkv";
  c.initVideoFile();
  clock.advanceBy(800);
  EXPECT_EQ(engine.opens().size(), 1);
  clock.advanceBy(799);
  EXPECT_EQ(engine.opens().size(), 1);
  clock.advanceBy(1);
  EXPECT_EQ(engine.opens().size(), 2);
  clock.advanceBy(10000);
  EXPECT_EQ(engine.opens().size(), 2);
  // The flag has to fall once the retry has failed too, because the info ticks do nothing while it
  // is set.
  EXPECT_FALSE(c.isOpenNewVideoFile);
}

TEST_F(PlaybackTest, VodModeForCloudFilesAndOnTheRetryOfLoopbackPlayUrls) {
  // The first open must fail to bring on the retry, as only the retry of this loopback link
  // switches to vod=1.
  engine.openResults = {-1, -1};
  c.openNewVideoNotify(request("http://127.0.0.1:9000/play/a.mkv?sig=secret"));
  clock.advanceBy(0);  // from the ready state both come at once
  EXPECT_EQ(engine.opens(), (QStringList{"http://127.0.0.1:9000/play/a.mkv?sig=secret vod=0",
                                         "http://127.0.0.1:9000/play/a.mkv?sig=secret vod=1"}));
  // The open's log lines leave the link's query out.
  EXPECT_FALSE(lines->join("\n").contains("secret"));
  EXPECT_TRUE(lines->contains(
      "[QJMainWindowController openVideoWithURL] url = http://127.0.0.1:9000/play/a.mkv"))
      << lines->join("\n").toStdString();

  engine.calls.clear();
  // Back to the ready state, so that the next request neither closes anything nor waits.
  engine.engineState = 0;
  QVariantMap cloud = request("https://cdn.example/v.mp4?token=t");
  // The fileId is what makes this request a cloud file. It goes out with vod=1 on the first open,
  // without a failed try before it.
  cloud.insert("fileId", "F1");
  c.openNewVideoNotify(cloud);
  clock.advanceBy(0);
  EXPECT_EQ(engine.opens(), QStringList{"https://cdn.example/v.mp4?token=t vod=1"});
}

TEST_F(PlaybackTest, ANewerRequestDropsThePendingOpenAndItsRetry) {
  // A's open waits for its delay when B comes: only B opens.
  engine.engineState = 2;
  c.openNewVideoNotify(request("/m/a.mkv"));
  clock.advanceBy(300);
  c.openNewVideoNotify(request("/m/b.mkv"));
  // B finds A's request under way and closes, which turns its wait from the 800 ms timer into a
  // wait for the close. The 5 s below cover A's remaining 500 ms as well, so A's dropped open
  // would show up if it were still queued.
  EXPECT_EQ(engine.count("close"), 1);
  clock.advanceBy(5000);
  EXPECT_TRUE(engine.opens().isEmpty());  // the engine is still closing
  engine.ends("0x1");
  clock.advanceBy(200);
  EXPECT_EQ(engine.opens(), QStringList{"/m/b.mkv vod=0"});

  // A's first open failed and its retry waits when B comes: A once, B once,
  // and B plays.
  engine.calls.clear();
  engine.engineState = 3;
  // With no stored URL, the request for c.mkv closes nothing, just as the first request of this
  // test did, and its open simply waits 800 ms. With b.mkv still stored it would close first and
  // wait for an end.
  c.strVideoURL.clear();
  // Only one failure is queued: c.mkv fails, while the later open of d.mkv gets the fake's normal
  // result.
  engine.openResults = {-1};
  c.openNewVideoNotify(request("/m/c.mkv"));
  clock.advanceBy(800);
  EXPECT_EQ(engine.opens(), QStringList{"/m/c.mkv vod=0"});
  clock.advanceBy(300);  // the retry is due at 1.6 s
  // Timeline: c.mkv was opened at 800 ms, it is now 1100 ms, and the retry would come at 1600 ms.
  // The 5 s after the end run past that point, so a surviving retry would appear as a second c.mkv
  // entry.
  c.openNewVideoNotify(request("/m/d.mkv"));
  engine.ends("0x1");
  clock.advanceBy(5000);
  EXPECT_EQ(engine.opens(), (QStringList{"/m/c.mkv vod=0", "/m/d.mkv vod=0"}));
  engine.openSucceeds();
  clock.advanceBy(0);
  EXPECT_EQ(engine.count("play"), 1);
  EXPECT_EQ(c.strVideoURL, "/m/d.mkv");
  // The failure of c.mkv belongs to a replaced request, so it may neither bring back the start
  // screen nor leave a message over d.mkv.
  EXPECT_FALSE(view.startScreen);
  EXPECT_TRUE(view.tips.isEmpty());
}

// ---------------------------------------------------------------------------
// Play requests

TEST_F(PlaybackTest, TheSameUrlIsIgnoredWhileLoadedAndOpensAnewWhenReady) {
  playFromReady("/m/a.mkv");
  // Playing (4) and paused (3) both count as loaded. The 1000 ms exceed the 800 ms open delay, so
  // an open queued by mistake would be seen.
  for (qint64 state : {4, 3}) {
    engine.engineState = state;
    engine.calls.clear();
    c.openNewVideoNotify(request("/m/a.mkv"));
    clock.advanceBy(1000);
    EXPECT_EQ(engine.count("close"), 0) << state;
    EXPECT_TRUE(engine.opens().isEmpty()) << state;
  }
  EXPECT_TRUE(lines->contains("[QJMainWindowController openNewVideoNotify] strVideoURL return"));
  // In state 0 the media is gone, so the same URL is no longer a repeat and has to open again.
  engine.engineState = 0;
  c.openNewVideoNotify(request("/m/a.mkv"));
  clock.advanceBy(0);
  EXPECT_EQ(engine.opens(), QStringList{"/m/a.mkv vod=0"});
}

TEST_F(PlaybackTest, ARequestWhileOpeningClosesFirst) {
  // Nothing loaded: no close.
  c.openNewVideoNotify(request("/m/a.mkv"));
  EXPECT_EQ(engine.count("close"), 0);
  clock.advanceBy(0);
  // State 1 means that the engine has been told to open but has not answered yet.
  ASSERT_EQ(engine.engineState, 1);
  // A request in that state must not call open on top of the running one. It closes, raises both
  // flags and leaves b.mkv waiting for the end, so the log still holds a.mkv alone.
  c.openNewVideoNotify(request("/m/b.mkv"));
  EXPECT_EQ(engine.count("close"), 1);
  EXPECT_TRUE(c.isOpenNewVideoFile);
  EXPECT_TRUE(c.bisLastVideoClosing);
  EXPECT_EQ(engine.opens(), QStringList{"/m/a.mkv vod=0"});
}

TEST_F(PlaybackTest, RequestsThatDoNothing) {
  // Four unusable objects: no value, an empty map, an empty URL, and a bare string in place of a
  // map. A path is not accepted without its dictionary.
  for (const QVariant& object :
       {QVariant(), QVariant(QVariantMap{}), QVariant(QVariantMap{{"videourlKey", ""}}),
        QVariant(QStringLiteral("/m/a.mkv"))}) {
    engine.calls.clear();
    c.openNewVideoNotify(object);
    clock.advanceBy(1000);
    // The log level is brought up to date before the request is examined, so even a dropped
    // request leaves this one call. Level 0 is sent again on each round, whereas level 1 is not
    // repeated once set, as the preference test below shows.
    EXPECT_EQ(engine.calls, QStringList{"setLogLevel 0"});
    EXPECT_TRUE(c.strVideoURL.isEmpty());
    EXPECT_TRUE(view.startScreen);
  }
  // Capture mode: an alert, and the request is dropped.
  c.isGifMode = true;
  engine.calls.clear();
  c.openNewVideoNotify(request("/m/a.mkv"));
  clock.advanceBy(1000);
  // The recorded alert joins its title, text and button with bars.
  EXPECT_EQ(view.alerts, QStringList{"提示|请退出截动图再打开新视频。|确定"});
  EXPECT_TRUE(engine.opens().isEmpty());
  EXPECT_TRUE(c.strVideoURL.isEmpty());
}

TEST_F(PlaybackTest, TheEngineLogLevelFollowsTheHostsPreference) {
  // No preference file exists yet, so the level stays at 0. The requests in this test carry
  // nothing to open; they serve only to make the controller look at the preference.
  c.openNewVideoNotify(QVariant());
  EXPECT_EQ(engine.level, 0);
  // The file lies in another application's folder under the configuration directory, not in the
  // player's own store.
  const QString hostFile = home.configHome() + "/com.jivcloud.zubrek.mac/defaults.json";
  // QFile does not create missing directories, so the parent has to exist before the file is
  // opened for writing.
  QDir().mkpath(QFileInfo(hostFile).path());
  QFile f(hostFile);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"enablePlaySDKLog": true})");
  // QFile buffers its writes; closing puts the text on disk before the controller reads it. The
  // next request picks the change up, so the preference is not read just once at the start.
  f.close();
  c.openNewVideoNotify(QVariant());
  EXPECT_EQ(engine.level, 1);
  engine.calls.clear();
  c.openNewVideoNotify(QVariant());
  EXPECT_EQ(engine.calls, QStringList{});  // already at 1
}

TEST_F(PlaybackTest, TheStatisticsRecordOfARequest) {
  // The rows in turn: a bare request takes its name from the URL's last part and gets empty media
  // fields; a full one maps hubgcidKey to gcidKey, hubcidKey to cidKey and "true" to "1"; type 1
  // leaves the task ids out; and a taskId of 0 does the same, taking the valid subTaskId with it.
  const struct {
    QVariantMap extra;
    QVariantMap expected;  // entries that must be there
    QStringList absent;    // keys that must not
  } table[] = {
      {{},
       {{"mediaId", ""}, {"mediaName", ""}, {"isVipKey", "0"}, {"fileNameKey", "a.mkv"}},
       {"gcidKey", "cidKey", "fileId", "taskId", "subTaskId"}},
      {{{"nameKey", "Film"},
        {"hubgcidKey", "G"},
        {"hubcidKey", "C"},
        {"ifvipvorlKey", "true"},
        {"fileId", "F"},
        {"mediaId", "M"},
        {"mediaName", "N"},
        {"taskId", 7},
        {"subTaskId", 2}},
       {{"fileNameKey", "Film"},
        {"gcidKey", "G"},
        {"cidKey", "C"},
        {"isVipKey", "1"},
        {"fileId", "F"},
        {"mediaId", "M"},
        {"mediaName", "N"},
        {"taskId", 7},
        {"subTaskId", 2}},
       {}},
      {{{"taskId", 7}, {"subTaskId", 2}, {"type", 1}}, {}, {"taskId", "subTaskId"}},
      {{{"taskId", 0}, {"subTaskId", 2}}, {}, {"taskId", "subTaskId"}},
  };
  for (const auto& row : table) {
    engine.engineState = 6;  // the open waits, so the record stays staged
    // The rows share one URL, so the stored one is cleared to make each row a new request instead
    // of a repeat.
    c.strVideoURL.clear();
    QVariantMap r = request("/m/a.mkv");
    for (auto it = row.extra.begin(); it != row.extra.end(); ++it) r.insert(it.key(), it.value());
    c.openNewVideoNotify(r);
    // A reference to the static map itself, so it shows what the request just staged.
    const QVariantMap& dic = PlayInfo::tempDic;
    EXPECT_EQ(dic.value("playstateKey"), "onGetPlayUrlComplete");
    EXPECT_EQ(dic.value("filePathKey"), "/m/a.mkv");
    EXPECT_EQ(dic.value("videoSourceKey").toLongLong(), 1);
    EXPECT_EQ(dic.value("urlFromKey").toLongLong(), 0);
    EXPECT_EQ(dic.value("startLoadTimeKey").typeId(), QMetaType::QDateTime);
    EXPECT_GT(dic.value("playurlCompleteKey").toLongLong(), 1'600'000'000);
    for (auto it = row.expected.begin(); it != row.expected.end(); ++it) {
      EXPECT_EQ(dic.value(it.key()), it.value()) << it.key().toStdString();
    }
    for (const QString& key : row.absent) EXPECT_FALSE(dic.contains(key)) << key.toStdString();
  }
  EXPECT_TRUE(lines->contains("onGetPlayUrlComplete"));
}

TEST_F(PlaybackTest, OnlyOrdinaryOpensJoinTheHistoryPlaylist) {
  // Both requests ask to join the playlist with the same key; only the origin differs. Origin 1 is
  // refused and origin 0 accepted, so the key alone is not enough.
  QVariantMap r = request("/m/a.mkv", 1);
  r.insert("addToPlaylist", "1");
  c.openNewVideoNotify(r);
  EXPECT_FALSE(steps.contains("updatePlaylists"));
  // The state and the stored URL are reset so that the second request is not treated as replacing
  // the first.
  engine.engineState = 0;
  c.strVideoURL.clear();
  r = request("/m/b.mkv", 0);
  r.insert("addToPlaylist", "1");
  c.openNewVideoNotify(r);
  EXPECT_TRUE(steps.contains("updatePlaylists"));
}

TEST_F(PlaybackTest, RendererChangeWithNothingOpenReopensAfterPoint2AndSeeksAtPoint7) {
  // The position is read when the renderer changes, before the reopen, and has to survive until
  // the seek.
  engine.positionMs = 4200;
  c.updateRenderAtPlay();
  EXPECT_EQ(engine.count("close"), 0);
  // The log entry is matched by its beginning, so the test holds whatever value is sent with 901.
  EXPECT_EQ(engine.calls.filter("setConfig 901").size(), 1);
  clock.advanceBy(199);
  EXPECT_TRUE(engine.opens().isEmpty());
  clock.advanceBy(1);
  EXPECT_EQ(engine.opens().size(), 1);
  // 199 + 1 + 499 ms have passed, 699 in all, with the open at 200 ms. The seek is due one
  // millisecond later, half a second after the open.
  clock.advanceBy(499);
  EXPECT_EQ(engine.calls.filter("setPosition").size(), 0);
  clock.advanceBy(1);
  EXPECT_EQ(engine.calls.filter("setPosition"), QStringList{"setPosition 4200 1"});
}

// A renderer switch while playing seeks back to where it was: on its timer
// when the reopened media has loaded by then, else (the seek refused) once
// its open succeeds, after the reopen's own resume seek.
TEST_F(PlaybackTest, ARendererSwitchSeeksBackAlsoWhenTheReopenIsSlow) {
  // In the first row the open succeeds at 1000 ms, so the timed seek at 1300 ms takes effect and
  // is the only one. In the second, the seek at 1300 ms is refused but still logged, and the
  // success at 2500 ms brings another, hence two equal entries.
  const struct {
    const char* name;
    qint64 openSucceedsAtMs;  // after the switch; the timed seek is at 1300
    QStringList seeks;        // the seeks from the reopen on
  } cases[] = {
      {"loaded before the timed seek", 1000, {"setPosition 4200 1"}},
      {"slower than the timed seek", 2500, {"setPosition 4200 1", "setPosition 4200 1"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine.calls.clear();
    // Without this the fake would accept the early seek and the second row could not tell a
    // refused one from one that worked.
    engine.refuseSeeksUntilLoaded = true;
    playFromReady("/m/a.mkv");
    engine.positionMs = 4200;
    c.saveSetting();
    c.updateRenderAtPlay();
    ASSERT_EQ(engine.count("close"), 1);
    engine.ends(QStringLiteral("0x1"));  // the close completes
    // Marks the place in the log where the reopen begins, so the seeks of the first playback are
    // not counted.
    const int before = static_cast<int>(engine.calls.size());
    clock.advanceBy(row.openSucceedsAtMs);
    // The first playback's open and the reopen; the log is cleared once per row.
    ASSERT_EQ(engine.opens().size(), 2);
    engine.openSucceeds();
    clock.advanceBy(0);
    // Carries the first row from 1000 to 3000 ms, past the timed seek at 1300 ms.
    clock.advanceBy(2000);
    QStringList seeks = engine.calls.mid(before).filter("setPosition");
    seeks.removeAll("setPosition 0 1");  // the reopen's own resume seek
    EXPECT_EQ(seeks, row.seeks);
    EXPECT_TRUE(c.isChangingRenderer);  // until the first frame
    c.onFirstFrameRender();
    clock.advanceBy(0);
    EXPECT_FALSE(c.isChangingRenderer);
    // A position still held after the first frame could be applied to a later open, so it must be
    // empty by now.
    EXPECT_FALSE(c.switchSeekPosition);
    // Ends the media and lets the delayed work run out, because the next row's playFromReady needs
    // the ready state.
    engine.ends();
    clock.advanceBy(1000);
  }
}

// What is set once the engine has told of the open's success (and goes on
// to report it playing) is not undone by the play start's reset of the
// per-file settings.
TEST_F(PlaybackTest, ThePlayStartResetComesBeforeTheOpenSuccessReturns) {
  auto& center = jv::NotificationCenter::defaultCenter();
  int starts = 0;
  // This observer stands in for the reset of the per-file settings: it puts 104 back to 100
  // whenever a play start is announced.
  const auto token = center.addObserver(QString::fromLatin1(ShellNotifications::playStart),
                                        [&](const jv::Notification&) {
                                          ++starts;
                                          engine.setConfig(104, QStringLiteral("100"));
                                        });
  // Removes the observer on the way out of the test. Its callback refers to the local counter,
  // while the center lives on.
  struct Remove {
    jv::NotificationCenter& center;
    jv::NotificationCenter::Token token;
    ~Remove() { center.removeObserver(token); }
  } remove{center, token};
  c.openNewVideoNotify(request("/m/a.mkv"));
  clock.advanceBy(0);
  engine.openSucceeds();
  // The clock has not moved since openSucceeds, so the start was announced inside that call and
  // not on a later turn.
  EXPECT_EQ(starts, 1);
  // Set the moment the success returns. If the announcement came on the next turn, the observer
  // would put 100 over this 150 and the last check would fail.
  engine.setConfig(104, QStringLiteral("150"));
  clock.advanceBy(0);
  clock.advanceBy(1000);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(engine.getConfig(104), "150");
}

TEST_F(PlaybackTest, SelectFileToPlayGoesThroughTheRequestOnTheNextTurn) {
  // An empty path is dropped; only the second call leads to a request.
  c.selectFileToPlay("");
  c.selectFileToPlay("/m/a.mkv");
  EXPECT_TRUE(c.strVideoURL.isEmpty());
  // The first turn hands the file to the request handling, which stores the URL and queues the
  // open; the second turn runs that open.
  clock.advanceBy(0);
  EXPECT_EQ(c.strVideoURL, "/m/a.mkv");
  clock.advanceBy(0);
  EXPECT_EQ(engine.opens(), QStringList{"/m/a.mkv vod=0"});
}

// ---------------------------------------------------------------------------
// Engine events

TEST_F(PlaybackTest, BufferingEpisodesAndTheLoadTimeOfOnlineMedia) {
  // Origin 2 with a web link is treated as online media, the case that shows the loading view and
  // measures the load time.
  playFromReady("https://example.com/v.mp4", 2);
  clock.advanceBy(1000);
  engine.delegate->orbPlayerOnBufferProgress(0);
  EXPECT_TRUE(view.loading);
  EXPECT_TRUE(view.bufferTimer);
  // Times since the open: 0 % at 1.0 s, 40 % at 1.5 s, 0 % again at 2.0 s, 100 % at 2.7 s. Each 0
  // starts an episode, so there are two. The duration covers the last one only, 2.7 − 2.0 = 700
  // ms, while the load time runs from the open and is kept in seconds.
  clock.advanceBy(500);
  engine.delegate->orbPlayerOnBufferProgress(40);
  clock.advanceBy(500);
  engine.delegate->orbPlayerOnBufferProgress(0);
  clock.advanceBy(700);
  engine.delegate->orbPlayerOnBufferProgress(100);
  EXPECT_FALSE(view.loading);
  EXPECT_FALSE(view.bufferTimer);
  EXPECT_EQ(PlayInfo::bufferTimes, 2);
  EXPECT_DOUBLE_EQ(PlayInfo::bufferDuration, 700);
  EXPECT_DOUBLE_EQ(c.loadPlayerTime, 2.7);
  clock.advanceBy(1000);
  engine.delegate->orbPlayerOnBufferProgress(100);
  EXPECT_DOUBLE_EQ(c.loadPlayerTime, 2.7);  // measured once
  EXPECT_EQ(PlayInfo::bufferTimes, 2);
}

TEST_F(PlaybackTest, LocalFilesShowNoLoadingViewAndHandNothingOverOnFailure) {
  // Each notification that passes the failed link on is kept here with its data.
  QList<QVariantMap> handOvers;
  auto token = jv::NotificationCenter::defaultCenter().addObserver(
      ShellNotifications::openSkarvelDownload,
      [&](const jv::Notification& n) { handOvers << n.userInfo; });
  playFromReady("/m/a.mkv");
  // The same event that opens the loading view for online media has no effect here, and no episode
  // is counted.
  engine.delegate->orbPlayerOnBufferProgress(0);
  EXPECT_FALSE(view.loading);
  EXPECT_FALSE(view.bufferTimer);
  EXPECT_EQ(PlayInfo::bufferTimes, 0);
  engine.ends();
  clock.advanceBy(1000);

  c.openNewVideoNotify(request("/m/b.mkv"));
  clock.advanceBy(0);
  // The same failure twice: the local file hands nothing over, the web link exactly once, as a
  // one-element list under "paths".
  engine.openFails();
  EXPECT_TRUE(handOvers.isEmpty());
  clock.advanceBy(1000);
  c.openNewVideoNotify(request("https://example.com/v.mp4", 2));
  clock.advanceBy(0);
  engine.openFails();
  ASSERT_EQ(handOvers.size(), 1);
  EXPECT_EQ(handOvers[0].value("paths").toStringList(), QStringList{"https://example.com/v.mp4"});
  // The center outlives the test, and the callback refers to the local list, so it must not stay
  // registered.
  jv::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(PlaybackTest, AFailedOpenEndsTheLoadingStateWithTheFailureMessage) {
  c.openNewVideoNotify(request("/m/bad.mkv"));
  clock.advanceBy(0);
  EXPECT_TRUE(view.openLabel);
  engine.openFails();
  // The screen is reset with a short delay after the failure, so the clock has to move before the
  // view is checked.
  clock.advanceBy(100);
  EXPECT_FALSE(view.openLabel);
  EXPECT_FALSE(view.openBuffer);
  EXPECT_TRUE(view.startScreen);
  // The failure's own text: an engine that gives no reason reads as "could not be opened".
  const OpenFailure::Localizer localized = [](const QString& key) {
    return LocalizableManager::string(key);
  };
  EXPECT_EQ(view.tips, QStringList{"0 " + OpenFailure::fromEngine(0).message(localized)});
  EXPECT_TRUE(
      view.tips.value(0).contains(LocalizableManager::string("player_failed_reason_other")));

  // Not when a newer request is already under way.
  view.tips.clear();
  engine.engineState = 0;
  c.openNewVideoNotify(request("/m/bad2.mkv"));
  clock.advanceBy(0);
  // State 2 makes the open of c.mkv wait 800 ms, so it is still pending when the failure of
  // bad2.mkv arrives.
  engine.engineState = 2;
  c.openNewVideoNotify(request("/m/c.mkv"));  // waits 0.8 s
  // The late failure concerns the replaced media. Handling it as usual would show its message and
  // take away the loading label that now belongs to c.mkv.
  engine.delegate->orbPlayerOpenFailed();
  clock.advanceBy(200);
  EXPECT_TRUE(view.tips.isEmpty());
  EXPECT_TRUE(view.openLabel);
}

TEST_F(PlaybackTest, ReleaseEndCodes) {
  // An error suppresses the report altogether. Otherwise a close in progress or a hidden window
  // gives "1"; with the window visible and nothing closing, error code 0 gives "2" and −1 gives
  // "0". The argument of onRelease is the same in each row, so the code comes from these four
  // values alone.
  const struct {
    bool isError, visible, closing;
    qint64 errorCode;
    QString endtype;  // "" for no report
  } table[] = {
      {true, true, false, 0, ""},    {false, true, false, 0, "2"}, {false, true, false, -1, "0"},
      {false, false, false, 0, "1"}, {false, true, true, 0, "1"},
  };
  for (const auto& row : table) {
    records.clear();
    PlayInfo::isError = row.isError;
    PlayInfo::errorCode = row.errorCode;
    view.visible = row.visible;
    c.bisLastVideoClosing = row.closing;
    c.onRelease("0x0");
    EXPECT_EQ(endCodes(), row.endtype.isEmpty() ? QStringList{} : QStringList{row.endtype});
  }
}

TEST_F(PlaybackTest, SeekCompletedRestartsTheInfoTimerUnlessPaused) {
  // Puts the controller in the middle of a seek; the completion has to clear this in both states,
  // paused or not.
  c.isSeekCompleted = false;
  engine.engineState = 3;
  c.onSeekCompleted();
  EXPECT_TRUE(c.isSeekCompleted);
  // The clock turns before the check, so a timer start put off to the next turn would be noticed.
  clock.advanceBy(0);
  EXPECT_FALSE(c.infoTimerRunning());
  engine.engineState = 4;
  c.onSeekCompleted();
  clock.advanceBy(0);
  EXPECT_TRUE(c.infoTimerRunning());
}

TEST_F(PlaybackTest, DirectoryCacheSettings) {
  // A default configuration sends just the two zeros. The folder, the sizes and the retain setting
  // follow only when the cache is switched on.
  UserConfig user;
  c.setPlayerDirectoryCacheConfig(user);
  EXPECT_EQ(engine.calls, (QStringList{"setConfig 14 0", "setConfig 108 0"}));
  engine.calls.clear();
  user.playerDoubleIO = true;
  user.playerDirectoryCache = true;
  user.dirRetainCacheAfter = false;
  c.setPlayerDirectoryCacheConfig(user);
  const QString folder = home.dataHome() + "/JivPlayer/.cachePath";
  EXPECT_EQ(engine.calls,
            (QStringList{"setConfig 14 1", "setConfig 108 1", "setConfig 107 " + folder + "/cache",
                         "setConfig 110 10485760", "setConfig 112 0", "setConfig 1117 314572800"}));
  // The controller has to create the folder itself; the path given to the engine is an entry
  // inside it.
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(PlaybackTest, ShowingTheWindowResumesWhatHidingItPaused) {
  playFromReady("/m/a.mkv");
  c.playChangeToPause();
  // Marks the pause as one made by hiding the window; this is what lets the window's return start
  // playback again.
  c.isPlayStateBeforeClose = true;
  // Set 10 s into the past by the wall clock; the virtual clock then adds 1.5 s, which gives about
  // 11'500 ms of idle time. The tolerance of a second absorbs the real time the test itself takes.
  PlayInfo::invalidPlayStartTime = QDateTime::currentDateTime().addSecs(-10);
  clock.advanceBy(1500);
  engine.calls.clear();
  c.showMainWindowNotify();
  EXPECT_EQ(engine.calls.first(), "play");
  EXPECT_FALSE(c.isPlayStateBeforeClose);
  // The start mark is emptied once its time has been added, so the same pause cannot be counted
  // twice.
  EXPECT_FALSE(PlayInfo::invalidPlayStartTime);
  EXPECT_NEAR(PlayInfo::invalidPlayDuration, 11'500, 1'000);
  EXPECT_TRUE(view.calls.contains("showWindow"));
}

// ---------------------------------------------------------------------------
// Open success and the progress display

TEST_F(PlaybackTest, TheResumeRule) {
  // The first two rows fail on the share played, one too close to the start and one too close to
  // the end. The third is at 50 % and would qualify, but its media is too short.
  const struct {
    double position, duration;
    bool resumes;
  } table[] = {
      {4'800, 120'000, false},    // 4 %
      {109'200, 120'000, false},  // 91 %
      {29'500, 59'000, false},    // 59 s long
      {60'000, 120'000, true},    // 50 % of 2 minutes
  };
  for (const auto& row : table) {
    engine.calls.clear();
    engine.durationMs = static_cast<qint64>(row.duration);
    c.positions["/m/a.mkv"] = row.position;
    // Lowered by hand, so a notice seen afterwards comes from this row's call.
    view.positionInfo = false;
    c.startPlayerSeekToLastPosition("/m/a.mkv");
    EXPECT_EQ(view.positionInfo, row.resumes) << row.position;
    EXPECT_EQ(engine.calls.filter("setPosition").size(), row.resumes ? 1 : 0) << row.position;
    // The stored position is kept for the statistics even where playback does not resume from it.
    EXPECT_EQ(PlayInfo::startPosition, static_cast<qint64>(row.position));
  }
  // The log is cleared per row, so this is the seek of the last one. The slider then stands at
  // 60'000 / 120'000, or 50 %.
  EXPECT_EQ(engine.calls.filter("setPosition"), QStringList{"setPosition 60000 0"});
  EXPECT_DOUBLE_EQ(view.progress, 50);
  EXPECT_EQ(c.playTimeinterval, 60000);
  // The notice stays up for 5 s: still there at 4999 ms, gone at 5000 ms.
  clock.advanceBy(4999);
  EXPECT_TRUE(view.positionInfo);
  clock.advanceBy(1);
  EXPECT_FALSE(view.positionInfo);
  // A path that is not a local one is not resumed.
  engine.calls.clear();
  // The same 50 % that resumes the local file, so only the kind of path can be the reason that the
  // engine is left alone.
  c.positions["http://x/a.mkv"] = 60'000;
  c.startPlayerSeekToLastPosition("http://x/a.mkv");
  EXPECT_TRUE(engine.calls.isEmpty());
}

TEST_F(PlaybackTest, TheResumeNoticeAndPlayFromTheBeginningAreTracked) {
  PlayInfo::gcid = QStringLiteral("G1");
  engine.durationMs = 120'000;
  // Reduces the records to "name attribution gcid" and keeps only those about resuming, so other
  // events do not disturb the comparison.
  const auto resumeRecords = [this] {
    QStringList out;
    for (const QVariantMap& r : records) {
      const QString a = r.value("QJTrackEventAttribution").toString();
      if (a.startsWith("jivplayer_play_continue_")) {
        out << r.value("QJTrackEventName").toString() + " " + a + " " +
                   r.value("QJTrackEventExtraData").toMap().value("gcid").toString();
      }
    }
    return out;
  };
  // Played from the start: no notice, nothing tracked.
  c.positions["/m/a.mkv"] = 4'800;
  c.startPlayerSeekToLastPosition("/m/a.mkv");
  EXPECT_TRUE(resumeRecords().isEmpty());
  c.positions["/m/a.mkv"] = 60'000;
  c.startPlayerSeekToLastPosition("/m/a.mkv");
  EXPECT_EQ(resumeRecords(), QStringList{"play jivplayer_play_continue_show G1"});
  // Going back to the start is tracked as a click and takes the notice away at once, without
  // waiting for its 5 s.
  c.clickPlayFromBegin();
  EXPECT_EQ(resumeRecords(), (QStringList{"play jivplayer_play_continue_show G1",
                                          "play jivplayer_play_continue_click G1"}));
  EXPECT_FALSE(view.positionInfo);
}

TEST_F(PlaybackTest, InfoTicksReportProgressAndPlayTheNextNearTheEnd) {
  engine.durationMs = 100'000;
  engine.positionMs = 10'000;
  engine.engineState = 4;
  c.updatePlayerCtrlBarlInfo();
  clock.advanceBy(500);
  EXPECT_EQ(steps, QStringList{"reportCloudFileProgressEventWithFinish:NO"});
  EXPECT_DOUBLE_EQ(view.progress, 10);
  EXPECT_EQ(view.timePosition, Common::shared().formatTimeInterval(10));
  EXPECT_EQ(view.timeDuration, Common::shared().formatTimeInterval(100));
  // A tick comes every 500 ms, and progress is reported on the first and then on every tenth after
  // it. These nine ticks bring the count to ten without a new report; the next one is the
  // eleventh, so it reports and also meets the end rule.
  clock.advanceBy(500 * 9);
  EXPECT_EQ(steps.size(), 1);
  engine.positionMs = 98'600;  // 98.6 %, 1.4 s left
  clock.advanceBy(500);
  EXPECT_EQ(steps,
            (QStringList{"reportCloudFileProgressEventWithFinish:NO",
                         "reportCloudFileProgressEventWithFinish:YES", "autoPlayNextHandle"}));
  clock.advanceBy(500);
  // The next-file step runs again on each tick near the end, so whatever it calls has to cope with
  // being called repeatedly.
  EXPECT_EQ(steps.count("autoPlayNextHandle"), 2);

  // Nothing while casting, opening or seeking.
  for (bool* flag : {&c.isCastting, &c.isOpenNewVideoFile}) {
    steps.clear();
    // No tick computes a negative percentage, so an unchanged −1 proves that the slider was not
    // touched.
    view.progress = -1;
    *flag = true;
    clock.advanceBy(500 * 10);
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(view.progress, -1);
    *flag = false;
  }
  steps.clear();
  c.isSeekCompleted = false;
  clock.advanceBy(500 * 10);
  EXPECT_TRUE(steps.isEmpty());
  // Cleared again, or the paused case below would be silent because of the seek and not because of
  // the pause.
  c.isSeekCompleted = true;

  // Paused: no report, but the display moves.
  steps.clear();
  engine.engineState = 3;
  engine.positionMs = 50'000;
  clock.advanceBy(500 * 10);
  EXPECT_TRUE(steps.isEmpty());
  EXPECT_DOUBLE_EQ(view.progress, 50);

  // The timer stops itself on the first tick that finds nothing open (0) or a close under way (6).
  // Each round starts it again first, with the engine back in state 4.
  for (qint64 end : {0, 6}) {
    c.updatePlayerCtrlBarlInfo();
    engine.engineState = end;
    clock.advanceBy(500);
    EXPECT_FALSE(c.infoTimerRunning()) << end;
    engine.engineState = 4;
  }
}

TEST_F(PlaybackTest, AZeroDurationLeavesTheSliderAndLabelsAlone) {
  engine.engineState = 4;
  // With a duration of 0 there is no percentage to compute. Both the slider and the labels keep
  // what they show, and the timer goes on so that a duration reported later is still displayed.
  engine.durationMs = 0;
  engine.positionMs = 0;
  view.progress = 33;
  view.timePosition = "keep";
  c.updatePlayerCtrlBarlInfo();
  clock.advanceBy(2000);
  EXPECT_EQ(view.progress, 33);
  EXPECT_EQ(view.timePosition, "keep");
  EXPECT_TRUE(c.infoTimerRunning());
}

TEST_F(PlaybackTest, OpenSuccessStepsInOrder) {
  c.openNewVideoNotify(request("/m/a.mkv"));
  clock.advanceBy(0);
  // Drops the steps of the request, leaving only what the success brings about.
  steps.clear();
  engine.openSucceeds();
  clock.advanceBy(0);
  // The order is part of the contract. The menu items are checked twice, before and after the
  // saved settings are restored, since the restore can change what they show.
  EXPECT_EQ(steps,
            (QStringList{"changeTitleBarColor", "setTouchbarButtonState", "musicImageHandle",
                         "updateWindowFrontButton", "updateWindowSizeButton", "checkMenuItems",
                         "restoreSettingAtOpenSuccess", "checkMenuItems", "getThumbailHandle",
                         "setFilterAtOpenVideo", "updateTitleTextFieldFrame", "setupControlView"}));
  EXPECT_EQ(engine.count("play"), 1);
  EXPECT_EQ(view.title, "a.mkv");
  EXPECT_FALSE(view.openLabel);
  EXPECT_TRUE(view.progressEnabled);
  EXPECT_TRUE(c.bisEverOpenSuccess);
  EXPECT_EQ(PlayInfo::playState, "onPlayCalled");
  clock.advanceBy(500);
  EXPECT_TRUE(c.infoTimerRunning());
}

// The engine plays a media by itself once it is open, before the play start
// has run: what the play button does in between is what the start leaves.
TEST_F(PlaybackTest, ThePlayStartKeepsAPauseMadeBeforeIt) {
  // A single press has to leave the engine paused with no call to play. The second row has no
  // press and follows a paused one, which shows that the pause does not carry over to the next
  // media. Two presses cancel each other out, and the start calls play as usual.
  struct Case {
    const char* name;
    QStringList presses;  // the play button, pressed before the start runs
    bool playing;
  } const cases[] = {
      {"paused", {"press"}, false},
      {"no press after a paused one", {}, true},
      {"paused and played again", {"press", "press"}, true},
  };
  for (const Case& row : cases) {
    // Ends the previous row's media, so that the new request opens without a close or a delay.
    if (engine.engineState != 0) {
      engine.ends();
      clock.advanceBy(1000);
    }
    c.openNewVideoNotify(request(QStringLiteral("/m/%1.mkv").arg(row.name)));
    clock.advanceBy(0);
    ASSERT_EQ(engine.engineState, 1) << row.name;
    engine.openSucceeds();
    // The presses fall between the engine's success and the turn in which the play start runs.
    for (int i = 0; i < row.presses.size(); ++i) c.clickPlay(true);
    // Cleared after the presses, so the count of play below holds only the call made by the start
    // itself.
    engine.calls.clear();
    view.calls.clear();
    clock.advanceBy(0);
    EXPECT_EQ(engine.engineState, row.playing ? 4 : 3) << row.name;
    EXPECT_EQ(engine.count("play"), row.playing ? 1 : 0) << row.name;
    // The last button state is what the user is left with: 9 while playing, 10 while paused.
    EXPECT_EQ(view.calls.filter("playerButton").last().toStdString(),
              row.playing ? "playerButton 9" : "playerButton 10")
        << row.name;
  }
}

// ---------------------------------------------------------------------------
// Play and pause, volume, control bar, end of playback

TEST_F(PlaybackTest, VolumeSliderMutesAtZeroAndSendsTheFraction) {
  // Gives the volume a store inside the test's home directory; TearDown takes it away again.
  jv::DefaultsStore::setStandard(
      std::make_unique<jv::DefaultsStore>(home.configHome() + "/JivPlayer/defaults.json"));
  view.voice = 0;
  c.updateVolumeValue();
  EXPECT_TRUE(c.bisSliecne);
  // The fallback of −1 tells a volume that was stored as 0 from one that was not stored at all.
  EXPECT_EQ(jv::DefaultsStore::standard().value("playerVolume").toDouble(-1), 0);
  // The mute reaches the engine with a delay, unlike the flag and the stored volume, which change
  // at once.
  clock.advanceBy(100);
  EXPECT_EQ(engine.configs.value(420), "1");

  engine.calls.clear();
  view.voice = 30;
  c.updateVolumeValue();  // muted at the start: the fraction goes with the unmute
  EXPECT_FALSE(c.bisSliecne);
  // The shorter prefix matches both 420 and 421, so the list also checks that the unmute goes out
  // before the fraction.
  EXPECT_EQ(engine.calls.filter("setConfig 42"),
            (QStringList{"setConfig 420 0", "setConfig 421 0.300000"}));
  engine.calls.clear();
  // The same volume again, no longer muted: only the fraction is sent.
  c.updateVolumeValue();
  EXPECT_EQ(engine.calls, QStringList{"setConfig 421 0.300000"});
  EXPECT_EQ(jv::DefaultsStore::standard().value("playerVolume").toDouble(), 30);
}

TEST_F(PlaybackTest, TheHideDecision) {
  // Inputs for which the controls may hide. Each row below changes a single one, and that alone
  // must keep them visible.
  PlaybackController::HideInputs base;
  base.pointerY = 300;
  base.screenHeight = 800;
  base.engineState = 4;
  EXPECT_TRUE(PlaybackController::shouldHideControls(base));
  const struct {
    const char* name;
    std::function<void(PlaybackController::HideInputs&)> change;
  } table[] = {
      {"top 25 pt", [](auto& in) { in.pointerY = 776; }},
      {"paused", [](auto& in) { in.engineState = 3; }},
      {"pausing", [](auto& in) { in.engineState = 2; }},
      {"nothing open", [](auto& in) { in.engineState = 0; }},
      {"sheet", [](auto& in) { in.sheetOpen = true; }},
      {"live resize", [](auto& in) { in.liveResize = true; }},
      {"bar dragged", [](auto& in) { in.barDragging = true; }},
      {"bar pressed", [](auto& in) { in.barPressed = true; }},
      {"in the controls", [](auto& in) { in.pointerInsideControls = true; }},
  };
  for (const auto& row : table) {
    auto in = base;
    row.change(in);
    EXPECT_FALSE(PlaybackController::shouldHideControls(in)) << row.name;
  }
  auto justBelow = base;
  justBelow.pointerY = 774;
  EXPECT_TRUE(PlaybackController::shouldHideControls(justBelow));
  // The check itself hides the bar and the pointer.
  engine.engineState = 4;
  c.checkTimerToHidnView();
  EXPECT_FALSE(view.controlBar);
  EXPECT_TRUE(view.calls.contains("hidePointer"));
}

TEST_F(PlaybackTest, PauseAndPlay) {
  playFromReady("/m/a.mkv");
  view.calls.clear();
  steps.clear();
  c.playChangeToPause();
  EXPECT_EQ(engine.engineState, 3);
  EXPECT_EQ(view.calls, QStringList{"playerButton 10"});
  EXPECT_EQ(steps.first(), "reportCloudFileProgressEventWithFinish:NO");
  // Pausing brings the control bar into view, in keeping with the rule that it does not hide while
  // paused.
  EXPECT_TRUE(view.controlBar);
  engine.calls.clear();
  c.pauseChangeToplay();
  EXPECT_EQ(engine.calls, QStringList{"play"});
  // While casting, the same call sends pause to the local engine instead of play.
  c.isCastting = true;
  engine.calls.clear();
  c.pauseChangeToplay();
  EXPECT_EQ(engine.calls, QStringList{"pause"});
}

TEST_F(PlaybackTest, EndOfPlaybackReturnsToTheStartScreen) {
  playFromReady("/m/a.mkv");
  view.fullScreen = true;
  view.calls.clear();
  steps.clear();
  engine.ends();
  // The screen is reset 100 ms after the end, and part of that work is put off by one more turn.
  clock.advanceBy(100);
  clock.advanceBy(0);
  EXPECT_TRUE(view.startScreen);
  EXPECT_EQ(view.tips, QStringList{"0 " + LocalizableManager::string("player_finished_title")});
  // Guards the check above it: if the lookup gave back the key itself, the comparison would pass
  // without any text having been found.
  EXPECT_NE(LocalizableManager::string("player_finished_title"), "player_finished_title");
  EXPECT_FALSE(view.progressEnabled);
  EXPECT_EQ(view.timePosition, "00:00:00");
  EXPECT_EQ(view.title, "");
  // The filter runs on both sides, and "leaveFullScreen" does not contain "Window", so this checks
  // for a single window call. The order of the two is checked next.
  EXPECT_EQ(view.calls.filter("Window"),
            (QStringList{"leaveFullScreen", "updateWindowToDefault"}).filter("Window"));
  EXPECT_LT(view.calls.indexOf("leaveFullScreen"), view.calls.indexOf("updateWindowToDefault"));
  // The finished report comes before the step that may open the next file, so the report still
  // concerns the media that ended.
  EXPECT_EQ(steps,
            (QStringList{"reportCloudFileProgressEventWithFinish:YES", "autoPlayNextHandle",
                         "setTouchbarButtonState", "changeTitleBarColor", "playlistEntered",
                         "hideControlView", "hiddenAllSideView", "updateLogoBackgroudViewFrame",
                         "doSetWindowLevel", "updateWindowSizeButton", "checkMenuItems",
                         "exitSubtitleCoverMode"}));
}

TEST_F(PlaybackTest, AFailedJumpShowsItsTextFromTheLanguageTables) {
  const struct {
    LocalizableLanguage language;
    QString shown;
  } cases[] = {{LocalizableLanguage::en, "0 Could not jump to that point"},
               {LocalizableLanguage::zh_Hans, "0 播放跳转失败"}};
  // The language manager is shared by the whole process, so the current language is kept here and
  // restored at the end.
  const LocalizableLanguage before = LocalizableManager::currentLanguage();
  for (const auto& k : cases) {
    LocalizableManager::shareInstance().setLanguage(k.language, "JVLanguage");
    playFromReady("/m/a.mkv");
    view.tips.clear();
    // The jump failed and the engine let the media go.
    engine.engineState = static_cast<qint64>(PlayerContext::State::ready);
    c.avPlayerPalyJumpFail();
    clock.advanceBy(100);
    clock.advanceBy(0);
    EXPECT_TRUE(view.startScreen);
    EXPECT_EQ(view.tips, QStringList{k.shown});
  }
  LocalizableManager::shareInstance().setLanguage(before, "JVLanguage");
}

TEST_F(PlaybackTest, AnEndDuringANewOpenKeepsTheLoadingView) {
  playFromReady("/m/a.mkv");
  // With a new open under way, this end belongs to the old media. Cleaning up as usual would
  // remove the new media's loading view and could start the next playlist file in its place.
  c.isOpenNewVideoFile = true;
  view.openLabel = true;
  view.openBuffer = true;
  steps.clear();
  c.playFinishUpdateUIWithError(QStringLiteral("播放完成"));
  EXPECT_TRUE(view.openLabel);
  EXPECT_TRUE(view.openBuffer);
  EXPECT_FALSE(steps.contains("autoPlayNextHandle"));
  EXPECT_FALSE(view.startScreen);
  EXPECT_TRUE(view.tips.isEmpty());

  // The close of a media replaced by a new request does not end playback.
  c.isOpenNewVideoFile = false;
  engine.engineState = 4;
  c.openNewVideoNotify(request("/m/b.mkv"));
  // The same rule through the real path: the close that the new request asked for completes, shows
  // no finished message and lets b.mkv open.
  engine.ends("0x1");
  clock.advanceBy(1000);
  EXPECT_TRUE(view.tips.isEmpty());
  EXPECT_EQ(engine.opens().last(), "/m/b.mkv vod=0");
}

// The cast's side of an end: a cast running when the media ends stops on
// the renderer; a re-cast pending after a resolution switch starts again on
// the last device, unless a new open is under way.
class EndCast : public CastManager {
 public:
  // Only stopCast is logged; the remaining overrides are inert and merely make the class complete.
  QStringList calls;
  bool reCast = false;
  qint64 currentCastState() override { return 10001; }
  void mediaPlay() override {}
  void mediaPause() override {}
  void setMediaVolume(const QString&) override {}
  std::optional<QString> mediaVolume() override { return std::nullopt; }
  void backMediaVolume() override {}
  void mediaSeek(qint64) override {}
  double mediaTrackDuration() override { return 0; }
  bool deviceIsQJTV() override { return false; }
  bool needReCastByResolutionSwitch() override { return reCast; }
  void stopCast() override { calls << "stopCast"; }
};

TEST_F(PlaybackTest, AnEndStopsTheCastAndAPendingReCastStartsAgain) {
  // The two reactions are independent. The cast is stopped exactly when one is running; it starts
  // again when a re-cast is pending and no new open is under way, so the last row stops but does
  // not restart.
  const struct {
    bool casting, reCast, newOpen;
    QStringList castCalls;
    bool restarted;
  } cases[] = {
      {true, false, false, {"stopCast"}, false},
      {true, true, false, {"stopCast"}, true},
      {false, true, false, {}, true},
      {false, false, false, {}, false},
      {true, true, true, {"stopCast"}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.casting << k.reCast << k.newOpen);
    EndCast cast;
    cast.reCast = k.reCast;
    int restarts = 0;
    c.castManager = &cast;
    // The hook refers to this row's counter and castManager to this row's object, so both are
    // cleared before the row ends.
    c.castHooks.reStartCast = [&restarts] { ++restarts; };
    c.isCastting = k.casting;
    c.isOpenNewVideoFile = k.newOpen;
    c.playFinishUpdateUIWithError(std::nullopt);
    EXPECT_EQ(cast.calls, k.castCalls);
    EXPECT_EQ(restarts, k.restarted ? 1 : 0);
    EXPECT_FALSE(c.isCastting);
    c.castManager = nullptr;
    c.castHooks = {};
    c.isOpenNewVideoFile = false;
  }
}

// The open notification carries the request itself from the shell's
// openers, or its dictionary from others: either opens its media with the
// request's origin.
TEST_F(PlaybackTest, TheOpenNotificationTakesTheRequestOrItsDictionary) {
  struct Case {
    const char* url;
    bool asDictionary;
  };
  for (const Case& k : {Case{"/m/a.mkv", false}, Case{"/m/b.mkv", true}}) {
    PlayRequest r;
    r.url = QString::fromLatin1(k.url);
    r.playSource = PlaySource::openPlaylist;
    r.urlFrom = URLOpenFrom::playWhileDownloading;
    engine.calls.clear();
    engine.engineState = 0;
    // The typed request and its dictionary have to lead to the same open. The check of the origin
    // shows that it survives the conversion to a map and back.
    c.openNewVideoNotify(k.asDictionary ? QVariant(r.toMap()) : QVariant::fromValue(r));
    clock.advanceBy(0);
    EXPECT_EQ(engine.opens(), QStringList{QString::fromLatin1(k.url) + " vod=0"}) << k.url;
    EXPECT_EQ(c.urlFromValue, URLOpenFrom::playWhileDownloading) << k.url;
  }
}

}  // namespace

namespace {

// A new media's cast device search waits for its first picture: it runs
// the turn after the picture, when the open fails, or once the bound of
// waiting is over (a media without a picture); work given while nothing
// opens runs at once.
TEST_F(PlaybackTest, ANewMediasDeviceSearchWaitsForItsFirstPicture) {
  int searches = 0;
  // Counts the searches; the second hook counts the calls that end a running cast, which come with
  // the request and wait for nothing.
  c.castHooks.searchForNewVideo = [&] { ++searches; };
  int stops = 0;
  c.castHooks.openNewVideo = [&] { ++stops; };

  playFromReady("/m/a.mkv");
  EXPECT_EQ(stops, 1);  // a running cast ends at once
  EXPECT_EQ(searches, 0);
  c.onFirstFrameRender();
  // The picture's callback only schedules the search, which runs on the following turn.
  EXPECT_EQ(searches, 0);
  clock.advanceBy(0);
  EXPECT_EQ(searches, 1);

  int later = 0;
  // Nothing is opening any more, so the work runs inside the call, without a turn of the clock.
  c.afterFirstPicture([&] { ++later; });
  EXPECT_EQ(later, 1);

  // No picture: the bound.
  c.openNewVideoNotify(request("/m/song.mp3"));
  clock.advanceBy(0);
  engine.openSucceeds();
  // The clock has not moved since the request, so the bound is counted in full: no search one
  // millisecond before it, the search on it.
  clock.advanceBy(PlaybackController::kFirstPictureWaitMs - 1);
  EXPECT_EQ(searches, 1);
  clock.advanceBy(1);
  EXPECT_EQ(searches, 2);

  // A failed open.
  c.openNewVideoNotify(request("/m/broken.mkv"));
  clock.advanceBy(0);
  EXPECT_EQ(searches, 2);
  engine.openFails();
  // A failure releases the waiting search inside the callback itself, without a turn of the clock.
  EXPECT_EQ(searches, 3);
  // Runs past the bound to show that the failure used up the waiting work; a timer left behind
  // would bring a fourth search.
  clock.advanceBy(PlaybackController::kFirstPictureWaitMs);
  EXPECT_EQ(searches, 3);
}

}  // namespace
