// A screenshot of the settings panel slid in over the playing clip, taken
// under a virtual X server and kept as a build artifact.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "SidePanels/SidePanels.h"
#include "Controller/PlaybackController.h"
#include "View/ShotsUnderX.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

// Set only for the child process that the outer test starts; without it TakeShot skips itself.
constexpr const char* kShotsVariable = "JV_SIDE_PANEL_SHOTS";
const QString kShot = QStringLiteral("settings-panel.png");

QString shotPath(const QString& name) { return QStringLiteral(JV_ARTIFACTS_DIR "/") + name; }

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

TEST(SidePanelShotsUnderX, TakeShot) {
  if (qEnvironmentVariableIsEmpty(kShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from SidePanelScreenshots";
  QTemporaryDir folder;
  const auto media = jv::testing::OrbTestMedia::make(folder.path());
  ASSERT_TRUE(media);
  auto window = jv::testing::newPlayingWindow();
  window->show();
  // Holding one picture keeps the video still behind the panel while it moves and is captured.
  ASSERT_NO_FATAL_FAILURE(jv::testing::playAndHoldOnOnePicture(*window, media->video));

  // The same call opens and closes the panel; the second one below slides it out.
  window->doExpandSetting();
  SettingViewController* setting = window->sidePanels()->settingController;
  // The panel has arrived when its right edge meets the central widget's, for example x 700 for a
  // 300-wide panel in 1000, and no child named "slide" is left. The second condition rules out an
  // animation that is still alive.
  const auto slidIn = [&] {
    return setting->x() == window->centralWidget()->width() - setting->width() &&
           !setting->findChild<QObject*>("slide");
  };
  ASSERT_TRUE(runEventLoopUntil(slidIn, 10000));
  // Gives the final frame time to reach the X server, because the capture reads the screen.
  runEventLoopFor(300);
  ASSERT_TRUE(window->checkHasExpandSideView());
  // Captured from the screen and not rendered from the widgets, so the picture shows the panel as
  // composed over the video.
  const QPixmap shot = window->screen()->grabWindow(window->winId());
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(shotPath(kShot)));

  // Closing slides it out and hides it.
  window->doExpandSetting();
  ASSERT_TRUE(runEventLoopUntil([&] { return setting->isHidden(); }, 10000));
  EXPECT_FALSE(window->checkHasExpandSideView());
  jv::testing::closePlayingWindow(window);
}

TEST(SidePanelScreenshots, SettingsPanelOverThePausedClipUnderXvfb) {
  ASSERT_TRUE(jv::testing::OrbTestMedia::ffmpegAvailable())
      << "no ffmpeg: scripts/install-deps.sh installs it";
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  // An old picture must not pass for this run's result.
  QFile::remove(shotPath(kShot));

  const jv::testing::ChildRun shots = xvfb.runTest(kShotsVariable, "SidePanelShotsUnderX.TakeShot");
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(shots));
  const QImage image(shotPath(kShot));
  ASSERT_FALSE(image.isNull());
  // The panel's dark face covers the right-hand part of the picture.
  const QColor right = image.pixelColor(image.width() - 40, image.height() / 2);
  // The sample is 40 pixels from the right edge at mid-height, well inside the panel. Lightness
  // runs from 0 to 255, so below 80 is clearly dark.
  EXPECT_LT(right.lightness(), 80) << right.name().toStdString();
}

}  // namespace
