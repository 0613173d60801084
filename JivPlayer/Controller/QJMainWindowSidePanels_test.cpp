// The main window's side panels, clicks on the video, renderer menu and
// subtitle dialog through its widgets, over a fake engine on a virtual
// clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "Subtitle/SubtitleManager.h"
#include "Subtitle/SubtitleService.h"
#include "SidePanels/FilterViewController.h"
#include "View/FlatSegmentControl.h"
#include "Controller/InputTestSupport.h"
#include "Controller/LiveWindow_test_util.h"
#include "Controller/PlaybackTestSupport.h"
#include "Panorama/PanoramaListViewController.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "SidePanels/SidePanels.h"
#include "Controller/PointerControl.h"
#include "Controller/PlaybackController.h"
#include "Controller/RendererMenu.h"
#include "Popups/CastServicesList.h"
#include "Main/ShellNotifications.h"
#include "View/RawKeyWalk.h"
#include "Controller/WindowRendererHost.h"
#include "JVBasicService/LocalizableManager.h"
#include "Main/VipPrivilegeManager.h"
#include "Setting/SettingService.h"
#include "JVTheme/ThemeColorManager.h"
#include "platform/DefaultsStore.h"

namespace {

using jv::testing::runEventLoopUntil;

// Two kinds of time meet in these tests. The virtual clock moves only by advanceBy and drives the
// click wait and the queued hops; the slides of the panels run in the real event loop, so they are
// awaited with runEventLoopUntil. In the fake engine, state 4 is playing, 3 is paused and 0 has
// nothing loaded.
class WindowPanelsTest : public jv::testing::LiveWindowTest {
 protected:
  void SetUp() override {
    makeWindow();
    // A fixed size, so that the middle of the video and the top bar lie at known places in each
    // test.
    window->resize(900, 560);
    window->show();
  }
  // A left press on the video at `point` (content coordinates) at `ms`.
  void press(QPointF point, ulong ms) {
    QWidget* content = window->centralWidget();
    // The event carries the point in content coordinates and again in global ones, since Qt hands
    // both to the receiver.
    QMouseEvent event(QEvent::MouseButtonPress, point, content->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The stamp is set by hand, so a test chooses the gap between two presses: 10000 and 10100 are
    // 100 ms apart however long the machine really takes.
    event.setTimestamp(ms);
    // sendEvent delivers at once, so whatever does not wait for a timer has happened when press
    // returns.
    QApplication::sendEvent(content, &event);
  }
  // How many reports carry `name` as their attribution or event.
  int eventsNamed(const QString& name) const {
    // Counts matching values, not records: a report that carried the name in two of its fields
    // would count twice.
    int n = 0;
    for (const QVariantMap& r : records) {
      for (const QVariant& v : r) n += v.toString() == name ? 1 : 0;
    }
    return n;
  }
  // Half way across and 200 down, which is well below the top bar; the tests use a y of 10 for a
  // press on that bar.
  QPointF middle() const { return QPointF(window->centralWidget()->width() / 2.0, 200); }
  // Dereferences without a check, so it may be used only once the window has built its panels.
  SidePanels& panels() { return *window->sidePanels(); }
};

TEST_F(WindowPanelsTest, AClickOnTheVideoTogglesPlaybackAfterTheDoubleClickWait) {
  playing();
  const QPointF point = middle();
  press(point, 10000);
  EXPECT_EQ(engine.engineState, 4);  // a double click may still come
  // The wait is over within these 300 ms, and the click then acts as a single one.
  clock.advanceBy(300);
  EXPECT_EQ(engine.engineState, 3);
  EXPECT_EQ(windowParts(window).lastClickPoint, point);
  // Stamped a second after the first press, so the two are not taken for a double click, and
  // playback is toggled back.
  press(middle(), 11000);
  clock.advanceBy(300);
  EXPECT_EQ(engine.engineState, 4);

  // On the top bar: only where it was is kept.
  press(QPointF(300, 10), 12000);
  clock.advanceBy(300);
  EXPECT_EQ(engine.engineState, 4);
  // The ignored press still moves the stored point: the handler keeps it before it asks whether
  // the click acts.
  EXPECT_EQ(windowParts(window).lastClickPoint, QPointF(300, 10));
}

TEST_F(WindowPanelsTest, AClickWithTheSettingsPanelOpenClosesItAndDoesNotPause) {
  playing();
  // Not hidden and not animated: the panel is in place when the call returns, so the next line can
  // ask without running the event loop.
  window->updateSettingWithIsHidden(false, false);
  ASSERT_TRUE(window->checkHasExpandSideView());
  EXPECT_TRUE(window->isAnyViewVisible());
  press(middle(), 10000);
  clock.advanceBy(300);
  // The full click wait has passed, so a pause still on its way would have shown by now.
  EXPECT_EQ(engine.engineState, 4);
  // Slides out, then hides; the keyboard goes back to the window.
  ASSERT_TRUE(runEventLoopUntil([&] { return !panels().isSettingVisible(); }));
  EXPECT_FALSE(window->checkHasExpandSideView());
  EXPECT_FALSE(window->isAnyViewVisible());
  // Look 0 is the normal picture and look 1 the open one. It goes back only because the panel has
  // left the visible part of the content.
  EXPECT_EQ(windowParts(window).settingButton->themeImageState(), 0);
  // Now the click pauses.
  press(middle(), 11000);
  clock.advanceBy(300);
  EXPECT_EQ(engine.engineState, 3);
}

TEST_F(WindowPanelsTest, TheSettingsButtonOpensAndClosesThePanelAndReportsEach) {
  playing();
  // The button must be enabled first, since Qt gives no clicks to a disabled one.
  window->setSettingEnabled(true);
  QCoreApplication::processEvents();  // the window takes its size
  SettingViewController& setting = *panels().settingController;
  const int width = window->centralWidget()->width();
  QTest::mouseClick(windowParts(window).settingButton, Qt::LeftButton);
  EXPECT_TRUE(reported("wyv_player_function_click", "setting"));
  EXPECT_EQ(eventsNamed("subtitle_pannel_show"), 1);
  EXPECT_FALSE(setting.isHidden());
  // Open means that the panel's right side meets the content's: its x is the content's width less
  // its own designed width.
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return setting.x() == width - SettingViewController::designedWidth; }));
  EXPECT_TRUE(window->isAnyViewVisible());
  EXPECT_EQ(windowParts(window).settingButton->themeImageState(), 1);  // open

  QTest::mouseClick(windowParts(window).settingButton, Qt::LeftButton);
  EXPECT_TRUE(reported("wyv_player_function_click", "existSetting"));
  // Closing reports its own function click but not another panel show, so the count stays at one.
  EXPECT_EQ(eventsNamed("subtitle_pannel_show"), 1);
  ASSERT_TRUE(runEventLoopUntil([&] { return setting.isHidden(); }));
  // The panel is parked 30 beyond the right edge, for example at 930 with a content 900 wide.
  EXPECT_EQ(setting.x(), width + 30);
  EXPECT_FALSE(window->isAnyViewVisible());

  // Parked outside without being hidden (as capture mode leaves it), the
  // button still brings it in.
  window->updateSettingWithIsHidden(false, false);
  // Without animation the panel is moved out but not hidden, which is the state the next line
  // confirms.
  window->updateSettingWithIsHidden(true, false);
  ASSERT_FALSE(setting.isHidden());
  // If the button went by isHidden it would take this panel for open and close it; what counts is
  // where the panel stands.
  QTest::mouseClick(windowParts(window).settingButton, Qt::LeftButton);
  // Exactly one more than before: the two direct calls above moved the panel but reported no
  // showing, only the button's click does.
  EXPECT_EQ(eventsNamed("subtitle_pannel_show"), 2);
  EXPECT_TRUE(runEventLoopUntil(
      [&] { return setting.x() == width - SettingViewController::designedWidth; }));
}

TEST_F(WindowPanelsTest, ThemeChangeDrawsThePanelButtonsNormalUnlessThePointerRestsOnOne) {
  // The stored size type and the front flag set here decide the pictures expected below: 31 for
  // the size button and 28 for the front button.
  jv::DefaultsStore::standard().set(QStringLiteral("key.window.size.type"),
                                    QStringLiteral("width"));
  windowParts(window).playback->isFrontAlways = true;
  for (QJNSZMButton* b : {windowParts(window).settingButton, windowParts(window).pipButton})
    b->setThemeImage(b->themeImageId(), 1);
  // These two start from other ids, 27 and 29, so the test sees the picture itself change and not
  // only its look.
  windowParts(window).frontButton->setThemeImage(27, 1);
  windowParts(window).windowSizeButton->setThemeImage(29, 1);
  // The lower left corner, away from the buttons, so that none of them counts as being pointed at.
  QCursor::setPos(window->mapToGlobal(QPoint(1, window->height() - 1)));
  // The observers run inside post, so the looks can be checked on the very next line.
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification);
  EXPECT_EQ(windowParts(window).settingButton->themeImageId(), 42);
  EXPECT_EQ(windowParts(window).settingButton->themeImageState(), 0);
  EXPECT_EQ(windowParts(window).pipButton->themeImageId(), 41);
  EXPECT_EQ(windowParts(window).pipButton->themeImageState(), 0);
  EXPECT_EQ(windowParts(window).frontButton->themeImageId(), 28);
  EXPECT_EQ(windowParts(window).frontButton->themeImageState(), 0);
  EXPECT_EQ(windowParts(window).windowSizeButton->themeImageId(), 31);
  EXPECT_EQ(windowParts(window).windowSizeButton->themeImageState(), 0);

  // The pointer resting on the settings button: that one keeps its look.
  windowParts(window).settingButton->setThemeImage(42, 1);
  QCursor::setPos(windowParts(window).settingButton->mapToGlobal(
      windowParts(window).settingButton->rect().center()));
  // Some platforms ignore setPos. The position is read back first, because without a real move the
  // rest would test the same case as above.
  if (!windowParts(window).settingButton->rect().contains(
          windowParts(window).settingButton->mapFromGlobal(QCursor::pos()))) {
    GTEST_SKIP() << "this platform does not move the pointer";
  }
  windowParts(window).pipButton->setThemeImage(41, 1);
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification);
  // The two buttons get the same notification and start from the same look; only the one under the
  // pointer keeps it.
  EXPECT_EQ(windowParts(window).settingButton->themeImageState(), 1);
  EXPECT_EQ(windowParts(window).pipButton->themeImageState(), 0);
}

TEST_F(WindowPanelsTest, APanoramaModeAndTheFilterPanelKeepTheKeyboard) {
  ASSERT_FALSE(window->isAnyViewVisible());
  // A panorama mode holds the keyboard for its drag guide.
  SettingService::setPanoramaMode(1);
  EXPECT_TRUE(window->isAnyViewVisible());
  // Puts the stored mode back as well, so the filter panel below is the only thing that can hold
  // the keyboard.
  SettingService::setPanoramaMode(0);
  EXPECT_FALSE(window->isAnyViewVisible());

  // The filter panel, once it has come in, until it has gone.
  window->doExpandFilter(false);
  // The panel exists as soon as it is asked for, but it counts as visible only after it has slid
  // in, hence the wait on the next line.
  ASSERT_NE(window->filterViewController(), nullptr);
  EXPECT_TRUE(runEventLoopUntil([&] { return window->isAnyViewVisible(); }));
  window->doExpandFilter(true);
  EXPECT_TRUE(runEventLoopUntil([&] { return !window->isAnyViewVisible(); }));
}

TEST_F(WindowPanelsTest, AnOpenPanoramaListCountsAsAnExpandedSideView) {
  // The picker is made with the window, while the filter panel is made on its first opening.
  ASSERT_NE(window->panoramaViewController(), nullptr);
  QCoreApplication::processEvents();  // the window takes its size
  PanoramaListViewController& picker = *window->panoramaViewController();
  EXPECT_FALSE(window->checkHasExpandSideView());
  window->showPanoramaListView(false);
  // The picker is fully in when its right side meets the content's right edge.
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return picker.x() == window->centralWidget()->width() - picker.width(); }));
  // The window passes this question on to SidePanels alone, so the answer shows that the picker is
  // counted there although the window opens and closes it.
  EXPECT_TRUE(window->checkHasExpandSideView());
  window->showPanoramaListView(true);
  ASSERT_TRUE(runEventLoopUntil([&] { return !window->checkHasExpandSideView(); }));
}

TEST_F(WindowPanelsTest, AnOpenCastListIsClosedByAClickInsteadOfPausing) {
  playing();
  window->doExpandCast(false);
  // Opening the cast list is queued on the scheduler; advancing by 0 runs what is due now without
  // letting time pass.
  clock.advanceBy(0);
  // Waits for the open flag and for the final position. The click handler goes by the position, so
  // a press during the slide could find the list still too far right to be closed.
  ASSERT_TRUE(runEventLoopUntil([&] {
    return panels().isCastPanelOpen(panels().castDevicesListView) &&
           panels().castDevicesListView->x() ==
               window->centralWidget()->width() - SidePanels::castListWidth;
  }));
  press(middle(), 10000);
  clock.advanceBy(300);
  clock.advanceBy(0);  // the panel's own hop
  // Still playing after the click wait and the queued hop, so the click was used up by closing the
  // list.
  EXPECT_EQ(engine.engineState, 4);
  ASSERT_TRUE(
      runEventLoopUntil([&] { return !panels().isCastPanelOpen(panels().castDevicesListView); }));
}

// The style-filter panel and the panorama picker, each open on its own: a
// click on the video closes it and playback goes on.
TEST_F(WindowPanelsTest, AClickClosesTheFilterPanelOrThePanoramaPickerAndKeepsPlaying) {
  playing();
  QCoreApplication::processEvents();
  const int width = window->centralWidget()->width();
  window->doExpandFilter(false);
  FilterViewController* filter = window->filterViewController();
  ASSERT_NE(filter, nullptr);
  ASSERT_TRUE(
      runEventLoopUntil([&] { return filter->x() == width - FilterViewController::kWidth; }));
  // The filter's x is now the width less kWidth, left of the edge the handler uses, so this press
  // closes the panel and leaves clickPlay alone.
  press(middle(), 10000);
  clock.advanceBy(300);
  clock.advanceBy(0);
  EXPECT_EQ(engine.engineState, 4);
  // The state alone would also read 4 after a pause and a resume; the count shows that no pause
  // was sent at all.
  EXPECT_EQ(engine.count("pause"), 0);
  // Waits until the panel is outside, so that it cannot use up the press meant for the picker.
  EXPECT_TRUE(runEventLoopUntil([&] { return filter->x() >= width; }));

  ASSERT_NE(window->panoramaViewController(), nullptr);
  PanoramaListViewController& picker = *window->panoramaViewController();
  window->showPanoramaListView(false);
  ASSERT_TRUE(runEventLoopUntil([&] { return picker.x() == width - picker.width(); }));
  // The picker takes the other way through the click handler, which returns before playback can be
  // toggled. The later stamp keeps this press from pairing with the first.
  press(middle(), 20000);
  clock.advanceBy(300);
  clock.advanceBy(0);
  EXPECT_EQ(engine.engineState, 4);
  EXPECT_EQ(engine.count("pause"), 0);
  EXPECT_TRUE(runEventLoopUntil([&] { return picker.x() >= width; }));

  // Nothing open: the click pauses.
  press(middle(), 30000);
  clock.advanceBy(300);
  clock.advanceBy(0);
  // Shows that the two closings left nothing behind that would use up a further click.
  EXPECT_EQ(engine.engineState, 3);
}

TEST_F(WindowPanelsTest, TheCastButtonOpensTheCastListAndKeepsItsBlinkLookDuringThePreSearch) {
  playing();
  QCoreApplication::processEvents();
  ASSERT_EQ(windowParts(window).castButton->parentWidget(),
            windowParts(window).piptoolbarControlView);
  // The second check below rules out that both sides hold only the bare key, which would make this
  // comparison pass without any translation.
  EXPECT_EQ(windowParts(window).castButton->toolTip(),
            LocalizableManager::string("player_control_tool_tip_cast"));
  EXPECT_NE(windowParts(window).castButton->toolTip(), "player_control_tool_tip_cast");
  bool preSearch = true;
  // Captured by reference, so setting the local to false later ends the pre-search for the
  // controller too. The function must not be called after this test has returned.
  windowParts(window).castDevicesListVC->isPreSearch = [&] { return preSearch; };
  windowParts(window).castDevicesListVC->hasDeviceRows = [] { return false; };
  // Taken just before the click, so searches made while the window was being built do not matter.
  const int searches = windowParts(window).castDevicesListVC->searches;
  QTest::mouseClick(windowParts(window).castButton, Qt::LeftButton);
  // At least one, since this event may be reported more than once; the popup event further down is
  // held to exactly one.
  EXPECT_GE(eventsNamed("projection_mode_popup_show"), 1);
  EXPECT_EQ(windowParts(window).castDevicesListVC->searches, searches + 1);
  clock.advanceBy(0);
  ASSERT_TRUE(runEventLoopUntil([&] {
    return panels().isCastPanelOpen(panels().castDevicesListView) &&
           panels().castDevicesListView->x() ==
               window->centralWidget()->width() - SidePanels::castListWidth;
  }));
  // The list shown is counted as such, with the user and the file; the
  // enhanced-cast guide card was not shown.
  EXPECT_EQ(eventsNamed("player_projection_popup_show"), 1);
  EXPECT_EQ(eventsNamed("enhanced_projection_guid_card_show"), 0);

  // While the pre-search runs the blink owns the image: leaving the button
  // does not put the normal look back; afterwards it does.
  QJMainWindowController::startCastViewAnimation(windowParts(window).castButton);
  EXPECT_EQ(windowParts(window).castButton->contentsAnimationCount(), 1);
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::zmButtonMouseExit),
      QVariant::fromValue<QObject*>(windowParts(window).castButton));
  // The exit notification has been handled and the button still has look 1.
  EXPECT_EQ(windowParts(window).castButton->themeImageState(), 1);
  QJMainWindowController::stopViewAnimation(windowParts(window).castButton);
  // Stopping must take the animation off the button, or it would go on changing the picture that
  // the exit below sets.
  EXPECT_EQ(windowParts(window).castButton->contentsAnimationCount(), 0);
  // The same notification is sent again with only this flag changed, so the flag alone accounts
  // for the different result.
  preSearch = false;
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::zmButtonMouseExit),
      QVariant::fromValue<QObject*>(windowParts(window).castButton));
  EXPECT_EQ(windowParts(window).castButton->themeImageId(), 71);
  EXPECT_EQ(windowParts(window).castButton->themeImageState(), 0);
}

TEST_F(WindowPanelsTest, DoubleClickTogglesFullScreenExceptOnTheTopBarButtons) {
  playing();
  const double width = window->centralWidget()->width();
  // 40 from the right edge and 10 down, which is on the top bar where the buttons are.
  press(QPointF(width - 40, 10), 10000);
  press(QPointF(width - 40, 10), 10100);
  // Lets the whole click wait pass, so a late single click would show in the state checked below.
  clock.advanceBy(300);
  EXPECT_FALSE(window->isInFullScreenMode());
  EXPECT_EQ(engine.engineState, 4);  // no single click either

  // Two presses 100 ms apart make the double click; no separate double click event is sent.
  press(middle(), 20000);
  press(middle(), 20100);
  // The window system may take a while to change the window's state, so it is awaited in the real
  // event loop.
  ASSERT_TRUE(runEventLoopUntil([&] { return window->isInFullScreenMode(); }));
  clock.advanceBy(300);
  // The first press of the pair must not turn into a pause once the wait is over.
  EXPECT_EQ(engine.engineState, 4);
  window->clickEnterFullScreen();
  ASSERT_TRUE(runEventLoopUntil([&] { return !window->isInFullScreenMode(); }));

  // Nothing loaded: no full screen.
  engine.engineState = 0;
  press(middle(), 30000);
  press(middle(), 30100);
  // Gives a wrongly requested full screen the chance to appear before its absence is checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->isInFullScreenMode());
}

TEST_F(WindowPanelsTest, TheCastControlPanelTurnsTheWindowButtonsOff) {
  // The argument is the hidden flag, so false shows the panel. The change itself is queued, which
  // is why the clock is advanced by 0 after each call.
  panels().updateCastControlPanelViewWithIsHidden(false);
  clock.advanceBy(0);
  EXPECT_FALSE(windowParts(window).frontButton->isEnabled());
  EXPECT_FALSE(windowParts(window).windowSizeButton->isEnabled());
  // The panel covers the whole content, and not just a strip at the right as the other panels do.
  EXPECT_EQ(panels().castPaneltView->size(), window->centralWidget()->size());
  panels().updateCastControlPanelViewWithIsHidden(true);
  clock.advanceBy(0);
  EXPECT_TRUE(windowParts(window).frontButton->isEnabled());
  EXPECT_TRUE(windowParts(window).windowSizeButton->isEnabled());
}

TEST_F(WindowPanelsTest, PanelsFollowTheWindowsSize) {
  // Opened without animation, so no slide is under way when the resize moves the panel.
  window->updateSettingWithIsHidden(false, false);
  window->resize(1100, 620);
  // Delivers the resize, after which both the open panel and the closed one must have been placed
  // anew.
  QCoreApplication::processEvents();
  const QSize content = window->centralWidget()->size();
  EXPECT_EQ(panels().settingController->geometry(),
            QRect(content.width() - SettingViewController::designedWidth, 0,
                  SettingViewController::designedWidth, content.height()));
  // A closed panel has to follow too: left at its old x of at most 900, the list would show inside
  // the wider content.
  EXPECT_EQ(panels().castDevicesListView->x(), content.width());
}

TEST_F(WindowPanelsTest, SettingsPanelTextsComeFromTheTables) {
  LocalizableManager& texts = LocalizableManager::shareInstance();
  // Set explicitly, so that the test does not depend on the language of the machine or of an
  // earlier test.
  texts.setLanguage(std::optional<QString>(QStringLiteral("en")));
  window->updateSettingWithIsHidden(false, false);
  SettingViewController& setting = *panels().settingController;
  // The tab row draws its new titles once the main queue has run.
  const auto drawn = [&] {
    // Read afresh on each call, since the wait below compares the titles again and again until the
    // tab row has caught up.
    QStringList titles;
    for (const auto& tab : setting.segmentControl()->tabs()) titles << tab.title;
    return titles;
  };
  const QStringList english{"Subtitles", "Audio", "More", "Video"};
  // On failure the titles really drawn are printed, as the wait itself can only say that they
  // never matched.
  ASSERT_TRUE(runEventLoopUntil([&] { return drawn() == english; }))
      << drawn().join(',').toStdString();
  texts.setLanguage(std::optional<QString>(QStringLiteral("zh-CN")));
  const QStringList chinese{QString::fromUtf8("字幕"), QString::fromUtf8("音频"),
                            QString::fromUtf8("更多"), QString::fromUtf8("画面")};
  ASSERT_TRUE(runEventLoopUntil([&] { return drawn() == chinese; }))
      << drawn().join(',').toStdString();
  // The menu bar is a separate owner of texts, so it is checked besides the panel.
  EXPECT_EQ(windowParts(window).rendererMenu->videoMenu()->title(), QString::fromUtf8("视频"));
  // Walks the window for texts that are still bare table keys; the list is printed so that a
  // missing entry can be found by name.
  EXPECT_TRUE(jv::testing::rawKeysShown(window.get()).isEmpty())
      << jv::testing::rawKeysShown(window.get()).join('\n').toStdString();
  texts.setLanguage(std::optional<QString>(QStringLiteral("en")));
  // The menus change within setLanguage, without a turn of the event loop, unlike the tab row
  // above.
  EXPECT_EQ(windowParts(window).rendererMenu->videoMenu()->title(), "Video");
  EXPECT_EQ(windowParts(window).rendererMenu->rendererMenu()->actions().at(0)->text(), "Automatic");
  EXPECT_TRUE(jv::testing::rawKeysShown(window.get()).isEmpty());
}

TEST_F(WindowPanelsTest, TheRendererMenuIsFoundAndItsItemsSwitchByTheirFixedTitles) {
  // The two functions are of no interest to this test: one answers false and the other does
  // nothing.
  WindowRendererHost host(
      *window, [] { return false; }, [](VRMode) {});
  ASSERT_EQ(host.rendererMenu(), windowParts(window).rendererMenu->rendererMenu());
  // The number is the renderer's setting and also its place in the menu, so 2 ticks the third
  // item.
  ASSERT_TRUE(host.checkRendererItem(2));
  const QList<QAction*> items = host.rendererMenu()->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_TRUE(items[2]->isChecked());
  EXPECT_FALSE(items[0]->isChecked());

  // The stored setting and the tick are separate: the first is written here and the second by the
  // next line. Both must stand at 0 for the switch to 1 to be a real change.
  SettingService::setRendererConfig(0);
  host.checkRendererItem(0);
  engine.calls.clear();
  items[1]->trigger();  // "OpenGL", whatever the language shows
  EXPECT_EQ(SettingService::rendererConfig(), 1);
  EXPECT_TRUE(items[1]->isChecked());
  EXPECT_FALSE(items[0]->isChecked());
  // The engine is told through config 9, with the item's number as the value.
  EXPECT_TRUE(engine.calls.contains("setConfig 9 1")) << engine.calls.join(", ").toStdString();
  // The configured renderer again: nothing changes, the tick stays.
  items[1]->trigger();
  EXPECT_EQ(SettingService::rendererConfig(), 1);
  EXPECT_TRUE(items[1]->isChecked());

  // Without a render node the video menu goes.
  host.hideVideoMenu();
  // A menu in a menu bar is shown or hidden through its action, so that is what gets asked.
  EXPECT_FALSE(windowParts(window).rendererMenu->videoMenu()->menuAction()->isVisible());
}

// The window's renderer host on a machine with a GPU render node.
class GpuMachine : public WindowRendererHost {
 public:
  using WindowRendererHost::WindowRendererHost;
  bool gpuEnabled() const override { return true; }
  // Can be changed between the rows of the test below, while the render node itself stays present.
  bool gpuSuggested() const override { return suggested; }
  bool suggested = true;
};

TEST_F(WindowPanelsTest, StartUpTicksTheConfiguredRendererInTheMenuAndTellsTheEngine) {
  GpuMachine machine(
      *window, [] { return false; }, [](VRMode) {});
  // A plain pointer to a local: it is set back to null at the end of the test, because the window
  // outlives this object.
  windowParts(window).playback->rendererHost = &machine;
  // Setting 0 follows what the machine suggests: the engine gets 0 if the GPU is suggested and 1
  // if not. Settings 1 and 2 go against the suggestion in their rows, giving 1 with it and 0
  // without it.
  const struct {
    int config;
    bool suggested;
    const char* engine;  // config 901
  } rows[] = {{0, true, "0"}, {0, false, "1"}, {1, true, "1"}, {2, false, "0"}};
  for (const auto& row : rows) {
    SettingService::setRendererConfig(row.config);
    machine.suggested = row.suggested;
    engine.calls.clear();
    windowParts(window).playback->initRenderer();
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("setConfig 901 ") + row.engine))
        << row.config << " " << engine.calls.join(", ").toStdString();
    const QList<QAction*> items = windowParts(window).rendererMenu->rendererMenu()->actions();
    // The tick follows the setting and not the value sent to the engine: in the second row the
    // engine gets 1 while item 0 is ticked. Exactly one item is ticked each time.
    for (int i = 0; i < items.size(); ++i)
      EXPECT_EQ(items[i]->isChecked(), i == row.config) << row.config;
  }
  // Must come before the local host goes out of scope, or the window would be torn down with a
  // pointer to a dead object.
  windowParts(window).playback->rendererHost = nullptr;
}

TEST_F(WindowPanelsTest, TheSubtitleDialogStartsBesideTheVideoAndAppliesTheChosenFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString video = folder.filePath("film.mkv");
  const QString subtitle = folder.filePath("film.srt");
  // Opening for writing creates both as empty files. The dialog accepts only existing files, so
  // the subtitle has to be on disk.
  for (const QString& path : {video, subtitle}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Only the path is set and nothing is played: the dialog takes its starting folder from here.
  windowParts(window).playback->strVideoURL = video;
  window->clickOpenSubtitleAction();
  ASSERT_TRUE(windowParts(window).subtitleDialog);
  QFileDialog* dialog = windowParts(window).subtitleDialog;
  EXPECT_EQ(dialog->directory().absolutePath(), QDir(folder.path()).absolutePath());
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_TRUE(dialog->nameFilters().first().contains("*.srt"));
  // The flag is raised while the dialog is open and has to drop on either way out, by accepting or
  // by cancelling.
  EXPECT_TRUE(windowParts(window).playback->isSheetDialogOpen);
  window->clickOpenSubtitleAction();  // one at a time
  // The second request leaves the open dialog in place and does not replace it.
  EXPECT_EQ(windowParts(window).subtitleDialog, dialog);

  engine.calls.clear();
  // The subtitle tab applies the file through its view model, which
  // reaches the engine through the subtitle environment.
  const SubtitleEnvironment before = SubtitleEnvironment::shared();
  // A copy of the current environment with only setConfig exchanged, so that everything else the
  // subtitle code uses stays as it was.
  SubtitleEnvironment env = before;
  env.setConfig = [this](qint64 id, const QString& value) { return engine.setConfig(id, value); };
  SubtitleEnvironment::install(env);
  dialog->selectFile(subtitle);
  // accept is protected in QFileDialog, so it is called by its name through the meta object. In
  // the same thread this runs directly, and the file has been applied when it returns.
  QMetaObject::invokeMethod(dialog, "accept");
  // The environment is shared by the whole process and its function holds this fixture, so the old
  // one goes back before any check.
  SubtitleEnvironment::install(before);
  EXPECT_FALSE(windowParts(window).playback->isSheetDialogOpen);
  // Config 503 carries the full path of the chosen file.
  EXPECT_TRUE(engine.calls.contains("setConfig 503 " + subtitle))
      << engine.calls.join(", ").toStdString();

  // Cancelled: nothing applied.
  window->clickOpenSubtitleAction();
  ASSERT_TRUE(windowParts(window).subtitleDialog);
  engine.calls.clear();
  windowParts(window).subtitleDialog->reject();
  EXPECT_FALSE(windowParts(window).playback->isSheetDialogOpen);
  // Filters on the config number alone, so a write of any path, even an empty one, would be
  // noticed.
  EXPECT_TRUE(engine.calls.filter("setConfig 503").isEmpty());
}

}  // namespace

namespace {

// The window-level entry of the style-filter panel (the main menu's filter
// item): made on first opening, slid in, closed with the other panels, and
// told of full screen like the settings panel.
TEST_F(WindowPanelsTest, TheFilterPanelOpensFromTheWindowAndClosesWithTheOthers) {
  EXPECT_EQ(window->filterViewController(), nullptr);
  // Closing must not create the panel, which the null on the next line confirms.
  window->doExpandFilter(true);  // nothing to close yet: nothing made
  EXPECT_EQ(window->filterViewController(), nullptr);
  window->doExpandFilter(false);
  FilterViewController* filter = window->filterViewController();
  ASSERT_NE(filter, nullptr);
  const int width = window->centralWidget()->width();
  ASSERT_TRUE(
      runEventLoopUntil([&] { return filter->x() == width - FilterViewController::kWidth; }));
  EXPECT_FALSE(filter->panelHidden());
  // Counted as a side panel like the others, so hiddenAllSideView below has to reach it as well.
  EXPECT_TRUE(window->checkHasExpandSideView());
  window->hiddenAllSideView();
  // The filter parks exactly at the content's width, while the settings panel goes 30 further.
  ASSERT_TRUE(runEventLoopUntil([&] { return filter->x() == width; }));
  EXPECT_TRUE(filter->panelHidden());
  window->sidePanelsFullScreen(true);
  // Both panels hear of full screen even while closed, so they have the right distances when they
  // are opened next.
  EXPECT_EQ(filter->titleTopDistance(), 60);
  EXPECT_EQ(panels().settingController->segmentTopDistance(), 57);
  window->sidePanelsFullScreen(false);
  // Back from 57 to 37: full screen moves the tab row down by 20.
  EXPECT_EQ(panels().settingController->segmentTopDistance(), 37);
  EXPECT_TRUE(jv::testing::rawKeysShown(window.get()).isEmpty());
  LocalizableManager& texts = LocalizableManager::shareInstance();
  texts.setLanguage(std::optional<QString>(QStringLiteral("zh-CN")));
  // The title changes within setLanguage, although the panel is closed and outside the content.
  EXPECT_EQ(filter->titleTextField()->text(), QString::fromUtf8("滤镜"));
  texts.setLanguage(std::optional<QString>(QStringLiteral("en")));
  EXPECT_EQ(filter->titleTextField()->text(), QStringLiteral("Filters"));
}

}  // namespace

namespace {

// The video tab reaches the window's engine, applies its ratio again when a
// renderer switch ends, and the More tab's tip shows through the window.
TEST_F(WindowPanelsTest, SettingTabsReachTheWindowsEngineAndHearOfRendererSwitches) {
  SettingViewController& setting = *panels().settingController;
  // The speed is held in percent, so 100 is normal; the step at the end of this test starts from
  // it.
  engine.configs[104] = QStringLiteral("100");
  engine.calls.clear();
  setting.changeVideoRatio(3);  // 1.66: no other entry within 0.1
  ASSERT_NE(setting.videoViewController(), nullptr);
  EXPECT_TRUE(engine.calls.contains(QStringLiteral("setConfig 204 1.66")))
      << engine.calls.join('\n').toStdString();
  // Cleared, so that the ratio found next can only come from the end of the switch.
  engine.calls.clear();
  // The slot was filled while the panels were being set up, through the host's
  // onRendererSwitchEnded. Calling an empty function would throw, so this is asserted first.
  ASSERT_TRUE(windowParts(window).playback->rendererSwitchEnded);
  windowParts(window).playback->rendererSwitchEnded();
  EXPECT_TRUE(engine.calls.contains(QStringLiteral("setConfig 204 1.66")))
      << engine.calls.join('\n').toStdString();
  engine.calls.clear();
  setting.changeVideoPlaySpeed(0.25);
  // A step of 0.25 on 100 percent gives 125. The whole filtered list is compared, so a second
  // write of the speed would fail too.
  EXPECT_EQ(engine.calls.filter(QStringLiteral("setConfig 104")), QStringList{"setConfig 104 125"});
}

}  // namespace

namespace {

// A speed step of the settings panel shows on the control bar's speed
// button, as one of the Playback menu does.
TEST_F(WindowPanelsTest, ASpeedStepOfTheSettingsPanelShowsOnTheSpeedButton) {
  engine.configs[104] = QStringLiteral("100");
  panels().settingController->changeVideoPlaySpeed(0.5);
  EXPECT_EQ(engine.configs[104], QStringLiteral("150"));
  // 150 percent is shown as 1.5x. The text is already there when the step returns, without running
  // the event loop.
  EXPECT_EQ(windowParts(window).videoSpeedButton->text(), QStringLiteral("1.5x"));
}

// A new file's play start puts the speed and the subtitle size back; a
// renderer switch's reopening keeps both whether its play start arrives
// before the switch ends or after; the next file resets them again.
TEST_F(WindowPanelsTest, ARendererSwitchsPlayStartResetsNothingInEitherOrder) {
  auto playStart = [] {
    jv::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ShellNotifications::playStart));
  };
  // Counts the writes of normal speed since the calls were cleared, so each reset adds one and a
  // skipped reset adds none.
  auto resets = [&] { return engine.calls.filter(QStringLiteral("setConfig 104 100")).size(); };
  SubtitleManager& subtitles = SubtitleManager::shard();
  auto subtitleSize = [&] { return subtitles.snapshot().size; };
  engine.calls.clear();
  // Away from the 50 that a reset gives, so that a reset can be told from a size left alone.
  subtitles.setSize(80);
  playStart();  // a file
  EXPECT_EQ(resets(), 1);
  EXPECT_EQ(subtitleSize(), 50);
  subtitles.setSize(80);
  // The start while the switch is under way, then its end.
  windowParts(window).playback->isChangingRenderer = true;
  // The flag is on when this start arrives, which marks it as the switch's own.
  playStart();
  windowParts(window).playback->isChangingRenderer = false;
  windowParts(window).playback->rendererSwitchEnded();
  // Still the one reset of the first file: neither the start nor the end of the switch has added
  // another.
  EXPECT_EQ(resets(), 1);
  // The end first (the first frame beat the posted start), then the start.
  windowParts(window).playback->rendererSwitchEnded();
  // The flag is off by now and cannot mark this start; the end that came just before has to be
  // remembered for it.
  playStart();
  EXPECT_EQ(resets(), 1);
  EXPECT_EQ(subtitleSize(), 80);
  // What was remembered covers one start only, so this one counts as a new file and resets both
  // the speed and the size.
  playStart();  // the next file
  EXPECT_EQ(resets(), 2);
  EXPECT_EQ(subtitleSize(), 50);
}

}  // namespace
