// Screenshots of the top bar over the paused clip in the dark and the light
// theme, and of the window in full screen through its own toggle, taken
// under a virtual X server and kept as build artifacts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "Controller/PointerControl.h"
#include "Controller/WindowDelegate.h"
#include "Controller/PlaybackController.h"
#include "Controller/TopBar.h"
#include "View/ShotsUnderX.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

constexpr const char* kShotsVariable = "JV_TOP_BAR_SHOTS";
const QStringList kShots = {"top-bar-dark.png", "top-bar-light.png", "full-screen.png"};

QString shotPath(const QString& name) { return QStringLiteral(JV_ARTIFACTS_DIR "/") + name; }

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

TEST(TopBarShotsUnderX, TakeShots) {
  if (qEnvironmentVariableIsEmpty(kShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from TopBarScreenshots";
  QTemporaryDir folder;
  const auto media = jv::testing::OrbTestMedia::make(folder.path());
  ASSERT_TRUE(media);
  auto window = jv::testing::newPlayingWindow();
  window->show();
  ASSERT_NO_FATAL_FAILURE(jv::testing::playAndHoldOnOnePicture(*window, media->video));
  window->setControlBarVisible(true);
  ThemeColorManager& theme = ThemeColorManager::shard();
  for (const bool dark : {true, false}) {
    theme.appTheme = dark ? AppTheme::dark : AppTheme::light;
    window->updateTheme();
    runEventLoopFor(400);
    // The pointer of the X server may have left the window meanwhile.
    window->setControlBarVisible(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(windowParts(window).titlebarView->isVisible());
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(shotPath(dark ? kShots[0] : kShots[1])));
  }
  theme.appTheme = AppTheme::dark;
  window->updateTheme();

  // The toggle runs the "will" step; the window's state change the "did".
  window->clickEnterFullScreen();
  ASSERT_TRUE(runEventLoopUntil([&] { return window->isInFullScreenMode(); }, 10000));
  EXPECT_FALSE(windowParts(window).windowDelegate->bisFullScreenMutex);
  runEventLoopFor(500);
  const QPixmap full = window->screen()->grabWindow(window->winId());
  EXPECT_TRUE(full.save(shotPath(kShots[2])));
  window->clickEnterFullScreen();
  ASSERT_TRUE(runEventLoopUntil([&] { return !window->isInFullScreenMode(); }, 10000));

  jv::testing::closePlayingWindow(window);
}

TEST(TopBarScreenshots, BothThemesAndFullScreenUnderXvfb) {
  ASSERT_TRUE(jv::testing::OrbTestMedia::ffmpegAvailable())
      << "no ffmpeg: scripts/install-deps.sh installs it";
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  for (const QString& name : kShots) QFile::remove(shotPath(name));

  const jv::testing::ChildRun shots = xvfb.runTest(kShotsVariable, "TopBarShotsUnderX.TakeShots");
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(shots));
  for (const QString& name : kShots)
    EXPECT_FALSE(QImage(shotPath(name)).isNull()) << name.toStdString();
  // The two themes differ on screen.
  EXPECT_NE(QImage(shotPath(kShots[0])), QImage(shotPath(kShots[1])));
}

}  // namespace
