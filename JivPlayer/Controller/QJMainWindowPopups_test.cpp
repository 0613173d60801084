// The main window's pop-up lists through their widgets, over a fake engine
// on a virtual clock: the speed list's rows and place, a speed choice, and
// every list closing on deactivation or Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "Controller/InputTestSupport.h"
#include "Controller/LiveWindow_test_util.h"
#include "Popups/ItemListView.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "SidePanels/SidePanels.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "View/HoverButton.h"
#include "Popups/PopupItems.h"
#include "Controller/WindowLevel.h"
#include "Popups/CastServicesList.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::runEventLoopUntil;

// Gives each test a shown window, activated where the platform allows it, over the fake engine.
// The tests open lists through the window's own methods, press rows by calling their handlers, and
// read the result from widgets, engine settings and the stored defaults.
class PopupWindowTest : public jv::testing::LiveWindowTest {
 protected:
  void SetUp() override {
    makeWindow();
    window->show();
    window->activateWindow();
    // The result is ignored on purpose of the flow here: a test that depends on activation asserts
    // it itself.
    runEventLoopUntil([&] { return window->isActiveWindow(); }, 2000);
  }
  QRect globalFrame(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
};

TEST_F(PopupWindowTest, SpeedListRowsPlaceAndChoice) {
  engine.engineState = 4;
  // Setting 104 is where the fake engine keeps the speed: the choice below is read back from it.
  engine.configs[104] = QStringLiteral("150");
  // Both control styles are run, because the list stands on a different bar in each.
  for (int style : {0, 1}) {
    window->menuController()->controlstyle = style;
    window->setupControlView(style);
    window->showVideoSpeedView();
    QJBorderlessWindow* list = window->videoSpeedWindow();
    ASSERT_TRUE(list->isVisible());
    const std::vector<EventViewVC*> rows = list->listController->shownRows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows.front()->nameLabel->text(), "3.0x");
    // Six rows of 32 make 192.
    EXPECT_EQ(list->geometry().size(), QSize(100, 192));
    QWidget* bar = style == 1 ? static_cast<QWidget*>(windowParts(window).bottomControlView)
                              : static_cast<QWidget*>(windowParts(window).controlFloatingView);
    // QRect::bottom() is top + height - 1, so the added 1 gives the edge just past the list. It
    // must meet the bar's top with no gap.
    EXPECT_EQ(list->geometry().bottom() + 1, globalFrame(bar).top()) << "style " << style;
    EXPECT_TRUE(windowParts(window).playback->needShowControlView);
    window->windowDidResignKey(list);
    EXPECT_FALSE(list->isVisible());
  }
  window->showVideoSpeedView();
  QJBorderlessWindow* list = window->videoSpeedWindow();
  // Calls the row's handler directly, with no mouse event. Index 3 counts from the fastest row,
  // 3.0x, at the top.
  list->listController->shownRows()[3]->mouseDownHandler();  // 1.25x
  // One choice must reach the engine as a percentage, the button as a title, and close the list.
  EXPECT_EQ(engine.configs.value(104), "125");
  EXPECT_EQ(windowParts(window).videoSpeedButton->text(), "1.25x");
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(windowParts(window).playback->needShowControlView);
}

TEST_F(PopupWindowTest, WindowSizeListUnderItsButton) {
  window->showWindowSize();
  QJBorderlessWindow* list = window->windowSizeWindow();
  ASSERT_TRUE(list->isVisible());
  const QRect button = globalFrame(windowParts(window).windowSizeButton);
  // Three rows of 32 make 96.
  EXPECT_EQ(list->geometry().size(), QSize(100, 96));
  // The 1 makes up for QRect::bottom() lying inside the button; the 4 is the gap below it.
  EXPECT_EQ(list->geometry().top(), button.bottom() + 1 + 4);
  EXPECT_EQ(windowParts(window).windowSizeButton->themeImageId(), 29);
  list->listController->shownRows()[2]->mouseDownHandler();  // width
  EXPECT_FALSE(list->isVisible());
  // The image follows the choice: 29 stands for the default size, 30 for the long side and 31 for
  // the width, as in the table of the next test.
  EXPECT_EQ(windowParts(window).windowSizeButton->themeImageId(), 31);
}

TEST_F(PopupWindowTest, AFirstFrameAppliesTheStoredWindowSizeAgainWithoutStoringIt) {
  engine.engineState = 4;
  engine.width = 640;
  engine.height = 320;
  engine.configs[106] = QStringLiteral("2");
  // Without a minimum size the window is free to take whatever frame the routine works out.
  window->setMinimumSize(0, 0);
  jv::DefaultsStore& store = jv::DefaultsStore::standard();
  // What the menu's routine gives from the same frame is what a first
  // frame must give; "Width" is not "width", so it is the default way.
  const struct {
    const char* stored;
    void (MainMenuController::*routine)();
    int image;
    QRect start;  // a tall one tells the long side from the width
  } rows[] = {{"width", &MainMenuController::applyWidthWindowSize, 31, QRect(40, 40, 700, 500)},
              {"Width", &MainMenuController::applyDefaultWindowSize, 29, QRect(40, 40, 700, 500)},
              {"long", &MainMenuController::applyLongSideWindowSize, 30, QRect(40, 40, 620, 700)},
              {"width", &MainMenuController::applyWidthWindowSize, 31, QRect(40, 40, 620, 700)}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    const QRect& start = row.start;
    window->setGeometry(start);
    QCoreApplication::processEvents();
    (window->menuController()->*row.routine)();
    // The expected frame comes from the menu's routine itself, so the test holds no copy of the
    // size rules. The window is then put back to the same start.
    const QRect expected = window->geometry();
    window->setGeometry(start);
    QCoreApplication::processEvents();
    // If the routine left the frame as it was, the comparison after the first frame would pass
    // without proving anything.
    ASSERT_NE(window->geometry(), expected) << "the routine must change this frame";

    store.set(QStringLiteral("key.window.size.type"), QString::fromLatin1(row.stored));
    // State 1 is a marker. In the default row the image is 29 before and after, so the state going
    // back to 0 is what shows the redraw.
    windowParts(window).windowSizeButton->setThemeImage(29, 1);
    windowParts(window).playback->onFirstFrameRender();
    // The resize is put off to the scheduler: the frame stays as it was until the clock is run,
    // even by 0.
    EXPECT_EQ(window->geometry(), start);  // after the engine's callback
    clock.advanceBy(0);
    EXPECT_EQ(window->geometry(), expected);
    // The stored text must come through unchanged; "Width" is treated as the default size but not
    // rewritten.
    EXPECT_EQ(store.string(QStringLiteral("key.window.size.type")),
              QString::fromLatin1(row.stored));
    EXPECT_EQ(windowParts(window).windowSizeButton->themeImageId(), row.image);
    EXPECT_EQ(windowParts(window).windowSizeButton->themeImageState(), 0);
  }
}

TEST_F(PopupWindowTest, APlayStartDrawsTheFrontAndWindowSizeButtonsForTheirState) {
  jv::DefaultsStore::standard().set(QStringLiteral("key.window.size.type"), QStringLiteral("long"));
  engine.engineState = 4;
  engine.durationMs = 100000;
  for (bool always : {true, false}) {
    windowParts(window).playback->isFrontAlways = always;
    // Image 0 and state 1 are stale on purpose, so the expected values can come from nothing but
    // playBeginUpdateUI.
    windowParts(window).frontButton->setThemeImage(0, 1);
    windowParts(window).windowSizeButton->setThemeImage(0, 1);
    windowParts(window).playback->playBeginUpdateUI();
    EXPECT_EQ(windowParts(window).frontButton->themeImageId(), always ? 28 : 27);
    EXPECT_EQ(windowParts(window).frontButton->themeImageState(), 0);
    EXPECT_EQ(windowParts(window).windowSizeButton->themeImageId(), 30);
    EXPECT_EQ(windowParts(window).windowSizeButton->themeImageState(), 0);
  }
}

TEST_F(PopupWindowTest, DeactivationOrEscapeClosesEachListAndEscapeDoesNotQuit) {
  int terminations = 0;
  // Counts requests to quit in place of ending the test process.
  windowParts(window).terminateApplication = [&] { ++terminations; };
  for (std::size_t i = 0; i < 4; ++i) {
    QJBorderlessWindow* list = window->popupWindow(i);
    ASSERT_NE(list, nullptr);
    for (bool escape : {false, true}) {
      list->resize(100, 64);
      list->show();
      list->activateWindow();
      // The list is shown directly here and not by its button, so the flag its opening would set
      // is set by hand.
      windowParts(window).playback->needShowControlView = true;
      // A list has to be active first, or activating another window would send it no deactivation.
      ASSERT_TRUE(runEventLoopUntil([&] { return list->isActiveWindow(); }, 2000)) << i;
      if (escape) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
      } else {
        // Stands for a click elsewhere: activating the main window deactivates the list.
        window->activateWindow();
      }
      EXPECT_TRUE(runEventLoopUntil([&] { return !list->isVisible(); }, 2000))
          << i << " escape " << escape;
      EXPECT_FALSE(windowParts(window).playback->needShowControlView) << i << " escape " << escape;
      // Gives the main window the focus back, so the next round starts from the same state.
      window->activateWindow();
      runEventLoopUntil([&] { return window->isActiveWindow(); }, 2000);
    }
  }
  EXPECT_EQ(terminations, 0);
}

TEST_F(PopupWindowTest, TheCastListOpensItsSidePanelAndSearchesOnlyWhileNoDeviceIsKnown) {
  SidePanels& panels = *window->sidePanels();
  QWidget* list = panels.castDevicesListView;
  const int width = window->centralWidget()->width();
  windowParts(window).playback->strVideoURL = QStringLiteral("/films/a.mkv");
  window->showCastDevicesListView();
  // The search starts within the call, before the panel has begun to move.
  EXPECT_EQ(windowParts(window).castDevicesListVC->searches, 1);
  EXPECT_EQ(windowParts(window).castDevicesListVC->playUrl, "/films/a.mkv");
  clock.advanceBy(0);  // the panel's own hop
  // Open means flush with the right edge: the panel's left side is its own width in from it. The
  // event loop runs until the slide gets there.
  ASSERT_TRUE(runEventLoopUntil([&] { return list->x() == width - SidePanels::castListWidth; }));
  // The cast pop-up window stays hidden, since the list is shown in the side panel.
  EXPECT_FALSE(window->castDevicesWindow()->isVisible());

  // Pressed again: the panel goes, and a known device means no new search.
  windowParts(window).castDevicesListVC->otherViewModels.push_back(
      CastDevice{QStringLiteral("Living room")});
  window->showCastDevicesListView();
  EXPECT_EQ(windowParts(window).castDevicesListVC->searches, 1);
  clock.advanceBy(0);
  // Closed means just past the right edge, at x equal to the full width.
  ASSERT_TRUE(runEventLoopUntil([&] { return list->x() == width; }));
  EXPECT_FALSE(panels.isCastPanelOpen(list));
}

}  // namespace
