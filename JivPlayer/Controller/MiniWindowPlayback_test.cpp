// The mini window over the real engine (libmpv, no sound output): entering
// and leaving keeps a ten-second clip playing with no new open, with either
// renderer setting; and, under a virtual X server, screenshots of the mini
// window in its corner and docked at the left edge, and of the speed list,
// kept as build artifacts.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QMouseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include "Popups/ItemListView.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/PointerControl.h"
#include "Controller/PlaybackController.h"
#include "Controller/WindowLevel.h"
#include "Controller/PlayerEngine.h"
#include "Mini/MiniWindowController.h"
#include "View/ShotsUnderX.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

qint64 state() { return OrbPlayerManager::shard().orbPlayerGetState(); }

// A ten-second clip, or empty when ffmpeg cannot make it.
QString makeClip(const QTemporaryDir& folder) {
  return jv::testing::OrbTestMedia::tenSecondClip(folder.path(), "ten-seconds.mkv");
}

void openAndPlay(QJMainWindowController& window, const QString& clip) {
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                               QStringList{clip});
  runEventLoopUntil([&] { return windowParts(window).playback->strVideoURL == clip; }, 5000);
}

class MiniPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jv::testing::OrbTestMedia::ffmpegAvailable()) GTEST_SKIP() << "no ffmpeg";
    clip = makeClip(folder);
    if (clip.isEmpty()) GTEST_SKIP() << "ffmpeg could not make the clip";
    OrbPlayerMac::setDefaultOption("ao", "null");
  }
  void TearDown() override {
    jv::testing::closePlayingWindow(window);
    SettingService::setRenderer(0);
  }

  // Runs the event loop until `done`, noting whether the engine ever left
  // the playing states meanwhile (a reopen passes through closing, ready
  // and opening).
  bool playingUntil(const std::function<bool()>& done, bool& leftPlaying) {
    return runEventLoopUntil(
        [&] {
          const qint64 s = state();
          if (s != 4 && s != 5) leftPlaying = true;
          return done();
        },
        8000);
  }

  jv::testing::TestHome home;
  QTemporaryDir folder;
  QString clip;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(MiniPlaybackTest, EnteringAndLeavingKeepsTheClipPlayingWithoutANewOpen) {
  for (int renderer : {0, 1}) {
    SCOPED_TRACE(renderer);
    SettingService::setRenderer(renderer);
    window = std::make_unique<QJMainWindowController>();
    window->awakeFromNib();
    window->show();
    openAndPlay(*window, clip);
    PlayerEngine& engine = *windowParts(window).engine_;
    ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4 && engine.position() >= 500; }));

    bool leftPlaying = false;
    window->clickPipAction();
    ASSERT_TRUE(window->miniController());
    EXPECT_EQ(windowParts(window).playerView->parentWidget(), window->miniController()->customView);
    const qint64 atEntry = engine.position();
    EXPECT_TRUE(playingUntil(
        [&] { return window->isMiniSwitchComplete() && engine.position() >= atEntry + 1000; },
        leftPlaying));
    EXPECT_TRUE(window->miniController()->isVisible());
    EXPECT_FALSE(leftPlaying);
    // The main window shows the player's background in the picture's place.
    EXPECT_EQ(windowParts(window).containterView->currentWidget(), window->miniBgCustomView());

    window->clickPipAction();
    EXPECT_TRUE(playingUntil([&] { return !window->miniController(); }, leftPlaying));
    EXPECT_EQ(windowParts(window).playerView->parentWidget(), windowParts(window).containterView);
    EXPECT_EQ(windowParts(window).containterView->currentWidget(), windowParts(window).playerView);
    EXPECT_FALSE(window->isInMiniMode());
    const qint64 atExit = engine.position();
    EXPECT_TRUE(playingUntil([&] { return engine.position() >= atExit + 500; }, leftPlaying));
    EXPECT_FALSE(leftPlaying);
    EXPECT_EQ(windowParts(window).playback->strVideoURL, clip);
    jv::testing::closePlayingWindow(window);
  }
}

// Pause and play from the main window (its play/pause action, and the engine
// paused behind the window's back): the mini window's play image follows.
TEST_F(MiniPlaybackTest, TheMiniWindowsPlayImageFollowsPauseAndPlayFromTheMainWindow) {
  window = std::make_unique<QJMainWindowController>();
  window->awakeFromNib();
  window->show();
  openAndPlay(*window, clip);
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
  window->clickPipAction();
  ASSERT_TRUE(window->miniController());
  ASSERT_TRUE(runEventLoopUntil([&] { return window->isMiniSwitchComplete(); }));
  // The load-time update has run: the image shows playing.
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return window->miniController()->playButton->themeImageId() == 60; }));
  QJNSZMButton* play = window->miniController()->playButton;

  windowParts(window).playback->clickPlay(true);
  EXPECT_TRUE(runEventLoopUntil([&] { return state() == 3 && play->themeImageId() == 59; }));
  windowParts(window).playback->clickPlay(true);
  EXPECT_TRUE(runEventLoopUntil([&] { return state() == 4 && play->themeImageId() == 60; }));
  // The engine paused without the window's play/pause (the machine going
  // to sleep does so): the state change alone updates the image.
  windowParts(window).engine_->pause();
  EXPECT_TRUE(runEventLoopUntil([&] { return state() == 3 && play->themeImageId() == 59; }));
}

// ---------------------------------------------------------------------------
// Screenshots

constexpr const char* kShotsVariable = "JV_MINI_WINDOW_SHOTS";
const QStringList kShots = {"mini-window-corner.png", "mini-window-docked-left.png",
                            "speed-list.png"};

QString shotPath(const QString& name) { return QStringLiteral(JV_ARTIFACTS_DIR "/") + name; }

bool saveScreen(const QString& name) {
  QCoreApplication::processEvents();
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  return !shot.isNull() && shot.save(shotPath(name));
}

TEST(MiniWindowShotsUnderX, TakeShots) {
  if (qEnvironmentVariableIsEmpty(kShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from MiniWindowScreenshots";
  QTemporaryDir folder;
  const QString clip = makeClip(folder);
  ASSERT_FALSE(clip.isEmpty());
  auto window = jv::testing::newPlayingWindow();
  window->show();
  openAndPlay(*window, clip);
  ASSERT_TRUE(runEventLoopUntil([] { return state() == 4; }));

  window->clickPipAction();
  ASSERT_TRUE(window->miniController());
  MiniWindowController* mini = window->miniController();
  ASSERT_TRUE(runEventLoopUntil([&] { return window->isMiniSwitchComplete(); }));
  runEventLoopFor(600);
  // The top-right corner of the screen, 20 in.
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_NEAR(mini->frameGeometry().right() + 1, available.right() + 1 - 20, 2)
      << mini->frameGeometry().x();
  EXPECT_NEAR(mini->frameGeometry().top(), available.top() + 20, 2) << mini->frameGeometry().y();
  // The pointer over the window shows its controls.
  QCursor::setPos(mini->geometry().center());
  runEventLoopUntil([&] { return mini->playButton->isVisible(); }, 2000);
  if (!mini->playButton->isVisible()) {
    QMouseEvent move(QEvent::MouseMove, QPointF(mini->width() / 2, mini->height() / 2),
                     QCursor::pos(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(mini, &move);
  }
  runEventLoopFor(300);
  EXPECT_TRUE(mini->closeButton->isVisible());
  EXPECT_TRUE(saveScreen(kShots[0]));

  // Dragged half past the left edge and let go: docked with 40 on screen.
  mini->move(-mini->width() / 2 - 10, mini->y());
  mini->docking->dockToLeftEdge();
  mini->docking->mouseUp();
  ASSERT_TRUE(runEventLoopUntil([&] { return mini->x() + mini->width() == 40; }, 5000));
  runEventLoopFor(400);
  EXPECT_TRUE(mini->blurView->isVisible());
  EXPECT_TRUE(saveScreen(kShots[1]));

  window->clickPipAction();
  ASSERT_TRUE(runEventLoopUntil([&] { return !window->miniController(); }, 5000));
  window->setControlBarVisible(true);
  window->showVideoSpeedView();
  ASSERT_TRUE(window->videoSpeedWindow()->isVisible());
  runEventLoopFor(400);
  window->setControlBarVisible(true);
  EXPECT_TRUE(saveScreen(kShots[2]));
  jv::testing::closePlayingWindow(window);
}

TEST(MiniWindowScreenshots, CornerDockedAndSpeedListUnderXvfb) {
  ASSERT_TRUE(jv::testing::OrbTestMedia::ffmpegAvailable())
      << "no ffmpeg: scripts/install-deps.sh installs it";
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  for (const QString& name : kShots) QFile::remove(shotPath(name));
  const jv::testing::ChildRun shots =
      xvfb.runTest(kShotsVariable, "MiniWindowShotsUnderX.TakeShots");
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(shots));
  for (const QString& name : kShots)
    EXPECT_FALSE(QImage(shotPath(name)).isNull()) << name.toStdString();
}

}  // namespace
