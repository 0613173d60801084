// Screenshots of both control-bar styles with the clip playing, at 980 and
// 500 points wide, taken under a virtual X server and kept as build
// artifacts. The test program runs itself under Xvfb for the shots, since
// the program's own platform is offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include "View/ControlWidgets.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "PlayList/PlaylistView.h"
#include "View/ShotsUnderX.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

constexpr const char* kShotsVariable = "JV_CONTROL_BAR_SHOTS";

QString shotPath(int style, int width) {
  return QStringLiteral(JV_ARTIFACTS_DIR "/control-bar-%1-%2.png")
      .arg(style == 1 ? QStringLiteral("bottom") : QStringLiteral("floating"))
      .arg(width);
}

// Inside the X session: plays the clip and grabs the window in each style
// and width.
TEST(ControlBarShotsUnderX, TakeShots) {
  if (qEnvironmentVariableIsEmpty(kShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from ControlBarScreenshots";
  QTemporaryDir folder;
  const auto media = jv::testing::OrbTestMedia::make(folder.path());
  ASSERT_TRUE(media);
  auto window = jv::testing::newPlayingWindow();
  window->setMinimumSize(0, 0);
  window->show();
  ASSERT_NO_FATAL_FAILURE(jv::testing::playAndHoldOnOnePicture(*window, media->video));
  for (int style : {0, 1}) {
    for (int width : {980, 500}) {
      window->menuController()->controlstyle = style;
      window->resize(width, width * 572 / 980);
      jv::testing::runEventLoopFor(200);
      window->setupControlView(style);
      window->showControlView();
      jv::testing::runEventLoopFor(500);
      // The X server may not have the new size yet on a busy machine.
      QPixmap shot;
      jv::testing::runEventLoopUntil([&] {
        shot = window->screen()->grabWindow(window->winId());
        return shot.width() == width;
      });
      ASSERT_FALSE(shot.isNull());
      EXPECT_EQ(shot.width(), width);
      EXPECT_TRUE(shot.save(shotPath(style, width)));
    }
  }
  // The hover box over the bottom bar, once the clip's previews are in.
  window->menuController()->controlstyle = 1;
  window->resize(980, 572);
  window->setupControlView(1);
  window->showControlView();
  ASSERT_TRUE(jv::testing::runEventLoopUntil(
      [] { return ThumbnailManager::shard().items().size() >= 50; }, 30000));
  // The slider's moves come while the pointer is over it. The bars are held
  // as while a menu is open: the hide that follows the start of play (the
  // pointer rests outside the window) would take the box with the bar
  // whenever the machine is slow.
  // The pointer goes on moving over the slider until the box shows: a leave
  // that the resize above still has on its way to the slider, or a bar not
  // yet shown, refuses one move as it would a user's.
  windowParts(window).playback->needShowControlView = true;
  EXPECT_TRUE(jv::testing::runEventLoopUntil(
      [&] {
        windowParts(window).progressSlider->setAttribute(Qt::WA_UnderMouse, true);
        window->progressBarMouseMoveNotify(0.5);
        return windowParts(window).thumbnailPreviewView->isVisible();
      },
      20000));
  jv::testing::runEventLoopFor(300);
  EXPECT_TRUE(windowParts(window).thumbnailPreviewView->isVisible());
  const QPixmap hover = window->screen()->grabWindow(window->winId());
  EXPECT_TRUE(hover.save(QStringLiteral(JV_ARTIFACTS_DIR "/hover-box.png")));
  // The playlist strip expanded under the playing clip: the window grows by
  // the strip, the video keeps its size.
  window->hideProgressPreview();
  const int heightBefore = window->height();
  ASSERT_TRUE(windowParts(window).playlistView && windowParts(window).playlistView->isVisible());
  window->showPlaylist();
  jv::testing::runEventLoopFor(500);
  EXPECT_TRUE(windowParts(window).playlistView->isShow);
  EXPECT_EQ(window->height(), heightBefore + 88);
  const QPixmap strip = window->screen()->grabWindow(window->winId());
  EXPECT_TRUE(strip.save(QStringLiteral(JV_ARTIFACTS_DIR "/playlist-strip-expanded.png")));
  jv::testing::closePlayingWindow(window);
}

TEST(ControlBarScreenshots, BothStylesAt980And500UnderXvfb) {
  ASSERT_TRUE(jv::testing::OrbTestMedia::ffmpegAvailable())
      << "no ffmpeg: scripts/install-deps.sh installs it";
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  for (int style : {0, 1}) {
    for (int width : {980, 500}) QFile::remove(shotPath(style, width));
  }
  QFile::remove(JV_ARTIFACTS_DIR "/hover-box.png");

  const jv::testing::ChildRun shots =
      xvfb.runTest(kShotsVariable, "ControlBarShotsUnderX.TakeShots");
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(shots));
  for (int style : {0, 1}) {
    for (int width : {980, 500}) {
      const QImage image(shotPath(style, width));
      EXPECT_FALSE(image.isNull()) << shotPath(style, width).toStdString();
    }
  }
  EXPECT_FALSE(QImage(JV_ARTIFACTS_DIR "/hover-box.png").isNull());
}

}  // namespace
