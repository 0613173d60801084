// The window's control bars, buttons, preview and tips over a fake engine,
// offscreen: the widgets follow what the layout classes decide.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "Controller/PlaybackTestSupport.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "View/HoverButton.h"
#include "Main/VipPrivilegeManager.h"
#include "JVBasicService/LocalizableManager.h"
#include "Main/ShellNotifications.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/testing/TestHome.h"

namespace {

// Each test drives one real window with resizes, mouse events, posted notifications or direct
// calls, then reads the geometry, visibility, images or text of its parts. The fixture builds that
// window on a fake engine, whose state and configs the tests write and read directly, and on a
// virtual clock that the tips test advances by hand. Every test starts in engine state 4 with
// control style 0 and changes these itself where it needs others. Managers shared across the
// process are put back afterwards, because they outlive the window.
class WindowControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QJMainWindowController>(&clock, &engine);
    window->awakeFromNib();
    // QWidget::resize stops at the minimum size, so a minimum left in place could keep the narrow
    // widths, down to 340, from being reached.
    window->setMinimumSize(0, 0);
    window->show();
    // The button test relies on this start: its mouse-up on the play button takes the engine from
    // 4 to 3.
    engine.engineState = 4;
    window->setupControlView(0);
  }
  // The window goes while the shared managers are still as it used them. Thumbnails set by the
  // preview test would otherwise still be there for the next test in the process.
  void TearDown() override {
    window.reset();
    VipPrivilegeManager::resetShared();
    ThumbnailManager::shard().removeAll();
  }
  // Only the width varies between calls. Events posted by the resize are handled here, so callers
  // can read the new geometry at once.
  void resize(int w) {
    window->resize(w, 572);
    QCoreApplication::processEvents();
  }
  // The parameter type makes the variant hold a QObject pointer, whatever the button's own class
  // is.
  void post(const char* name, QObject* button) {
    jv::NotificationCenter::defaultCenter().post(name, QVariant::fromValue(button));
  }
  int contentHeight() const { return window->centralWidget()->height(); }

  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  jv::testing::FakeEngine engine;
  // Declared after the clock and the engine it was given by address: members are destroyed in
  // reverse order, so the window never outlives them.
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(WindowControlsTest, FloatingBarAndGroupsFollowTheWindowWidth) {
  // The bar's width in a wide window: what its groups need side by side
  // (more than 520 with this window's groups).
  const int standard = 11 + windowParts(window).voiceSliderControlView->width() + 8 +
                       windowParts(window).playControlView->width() + 8 +
                       windowParts(window).videoToolBarView->width() + 10 +
                       windowParts(window).piptoolbarControlView->width() + 11;
  // The rows below count on this. With groups needing 480 or less, the 500 wide window would have
  // room for all of them.
  ASSERT_GT(standard, 520);
  const struct {
    int width;
    // The bar keeps 10 free on both sides, so 500 gives 480, until it reaches its standard width;
    // from there it is centred. Halves round up: a standard of 521 in 980 leaves 229.5, so x is
    // 230.
    int barX, barW;
    bool video, pipAndVoice;
  } table[] = {
      // Narrower than its groups need: the clarity and speed group goes.
      {500, 10, 480, false, true},
      {980, int(std::lround((980 - standard) / 2.0)), standard, true, true},
      {440, 10, 420, false, true},
      {340, 10, 320, false, false},
  };
  // One window runs through the rows in order, so 980 after 500 also checks that a hidden group
  // comes back.
  for (const auto& row : table) {
    resize(row.width);
    const QRect bar = windowParts(window).controlFloatingView->geometry();
    EXPECT_EQ(bar.x(), row.barX) << row.width;
    EXPECT_EQ(bar.width(), row.barW) << row.width;
    // Never dragged: 43 points above the window's bottom.
    EXPECT_EQ(contentHeight() - bar.bottom() - 1, 43) << row.width;
    // isHidden gives the group's own state. isVisible would also be false just because the bar
    // around it is not shown.
    EXPECT_EQ(!windowParts(window).videoToolBarView->isHidden(), row.video) << row.width;
    EXPECT_EQ(!windowParts(window).piptoolbarControlView->isHidden(), row.pipAndVoice) << row.width;
    EXPECT_EQ(!windowParts(window).voiceSliderControlView->isHidden(), row.pipAndVoice)
        << row.width;
    EXPECT_EQ(windowParts(window).progressSliderControlView->width(), row.barW - 20) << row.width;
  }
}

TEST_F(WindowControlsTest, DraggingTheFloatingBarStopsAboveTheStripAndIsKeptOnResize) {
  resize(980);
  window->showControlView();
  ControlFloatingView* bar = windowParts(window).controlFloatingView;
  const QPoint grip(bar->width() / 2, 50);  // moves count only inside the bar
  QTest::mousePress(bar, Qt::LeftButton, {}, grip);
  EXPECT_TRUE(bar->bisDragging);
  QTest::mouseMove(bar, grip + QPoint(0, 30));  // down: held 43 above the bottom
  // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with a content height
  // of 572 and a bottom of 528 the gap is 43.
  EXPECT_EQ(contentHeight() - bar->geometry().bottom() - 1, 43);
  QTest::mouseMove(bar, grip + QPoint(0, -20));
  // Positions are relative to the bar, which has already risen by 20, so the steps add up: 43 + 20
  // + 40 = 103. A single move of 60 from the grip at 50 would land at -10, outside the bar, and
  // not count.
  QTest::mouseMove(bar, grip + QPoint(0, -40));  // up by 60 in two steps
  QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(0, -40));
  EXPECT_FALSE(bar->bisDragging);
  EXPECT_EQ(contentHeight() - bar->geometry().bottom() - 1, 103);
  EXPECT_TRUE(bar->memory.everDragged());
  // A drag fixes only the height above the bottom; horizontally the bar is centred again.
  resize(900);
  EXPECT_EQ(contentHeight() - bar->geometry().bottom() - 1, 103);
  EXPECT_EQ(bar->x(), int(std::lround((900 - bar->width()) / 2.0)));
}

TEST_F(WindowControlsTest, ShowControlViewDoesNothingWhileTheEngineOpens) {
  // Starts hidden, or a refused show would look the same as a bar that was already up.
  window->hideControlView();
  for (qint64 state : {0, 1, 6}) {
    engine.engineState = state;
    window->showControlView();
    EXPECT_FALSE(windowParts(window).controlFloatingView->isVisible()) << state;
  }
  engine.engineState = 5;
  window->showControlView();
  EXPECT_TRUE(windowParts(window).controlFloatingView->isVisible());
  EXPECT_FALSE(windowParts(window).bottomControlView->isVisible());
}

TEST_F(WindowControlsTest, BottomBarWithoutTheClarityButton) {
  resize(980);
  // The menu's style and the argument below are set to the same value, so both name the bottom
  // bar.
  window->menuController()->controlstyle = 1;
  window->setupControlView(1);
  window->showControlView();
  EXPECT_TRUE(windowParts(window).bottomControlView->isVisible());
  EXPECT_FALSE(windowParts(window).controlFloatingView->isVisible());
  EXPECT_EQ(windowParts(window).bottomControlView->width(), window->centralWidget()->width());
  windowParts(window).clarityButton->hide();
  // Hiding the button by hand moves nothing yet; this call lays the groups out again without it.
  window->updateControlViewState();
  const QRect video = windowParts(window).videoToolBarView->geometry();
  const QRect voice = windowParts(window).voiceSliderControlView->geometry();
  // The volume group ends 18 left of the video group's middle. That middle can fall on a half (x
  // 700, width 101 gives 750.5), hence the tolerance of 1.
  EXPECT_NEAR(voice.x() + voice.width(), video.x() + video.width() / 2.0 - 18, 1);
  const QRect progress = windowParts(window).progressSliderControlView->geometry();
  EXPECT_EQ(progress.x() + progress.width(), voice.x() - 15);
  resize(590);  // narrow: the side groups go, the progress group takes the room
  EXPECT_TRUE(windowParts(window).voiceSliderControlView->isHidden());
  EXPECT_EQ(windowParts(window).progressSliderControlView->geometry().right() + 1,
            window->centralWidget()->width() - 10);
}

TEST_F(WindowControlsTest, ButtonNotificationsSetImagesToolTipsAndActions) {
  windowParts(window).playerButton->setEnabled(true);
  post(ShellNotifications::zmButtonMouseEnter, windowParts(window).playerButton);
  EXPECT_EQ(windowParts(window).playerButton->themeImageId(), 9);
  EXPECT_EQ(windowParts(window).playerButton->themeImageState(), 1);
  EXPECT_EQ(windowParts(window).playerButton->toolTip(),
            LocalizableManager::string("player_control_tool_tip_pause"));
  post(ShellNotifications::zmButtonMouseUp, windowParts(window).playerButton);
  EXPECT_EQ(engine.engineState, 3);  // the play button paused
  // The image id follows the engine, now paused, and the image state follows the pointer, so both
  // differ from the values after the enter.
  post(ShellNotifications::zmButtonMouseExit, windowParts(window).playerButton);
  EXPECT_EQ(windowParts(window).playerButton->themeImageId(), 10);
  EXPECT_EQ(windowParts(window).playerButton->themeImageState(), 0);
  post(ShellNotifications::zmButtonMouseUp, windowParts(window).voiceControlButton);
  EXPECT_TRUE(windowParts(window).playback->bisSliecne);
  EXPECT_EQ(windowParts(window).voiceControlButton->themeImageId(), 12);
  // The flag alone would not show that the engine was told.
  EXPECT_EQ(engine.configs.value(420), "1");
}

TEST_F(WindowControlsTest, PreviewShowsTheTimeOrTheThumbnailButNotBoth) {
  resize(980);
  window->showControlView();
  windowParts(window).playback->allTimeinterval = 60000;
  // The slider's moves come while the pointer is over it.
  windowParts(window).progressSlider->setAttribute(Qt::WA_UnderMouse, true);
  // Half of 60000 is the 30000 expected in the tag.
  window->progressBarMouseMoveNotify(0.5);
  EXPECT_TRUE(windowParts(window).mousePointTimeView->isVisible());
  EXPECT_EQ(windowParts(window).mousePointTimeView->property("tag").toInt(), 30000);
  EXPECT_FALSE(windowParts(window).thumbnailPreviewView->isVisible());

  std::vector<ThumbnailItem> entries;
  // The 101 entries span the whole duration, 0 to 60000 in steps of 600, so entry 50 lies exactly
  // at the pointer's 30000.
  for (int i = 0; i <= 100; ++i)
    entries.push_back({QImage(90, 50, QImage::Format_RGB32), i * 600.0, i, {}});
  ThumbnailManager::shard().setItems(entries);
  window->progressBarMouseMoveNotify(0.5);
  EXPECT_TRUE(windowParts(window).thumbnailPreviewView->isVisible());
  EXPECT_FALSE(windowParts(window).mousePointTimeView->isVisible());

  // The thumbnails are still set, so it is the zero duration alone that hides both views.
  windowParts(window).playback->allTimeinterval = 0;  // no known duration
  window->progressBarMouseMoveNotify(0.5);
  EXPECT_FALSE(windowParts(window).thumbnailPreviewView->isVisible());
  EXPECT_FALSE(windowParts(window).mousePointTimeView->isVisible());
}

TEST_F(WindowControlsTest, TipsStackInTheTopLeftAndFade) {
  // The first tip shows this value divided by 100, as 1.50.
  engine.configs[104] = "150";
  windowParts(window).playback->setLeftTopLabelShow(false, 5);
  windowParts(window).playback->setLeftTopLabelShow(false, 2, "00:00:10/00:01:00");
  // Runs what is due now without moving the time on.
  clock.advanceBy(0);
  EXPECT_TRUE(windowParts(window).tipFields[0]->isVisible());
  EXPECT_TRUE(windowParts(window).tipFields[0]->text().contains("1.50"));
  EXPECT_EQ(windowParts(window).tipFields[1]->text(), "00:00:10/00:01:00");
  EXPECT_LT(windowParts(window).tipFields[0]->y(), windowParts(window).tipFields[1]->y());
  clock.advanceBy(3000);
  EXPECT_FALSE(windowParts(window).tipFields[0]->isVisible());
}

}  // namespace
