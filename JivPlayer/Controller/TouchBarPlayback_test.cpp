// The Touch Bar strip over the real engine (libmpv, software render, no
// sound output) with the test clip: it shows only above its minimum window
// size, a drag on its slider seeks near where it was dropped, and under a
// virtual X server a screenshot of the strip with its filmstrip is kept as
// a build artifact.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <cmath>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "Controller/KeyControl.h"
#include "Controller/PlaybackController.h"
#include "View/ShotsUnderX.h"
#include "Controller/TouchBarStrip.h"
#include "Controller/TouchBarStripSize.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

constexpr const char* kShotsVariable = "JV_TOUCH_BAR_SHOTS";

qint64 state() { return OrbPlayerManager::shard().orbPlayerGetState(); }
qint64 position() { return OrbPlayerManager::shard().orbPlayerGetPosition(); }

// A window playing the clip, 980 x 600.
std::unique_ptr<QJMainWindowController> playingWindow(const QString& clip) {
  auto window = jv::testing::newPlayingWindow();
  window->setMinimumSize(0, 0);
  window->resize(980, 600);
  window->show();
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                               QStringList{clip});
  return window;
}

TouchBarStrip* stripOf(QJMainWindowController& window) {
  return window.findChild<TouchBarStrip*>(QStringLiteral("touchBarStrip"));
}

// Presses the slider at `fromPercent`, drags to `toPercent` and, unless
// `release` is false, lets go there.
void drag(TouchBarSliderView* slider, double fromPercent, double toPercent, bool release = true) {
  const int y = slider->height() / 2;
  const auto at = [&](double percent) {
    return QPoint(static_cast<int>(slider->width() * percent / 100), y);
  };
  QTest::mousePress(slider, Qt::LeftButton, {}, at(fromPercent));
  for (double p = fromPercent; p <= toPercent; p += (toPercent - fromPercent) / 4) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at(p)), slider->mapToGlobal(QPointF(at(p))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    runEventLoopFor(30);
  }
  if (release) QTest::mouseRelease(slider, Qt::LeftButton, {}, at(toPercent));
}

TEST(TouchBarPlaybackTest, StripShowsAboveItsMinimumAndADragSeeksNearTheDrop) {
  jv::testing::TestHome home;
  QTemporaryDir folder;
  const auto media = jv::testing::OrbTestMedia::make(folder.path());
  if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
  auto window = playingWindow(media->video);
  // The first frame sizes the window as the user chose: the resizes below
  // come after it.
  bool sized = false;
  windowParts(window).playback->stepTrace = [&](const QString& step) {
    sized = sized || step == "changeWindowSizeWith";
  };
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4 && sized; }));
  windowParts(window).playback->stepTrace = nullptr;
  // Held paused: the clip is short, and a loaded machine must not see it end
  // before the drag.
  windowParts(window).playback->clickPlay(true);
  ASSERT_TRUE(runEventLoopUntil([] { return state() == 3; }));
  TouchBarStrip* strip = stripOf(*window);
  ASSERT_NE(strip, nullptr);
  // The test screen is as wide as the strip's minimum: a window fitted to
  // it with its frame is narrower. The strip shows from its minimum on.
  window->resize(kTouchBarStripMinimumWindowSize.width() + 20, 600);
  runEventLoopFor(50);
  EXPECT_TRUE(strip->isVisible());
  window->resize(kTouchBarStripMinimumWindowSize.width() - 20, 600);
  runEventLoopFor(50);
  EXPECT_FALSE(strip->isVisible());
  window->resize(980, 600);
  runEventLoopFor(50);
  ASSERT_TRUE(strip->isVisible());

  TouchBarSliderView* slider = strip->progressView();
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(runEventLoopUntil([&] { return slider->slider().enabled; }));
  // A key's step moves the bar's slider at once, before any seek (the
  // clip is shorter than the step: to its end, then to its start).
  ASSERT_TRUE(windowParts(window).keys);
  windowParts(window).keys->keyPressPlayForward(true, 5000);
  EXPECT_EQ(slider->slider().integerValue(), 100);
  windowParts(window).keys->keyPressPlayForward(false, 5000);
  EXPECT_EQ(slider->slider().integerValue(), 0);
  const double duration = static_cast<double>(OrbPlayerManager::shard().orbPlayerGetDuration());
  ASSERT_GT(duration, 0);
  drag(slider, 10, 70);
  const double dropped = slider->slider().integerValue();
  EXPECT_NEAR(dropped, 70, 2);
  // The seek lands near the drop: on it, or on the key frame before it when
  // the engine seeks fast (the clip has one each second).
  const double target = duration * dropped / 100;
  const auto near = [&] {
    const double at = static_cast<double>(position());
    return at <= target + 250 && at >= std::floor(target / 1000) * 1000 - 50;
  };
  EXPECT_TRUE(runEventLoopUntil(near, 10000)) << "at " << position() << " of " << duration;
  jv::testing::closePlayingWindow(window);
}

// Inside the X session: the strip of a window playing the clip, with its
// filmstrip, and with a finger on it (the knob shows a thumbnail).
TEST(TouchBarShotsUnderX, TakeShots) {
  if (qEnvironmentVariableIsEmpty(kShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from TouchBarScreenshots";
  QTemporaryDir folder;
  const auto media = jv::testing::OrbTestMedia::make(folder.path());
  ASSERT_TRUE(media);
  auto window = playingWindow(media->video);
  ASSERT_TRUE(runEventLoopUntil([] { return state() == 4; }));
  // The previews arrive while it plays.
  runEventLoopUntil([] { return ThumbnailManager::shard().thumbnailArray().size() >= 50; }, 15000);
  windowParts(window).playback->clickPlay(true);
  runEventLoopUntil([] { return state() == 3; });
  window->activateWindow();
  runEventLoopFor(400);
  TouchBarStrip* strip = stripOf(*window);
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(strip->isVisible());
  const QPixmap whole = window->screen()->grabWindow(window->winId());
  ASSERT_FALSE(whole.isNull());
  EXPECT_TRUE(whole.save(QStringLiteral(JV_ARTIFACTS_DIR "/touchbar-window.png")));
  const QRect area(strip->mapTo(window.get(), QPoint(0, 0)), strip->size());
  EXPECT_TRUE(whole.copy(area).save(QStringLiteral(JV_ARTIFACTS_DIR "/touchbar-strip.png")));

  TouchBarSliderView* slider = strip->progressView();
  drag(slider, 20, 45, false);  // a finger on the slider
  runEventLoopFor(200);
  const QPixmap touched = window->screen()->grabWindow(window->winId());
  EXPECT_TRUE(
      touched.copy(area).save(QStringLiteral(JV_ARTIFACTS_DIR "/touchbar-strip-touched.png")));
  QTest::mouseRelease(slider, Qt::LeftButton, {},
                      QPoint(slider->width() * 45 / 100, slider->height() / 2));
  jv::testing::closePlayingWindow(window);
}

TEST(TouchBarScreenshots, StripAndFilmstripUnderXvfb) {
  ASSERT_TRUE(jv::testing::OrbTestMedia::ffmpegAvailable())
      << "no ffmpeg: scripts/install-deps.sh installs it";
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  const QStringList names{"touchbar-window", "touchbar-strip", "touchbar-strip-touched"};
  for (const QString& name : names)
    QFile::remove(QStringLiteral(JV_ARTIFACTS_DIR "/%1.png").arg(name));
  const jv::testing::ChildRun shots = xvfb.runTest(kShotsVariable, "TouchBarShotsUnderX.TakeShots");
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(shots));
  for (const QString& name : names) {
    const QImage image(QStringLiteral(JV_ARTIFACTS_DIR "/%1.png").arg(name));
    EXPECT_FALSE(image.isNull()) << name.toStdString();
  }
  // The strip is as high as the bar and as wide as the window.
  const QImage strip(QStringLiteral(JV_ARTIFACTS_DIR "/touchbar-strip.png"));
  EXPECT_EQ(strip.height(), kTouchBarStripHeight);
}

}  // namespace
