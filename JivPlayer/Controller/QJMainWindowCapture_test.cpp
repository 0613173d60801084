// The capture panel in the main window over a fake engine on a virtual
// clock: the capture button opens it with the window in capture mode, a
// recording is written by the real capture manager into Downloads (read back
// with ffprobe), the Touch Bar's escape closes it and gives the window back,
// and the still screenshot lands beside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QMessageBox>
#include <QTimer>
#include <QProcess>

#include "ScreenShot/CaptureFile.h"
#include "ScreenShot/GifViewController.h"
#include "Controller/InputTestSupport.h"
#include "Controller/LiveWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/KeyControl.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "Controller/WindowTouchBarHost.h"
#include "JVBasicService/LocalizableManager.h"
#include "Main/ShellNotifications.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::runEventLoopUntil;

class WindowCaptureTest : public jv::testing::LiveWindowTest {
 protected:
  void SetUp() override {
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
    jv::DefaultsStore::setStandard(
        std::make_unique<jv::DefaultsStore>(home.configHome() + "/JivPlayer/defaults.json"));
    makeWindow();
    window->show();
    playing();
    engine.width = 640;
    engine.height = 360;
    engine.configs[901] = QStringLiteral("1");
    // The frame on screen: a white block that moves with every grab.
    windowParts(window).captureFrameSource = [this] {
      QImage frame(640, 360, QImage::Format_RGB32);
      frame.fill(Qt::darkBlue);
      const int step = grabs++;
      for (int y = 100; y < 260; ++y) {
        for (int x = 0; x < 30; ++x) frame.setPixel((step * 30 + x) % 640, y, 0xFFFFFFFF);
      }
      return frame;
    };
  }
  void TearDown() override {
    LiveWindowTest::TearDown();
    jv::DefaultsStore::setStandard(nullptr);
  }
  GifViewController* openPanel() {
    jv::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ShellNotifications::zmButtonMouseDown),
        QVariant::fromValue<QObject*>(window->gifButton()));
    clock.advanceBy(0);
    GifViewController* panel = window->gifViewController();
    if (!panel) return nullptr;
    runEventLoopUntil(
        [&] {
          return panel->isVisible() && panel->screenShotButton->isEnabled() &&
                 !panel->ratioButton->text().isEmpty();
        },
        3000);
    clock.advanceBy(0);
    return panel;
  }
  // The space under the player view in the content.
  int belowPlayer() const {
    return window->centralWidget()->height() -
           windowParts(window).containterView->geometry().bottom() - 1;
  }

  int grabs = 0;
};

TEST_F(WindowCaptureTest, TheButtonOpensThePanelAndEscapeGivesTheWindowBack) {
  ASSERT_TRUE(window->gifButton());
  GifViewController* panel = openPanel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(window->isGifMode());
  EXPECT_TRUE(panel->isShownInWindow());
  // The panel keeps the keyboard from the player's keys.
  EXPECT_TRUE(window->isAnyViewVisible());
  EXPECT_EQ(belowPlayer(), 185);
  EXPECT_TRUE(windowParts(window).titleToolbarView->isHidden());
  EXPECT_EQ(engine.engineState, 3);  // paused by the opening
  EXPECT_EQ(engine.configs[9], "0");
  EXPECT_EQ(panel->timeLabel->text(), "0.0秒");
  EXPECT_EQ(panel->titleTextField->text(), "截动图");
  // The file menu is off in capture mode, all but close and the two items
  // the capture check keeps for a video (add subtitle, media info).
  QMenu* file = window->menuController()->menu("fileMenu");
  ASSERT_TRUE(file);
  const QStringList kept = {"closeItem", "addSubtitleItem", "mediaInfoItem"};
  for (QAction* action : file->actions()) {
    if (!kept.contains(action->objectName()) && !action->isSeparator()) {
      EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    }
  }
  // The size list follows the player view's shape at a 16:9 picture.
  EXPECT_TRUE(panel->ratioButton->text().startsWith("640x"))
      << panel->ratioButton->text().toStdString();

  window->closeCapturePanel();
  runEventLoopUntil([&] { return panel->isHidden(); }, 3000);
  EXPECT_FALSE(window->isGifMode());
  EXPECT_FALSE(window->isAnyViewVisible());
  EXPECT_TRUE(window->centralWidget()->layout()->isEnabled());
  EXPECT_LT(belowPlayer(), 185);
  EXPECT_EQ(engine.configs[9], "1");
  for (QAction* action : file->actions()) EXPECT_TRUE(action->isEnabled());
}

TEST_F(WindowCaptureTest, ARecordingIsWrittenIntoDownloadsAndPreviewed) {
  if (!jv::testing::OrbTestMedia::ffmpegAvailable()) GTEST_SKIP() << "no ffprobe";
  GifViewController* panel = openPanel();
  ASSERT_TRUE(panel);
  GifCapture& capture = panel->capture();
  capture.press(GifCapture::Button::capture, 1000);
  clock.advanceBy(500);
  EXPECT_EQ(capture.type(), gif_capture::recording);
  EXPECT_EQ(engine.engineState, 4);  // playing again
  clock.advanceBy(1650);             // 20 ticks of 0.1 s (the first firing finds it paused)
  runEventLoopUntil([&] { return capture.frameCount() >= 20; }, 5000);
  ASSERT_EQ(capture.frameCount(), 20);
  capture.press(GifCapture::Button::capture, 1003);
  EXPECT_TRUE(panel->progressView->isVisible());
  // The writer runs on the capture queue; its report comes back on the clock.
  ASSERT_TRUE(runEventLoopUntil(
      [&] {
        clock.advanceBy(0);
        return !capture.imagePath.isEmpty();
      },
      20000));
  const QString path = capture.imagePath;
  EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(capture_file::downloadsFolder()).absolutePath());
  EXPECT_TRUE(path.endsWith(".gif"));
  EXPECT_FALSE(panel->progressView->isVisible());
  EXPECT_TRUE(panel->textTipView->isVisible());
  EXPECT_TRUE(panel->previewBgView->isVisible());
  EXPECT_FALSE(windowParts(window).playerView->isVisible());
  EXPECT_TRUE(panel->shareButton->isEnabled());

  QProcess ffprobe;
  ffprobe.start("ffprobe",
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "format=format_name,duration:stream=nb_read_frames,width,height", "-of",
                 "default=nw=1", path});
  ASSERT_TRUE(ffprobe.waitForFinished(30000));
  const QString out = QString::fromUtf8(ffprobe.readAllStandardOutput());
  EXPECT_TRUE(out.contains("format_name=gif")) << out.toStdString();
  // The menu's default quality ("high", 0.125 s) keeps 16 of the 20 frames,
  // each shown 0.1 s.
  EXPECT_TRUE(out.contains("nb_read_frames=16")) << out.toStdString();
  EXPECT_TRUE(out.contains("width=640")) << out.toStdString();
  EXPECT_TRUE(out.contains("duration=1.6")) << out.toStdString();

  // Closing from the window (its close) ends capture mode without a preview.
  window->closeCapturePanel(true);
  EXPECT_FALSE(window->isGifMode());
  EXPECT_FALSE(panel->previewBgView->isVisible());
  EXPECT_TRUE(windowParts(window).playerView->isVisible());
}

TEST_F(WindowCaptureTest, TheStillScreenshotLandsInDownloads) {
  window->takeStillScreenshot();
  clock.advanceBy(100);
  const QDir downloads(capture_file::downloadsFolder());
  const QStringList stills = downloads.entryList({"*.jpg"}, QDir::Files);
  ASSERT_EQ(stills.size(), 1);
  QImage still(downloads.filePath(stills.first()));
  EXPECT_EQ(still.size(), windowParts(window).playerView->size());
}

// A 16:9 picture shown in a view of another shape, with black bars beside
// it: the still, the size list and the animated frames are of the picture,
// bars left out; in APNG mode the panel says so.
TEST_F(WindowCaptureTest, CapturesAreOfThePictureNotOfTheBarsAroundIt) {
  const QSize view = windowParts(window).playerView->size();
  ASSERT_GT(view.width(), 0);
  // The picture's width at the view's height, centred.
  const double pictureWidth = view.height() * 16.0 / 9;
  ASSERT_LT(pictureWidth, view.width() - 20) << "the view must be wider than 16:9";
  const double bar = (view.width() - pictureWidth) / 2;
  const QRectF area(bar / view.width(), 0, pictureWidth / view.width(), 1);
  windowParts(window).capturePictureArea = [area] { return std::optional<QRectF>(area); };
  windowParts(window).captureFrameSource = [view, bar] {
    QImage frame(view, QImage::Format_RGB32);
    frame.fill(Qt::black);
    for (int y = 0; y < frame.height(); ++y) {
      for (int x = qRound(bar); x < frame.width() - qRound(bar); ++x)
        frame.setPixel(x, y, qRgb(200, 200, 200));
    }
    return frame;
  };
  const auto edgesLit = [](const QImage& image) {
    for (int y = 0; y < image.height(); y += 7) {
      for (int x : {0, 1, image.width() - 2, image.width() - 1}) {
        if (qGray(image.pixel(x, y)) < 100) return false;
      }
    }
    return true;
  };

  window->takeStillScreenshot();
  clock.advanceBy(100);
  const QDir downloads(capture_file::downloadsFolder());
  const QStringList stills = downloads.entryList({"*.jpg"}, QDir::Files);
  ASSERT_EQ(stills.size(), 1);
  const QImage still(downloads.filePath(stills.first()));
  EXPECT_NEAR(still.width(), pictureWidth, 2);
  EXPECT_EQ(still.height(), view.height());
  EXPECT_TRUE(edgesLit(still)) << "the still carries the bars";

  jv::DefaultsStore::standard().set(QStringLiteral("dynamicImageFormatKey"),
                                    QStringLiteral("apng"));
  GifViewController* panel = openPanel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->titleTextField->text(), QString::fromUtf8("截动图（APNG）"));
  // 640 wide at the picture's 16:9 (the view's points round it by one).
  const QStringList ratio = panel->ratioButton->text().split('x');
  ASSERT_EQ(ratio.size(), 2) << panel->ratioButton->text().toStdString();
  EXPECT_EQ(ratio[0], "640");
  EXPECT_NEAR(ratio[1].toInt(), 360, 1);
  GifCapture& capture = panel->capture();
  capture.press(GifCapture::Button::capture, 1000);
  clock.advanceBy(500);
  clock.advanceBy(650);
  runEventLoopUntil([&] { return capture.frameCount() >= 5; }, 5000);
  ASSERT_GE(capture.frameCount(), 5);
  capture.press(GifCapture::Button::capture, 1003);
  ASSERT_TRUE(runEventLoopUntil(
      [&] {
        clock.advanceBy(0);
        return !capture.imagePath.isEmpty();
      },
      20000));
  EXPECT_TRUE(capture.imagePath.endsWith(".png"));
  const QImage first(capture.imagePath);
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.size(), QSize(640, ratio[1].toInt()));
  EXPECT_TRUE(edgesLit(first)) << "the animation carries the bars";
  window->closeCapturePanel(true);
}

// Media that are not whole local files: the alert with the source's text,
// answered here, and no panel.
TEST_F(WindowCaptureTest, MediaNotLocalGetTheirAlertAndNoPanel) {
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  const std::pair<qint64, QString> cases[] = {
      {1, "Animated captures are not available while the video is still downloading."},
      {2, "Animated captures are not available for online videos."},
      {3, "Animated captures are not available for cloud videos."},
  };
  for (const auto& [urlFrom, text] : cases) {
    SCOPED_TRACE(urlFrom);
    windowParts(window).playback->urlFromValue = static_cast<URLOpenFrom>(urlFrom);
    QString shown, title;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        shown = box->informativeText();
        title = box->text();
        answer.stop();
        box->done(0);
        return;
      }
    });
    answer.start();
    window->clickGifButtonAction();
    answer.stop();
    EXPECT_EQ(shown, text);
    EXPECT_EQ(title, "Notice");
    EXPECT_FALSE(window->isGifMode());
    EXPECT_EQ(window->gifViewController(), nullptr);
  }
}

// A window narrower than 980 grows about its centre to 980 at its shape and
// goes back when the panel closes; a wider one is kept.
TEST_F(WindowCaptureTest, TheWindowGrowsTo980AndComesBack) {
  window->resize(800, 450);
  QApplication::processEvents();
  const QRect before = window->geometry();
  GifViewController* panel = openPanel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(window->beforeEnterGifWindowFrame(), before);
  EXPECT_EQ(window->width(), 980);
  EXPECT_EQ(window->height(), static_cast<int>(980 / window->currentAspectRatio()));
  EXPECT_NEAR(window->geometry().center().x(), before.center().x(), 2);
  // The player view: 185 below it, 50 above it, at the content's shape.
  const QRect player = windowParts(window).containterView->geometry();
  const int contentH = window->centralWidget()->height();
  EXPECT_EQ(contentH - player.bottom() - 1, 185);
  EXPECT_EQ(player.top(), 50);
  EXPECT_EQ(player.width(), (contentH - 235) * 980 / contentH);
  EXPECT_NEAR(player.center().x(), 490, 1);

  window->closeCapturePanel();
  runEventLoopUntil([&] { return panel->isHidden(); }, 3000);
  EXPECT_EQ(window->size(), before.size());
  EXPECT_TRUE(window->beforeEnterGifWindowFrame().isNull());

  window->resize(1200, 675);
  QApplication::processEvents();
  openPanel();
  EXPECT_TRUE(window->beforeEnterGifWindowFrame().isNull());
  EXPECT_EQ(window->size(), QSize(1200, 675));
}

}  // namespace
