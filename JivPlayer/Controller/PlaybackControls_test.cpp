// The play, volume and progress controls, the seek path, the audio-only
// view and the history thumbnails, over the fake engine and window on a
// virtual clock.
#include <gtest/gtest.h>

#include "Controller/PlaybackController.h"
#include "Controller/PlaybackTestSupport.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "JVPublic/SystemDormancy.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/NotificationCenter.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::FakeEngine;
using jv::testing::RecordingView;

// Stands in for the cast manager. Commands are written to calls as text with their argument, in
// the order they arrive, and queries are answered from plain fields, so a test sets the renderer's
// side by assignment and compares whole command lists.
class FakeCast : public CastManager {
 public:
  QStringList calls;
  // The default makes a play click send mediaPause. CastStatesDecideWhatPlayDoes goes through the
  // other values: 30001 sends mediaPlay and 20001 sends nothing.
  qint64 state = 10001;
  std::optional<QString> volume;
  // Seconds, unlike the engine's milliseconds. Zero makes a cast seek fall back on the engine's
  // duration.
  double duration = 0;
  qint64 currentCastState() override { return state; }
  void mediaPlay() override { calls << "mediaPlay"; }
  void mediaPause() override { calls << "mediaPause"; }
  void setMediaVolume(const QString& v) override { calls << "mediaVolume " + v; }
  std::optional<QString> mediaVolume() override { return volume; }
  void backMediaVolume() override { calls << "backMediaVolume"; }
  void mediaSeek(qint64 s) override { calls << QStringLiteral("mediaSeek %1").arg(s); }
  double mediaTrackDuration() override { return duration; }
  bool deviceIsQJTV() override { return true; }
};

// Replaces the protected playlist count with a plain field, so the rule that history thumbnails
// need two entries can be tested without building a list.
class ControlsController : public PlaybackController {
 public:
  using PlaybackController::PlaybackController;
  int playlist = 0;

 protected:
  int playlistCount() const override { return playlist; }
};

// Joins the controller to the fake engine, the recording view and a virtual clock. Deferred work
// runs when a test advances the clock, so a check made before advancing sees what a call did at
// once, and one made after also sees what it left for later.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services = std::make_unique<jv::testing::PlaybackServices>(clock, records);
    lines = services->lines;
    // Collects the names of controller steps that the fake view and engine do not record, such as
    // updateButton, doSetWindowLevel and reloadPlaylist.
    c.stepTrace = [this](const QString& name) { steps << name; };
    // The thumbnail store is shared by the whole process. It is emptied before and after each test
    // so that pictures set by one cannot satisfy another.
    ThumbnailManager::shard().removeAll();
  }
  void TearDown() override {
    services.reset();
    ThumbnailManager::shard().removeAll();
  }
  // The "wyv_player_function_click" buttons reported so far.
  QStringList buttons() const {
    // Picks the button names out of the recorded statistics events, in order and with repeats
    // kept, which lets the once-per-media tests notice a second report.
    QStringList out;
    for (const QVariantMap& r : records) {
      if (r.value("QJTrackEventAttribution") == "wyv_player_function_click") {
        out << r.value("QJTrackEventExtraData").toMap().value("button").toString();
      }
    }
    return out;
  }
  // Sets the engine's state directly instead of opening a file, so no open appears in engine.calls
  // and no play click is among the reported buttons when the test begins. State 4 is the one a
  // click pauses from.
  void playing(qint64 durationMs = 60000) {
    engine.engineState = 4;
    engine.durationMs = durationMs;
    c.strVideoURL = "/m/a.mkv";
  }

  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  FakeEngine engine;
  RecordingView view;
  // Members are built in the order they are declared, and the controller takes the view, the
  // engine and the clock in its constructor, so those three have to stay above it.
  ControlsController c{view, engine, clock};
  FakeCast cast;
  QStringList steps;
  QList<QVariantMap> records;
  std::unique_ptr<jv::testing::PlaybackServices> services;
  std::shared_ptr<QStringList> lines;
};

// ---------------------------------------------------------------------------
// Play and pause

TEST_F(ControlsTest, PlayWithNothingOpenAndANetworkUrlOnlyStartsTheAnimation) {
  c.strVideoURL = "http://example.invalid/a.mp4";
  // The origin is static state in PlayInfo, outside the controller, so the test has to set it as
  // well as the URL.
  PlayInfo::urlFrom = URLOpenFrom::onlineSite;
  c.clickPlay(true);
  // A full second passes so that work deferred by up to that long would show up in the exact list
  // below.
  clock.advanceBy(1000);
  EXPECT_EQ(view.calls, (QStringList{"startAnimation", "checkToResetTimer"}));
  EXPECT_TRUE(engine.calls.isEmpty());
  EXPECT_TRUE(buttons().isEmpty());
  EXPECT_TRUE(view.startScreen);
}

TEST_F(ControlsTest, PlayWithNothingOpenReopensTheLastLocalFile) {
  c.strVideoURL = "/m/a.mkv";
  c.clickPlay(true);
  // Runs what is due now without moving the time on.
  clock.advanceBy(0);
  EXPECT_EQ(engine.opens(), QStringList{"/m/a.mkv vod=0"});
  EXPECT_FALSE(view.startScreen);
  EXPECT_EQ(buttons(), QStringList{"play"});
}

TEST_F(ControlsTest, PlayPausesAndResumesAndCountsTheUsersPause) {
  playing();
  c.clickPlay(true);
  EXPECT_EQ(engine.engineState, 3);
  // The pause starts a measurement that the next play ends: the 1500 ms between the clicks go into
  // invalidPlayDuration and the start time is cleared. The clock is virtual, so the sum is exact.
  ASSERT_TRUE(PlayInfo::invalidPlayStartTime);
  clock.advanceBy(1500);
  c.clickPlay(false);
  EXPECT_EQ(engine.engineState, 4);
  EXPECT_FALSE(PlayInfo::invalidPlayStartTime);
  EXPECT_DOUBLE_EQ(PlayInfo::invalidPlayDuration, 1500);
  EXPECT_EQ(buttons(), (QStringList{"pause", "play"}));
  // One window level step for each of the two clicks, pausing and resuming alike.
  EXPECT_EQ(steps.filter("doSetWindowLevel").size(), 2);
}

TEST_F(ControlsTest, WhileOpeningPlayOnlyRefreshesTheMiniWindowAndLevel) {
  engine.engineState = 1;
  // The engine must get no command in this state, neither a pause nor a second open, which the
  // empty call list checks.
  c.clickPlay(true);
  EXPECT_EQ(engine.calls, QStringList{});
  EXPECT_TRUE(steps.contains("updateButton"));
  EXPECT_TRUE(steps.contains("doSetWindowLevel"));
}

TEST_F(ControlsTest, CastStatesDecideWhatPlayDoes) {
  playing();
  c.isCastting = true;
  c.castManager = &cast;
  cast.state = 30001;
  // The renderer is told to play while the local engine is paused, so the two do not play the same
  // media together.
  c.clickPlay(true);
  EXPECT_EQ(cast.calls, QStringList{"mediaPlay"});
  EXPECT_EQ(engine.calls.last(), "pause");
  EXPECT_EQ(view.calls.filter("playerButton"), QStringList{"playerButton 9"});
  // Both lists are emptied between the states, so that each comparison covers one click alone.
  cast.calls.clear();
  view.calls.clear();
  cast.state = 10001;
  c.clickPlay(true);
  EXPECT_EQ(cast.calls, QStringList{"mediaPause"});
  EXPECT_EQ(view.calls.filter("playerButton"), QStringList{"playerButton 10"});
  cast.calls.clear();
  cast.state = 20001;
  // In this state the click is dropped early: no command goes to the renderer, and even
  // checkToResetTimer, which the start animation path does reach, is left out.
  c.clickPlay(true);
  EXPECT_TRUE(cast.calls.isEmpty());
  EXPECT_FALSE(view.calls.contains("checkToResetTimer"));
}

// ---------------------------------------------------------------------------
// Volume and mute

TEST_F(ControlsTest, MutingWhileCastingMutesTheTvAndLeavesTheEngineAlone) {
  c.isCastting = true;
  c.castManager = &cast;
  // While casting, mute travels as volume 0 to the renderer. Config 420, which carries the local
  // mute in the next test, must stay unset.
  c.clickVoiceButtonAction();
  EXPECT_EQ(cast.calls, QStringList{"mediaVolume 0"});
  EXPECT_FALSE(engine.configs.contains(420));
  EXPECT_TRUE(c.bisSliecne);
  EXPECT_EQ(view.voiceImage, 12);
  c.clickVoiceButtonAction();
  // Unmuting asks the renderer to go back to its volume and sends no number. This is also why
  // config 421, the local level, stays untouched here.
  EXPECT_EQ(cast.calls.last(), "backMediaVolume");
  EXPECT_EQ(engine.configs.value(420), "0");  // unmuting also clears the engine's silence
  EXPECT_FALSE(engine.configs.contains(421));
  EXPECT_EQ(view.voiceImage, 11);
  EXPECT_EQ(buttons(), (QStringList{"mute", "unmute"}));
}

TEST_F(ControlsTest, MuteAndUnmuteLocallyWithTheirTips) {
  // The level to return to, out of 100. Unmuting writes it to config 421 as a fraction with six
  // decimals, 40 becoming 0.400000, after config 420 has been cleared.
  c.lastVoiceProgress = 40;
  c.clickVoiceButtonAction();
  EXPECT_EQ(engine.configs.value(420), "1");
  c.clickVoiceButtonAction();
  EXPECT_EQ(engine.calls.filter("setConfig 42"),
            (QStringList{"setConfig 420 1", "setConfig 420 0", "setConfig 421 0.400000"}));
  clock.advanceBy(0);
  // Stops the test here if a tip is missing, since the next line indexes the list.
  ASSERT_EQ(view.tips.size(), 2);
  EXPECT_TRUE(view.tips[0].startsWith("1 "));
}

TEST_F(ControlsTest, EffectiveVolume) {
  const struct {
    const char* factor;
    std::optional<QString> tv;
    double want;
  } table[] = {
      {"", {}, 50},     {"0.5", {}, 25},   {"abc", {}, 50},
      {" 0.5", {}, 50}, {"1.25x", {}, 63}, {"0.3", QString("0.6"), 30},
      {"0.3", {}, 15},
  };
  view.voice = 50;
  for (const auto& row : table) {
    engine.configs[424] = QString::fromLatin1(row.factor);
    cast.volume = row.tv;
    // Casting is on just for the row that has a renderer volume, so both sources of the factor are
    // tried with the same config value, 0.3.
    c.isCastting = row.tv.has_value();
    c.castManager = &cast;
    EXPECT_EQ(c.getCurrentVoiceVolume(), row.want) << row.factor;
  }
}

TEST_F(ControlsTest, VolumeSliderSetsTheFactorAndReportsOncePerMedia) {
  view.voice = 70;
  c.isCastting = true;
  c.castManager = &cast;
  c.voiceSliderAction();
  // The second move repeats the first. The renderer is told again, but the statistics event must
  // not be.
  c.voiceSliderAction();
  EXPECT_EQ(engine.configs.value(424), "1.0");
  EXPECT_EQ(engine.configs.value(421), "0.700000");
  EXPECT_EQ(cast.calls, (QStringList{"mediaVolume 70", "mediaVolume 70"}));
  EXPECT_EQ(buttons(), QStringList{"updateVolume"});
  // The setter moves the view's control and the getter reads the same value back, with no scaling
  // between them.
  c.setCurrentVolume(20);
  EXPECT_EQ(view.voice, 20);
  EXPECT_EQ(c.getCurrentVolume(), 20);
}

// ---------------------------------------------------------------------------
// The progress slider and the seek path

TEST_F(ControlsTest, ProgressEventsCloserThanATenthAreDropped) {
  playing();
  view.progressSliderValue = 30;
  int changed = 0;
  auto token = jv::NotificationCenter::defaultCenter().addObserver(
      ShellNotifications::progressBarChanged, [&](const jv::Notification& n) {
        ++changed;
        EXPECT_EQ(n.object.toDouble(), 30);
      });
  // Drags come at 0, 50 and 110 ms. The one at 50 is dropped and the one at 110 accepted, so the
  // gap is counted from the last accepted drag. Counted from the dropped one it would be 60 ms,
  // too short.
  c.clickProgressAction(PlaybackController::leftMouseDragged);
  // The first drag pauses playback.
  EXPECT_EQ(engine.engineState, 3);
  EXPECT_TRUE(c.isProgressBarClick);
  clock.advanceBy(50);
  c.clickProgressAction(PlaybackController::leftMouseDragged);
  EXPECT_EQ(changed, 1);
  // The first entry comes from the pause the drag itself makes, the second from the drag.
  EXPECT_EQ(buttons(), (QStringList{"pause", "progress"}));
  clock.advanceBy(60);
  c.clickProgressAction(PlaybackController::leftMouseDragged);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(buttons(), (QStringList{"pause", "progress"}));  // once per media
  // The observer holds a reference to the local counter and the centre outlives the test, so it
  // has to be removed before the function returns.
  jv::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ControlsTest, MouseDownMarksTheSeekPendingAndADisabledSliderResets) {
  playing();
  // Pressing alone does not pause, unlike dragging, but it already marks the seek as unfinished.
  c.clickProgressAction(PlaybackController::leftMouseDown);
  EXPECT_FALSE(c.isSeekCompleted);
  EXPECT_EQ(engine.engineState, 4);
  // With the slider disabled the value of 40 is ignored: the bar goes back to 0 and the drag flag
  // is cleared.
  view.progressSliderEnabled = false;
  view.progressSliderValue = 40;
  c.bisSliderBarDrag = true;
  c.clickProgressAction(PlaybackController::leftMouseDown);
  EXPECT_EQ(view.progress, 0);
  EXPECT_FALSE(c.bisSliderBarDrag);
}

TEST_F(ControlsTest, CastSeeksUseTheRenderersDurationOrTheEngines) {
  // The renderer gives no duration at first, so half of the engine's 90.5 s is taken, 45.25, and
  // sent as 45. With 121 s from the renderer, half is 60.5, sent as 60. The fraction is dropped.
  playing(90500);
  c.isCastting = true;
  c.castManager = &cast;
  view.progressSliderValue = 50;
  c.clickProgressAction(PlaybackController::leftMouseDragged);
  cast.duration = 121;
  // No time passes between the two drags and both go out, so the tenth of a second limit on local
  // drags does not hold for cast seeks.
  c.clickProgressAction(PlaybackController::leftMouseDragged);
  EXPECT_EQ(cast.calls, (QStringList{"mediaSeek 45", "mediaSeek 60"}));
  // A cast seek neither pauses nor moves the local engine.
  EXPECT_TRUE(engine.calls.isEmpty());
}

TEST_F(ControlsTest, AReleaseAt100SeeksToExactlyTheDuration) {
  // An uneven duration shows that the target is the last millisecond itself and not a rounded time
  // near it.
  playing(59999);
  c.progressBarMouseUpNotify(100);
  EXPECT_TRUE(engine.calls.isEmpty());  // on the next turn
  clock.advanceBy(0);
  EXPECT_EQ(engine.calls.filter("setPosition"), QStringList{"setPosition 59999 0"});
  EXPECT_EQ(c.allTimeinterval, 59999);
  EXPECT_FALSE(c.bisSliderBarDrag);
  // The preview takes a fraction of the bar, so 100 percent arrives as 1.
  EXPECT_TRUE(view.calls.contains("preview 1"));
}

// A seek the pointer makes previews the time under it; one from the keys or
// the menu (key-down, key-up) takes down a preview left from before.
TEST_F(ControlsTest, OnlyAPointerSeekShowsThePreview) {
  playing(10000);
  const struct {
    main_menu::EventKind kind;
    const char* expected;
  } cases[] = {
      {main_menu::EventKind::mouse, "preview 0.4"},
      {main_menu::EventKind::keyUp, "hidePreview"},
      {main_menu::EventKind::keyDown, "hidePreview"},
      {main_menu::EventKind::other, "hidePreview"},
  };
  // The trailing underscore keeps the loop variable from hiding the fixture's controller, which is
  // used in the body.
  for (const auto& c_ : cases) {
    // Without this, the preview shown for the mouse row would still be in the list and fail the
    // rows after it.
    view.calls.clear();
    c.progressBarDragNotify(40, c_.kind);
    EXPECT_TRUE(view.calls.contains(c_.expected))
        << c_.expected << ": " << view.calls.join(", ").toStdString();
    if (c_.kind != main_menu::EventKind::mouse) {
      EXPECT_FALSE(view.calls.contains("preview 0.4"));
    }
  }
}

TEST_F(ControlsTest, SeeksGoOutInTheOrderAsked) {
  playing(10000);
  // Makes the last argument of setPosition 1; the seeks in the other tests end in 0.
  c.isAccurateSeek = true;
  // The clock is not advanced, so the three seeks are sent within the calls themselves. None is
  // merged or reordered, even when the last goes backwards: 10, 70 and 30 percent of 10000 ms are
  // 1000, 7000 and 3000.
  for (double v : {10.0, 70.0, 30.0}) c.progressBarDragNotify(v);
  EXPECT_EQ(engine.calls.filter("setPosition"),
            (QStringList{"setPosition 1000 1", "setPosition 7000 1", "setPosition 3000 1"}));
  EXPECT_TRUE(
      lines->contains("[QJMainWindowController+Event orbPlayerSetPosition] = 0 bisPrecise= 1"));
}

TEST_F(ControlsTest, LeavingTheSliderFinishesAPendingSeekAndResumesATouchPause) {
  playing(10000);
  // The touch pauses playback, and that pause is what leaving the slider has to undo.
  c.touchbarTouchbeginNotify();
  EXPECT_EQ(engine.engineState, 3);
  EXPECT_TRUE(c.isProgressBarClick);
  // Sets up a drag whose seek has not finished. Leaving at 25 must then send the seek itself, to
  // 2500 of 10000 ms, before the flags are cleared.
  c.bisSliderBarDrag = true;
  c.isSeekCompleted = false;
  c.progressBarMouseExitNotify(25);
  EXPECT_EQ(engine.calls.filter("setPosition"), QStringList{"setPosition 2500 0"});
  EXPECT_TRUE(c.isSeekCompleted);
  EXPECT_FALSE(c.bisSliderBarDrag);
  EXPECT_EQ(engine.engineState, 4);
  EXPECT_FALSE(c.isProgressBarClick);
  EXPECT_TRUE(view.calls.contains("ensureCheckTimer"));
  EXPECT_TRUE(view.calls.contains("hidePreview"));
  EXPECT_TRUE(steps.contains("reportCloudFileProgressEventWithFinish:NO"));
}

TEST_F(ControlsTest, TouchBarScrubAtTheEndIsARelease) {
  playing(8000);
  // At 100 the scrub takes the same deferred path as a mouse release, so nothing is sent until the
  // next turn. At 50 the seek goes out at once, to 4000 of 8000 ms.
  c.moveProgressBarByTouchBar(2, 100);
  EXPECT_TRUE(engine.calls.filter("setPosition").isEmpty());
  clock.advanceBy(0);
  EXPECT_EQ(engine.calls.filter("setPosition"), QStringList{"setPosition 8000 0"});
  c.moveProgressBarByTouchBar(2, 50);
  EXPECT_EQ(engine.calls.filter("setPosition").last(), "setPosition 4000 0");
}

// ---------------------------------------------------------------------------
// Audio-only media, history thumbnails, filter panel

TEST_F(ControlsTest, AudioOnlyMediaClosesTheMiniWindowAndHidesThePipButton) {
  // A width of 0 is enough to count as audio-only; the height is left alone.
  engine.width = 0;
  c.isInMiniMode = true;
  c.musicImageHandle();
  EXPECT_TRUE(view.audioContainer);
  EXPECT_FALSE(view.pipEnabled);
  EXPECT_FALSE(view.pictureControls);
  EXPECT_TRUE(view.calls.contains("closeMiniWindow"));
  // The same call has to undo the audio view once a picture exists, since one controller plays
  // both kinds of media in turn.
  engine.width = 320;
  c.musicImageHandle();
  EXPECT_FALSE(view.audioContainer);
  EXPECT_TRUE(view.pipEnabled);
  EXPECT_TRUE(view.pictureControls);
}

TEST_F(ControlsTest, HistoryThumbnailNeedsAPlaylistOfTwo) {
  // The store holds a picture from the start, so the playlist's size is what refuses the first
  // save.
  ThumbnailManager::shard().setItems({ThumbnailItem{QImage(4, 4, QImage::Format_RGB32), 0, 0, {}}});
  c.strVideoURL = "/m/a.mkv";
  c.playlist = 1;
  c.saveHistoryThumImage();
  EXPECT_FALSE(steps.contains("reloadPlaylist"));
  EXPECT_FALSE(Common::shared().getPlayThumForLocalFile("/m/a.mkv"));
  c.playlist = 2;
  c.playTimeinterval = 1000;
  c.allTimeinterval = 5000;
  c.saveHistoryThumImage();
  EXPECT_TRUE(steps.contains("reloadPlaylist"));
  EXPECT_TRUE(Common::shared().getPlayThumForLocalFile("/m/a.mkv"));
}

TEST_F(ControlsTest, PositionImageNeedsADuration) {
  std::vector<ThumbnailItem> entries;
  // Pictures for 0 to 100 s, one per second, which makes a position of 30000 out of 100000 ms fall
  // well inside the set.
  for (int i = 0; i <= 100; ++i)
    entries.push_back({QImage(1, 1, QImage::Format_RGB32), i * 1000.0, i, {}});
  ThumbnailManager::shard().setItems(entries);
  c.playTimeinterval = 30000;
  // Without a duration the position cannot be turned into a share of the whole, so no picture is
  // returned although the store is full.
  c.allTimeinterval = 0;
  EXPECT_FALSE(c.getThumImageByPosition());
  c.allTimeinterval = 100000;
  EXPECT_TRUE(c.getThumImageByPosition());
}

TEST_F(ControlsTest, TheFilterEventIsSentOncePerLaunch) {
  c.initFilterViewController();
  // The repeated call must leave the list of reported buttons at one entry.
  c.initFilterViewController();
  EXPECT_EQ(buttons(), QStringList{"filter"});
}

}  // namespace
