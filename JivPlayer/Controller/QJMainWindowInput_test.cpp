// The main window's keys, top bar, theme and language through its widgets,
// over a fake engine; then over libmpv with a clip made by ffmpeg: a held
// arrow seeks and playback resumes, and a small window keeps its minimum.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Controller/InputTestSupport.h"
#include "Controller/LiveWindow_test_util.h"
#include "Popups/ItemListView.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/KeyControl.h"
#include "Controller/PointerControl.h"
#include "Controller/PlaybackController.h"
#include "View/HoverButton.h"
#include "Controller/TopBar.h"
#include "PlayList/PlaylistView.h"
#include "Controller/WindowLevel.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/ShellNotifications.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/MainQueue.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

// X11's sequence for a key held for `repeats` repeats: a press, then a
// release-press pair per repeat (both flagged as auto-repeat), then the
// real release.
void holdKey(QWidget* target, Qt::Key key, int repeats,
             const std::function<void()>& betweenRepeats = {}) {
  // The events are plain stack objects and sendEvent delivers each one before it returns, so the
  // sequence needs no event loop of its own.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  // With repeats at 2 the target gets six events: press, two release-press pairs, release. The
  // callback runs once more than there are repeats, before each pair and again before the last
  // release, so here three times.
  for (int i = 0; i < repeats; ++i) {
    if (betweenRepeats) betweenRepeats();
    // The final true sets the auto-repeat flag. keyReleased returns early on it, so this release
    // does not count as the key going up.
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(target, &up);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(target, &down);
  }
  if (betweenRepeats) betweenRepeats();
  // Sent without the auto-repeat flag, this is the one release that keyReleased hands on to
  // KeyControl.
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

class WindowInputTest : public jv::testing::LiveWindowTest {
 protected:
  // The window is shown here because the tests read isVisible(), which stays false for a child
  // while its window is hidden.
  void SetUp() override {
    makeWindow();
    window->show();
  }
};

TEST_F(WindowInputTest, HeldArrowActsOncePerEventAndDropsAutoRepeatReleases) {
  playing();
  // Sent to a child: the application filter sees the event at the child
  // and at each parent it propagates to; it acts once.
  holdKey(windowParts(window).playerView, Qt::Key_Right, 2, [this] { clock.advanceBy(30); });
  // The clock moves once more after the real release, so that work scheduled by the key going up
  // is done before the counts are read.
  clock.advanceBy(30);
  // One pause and one play for the whole hold: the repeats neither pause again nor resume in
  // between, and only the real release starts playback.
  EXPECT_EQ(engine.count("pause"), 1);
  EXPECT_EQ(engine.count("play"), 1);
  // Two repeats and the release.
  EXPECT_EQ(engine.seeks(), (QList<qint64>{75000, 75000, 75000}));
  // The count of held key-downs is back at zero after the release, so the next press starts from a
  // fresh state.
  EXPECT_EQ(windowParts(window).keys->playStateKeyDownCount, 0);
}

// One press moves the volume from 50 to 52. The event also travels to the parents of the child,
// and a second handling there would show as 54; seenKeyEvent is what recognises the same event on
// its way up.
TEST_F(WindowInputTest, VolumeKeyOnAChildStepsOnce) {
  playing();
  windowParts(window).voiceSlider->setValue(50);
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(windowParts(window).playerView, &up);
  EXPECT_EQ(windowParts(window).voiceSlider->value(), 52);
}

// A line edit has the input method attribute, which textFieldHasFocus looks for. Left puts the
// cursor between "a" and "b", so Space gives "a b"; Up changes nothing in a single-line field, and
// the slider must stay at its starting 50.
TEST_F(WindowInputTest, TextFieldTakesArrowsAndSpaceAsText) {
  playing();
  auto* edit = new QLineEdit(window->centralWidget());
  edit->show();
  // Focus inside a window counts for the application only while that window is active, hence both
  // activation calls before setFocus.
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  edit->setFocus();
  // Asserted rather than expected: without the focus on the field the keys would go to the
  // player's shortcuts and the checks below would test something else.
  ASSERT_TRUE(runEventLoopUntil([&] { return QApplication::focusWidget() == edit; }, 2000));
  QTest::keyClicks(edit, "ab");
  QTest::keyClick(edit, Qt::Key_Left);
  QTest::keyClick(edit, Qt::Key_Space);
  QTest::keyClick(edit, Qt::Key_Up);
  // Time is moved on before the engine is checked, so that a seek put off by the scheduler would
  // show up too.
  clock.advanceBy(100);
  EXPECT_EQ(edit->text(), "a b");
  EXPECT_TRUE(engine.seeks().isEmpty());
  EXPECT_EQ(engine.count("pause"), 0);
  EXPECT_EQ(windowParts(window).voiceSlider->value(), 50);
}

// Sent to the window itself, the press lands in the KeyPress case of event(), which passes an
// unrepeated Space to keyDownNotify. State 3 is the paused state, the one a held arrow also
// produces.
TEST_F(WindowInputTest, SpaceReachingTheWindowTogglesPlayback) {
  playing();
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(window.get(), &space);
  EXPECT_EQ(engine.engineState, 3);
}

TEST_F(WindowInputTest, TopBarFollowsTheControlBarsAndThePlayImageTheState) {
  ASSERT_NE(windowParts(window).titlebarView, nullptr);
  EXPECT_EQ(windowParts(window).titleToolbarView->parentWidget(), windowParts(window).titlebarView);
  EXPECT_FALSE(windowParts(window).titlebarView->isVisible());
  playing();
  // isVisible() also depends on the parents, which is why the bar can be checked this way only in
  // a window that SetUp has shown.
  window->setControlBarVisible(true);
  EXPECT_TRUE(windowParts(window).titlebarView->isVisible());
  window->setTitle(QStringLiteral("clip.mp4"));
  EXPECT_EQ(windowParts(window).titlebarView->titleTextField->text(), "clip.mp4");
  window->setControlBarVisible(false);
  EXPECT_FALSE(windowParts(window).titlebarView->isVisible());

  window->updateTheme();
  EXPECT_EQ(windowParts(window).playerButton->themeImageId(), 9);
  // The fake engine's state is set directly, so updateTheme is called to make the window read it
  // again. The play image goes from 9 to 10, while the bar keeps its open-media colour in state 3
  // and loses it only in state 0.
  engine.engineState = 3;
  window->updateTheme();
  EXPECT_EQ(windowParts(window).playerButton->themeImageId(), 10);
  EXPECT_EQ(windowParts(window).titlebarView->color(),
            ThemeColorManager::color(EnumUiObject(2), EnumShowState::press));
  engine.engineState = 0;
  window->updateTheme();
  EXPECT_EQ(windowParts(window).titlebarView->color(),
            ThemeColorManager::color(EnumUiObject(2), EnumShowState::normal));
}

// No update method is called here: the switch must reach the window through the language
// notification. English is set first so that the result does not depend on the language left by an
// earlier test, and set again at the end because the manager is shared.
TEST_F(WindowInputTest, LanguageSwitchChangesTheFixedTexts) {
  LocalizableManager& texts = LocalizableManager::shareInstance();
  texts.setLanguage(std::optional<QString>(QStringLiteral("en")));
  EXPECT_EQ(windowParts(window).clarityButton->text(), "Original");
  texts.setLanguage(std::optional<QString>(QStringLiteral("zh-CN")));
  EXPECT_EQ(windowParts(window).clarityButton->text(), QString::fromUtf8("原画"));
  EXPECT_EQ(windowParts(window).playerButton->toolTip(),
            LocalizableManager::string(QStringLiteral("player_control_tool_tip_play")));
  texts.setLanguage(std::optional<QString>(QStringLiteral("en")));
  EXPECT_EQ(windowParts(window).clarityButton->text(), "Original");
}

// The second media is a copy of the first and keeps the name "720P", so the text expected in its
// row can only come from is_origin and not from the name.
TEST_F(WindowInputTest, CloudFileButtonsAndList) {
  DriveFileEntity entity;
  entity.id = QStringLiteral("f1");
  entity.name = QStringLiteral("film.mkv");
  DriveFileMedia a;
  a.media_id = QStringLiteral("m1");
  a.media_name = QStringLiteral("720P");
  DriveFileMedia b = a;
  b.media_id = QStringLiteral("m2");
  b.is_origin = true;
  entity.medias = std::vector<DriveFileMedia>{a, b};
  VipPrivilegeManager::shared().setCurrentFileKind(
      FileKind(CloudFile{entity, QStringLiteral("m1")}));
  playing();
  // The engine keeps the speed as a percentage in text: "150" divided by 100 is shown as "1.5x".
  // It is set before updatePrivilegeView, which refreshes the button.
  engine.configs[104] = QStringLiteral("150");
  window->updatePrivilegeView();
  EXPECT_EQ(windowParts(window).clarityButton->text(), "720P");
  EXPECT_TRUE(windowParts(window).clarityButton->isEnabled());
  EXPECT_EQ(windowParts(window).videoSpeedButton->text(), "1.5x");
  window->showClarityView();
  ASSERT_TRUE(window->clarityWindow()->isVisible());
  const auto rows = window->clarityListVC()->shownRows();
  // The size is asserted because the next check indexes the second row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->nameLabel->text(),
            LocalizableManager::string(QStringLiteral("player_control_resolution_original")));
  // The button toggles the list.
  window->showClarityView();
  EXPECT_FALSE(window->clarityWindow()->isVisible());
}

// ---------------------------------------------------------------------------
// Over libmpv

class WindowInputPlaybackTest : public ::testing::Test {
 protected:
  // Ten frames a second with a key frame every ten puts key frames one second apart, so a seek
  // that stops at a key frame lands within about a second of its target.
  void SetUp() override {
    // A clip long enough for a 15-second step and back.
    clip = folder.filePath(QStringLiteral("long.mkv"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc2=size=160x90:rate=10:duration=40", "-c:v",
                                            "libx264", "-preset", "ultrafast", "-g", "10", clip});
    // A missing ffmpeg also ends here, since waitForFinished returns false when the process did
    // not start. GTEST_SKIP leaves SetUp at once, so window stays empty, and TearDown still runs.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
      GTEST_SKIP() << "ffmpeg could not make the clip";
    window = jv::testing::newPlayingWindow();
    window->show();
  }
  void TearDown() override { jv::testing::closePlayingWindow(window); }
  // State and position are read from the shared player manager, the real engine's side, not from
  // what the window displays.
  qint64 state() const { return OrbPlayerManager::shard().orbPlayerGetState(); }
  qint64 position() const { return OrbPlayerManager::shard().orbPlayerGetPosition(); }

  // Members are destroyed in reverse order: the window goes first, then the folder with the clip,
  // and the test home last, after everything that may use it.
  jv::testing::TestHome home;
  QTemporaryDir folder;
  QString clip;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(WindowInputPlaybackTest, HeldRightSeeksForwardThenPlaybackResumes) {
  // The clip is opened by the shell's notification, so the whole path from a double-clicked file
  // to playback is exercised.
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                               QStringList{clip});
  // Playing (state 4) is not enough: the slider must be enabled as well before a seek by key is
  // tried.
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return state() == 4 && windowParts(window).progressSlider->isEnabled(); }));
  const qint64 before = position();
  bool pausedWhileHeld = false;
  // With one repeat the callback runs twice. The pause can be seen only while the key is down, so
  // the state is sampled there and any sighting is kept.
  holdKey(windowParts(window).playerView, Qt::Key_Right, 1, [&] {
    // Let the engine take what the previous event asked for.
    runEventLoopFor(100);
    pausedWhileHeld = pausedWhileHeld || state() == 3;
  });
  EXPECT_TRUE(pausedWhileHeld);
  // A step is 15 seconds; the 14000 leaves one second for the seek to land on an earlier key
  // frame. From position 500, playback must reach at least 14500.
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4 && position() >= before + 14000; }))
      << "state " << state() << " position " << position() << " from " << before;

  // A small window keeps the minimum width of an open media.
  window->resize(300, 200);
  // The event loop runs so that the resize event, and a size set back by the rule in event(), are
  // taken before the size is read.
  runEventLoopFor(200);
  EXPECT_EQ(window->width(), 600);
  EXPECT_GE(window->height(), 235);
}

}  // namespace

namespace {

TEST_F(WindowInputTest, HostEventsQuitOrRefreshByWhatPlays) {
  auto queue = std::make_shared<jv::DrainableQueue>();
  // Work posted to the main queue now waits for drain(), which lets the test decide when the
  // effects of a host event happen.
  jv::MainQueue::install(queue);
  int terminations = 0;
  // The window's own function quits the application, which would end the test run, so it is
  // replaced by a counter.
  windowParts(window).terminateApplication = [&] { ++terminations; };
  VipPrivilegeManager& host = VipPrivilegeManager::shared();
  DriveFileEntity entity;
  entity.id = QStringLiteral("f1");
  DriveFileMedia a;
  a.media_id = QStringLiteral("m1");
  a.media_name = QStringLiteral("720P");
  DriveFileMedia b = a;
  b.media_id = QStringLiteral("m2");
  entity.medias = std::vector<DriveFileMedia>{a, b};

  // With a local file playing, losing the drive or its login must not close the player.
  host.setCurrentFileKind(FileKind(LocalFile{"/m/a.mp4"}));
  host.driveDidDisconnect();
  host.onDriveEvent(DriveEventType::logout, {});
  queue->drain();
  EXPECT_EQ(terminations, 0);

  // With a cloud file, login refreshes the quality button, while logout and disconnect each ask
  // for termination once, giving 1 and then 2. Media "m2" copied its name from "m1", so the button
  // reads "720P".
  host.setCurrentFileKind(FileKind(CloudFile{entity, QStringLiteral("m2")}));
  host.onDriveEvent(DriveEventType::login, {});
  queue->drain();
  EXPECT_EQ(terminations, 0);
  EXPECT_EQ(windowParts(window).clarityButton->text(), "720P");
  EXPECT_TRUE(windowParts(window).clarityButton->isEnabled());
  host.onDriveEvent(DriveEventType::logout, {});
  queue->drain();
  EXPECT_EQ(terminations, 1);
  host.driveDidDisconnect();
  queue->drain();
  EXPECT_EQ(terminations, 2);
  // The queue is process-wide, so the test's own one is taken out again before other tests run.
  jv::MainQueue::install(nullptr);
}

}  // namespace

namespace {

// The pointer leaving the window takes the strip's controls away; coming
// back shows the top bar's toolbar, except while a cast runs.
TEST_F(WindowInputTest, PointerEnteringAndLeavingTheWindow) {
  playing();
  // Entering the strip first brings its controls out; without that, the check after the leave
  // event would pass with nothing having been hidden.
  window->playlistEntered();
  ASSERT_FALSE(windowParts(window).playlistView->topView->isHidden());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window.get(), &leave);
  EXPECT_TRUE(windowParts(window).playlistView->topView->isHidden());
  EXPECT_FALSE(windowParts(window).playlistView->maskView->isHidden());

  // Both values are tried on the same window, casting first, so the second round also shows that
  // the toolbar returns once the cast is over.
  for (const bool casting : {true, false}) {
    windowParts(window).playback->isCastting = casting;
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_EQ(windowParts(window).titleToolbarView->isHidden(), casting) << casting;
  }
  windowParts(window).playback->isCastting = false;
}

}  // namespace
