// The picture values of the settings panel's video tab over the real engine
// (libmpv, no sound output), offscreen: dragging Brightness up lightens the
// rendered picture of a grey clip and Contrast down flattens a bar
// pattern, at once while it plays; the values stored are applied again to
// the next media, as after a restart; the numbers beside the sliders are
// the engine's -100...+100 and fit their labels.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "SidePanels/SettingViewController.h"
#include "SidePanels/SidePanels.h"
#include "SidePanels/VideoViewController.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "Setting/SettingService.h"
#include "View/ControlWidgets.h"
#include "View/EqualizerControl.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

// A clip made by ffmpeg from a lavfi source.
QString makeClip(const QString& folder, const QString& name, const QString& source) {
  const QString path = QDir(folder).filePath(name);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                source + (source.contains(u'=') ? ":" : "=") + "size=320x180:rate=25:duration=30",
                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return {};
  return path;
}

struct Grey {
  double mean = 0;
  double spread = 0;  // standard deviation
};

Grey greyOf(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  double sum = 0, squares = 0;
  int n = 0;
  // The middle of the view, inside the picture whatever borders the
  // view's shape leaves around it.
  for (int y = rgb.height() / 4; y < rgb.height() * 3 / 4; y += 2) {
    for (int x = rgb.width() / 4; x < rgb.width() * 3 / 4; x += 2) {
      const double g = qGray(rgb.pixel(x, y));
      sum += g;
      squares += g * g;
      ++n;
    }
  }
  if (n == 0) return {};
  const double mean = sum / n;
  return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

class PictureValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jv::testing::OrbTestMedia::ffmpegAvailable()) GTEST_SKIP() << "no ffmpeg";
    SettingService::resetForTesting();
    window = jv::testing::newPlayingWindow();
    window->resize(800, 450);
    window->show();
  }
  void TearDown() override {
    jv::testing::closePlayingWindow(window);
    SettingService::resetForTesting();
  }
  OrbPlayerMac& engine() { return OrbPlayerManager::shard().orbplayer(); }
  void open(const QString& clip) {
    const quint64 before = engine().framesShown();
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                                 QStringList{clip});
    ASSERT_TRUE(runEventLoopUntil([&] {
      return OrbPlayerManager::shard().orbPlayerGetState() == 4 &&
             windowParts(window).playerButton->isEnabled() && engine().framesShown() > before + 2;
    }));
  }
  // The picture once it meets `wanted` (the filter chain is rebuilt by
  // libmpv on its own time), or as it is when the generous bound is up.
  Grey pictureWhen(const std::function<bool(const Grey&)>& wanted) {
    Grey g;
    runEventLoopUntil([&] {
      g = greyOf(engine().currentFrame());
      return wanted(g);
    });
    return g;
  }
  Grey pictureNow() {
    const quint64 now = engine().framesShown();
    EXPECT_TRUE(runEventLoopUntil([&] { return engine().framesShown() >= now + 5; }));
    return greyOf(engine().currentFrame());
  }
  VideoViewController& videoTab() {
    SettingViewController& setting = *window->sidePanels()->settingController;
    setting.selectTab(SettingViewController::video);
    return *setting.videoViewController();
  }
  // Drags a slider to one end as a user does.
  static void dragToEnd(EqualizerControl* slider, bool right) {
    const int y = slider->height() / 2, middle = slider->width() / 2;
    const int end = right ? slider->width() + 40 : -40;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(middle, y));
    QMouseEvent drag(QEvent::MouseMove, QPointF(end, y), slider->mapToGlobal(QPointF(end, y)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(slider, &drag);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(end, y));
  }

  jv::testing::TestHome home;
  QTemporaryDir folder;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(PictureValuesTest, BrightnessAndContrastChangeTheRenderedPicture) {
  const QString grey = makeClip(folder.path(), "grey.mp4", "color=c=0x606060");
  const QString bars = makeClip(folder.path(), "bars.mp4", "smptebars");
  ASSERT_FALSE(grey.isEmpty());
  ASSERT_FALSE(bars.isEmpty());
  open(grey);
  const Grey plain = pictureNow();
  ASSERT_NEAR(plain.mean, 0x60, 12);

  VideoViewController& tab = videoTab();
  dragToEnd(tab.slider(0), true);  // brightness +100
  ASSERT_DOUBLE_EQ(tab.slider(0)->value(), 1.0);
  const Grey lighter = pictureWhen([&](const Grey& g) { return g.mean > plain.mean + 60; });
  EXPECT_GT(lighter.mean, plain.mean + 60) << plain.mean << " -> " << lighter.mean;
  // The number the engine got, whole.
  QLabel* number = tab.sliderValueLabel(0);
  EXPECT_EQ(number->text(), "100");
  EXPECT_GE(number->contentsRect().width(), number->fontMetrics().horizontalAdvance("-100"));

  dragToEnd(tab.slider(0), false);  // brightness -100
  const Grey darker = pictureWhen([&](const Grey& g) { return g.mean < plain.mean - 40; });
  EXPECT_LT(darker.mean, plain.mean - 40) << plain.mean << " -> " << darker.mean;
  EXPECT_EQ(number->text(), "-100");
  EXPECT_GE(number->contentsRect().width(), number->fontMetrics().horizontalAdvance("-100"));
  SettingService::setEqualizerValue(0.5, VideoEqualizerTypeBrightness);

  // Contrast down on bars: the picture's spread of greys shrinks.
  open(bars);
  const Grey barsPlain = pictureWhen([](const Grey& g) { return g.spread > 30; });
  ASSERT_GT(barsPlain.spread, 30);
  dragToEnd(videoTab().slider(1), false);  // contrast -100
  const Grey flat = pictureWhen([&](const Grey& g) { return g.spread < barsPlain.spread / 3; });
  EXPECT_LT(flat.spread, barsPlain.spread / 3) << barsPlain.spread << " -> " << flat.spread;

  // After a restart only the settings store knows the value: the engine's
  // picture values start neutral, and the next media gets the stored ones
  // again.
  OrbPlayerManager::shard().orbPlayerClose();
  ASSERT_TRUE(
      runEventLoopUntil([&] { return OrbPlayerManager::shard().orbPlayerGetState() == 0; }));
  for (VideoEqualizerType type :
       {VideoEqualizerTypeBrightness, VideoEqualizerTypeContrast, VideoEqualizerTypeSaturation,
        VideoEqualizerTypeGamma, VideoEqualizerTypeHue}) {
    OrbPlayerManager::update(type, 0);
  }
  open(bars);
  EXPECT_LT(pictureWhen([&](const Grey& g) { return g.spread < barsPlain.spread / 3; }).spread,
            barsPlain.spread / 3);
  EXPECT_DOUBLE_EQ(
      jv::DefaultsStore::standard().value(QStringLiteral("VideoEqualizerType.1")).toDouble(), 0.0);
}

}  // namespace
