// The Touch Bar strip in the main window over a fake engine, offscreen: it
// shows only where the window has room, and a mouse drag on its slider
// scrubs as a touch does.
#include "Controller/TouchBarStrip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <utility>

#include "Controller/PlaybackTestSupport.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "SidePanels/SidePanels.h"
#include "Controller/PlaybackController.h"
#include "Main/ImagePlugins_test_util.h"
#include "Main/VipPrivilegeManager.h"
#include "Controller/TouchBarStripSize.h"
#include "JVBasicService/LocalizableManager.h"
#include "TouchBar/TouchBarIdentifiers.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/testing/TestHome.h"

namespace {

namespace t = touchbar;

// Each test gets a fresh window driven by a virtual clock and a fake engine, so scheduled work
// runs when the test advances the clock. The window is declared last because it holds pointers to
// the clock and the engine and must go before them.
class TouchBarStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QJMainWindowController>(&clock, &engine);
    window->awakeFromNib();
    // Without this the window's own minimum size could stop the tests from making it smaller than
    // the strip needs.
    window->setMinimumSize(0, 0);
    // Above the 800 by 500 the strip asks for, so each test starts with the strip on screen.
    window->resize(980, 572);
    window->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // The window is destroyed first, while the shared objects it may use are still as the test
    // left them.
    window.reset();
    VipPrivilegeManager::resetShared();
    ThumbnailManager::shard().removeAll();
  }
  QToolBar* row() const { return window->findChild<QToolBar*>(QStringLiteral("touchBarRow")); }
  TouchBarStrip* strip() const {
    return window->findChild<TouchBarStrip*>(QStringLiteral("touchBarStrip"));
  }
  void resize(int w, int h) {
    window->resize(w, h);
    QCoreApplication::processEvents();
  }
  // A media playing: 100 s long, at 20 s.
  void play() {
    engine.engineState = 4;
    engine.durationMs = 100000;
    engine.positionMs = 20000;
    windowParts(window).playback->playBeginUpdateUI();
    // Lets work that was put on the virtual clock come due before the events are handled.
    clock.advanceBy(1);
    QCoreApplication::processEvents();
  }
  // The engine logs its calls as text, with the arguments after a space. The tests read the second
  // word of a seek as milliseconds, so "setPosition 60000" means 60 s.
  QStringList seeks() const { return engine.calls.filter(QStringLiteral("setPosition")); }

  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  jv::testing::FakeEngine engine;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(TouchBarStripTest, ShowsOnlyAboveItsMinimumWindowSizeAcrossTheWindow) {
  ASSERT_NE(row(), nullptr);
  ASSERT_NE(strip(), nullptr);
  EXPECT_TRUE(row()->isVisible());
  EXPECT_EQ(strip()->width(), window->width());
  EXPECT_EQ(strip()->height(), kTouchBarStripHeight);
  // The point just below the strip's last row, in window coordinates, must be the window's height,
  // which leaves no gap under it.
  EXPECT_EQ(strip()->mapTo(window.get(), QPoint(0, strip()->height())).y(),
            window->height());  // along the bottom
  EXPECT_LE(window->centralWidget()->geometry().bottom(),
            strip()->mapTo(window.get(), QPoint(0, 0)).y());

  // The bar's items in order: escape, play, progress, settings, full screen, volume.
  for (const QString& id : {t::kEscButton, t::kPlayButton, t::kProgressButton, t::kSettingButton,
                            t::kFullScreenButton, t::kVolumeButton}) {
    EXPECT_NE(strip()->controlFor(id), nullptr) << id.toStdString();
  }
  auto* settings = qobject_cast<QToolButton*>(strip()->controlFor(t::kSettingButton));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->text(), LocalizableManager::string(QStringLiteral("touchbar_settings")));
  // The comparison above would also hold if the lookup merely returned its key; this rules that
  // out.
  EXPECT_FALSE(settings->text().startsWith(QStringLiteral("touchbar_")));

  // One dimension at a time falls a single pixel short, 799 by 572 and then 980 by 499, so each
  // limit is checked alone. Exactly 800 by 500 shows the strip again: the limits are inclusive.
  resize(kTouchBarStripMinimumWindowSize.width() - 1, 572);
  EXPECT_FALSE(row()->isVisible());
  resize(980, kTouchBarStripMinimumWindowSize.height() - 1);
  EXPECT_FALSE(row()->isVisible());
  resize(kTouchBarStripMinimumWindowSize.width(), kTouchBarStripMinimumWindowSize.height());
  EXPECT_TRUE(row()->isVisible());
}

TEST_F(TouchBarStripTest, TheSettingsItemOpensAndClosesTheSettingsPanel) {
  auto* settings = qobject_cast<QToolButton*>(strip()->controlFor(t::kSettingButton));
  ASSERT_NE(settings, nullptr);
  SidePanels& panels = *window->sidePanels();
  // Nothing open: the item does nothing.
  settings->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(panels.settingController->isHidden());
  play();
  settings->click();
  // The panel may need real time to open, so the event loop runs until it has, for five seconds at
  // most.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return panels.isSettingOpen() && panels.isSettingVisible(); }, 5000));
  settings->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return panels.settingController->isHidden(); }, 5000));
}

TEST_F(TouchBarStripTest, ADragOnTheSliderPausesAndSeeksAtRelease) {
  play();
  TouchBarSliderView* slider = strip()->progressView();
  ASSERT_NE(slider, nullptr);
  EXPECT_TRUE(slider->slider().enabled);
  const int y = slider->height() / 2;
  // At a width of 400 these are 100 and 240, so the drag goes from 25 to 60 percent of the track.
  const int x0 = slider->width() / 4, x1 = slider->width() * 3 / 5;
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(x0, y));
  EXPECT_TRUE(slider->slider().bisTouch);
  EXPECT_EQ(engine.count(QStringLiteral("pause")), 1);  // paused for the scrub
  QTest::mouseMove(slider, QPoint(x1, y));
  // The move is also sent straight to the slider, so the drag does not depend on how the simulated
  // pointer move is delivered. A second move to the same place does no harm, as it sets the same
  // value.
  QMouseEvent move(QEvent::MouseMove, QPointF(x1, y), slider->mapToGlobal(QPointF(x1, y)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(slider, &move);
  // The log is emptied just before the release, so the seeks and the play counted below come from
  // the end of the drag and not from its course.
  engine.calls.clear();
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x1, y));
  EXPECT_FALSE(slider->slider().bisTouch);
  // Gives a seek scheduled on the virtual clock the time to reach the engine.
  clock.advanceBy(10);
  const QStringList after = seeks();
  ASSERT_FALSE(after.isEmpty());
  // Where it was dropped: about 60 % of 100 s.
  const qint64 ms = after.last().section(QLatin1Char(' '), 1, 1).toLongLong();
  // The whole-number value can differ from the exact one by up to 1, which is 1000 ms of the 100 s
  // media; hence the tolerance.
  EXPECT_NEAR(ms, 100000.0 * slider->slider().integerValue() / 100, 1000);
  EXPECT_NEAR(ms, 60000, 2000);
  // The scrub's pause ends with it.
  EXPECT_EQ(engine.count(QStringLiteral("play")), 1);
}

TEST_F(TouchBarStripTest, ALostGrabEndsTheTouchWithTheValueOfThatMoment) {
  play();
  TouchBarSliderView* slider = strip()->progressView();
  const int y = slider->height() / 2;
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
  ASSERT_TRUE(slider->slider().bisTouch);
  // Drops the calls made by the press, so what is counted next was caused by the lost touch.
  engine.calls.clear();
  // A width of 700 is below the limit of 800. Hiding the strip sends the slider a hide event, and
  // that cancels the touch and runs the final action. The slider is only hidden, not destroyed, so
  // the pointer stays usable below.
  resize(700, 572);  // the strip goes away under the finger
  EXPECT_FALSE(slider->slider().bisTouch);
  EXPECT_EQ(engine.count(QStringLiteral("play")),
            1);  // the pause made at the touch's beginning ends
  clock.advanceBy(10);
  ASSERT_FALSE(seeks().isEmpty());
  // The press was at half the width, so the value is about 50 and the seek goes to about 50000 ms.
  EXPECT_NEAR(seeks().last().section(QLatin1Char(' '), 1, 1).toDouble(), 50000, 2000);
  // Progress updates reach the slider again.
  resize(980, 572);
  windowParts(window).playback->touchBarProgress(33, true);
  // The value comes from the playback this time, without a touch: the slider would not take it if
  // the cancelled touch were still held.
  EXPECT_EQ(slider->slider().doubleValue(), 33);
}

TEST_F(TouchBarStripTest, VolumePopoverShowsAndSetsTheWindowsVolume) {
  windowParts(window).playback->setCurrentVolume(35);
  strip()->openVolumePopover();
  TouchBarVolumePopup* popup = strip()->volumePopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->slider()->value(), 35);
  EXPECT_EQ(popup->level()->text(), QStringLiteral("35%"));
  popup->slider()->setSliderPosition(80);
  // The popup listens to the slider's user actions, and triggering one runs its handler as a key
  // or a click on the track would. A plain setValue() would move the slider without telling the
  // window.
  popup->slider()->triggerAction(QAbstractSlider::SliderMove);
  EXPECT_EQ(windowParts(window).playback->getCurrentVolume(), 80.0);
  EXPECT_EQ(popup->level()->text(), QStringLiteral("80%"));
  // The speaker mutes through the window; the window's own update follows.
  popup->speaker()->click();
  // The click runs the item's accessory action and then refreshes the popup, so mute state and
  // slider can be checked at once.
  EXPECT_TRUE(windowParts(window).playback->getVoiceMuteState());
  EXPECT_EQ(popup->slider()->value(), 0);
  popup->hide();
}

TEST_F(TouchBarStripTest, PlayImageFollowsThePlayback) {
  play();
  windowParts(window).playback->openSuccessStartToPlay();
  const auto bar = windowParts(window).playback->touchBar.lock();
  ASSERT_NE(bar, nullptr);
  TouchBarManager& manager = *bar;
  // The button shows what a click would do, not the current state: the pause picture while
  // playing, the play picture once paused.
  EXPECT_EQ(manager.touchBar()->itemForIdentifier(t::kPlayButton)->image, t::kImagePause);
  windowParts(window).playback->clickPlay(true);  // pause
  EXPECT_EQ(manager.touchBar()->itemForIdentifier(t::kPlayButton)->image, t::kImagePlay);
}

// The strip's bundled pictures, as icons made from their files would be
// (the desktop's icon theme has none of them here), read without a format
// to detect: a new process (the test program run again for the second case
// alone) has loaded no image plug-in after making every icon.
TEST(TouchBarStripIconsTest, TheBundledPicturesAreReadAsPngAtTheirSizes) {
  // Each pair names the model's image and the bundled file that should stand behind it.
  for (const auto& [image, file] :
       {std::pair{t::kImagePlay, "icon_play_hover_dark"},
        std::pair{t::kImageFolder, "button_openfile_hover_dark"},
        std::pair{t::kImageEnterFullScreen, "touchbar_fullscreen_enter"}}) {
    QIcon files;
    files.addFile(QStringLiteral(":/images/%1.png").arg(QLatin1String(file)));
    files.addFile(QStringLiteral(":/images/%1@2x.png").arg(QLatin1String(file)));
    // With the files missing both icons would be empty and would compare equal, so their presence
    // is checked first.
    ASSERT_FALSE(files.availableSizes().isEmpty()) << file;
    // Calls lookUpIcon() and not iconFor(), so the picture is really read and does not come from
    // the cache.
    const QIcon icon = TouchBarStrip::lookUpIcon(image);
    EXPECT_EQ(icon.availableSizes(), files.availableSizes()) << file;
    const QSize size = files.availableSizes().first();
    // Both pictures are brought to one pixel format, so the comparison is about their pixels and
    // not about how each was stored.
    EXPECT_EQ(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32),
              files.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32))
        << file;
  }
}

TEST(TouchBarStripIconsDeathTest, MakingTheIconsLoadsNoImagePlugIn) {
  // In this style the child process starts the test program anew. A plain fork would inherit image
  // plug-ins that earlier tests had loaded, and the first check would fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (ImagePluginsLoaded() != 0) _exit(2);
        for (const QString& image : {t::kImagePlay, t::kImagePause, t::kImageEnterFullScreen,
                                     t::kImageExitFullScreen, t::kImageSkipBack, t::kImageSkipAhead,
                                     t::kImageFolder, t::kImageVolumeMedium, t::kImageVolumeMute}) {
          // The exit code tells which check failed: 2 means a plug-in was loaded before the start,
          // 4 that an icon came out empty, 3 that making the icons loaded a plug-in.
          if (TouchBarStrip::lookUpIcon(image).isNull()) _exit(4);
        }
        _exit(ImagePluginsLoaded() == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
