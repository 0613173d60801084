/*
 * Drives the panels in a pretend window of 800 x 500 and checks their frames, the calls they make
 * on the window and the order of those calls. Two things are held back until a test releases them:
 * work on the scheduler waits for the virtual clock, and a slide waits in a list until the test
 * ends it. That lets a test look at the state before, during and after a move. The pure rules in
 * side_panel are checked against tables, without any panels.
 */
#include "SidePanels/SidePanels.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "platform/testing/TestHome.h"

namespace {

// A window of 800 x 500 that records what the panels ask of it.
class RecordingHost : public SidePanels::Host {
 public:
  // Tests change this to stand for a new window size; the content widget does not follow and has
  // to be resized separately.
  QSize size{800, 500};
  QStringList calls;
  QSize windowSize() const override { return size; }
  void showTheButtomView() override { calls << "showTheButtomView"; }
  void checkResignFirstResponder() override { calls << "checkResignFirstResponder"; }
  void checkToResetTimer() override { calls << "checkToResetTimer"; }
  void updateSettingButtonState() override { calls << "updateSettingButtonState"; }
  void updateCastListButtonState() override { calls << "updateCastListButtonState"; }
  void navigationRightButtonsEnable(bool enable) override {
    // The bool is written as a number: "navigation 1" for on, "navigation 0" for off.
    calls << QStringLiteral("navigation %1").arg(enable);
  }
  void showPlaylistView() override { calls << "showPlaylistView"; }
};

class SidePanelsTest : public ::testing::Test {
 protected:
  SidePanelsTest() {
    // The members are built before this body runs, so the panels were made while the content still
    // had its default size.
    content.resize(host.size);
    // The slides are recorded; each ends when the test says so.
    panels.animate = [this](QWidget* panel, const QRect& frame, std::function<void()> done) {
      // Only the target x is noted, as in "castToast -> 800"; y and size are checked through
      // geometry().
      slides << QStringLiteral("%1 -> %2").arg(panel->objectName()).arg(frame.x());
      // Until the test ends the slide, the panel keeps its old frame. The new frame is set before
      // done(), because the completion may read it.
      pending.push_back([panel, frame, done] {
        panel->setGeometry(frame);
        done();
      });
    };
  }
  // Ends every slide under way.
  void finishSlides() {
    // The list is moved out first, because a completion may start another slide and so append to
    // `pending` during the loop. Such a slide waits for the next call.
    auto running = std::move(pending);
    pending.clear();
    for (auto& end : running) end();
  }
  // The queued panel work runs, then the slides end.
  void settle() {
    // The queued work has to run first, since it is what starts the slides. Advancing by 0 runs
    // what is due now and leaves the button update, due after 500 ms, waiting.
    clock.advanceBy(0);
    finishSlides();
  }

  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  RecordingHost host;
  QWidget content;
  // Declared after the content, host and clock it refers to, so that it is built after them and
  // destroyed before them.
  SidePanels panels{content, host, clock};
  QStringList slides;
  std::vector<std::function<void()>> pending;
};

TEST_F(SidePanelsTest, PanelsStartClosedOutsideTheRightEdge) {
  // The settings panel parks 30 points past the edge, at 800 + 30 = 830, while the cast panels
  // park right at 800.
  EXPECT_EQ(panels.settingController->geometry(),
            QRect(830, 0, SettingViewController::designedWidth, 500));
  EXPECT_EQ(panels.castDevicesListView->geometry(), QRect(800, 0, SidePanels::castListWidth, 500));
  // Against the bottom edge: 500 - 52 = 448.
  EXPECT_EQ(panels.castToastView->geometry(), QRect(800, 448, 52, 52));
  EXPECT_FALSE(panels.isSettingOpen());
  EXPECT_FALSE(panels.checkHasExpandSideView());
  EXPECT_FALSE(panels.isSettingVisible());
}

TEST_F(SidePanelsTest, CastListTogglesAndItsOperationsRunAfterTheCaller) {
  panels.doExpandCast(false);
  // Queued: the frame is the old one until the caller's turn has ended.
  EXPECT_EQ(panels.castDevicesListView->x(), 800);
  settle();
  EXPECT_EQ(panels.castDevicesListView->x(), 800 - SidePanels::castListWidth);
  EXPECT_TRUE(panels.isCastPanelOpen(panels.castDevicesListView));
  EXPECT_TRUE(host.calls.contains("checkToResetTimer"));
  // settle() moved the clock by 0 only, so the delayed button update is still to come.
  EXPECT_FALSE(host.calls.contains("updateCastListButtonState"));
  clock.advanceBy(500);
  EXPECT_TRUE(host.calls.contains("updateCastListButtonState"));

  // Asked to open again while open: it closes.
  panels.doExpandCast(false);
  settle();
  EXPECT_EQ(panels.castDevicesListView->x(), 800);
  EXPECT_FALSE(panels.isCastPanelOpen(panels.castDevicesListView));
  panels.doExpandCast(false);
  settle();
  EXPECT_TRUE(panels.isCastPanelOpen(panels.castDevicesListView));
}

TEST_F(SidePanelsTest, AnOpenToastAskedToOpenWithoutAnimationClosesAnimated) {
  // Open, the toast lies at 800 - 52 = 748.
  panels.updateCastToastWithIsHidden(false, false);
  clock.advanceBy(0);
  EXPECT_TRUE(slides.isEmpty());  // opened without animation
  EXPECT_EQ(panels.castToastView->geometry(), QRect(748, 448, 52, 52));

  // All 52 points are inside, more than the 30 needed to count as open, so asking to open turns
  // into closing. The slide is recorded although `animated` is false.
  panels.updateCastToastWithIsHidden(false, false);
  clock.advanceBy(0);
  EXPECT_EQ(slides, QStringList{"castToast -> 800"});
  EXPECT_EQ(panels.castToastView->x(), 748);  // under way
  finishSlides();
  EXPECT_EQ(panels.castToastView->geometry(), QRect(800, 448, 52, 52));
}

TEST_F(SidePanelsTest, CastPanelCountsAsOpenOnlyWithMoreThanThirtyPointsInside) {
  // The limit is strict: at 770 exactly 30 points are inside and the panel counts as closed, at
  // 769 it is 31 and open. For showsInside a single point is enough, so 799 shows and 800 does
  // not.
  const struct {
    int x;
    bool castOpen;
    bool shows;
  } rows[] = {{770, false, true}, {769, true, true}, {800, false, false}, {799, false, true}};
  for (const auto& row : rows) {
    EXPECT_EQ(side_panel::castPanelOpen(800, row.x), row.castOpen) << row.x;
    EXPECT_EQ(side_panel::showsInside(800, row.x), row.shows) << row.x;
  }
  EXPECT_TRUE(side_panel::settingClosed(800, 800, false));
  EXPECT_TRUE(side_panel::settingClosed(800, 500, true));
  EXPECT_FALSE(side_panel::settingClosed(800, 500, false));
}

TEST_F(SidePanelsTest, SettingsPanelSlidesInOnItsFirstTabAndOutHidden) {
  // Starts from another tab, so that the return to the subtitle tab can be seen.
  panels.settingController->selectTab(SettingViewController::more);
  panels.doExpandSetting();
  // At once, in the caller's turn; the slide later. Until it has come in,
  // the panel does not report itself visible.
  EXPECT_FALSE(panels.settingController->isHidden());
  // It is no longer hidden, but its frame still starts at 830, outside the window.
  EXPECT_FALSE(panels.isSettingVisible());
  EXPECT_EQ(panels.settingController->selectedTab(), SettingViewController::subtitle);
  EXPECT_EQ(
      slides,
      QStringList{
          QStringLiteral("settingPanel -> %1").arg(800 - SettingViewController::designedWidth)});
  EXPECT_EQ(host.calls, (QStringList{"showTheButtomView", "checkToResetTimer"}));
  finishSlides();
  EXPECT_TRUE(panels.isSettingOpen());
  EXPECT_TRUE(panels.isSettingVisible());
  EXPECT_TRUE(panels.checkHasExpandSideView());
  // The first two calls came before the slide ended; these two come only with its completion.
  EXPECT_EQ(host.calls.mid(2),
            (QStringList{"checkResignFirstResponder", "updateSettingButtonState"}));

  // The same operation closes it: out to W + 30, then hidden.
  host.calls.clear();
  slides.clear();
  panels.doExpandSetting();
  EXPECT_EQ(slides, QStringList{"settingPanel -> 830"});
  // While it slides out the frame is still inside, so it keeps reporting itself visible until the
  // completion.
  EXPECT_TRUE(panels.isSettingVisible());
  finishSlides();
  EXPECT_FALSE(panels.isSettingVisible());
  EXPECT_FALSE(panels.checkHasExpandSideView());
  EXPECT_EQ(host.calls, (QStringList{"checkToResetTimer", "checkResignFirstResponder",
                                     "updateSettingButtonState"}));
}

TEST_F(SidePanelsTest, HidingAClosedSettingsPanelChangesNothingAndWithoutAnimationItStaysVisible) {
  // The panel is parked at 830, past the edge at 800, and so counts as closed already.
  panels.updateSettingWithIsHidden(true, true);
  finishSlides();
  EXPECT_TRUE(slides.isEmpty());
  EXPECT_TRUE(host.calls.isEmpty());  // not even the button

  panels.updateSettingWithIsHidden(false, false);
  EXPECT_TRUE(slides.isEmpty());
  EXPECT_EQ(panels.settingController->x(), 500);
  // Without animation the panel is only moved out, not hidden, and the button is not refreshed.
  panels.updateSettingWithIsHidden(true, false);
  EXPECT_EQ(panels.settingController->x(), 830);
  EXPECT_FALSE(panels.settingController->isHidden());
  EXPECT_FALSE(host.calls.contains("updateSettingButtonState"));
  // Parked outside, it does not report itself visible, so the toggle
  // brings it back in.
  EXPECT_FALSE(panels.isSettingVisible());
  panels.doExpandSetting();
  EXPECT_EQ(slides.last(), QStringLiteral("settingPanel -> 500"));
  finishSlides();
  EXPECT_TRUE(panels.isSettingOpen());
}

TEST_F(SidePanelsTest, HidingAllLeavesTheToastAndTheControlPanel) {
  panels.updateCastToastWithIsHidden(false, false);
  panels.updateCastControlPanelViewWithIsHidden(false);
  panels.updateCastViewWithIsHidden(false, false);
  // The three cast operations above are queued and run together here; the settings operation below
  // acts at once.
  clock.advanceBy(0);
  panels.updateSettingWithIsHidden(false, false);
  ASSERT_TRUE(panels.isCastPanelOpen(panels.castDevicesListView));
  // Drops the calls made while opening, so that the checks below see only those made by closing.
  host.calls.clear();

  panels.hiddenAllSideView();
  settle();
  EXPECT_FALSE(panels.isSettingOpen());
  EXPECT_FALSE(panels.isCastPanelOpen(panels.castDevicesListView));
  EXPECT_TRUE(panels.isCastPanelOpen(panels.castToastView));
  EXPECT_FALSE(panels.castPaneltView->isHidden());
  EXPECT_FALSE(host.calls.contains("updateCastListButtonState"));
  clock.advanceBy(500);
  // The settings panel's own slide also refreshes its button, so there can be more than two
  // entries; only the last two belong to the delayed update.
  const QStringList buttons = host.calls.filter("ButtonState");
  EXPECT_EQ(buttons.mid(buttons.size() - 2),
            (QStringList{"updateSettingButtonState", "updateCastListButtonState"}));
}

TEST_F(SidePanelsTest, OnlyTheEnhancedCastPanelOpenIsNoExpandedSideView) {
  panels.doExpandTrengthenCast(false);
  settle();
  EXPECT_TRUE(panels.isCastPanelOpen(panels.castTrengthenView));
  // Only the settings, filter and panorama panels count here, although this cast panel lies well
  // inside the window.
  EXPECT_FALSE(panels.checkHasExpandSideView());
  // Opening it closed the settings panel first but left the cast list.
  panels.updateCastViewWithIsHidden(false, false);
  clock.advanceBy(0);
  // With `hide` true just this panel closes, and the cast list opened in between stays.
  panels.doExpandTrengthenCast(true);
  settle();
  EXPECT_FALSE(panels.isCastPanelOpen(panels.castTrengthenView));
  EXPECT_TRUE(panels.isCastPanelOpen(panels.castDevicesListView));
}

TEST_F(SidePanelsTest, ControlPanelCoversTheWindowAndTurnsTheWindowButtonsOff) {
  panels.updateCastControlPanelViewWithIsHidden(false);
  EXPECT_TRUE(panels.castPaneltView->isHidden());  // queued
  clock.advanceBy(0);
  EXPECT_FALSE(panels.castPaneltView->isHidden());
  EXPECT_EQ(panels.castPaneltView->size(), host.size);
  EXPECT_EQ(host.calls, QStringList{"navigation 0"});
  // The size is read when the operation runs, so even hiding fits the panel to the new window.
  host.size = QSize(900, 600);
  panels.updateCastControlPanelViewWithIsHidden(true);
  clock.advanceBy(0);
  EXPECT_TRUE(panels.castPaneltView->isHidden());
  EXPECT_EQ(panels.castPaneltView->size(), QSize(900, 600));
  EXPECT_EQ(host.calls, (QStringList{"navigation 0", "navigation 1"}));
}

TEST_F(SidePanelsTest, AResizeKeepsOpenPanelsAtTheRightEdgeAndClosedOnesOutside) {
  panels.updateSettingWithIsHidden(false, false);
  host.size = QSize(1000, 600);
  content.resize(host.size);
  // Qt holds back the resize event of a widget that is not shown, so the test makes the call
  // itself.
  panels.windowResized();
  EXPECT_EQ(panels.settingController->geometry(),
            QRect(1000 - SettingViewController::designedWidth, 0,
                  SettingViewController::designedWidth, 600));
  // Closed before (at the old edge 800): closed after, not "open" by 200.
  EXPECT_EQ(panels.castDevicesListView->geometry(), QRect(1000, 0, SidePanels::castListWidth, 600));
  EXPECT_EQ(panels.castToastView->geometry(), QRect(1000, 548, 52, 52));
}

TEST_F(SidePanelsTest, HistoryClosesTheSlidingPanelsAndShowsTheStrip) {
  panels.updateSettingWithIsHidden(false, false);
  host.calls.clear();
  panels.doExpandHistory();
  // No clock step is needed, because the settings panel's part is not queued.
  finishSlides();
  EXPECT_FALSE(panels.isSettingOpen());
  EXPECT_TRUE(host.calls.contains("showPlaylistView"));
}

TEST_F(SidePanelsTest, ThePanoramaListCountsAsAnExpandedSideViewOnceItLiesInside) {
  // A child of the content, but on the stack: it is destroyed before the fixture, which also
  // clears the QPointer set below.
  QWidget picker(&content);
  picker.setGeometry(800, 0, 244, 500);
  panels.panoramaListView = &picker;
  EXPECT_FALSE(panels.checkHasExpandSideView());
  picker.move(799, 0);
  EXPECT_TRUE(panels.checkHasExpandSideView());
  picker.move(800 - 244, 0);
  EXPECT_TRUE(panels.checkHasExpandSideView());
}

TEST(SidePanelRules, VisibilityButtonLooksAndTheKeyboard) {
  const QSize window(800, 500);
  // The frame must overlap the window in both directions: x = 799 leaves one column inside, while
  // y = 500 lies just below the last row, 499.
  const struct {
    bool hidden;
    QRect frame;
    bool visible;
  } panels[] = {
      {false, QRect(500, 0, 300, 500), true},  {true, QRect(500, 0, 300, 500), false},
      {false, QRect(830, 0, 300, 500), false}, {false, QRect(800, 0, 300, 500), false},
      {false, QRect(799, 0, 300, 500), true},  {false, QRect(0, 500, 300, 80), false},
  };
  for (const auto& p : panels) {
    EXPECT_EQ(side_panel::reportsVisible(p.hidden, p.frame, window), p.visible)
        << p.hidden << " " << p.frame.x() << "," << p.frame.y();
  }

  // An empty look means the button keeps its image. An event on the button wins over a resting
  // pointer, and so does an open panel.
  const struct {
    bool open, eventOn, pointerOn;
    std::optional<int> look;
  } looks[] = {
      {true, false, false, 1},  {false, true, false, 1},  {false, true, true, 1},
      {false, false, true, {}}, {false, false, false, 0}, {true, false, true, 1},
  };
  for (const auto& l : looks) {
    EXPECT_EQ(side_panel::buttonLook(l.open, l.eventOn, l.pointerOn), l.look)
        << l.open << l.eventOn << l.pointerOn;
  }
  EXPECT_EQ(side_panel::themeLook(true), std::nullopt);
  EXPECT_EQ(side_panel::themeLook(false), 0);

  // Each row after the first sets one field, as any one is enough. A panorama mode counts when it
  // is not 0, so -1 does too.
  const struct {
    side_panel::KeyboardPanels panels;
    bool takes;
  } keyboard[] = {
      {{}, false},
      {{true, false, 0, false}, true},
      {{false, true, 0, false}, true},
      {{false, false, 2, false}, true},
      {{false, false, -1, false}, true},
      {{false, false, 0, true}, true},
  };
  for (const auto& k : keyboard) {
    EXPECT_EQ(side_panel::anyViewVisible(k.panels), k.takes)
        << k.panels.settingVisible << k.panels.captureVisible << k.panels.panoramaMode
        << k.panels.filterVisible;
  }
}

TEST_F(SidePanelsTest, WorkQueuedBeforeThePanelsWentIsDropped) {
  auto host2 = std::make_unique<RecordingHost>();
  QWidget content2;
  auto gone = std::make_unique<SidePanels>(content2, *host2, clock);
  gone->hiddenAllSideView();
  gone->updateCastViewWithIsHidden(false, true);
  // The clock outlives the panels and still holds their work, which has only a weak hold on them
  // and must find them gone.
  gone.reset();
  // Long enough for both the work due at once and the button update due after 500 ms.
  clock.advanceBy(1000);
  EXPECT_TRUE(host2->calls.isEmpty());
}

}  // namespace
