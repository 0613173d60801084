// The main window's pointer as a newcomer meets it: a real X
// server with a window manager (openbox, started here), the real engine
// playing a clip, and input that goes the window system's way (to the
// widget under the pointer), not to a chosen widget. A pointer move over
// the playing video brings the control bar back, which hides again once the
// pointer rests; the seek preview goes when the pointer leaves the progress
// strip, also right after a click on it.
//
// The test program runs itself under Xvfb and openbox for this, since its
// own platform is offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "Controller/PlaybackController.h"
#include "View/ControlWidgets.h"
#include "View/ShotsUnderX.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

constexpr const char* kVariable = "JV_POINTER_UNDER_WM";

qint64 engineState() { return OrbPlayerManager::shard().orbPlayerGetState(); }

// A 20-second clip: it plays through every case without reaching its end.
QString clipIn(const QString& folder) {
  const QString path = folder + "/clip.mp4";
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=640x360:d=20:r=25",
                          "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", path});
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return {};
  return path;
}

class PointerUnderWmChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty(kVariable))
      GTEST_SKIP() << "runs under Xvfb and openbox from PointerUnderWm";
    OrbPlayerMac::setDefaultOption("ao", "null");
    clip_ = clipIn(folder_.path());
    ASSERT_FALSE(clip_.isEmpty());
    window = std::make_unique<QJMainWindowController>();
    window->awakeFromNib();
    window->show();
    ASSERT_TRUE(runEventLoopUntil([&] { return window->isActiveWindow(); }, 5000));
  }
  void TearDown() override { jv::testing::closePlayingWindow(window); }

  // Opens the clip as a double click on a file does and waits until it
  // plays and its first picture is drawn.
  void openAndPlay() {
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                                 QStringList{clip_});
    ASSERT_TRUE(runEventLoopUntil(
        [&] {
          return engineState() == 4 && OrbPlayerManager::shard().orbplayer().framesShown() > 0;
        },
        30000));
  }

  QWindow* handle() { return window->windowHandle(); }
  // A point of `widget` in the window's coordinates.
  QPoint inWindow(QWidget* widget, QPoint at) { return widget->mapTo(window.get(), at); }
  // Moves the pointer as the window system does: to the widget under it.
  void movePointer(QPoint at) {
    QTest::mouseMove(handle(), at);
    runEventLoopFor(50);
    runEventLoopFor(50);
  }
  // The middle of the video, clear of the bars.
  QPoint videoMiddle() {
    return inWindow(windowParts(window).playerView,
                    QPoint(windowParts(window).playerView->width() / 2,
                           windowParts(window).playerView->height() / 3));
  }

  // The widgets under the pointer, for failure messages.
  std::string underPointer() {
    std::string out;
    for (QWidget* w = window->childAt(window->mapFromGlobal(QCursor::pos())); w;
         w = w->parentWidget()) {
      out += std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() +
             (w->hasMouseTracking() ? " (tracks)" : "") + " < ";
    }
    return out;
  }

  QTemporaryDir folder_;
  QString clip_;
  std::unique_ptr<QJMainWindowController> window;
};

// While playing the bar came back only on a pause or a menu action, never on
// a pointer move, so a click aimed at its hidden progress line paused.
TEST_F(PointerUnderWmChild, APointerMoveShowsTheBarWhilePlayingAndItHidesAgain) {
  ASSERT_NO_FATAL_FAILURE(openAndPlay());
  QWidget* bar = windowParts(window).controlFloatingView;
  movePointer(videoMiddle());
  // Resting over the video, the bar hides after its delay.
  ASSERT_TRUE(runEventLoopUntil([&] { return !bar->isVisible(); }, 15000));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    movePointer(videoMiddle() + QPoint(10 * (i + 1), 5));
    EXPECT_TRUE(runEventLoopUntil([&] { return bar->isVisible(); }, 5000)) << underPointer();
    EXPECT_TRUE(engineState() == 4 || engineState() == 5) << engineState();
    EXPECT_TRUE(runEventLoopUntil([&] { return !bar->isVisible(); }, 15000));
  }
}

// The preview under the pointer stayed 10 s and more after the pointer left
// the progress strip, until the next key seek.
TEST_F(PointerUnderWmChild, TheSeekPreviewHidesWhenThePointerLeavesTheStrip) {
  ASSERT_NO_FATAL_FAILURE(openAndPlay());
  QWidget* bar = windowParts(window).controlFloatingView;
  CustomSlider* slider = windowParts(window).progressSlider;
  const auto previewShown = [&] {
    return windowParts(window).mousePointTimeView->isVisible() ||
           windowParts(window).thumbnailPreviewView->isVisible();
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    movePointer(videoMiddle());
    ASSERT_TRUE(runEventLoopUntil([&] { return bar->isVisible(); }, 5000));
    // Along the strip: the preview follows.
    for (int x : {slider->width() / 4, slider->width() / 3, slider->width() / 2}) {
      movePointer(inWindow(slider, QPoint(x, slider->height() / 2)));
    }
    ASSERT_TRUE(runEventLoopUntil(previewShown, 5000));
    // Off the strip, over the video: the preview goes.
    movePointer(videoMiddle());
    EXPECT_TRUE(runEventLoopUntil([&] { return !previewShown(); }, 3000));
  }
  // A click on the strip seeks once the release is handed on; a pointer
  // that has left the strip by then has no preview to see.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    movePointer(videoMiddle());
    ASSERT_TRUE(runEventLoopUntil([&] { return bar->isVisible(); }, 5000));
    const QPoint on = inWindow(slider, QPoint(slider->width() * (i + 1) / 5, slider->height() / 2));
    movePointer(on);
    QTest::mousePress(handle(), Qt::LeftButton, {}, on);
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, on);
    QTest::mouseMove(handle(), videoMiddle());
    runEventLoopFor(500);
    EXPECT_TRUE(runEventLoopUntil([&] { return !previewShown(); }, 3000));
    EXPECT_FALSE(previewShown());
  }
}

// Starts Xvfb and openbox and runs the tests above inside them.
TEST(PointerUnderWm, PointerUnderAWindowManager) {
  ASSERT_TRUE(jv::testing::OrbTestMedia::ffmpegAvailable())
      << "no ffmpeg: scripts/install-deps.sh installs it";
  ASSERT_FALSE(QStandardPaths::findExecutable("openbox").isEmpty())
      << "no openbox: scripts/install-deps.sh installs it";
  QProcess xvfb;
  const QString display = jv::testing::startXvfb(xvfb, "1280x720x24");
  ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
  QProcess wm;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  wm.setProcessEnvironment(env);
  wm.setProcessChannelMode(QProcess::MergedChannels);
  wm.start("openbox", {"--sm-disable"});
  // The manager is up once it names its check window on the root.
  const bool managed = runEventLoopUntil(
      [&] {
        if (wm.state() == QProcess::NotRunning) wm.start("openbox", {"--sm-disable"});
        QProcess xprop;
        xprop.setProcessEnvironment(env);
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        xprop.waitForFinished(30000);
        return xprop.readAllStandardOutput().contains("window id");
      },
      60000);
  QList<jv::testing::ChildRun> runs;
  const char* tests[] = {"APointerMoveShowsTheBarWhilePlayingAndItHidesAgain",
                         "TheSeekPreviewHidesWhenThePointerLeavesTheStrip"};
  if (managed) {
    for (const char* test : tests) {
      runs << jv::testing::runTestOnDisplay(display, kVariable,
                                            QStringLiteral("PointerUnderWmChild.") + test);
    }
  }
  wm.terminate();
  wm.waitForFinished(5000);
  xvfb.terminate();
  xvfb.waitForFinished(5000);
  ASSERT_TRUE(managed) << "openbox did not start";
  for (int i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(tests[i]);
    EXPECT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(runs[i], "[  PASSED  ] 1 test", 6000));
  }
}

}  // namespace
