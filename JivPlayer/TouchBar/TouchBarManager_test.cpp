// The main window's Touch Bar model against a fake window.
#include "TouchBar/TouchBarManager.h"

#include <gtest/gtest.h>

#include "JVBasicService/LocalizableManager.h"
#include "Main/ShellNotifications.h"
#include "TouchBar/TouchBarIdentifiers.h"
#include "TouchBar/TouchBarTestSupport.h"
#include "platform/NotificationCenter.h"

namespace {

namespace t = touchbar;

// Holds a fresh fake window and manager for each test, so state and recorded calls do not carry
// over from one test to the next. Tests drive the manager's operations or an item's callbacks,
// then read the items back or compare the lines the window noted.
class TouchBarManagerTest : public ::testing::Test {
 protected:
  // Goes through the bar, so the first call builds it, and gives null for an identifier the bar
  // does not show. It returns the item the bar keeps, while makeItemForIdentifier on the manager
  // makes a new one at each call.
  std::shared_ptr<TouchBarItem> item(const QString& id) {
    return manager_.touchBar()->itemForIdentifier(id);
  }
  // Dereferences the item without a check, so it works only while the progress item is on the bar.
  std::shared_ptr<TouchbarSlider> progress() { return item(t::kProgressButton)->slider; }

  // Must stay declared before manager_, which takes a reference to it while being constructed and
  // is destroyed before it.
  FakeTouchBarWindow window_;
  TouchBarManager manager_{window_};
};

// Pins the lists the bar is built with and the range of identifiers the factory accepts. The first
// check has to run before touchBar() is read, because reading it builds the bar.
TEST_F(TouchBarManagerTest, DefaultAndAllowedItems) {
  EXPECT_FALSE(manager_.hasTouchBar());
  const auto bar = manager_.touchBar();
  EXPECT_EQ(bar->customizationIdentifier, QStringLiteral("com.jivcloud.jivplayer.TouchBar"));
  EXPECT_EQ(bar->defaultItemIdentifiers, (QStringList{t::kPlayButton, t::kProgressButton,
                                                      t::kSettingButton, t::kFullScreenButton}));
  // The factory loop below names 15 identifiers; less the three excluded next, plus the large
  // fixed space, that gives 13.
  ASSERT_EQ(bar->customizationAllowedItemIdentifiers.size(), 13);
  EXPECT_EQ(bar->customizationAllowedItemIdentifiers.back(), t::kFixedSpaceLarge);
  // Absent from both lists does not mean absent from the bar: the volume item is still found
  // through itemForIdentifier in the VolumePopover test.
  for (const QString& never : {t::kVolumeButton, t::kEscButton, t::kOpenFileButton}) {
    EXPECT_FALSE(bar->customizationAllowedItemIdentifiers.contains(never));
    EXPECT_FALSE(bar->defaultItemIdentifiers.contains(never));
  }
  // Every identifier the factory knows makes an item; others none.
  for (const QString& id :
       {t::kOpenFileButton, t::kPlayButton, t::kFullScreenButton, t::kProgressButton,
        t::kVolumeButton, t::kSettingButton, t::kEscButton, t::kSkipBack5SecondButton,
        t::kSkipAhead5SecondButton, t::kSkipBack15SecondButton, t::kSkipAhead15SecondButton,
        t::kLastVideoButton, t::kNextVideoButton, t::kCurrentTimeButton, t::kRemainingTimeButton}) {
    const auto made = manager_.makeItemForIdentifier(id);
    ASSERT_NE(made, nullptr) << id.toStdString();
    EXPECT_FALSE(made->customizationLabel.isEmpty());
    EXPECT_NE(made->customizationLabel, LocalizableManager::string(QStringLiteral("x")));
    // The lookup keys start with this prefix, so a label that begins with it means the key itself
    // came back in place of a text.
    EXPECT_FALSE(made->customizationLabel.startsWith(QStringLiteral("touchbar_")))
        << "raw key for " << id.toStdString();
  }
  // The large space is an allowed identifier and still has no item, so a null from the factory is
  // a normal result for callers.
  EXPECT_EQ(manager_.makeItemForIdentifier(t::kFixedSpaceLarge), nullptr);
  EXPECT_EQ(manager_.makeItemForIdentifier(QStringLiteral("touchbar.Unknown")), nullptr);
}

// Calls the factory directly for each state, because an item kept by the bar would go on showing
// the state it was made in.
TEST_F(TouchBarManagerTest, PlayImageByStateAndProgressMadeWithNothingOpen) {
  for (qint64 state : {4, 5}) {
    window_.state = state;
    EXPECT_EQ(manager_.makeItemForIdentifier(t::kPlayButton)->image, t::kImagePause) << state;
    EXPECT_EQ(manager_.makeItemForIdentifier(t::kPlayButton)->customizationLabel,
              LocalizableManager::string(QStringLiteral("touchbar_pause")));
  }
  // State 3 is paused: a media is open, but the button offers play, just as in the states with
  // nothing open.
  for (qint64 state : {0, 2, 3, 6}) {
    window_.state = state;
    EXPECT_EQ(manager_.makeItemForIdentifier(t::kPlayButton)->image, t::kImagePlay) << state;
  }
  window_.state = 0;
  const auto idle = manager_.makeItemForIdentifier(t::kProgressButton);
  EXPECT_FALSE(idle->slider->enabled);
  EXPECT_EQ(idle->slider->doubleValue(), 0);
  // Paused counts as open, so the slider is enabled; it still starts at 0 and gets its position
  // from a later progress update.
  window_.state = 3;
  const auto open = manager_.makeItemForIdentifier(t::kProgressButton);
  EXPECT_TRUE(open->slider->enabled);
  EXPECT_EQ(open->slider->doubleValue(), 0);
  window_.fullScreen = true;
  EXPECT_EQ(manager_.makeItemForIdentifier(t::kFullScreenButton)->image, t::kImageExitFullScreen);
}

// The bar is read first because updates do nothing while there is none. It is never set visible
// here, which shows that title and image updates apply off screen as well.
TEST_F(TouchBarManagerTest, TitleUpdatesOnlyForPlayAndFullScreenAndCaptureModeKeepsThemDisabled) {
  manager_.touchBar();
  manager_.updateTouchBarItemTitleWithIdentifier(t::kSettingButton, QStringLiteral("x"),
                                                 t::kImagePlay);
  EXPECT_EQ(item(t::kSettingButton)->title,
            LocalizableManager::string(QStringLiteral("touchbar_settings")));
  EXPECT_TRUE(item(t::kSettingButton)->image.isEmpty());

  // Capture mode does not hold back the picture, only the enabled state. Each update decides that
  // state anew, so the next one after the mode ends enables the button again.
  window_.gif = true;
  manager_.updateTouchBarItemTitleWithIdentifier(t::kPlayButton, QString(), t::kImagePause);
  EXPECT_EQ(item(t::kPlayButton)->image, t::kImagePause);
  EXPECT_FALSE(item(t::kPlayButton)->enabled);
  window_.gif = false;
  manager_.updateTouchBarItemTitleWithIdentifier(t::kPlayButton, QString(), t::kImagePlay);
  EXPECT_TRUE(item(t::kPlayButton)->enabled);
}

// Covers which part of a progress update is applied in which situation. Position and enabled state
// are handled separately: a touch blocks the first but not the second.
TEST_F(TouchBarManagerTest, ProgressUpdatesYieldToTheFinger) {
  window_.state = 4;
  manager_.setVisible(true);
  const auto slider = progress();
  slider->touchesBegan();
  // Disabled by hand so that the update below visibly turns it on even while the finger holds the
  // position.
  slider->enabled = false;
  manager_.updateTouchbarProgressValueWithValue(57.5, t::kProgressButton, t::kProgressSlider, true);
  EXPECT_EQ(slider->doubleValue(), 0);  // the finger wins
  EXPECT_TRUE(slider->enabled);
  slider->touchesEnded();
  manager_.updateTouchbarProgressValueWithValue(57.5, t::kProgressButton, t::kProgressSlider, true);
  EXPECT_EQ(slider->doubleValue(), 57.5);
  // With -1 the position stays at 57.5, yet the state argument is still applied and disables the
  // slider.
  manager_.updateTouchbarProgressValueWithValue(-1, t::kProgressButton, t::kProgressSlider, false);
  EXPECT_EQ(slider->doubleValue(), 57.5);
  EXPECT_FALSE(slider->enabled);
  // Passes true on purpose: the slider staying disabled shows that the value is rejected before
  // the state argument is used.
  manager_.updateTouchbarProgressValueWithValue(std::nan(""), t::kProgressButton,
                                                t::kProgressSlider, true);
  EXPECT_FALSE(slider->enabled);  // not a number: nothing at all

  // A cancelled touch no longer keeps updates away.
  slider->touchesBegan();
  slider->touchesCancelled();
  manager_.updateTouchbarProgressValueWithValue(20, t::kProgressButton, t::kProgressSlider, true);
  EXPECT_EQ(slider->doubleValue(), 20);

  // Off screen or in capture mode: ignored.
  manager_.setVisible(false);
  manager_.updateTouchbarProgressValueWithValue(30, t::kProgressButton, t::kProgressSlider, true);
  EXPECT_EQ(slider->doubleValue(), 20);
  // Back on screen, so that capture mode is the only reason left for the next update to be
  // ignored.
  manager_.setVisible(true);
  window_.gif = true;
  manager_.updateTouchbarProgressValueWithValue(30, t::kProgressButton, t::kProgressSlider, true);
  EXPECT_EQ(slider->doubleValue(), 20);
}

TEST_F(TouchBarManagerTest, EnablingTimeTextsRedrawAndReset) {
  manager_.touchBar();
  manager_.setTouchbarItemEnableState(t::kSettingButton, false);  // not on screen
  EXPECT_TRUE(item(t::kSettingButton)->enabled);
  manager_.setVisible(true);
  // For the progress identifier the state lands on the slider inside the item, which is why it is
  // read through progress() below.
  for (const QString& id : {t::kProgressButton, t::kFullScreenButton, t::kSettingButton}) {
    manager_.setTouchbarItemEnableState(id, false);
  }
  EXPECT_FALSE(item(t::kSettingButton)->enabled);
  EXPECT_FALSE(item(t::kFullScreenButton)->enabled);
  EXPECT_FALSE(progress()->enabled);

  // The time labels are not on the bar by default: nothing to set.
  manager_.updateTouchbarTimeValue(QStringLiteral("00:00:05"), QStringLiteral("-00:00:05"));
  EXPECT_EQ(item(t::kCurrentTimeButton), nullptr);
  // Placed on the bar, an empty text leaves its label as it is.
  manager_.touchBar()->itemIdentifiers << t::kCurrentTimeButton << t::kRemainingTimeButton;
  // The identifiers were appended to the live list, and lookups that gave null before now find
  // labels without the bar being rebuilt. The current time keeps the text it was made with.
  manager_.updateTouchbarTimeValue(QString(), QStringLiteral("-00:01:00"));
  EXPECT_EQ(item(t::kCurrentTimeButton)->text, QStringLiteral("00:00:00"));
  EXPECT_EQ(item(t::kRemainingTimeButton)->text, QStringLiteral("-00:01:00"));

  // Any index other than -1 would do here; it only makes the reset visible.
  progress()->cell.thumbnailIndex = 7;
  manager_.resetTouchbarData(t::kProgressButton);
  EXPECT_EQ(progress()->cell.thumbnailIndex, -1);
  int redraws = 0;
  // Installed this late so that earlier changes are not counted. It refers to a local while
  // manager_ outlives the test body, so nothing may notify after the body ends.
  manager_.changed = [&] { ++redraws; };
  manager_.refreshProgressBar(t::kProgressButton);
  EXPECT_EQ(redraws, 1);
}

TEST_F(TouchBarManagerTest, ActionsAndTheirGuards) {
  // Each skip makes two window calls in a fixed order, first the jump with its direction and step
  // in milliseconds (5 s is 5000), then the progress adjustment.
  manager_.clickSkipBack5SenondAction();
  manager_.clickSkipAhead15SenondAction();
  EXPECT_EQ(window_.calls,
            (QStringList{"keyPressPlayForward back 5000", "keyPressAdjustProgressUp",
                         "keyPressPlayForward forward 15000", "keyPressAdjustProgressUp"}));
  EXPECT_EQ(window_.traces,
            (QStringList{"clickSkipBack5SenondAction", "clickSkipAhead15SenondAction"}));
  window_.calls.clear();

  window_.state = 4;  // open: no open-file dialog, the settings panel opens
  manager_.clickOpenFileButton();
  manager_.clickSubtitleButton();
  window_.state = 6;  // nothing open: the reverse
  manager_.clickOpenFileButton();
  manager_.clickSubtitleButton();
  manager_.clickEsc();  // not capturing: nothing
  // Capture mode lets the escape action through to clickCloseAction. The four actions after it
  // have no such condition: they reach the window in state 6 and with capture mode on.
  window_.gif = true;
  manager_.clickEsc();
  manager_.clickLastVideoButtonAction();
  manager_.clickNextVideoButtonAction();
  manager_.touchFullScreen();
  manager_.expandHistoryPanel();
  // Ten actions leave seven lines; the open-file click in state 4, the settings click in state 6
  // and the first escape are dropped.
  EXPECT_EQ(window_.calls,
            (QStringList{"clickSettingAction", "clickOpenLocalFolderAction", "clickCloseAction",
                         "playNextFile last", "playNextFile next", "clickEnterFullScreen",
                         "doExpandHistory"}));
}

TEST_F(TouchBarManagerTest, ScrubbingGoesThroughTheWindowOnlyForOneTouch) {
  window_.state = 4;
  const auto slider = progress();
  std::vector<QString> exits;
  // The center is shared by the whole process and the callback refers to the local list, so the
  // observer has to be removed before the test returns.
  const auto token = jv::NotificationCenter::defaultCenter().addObserver(
      QString::fromLatin1(ShellNotifications::progressBarMouseExit),
      [&](const jv::Notification& n) { exits.push_back(n.name); });
  slider->touchesBegan();
  slider->changeValue(42, TouchbarSlider::began);
  // The fraction is cut off, not rounded: 43.6 reaches the window as 43. Ending the touch adds no
  // further window call here.
  slider->changeValue(43.6, TouchbarSlider::moved);
  slider->touchesEnded();
  EXPECT_EQ(window_.calls,
            (QStringList{"moveProgressBarByTouchBar 1 42", "moveProgressBarByTouchBar 2 43"}));
  EXPECT_TRUE(window_.traces.contains(QStringLiteral("sliderProgressValueChanged = 42.0")));
  EXPECT_TRUE(window_.traces.contains(QStringLiteral("sliderProgressValueChanged phasetype = 2")));
  EXPECT_TRUE(exits.empty());

  // A change without a touch (keyboard, accessibility): the pointer-exit
  // notice, no seek.
  slider->changeValue(60, std::nullopt);
  EXPECT_EQ(window_.calls.size(), 2);
  EXPECT_EQ(exits.size(), 1u);

  // Nothing open: the slider goes back to 0.
  window_.state = 0;
  slider->touchesBegan();
  // With state 0 the 70 is discarded even though a touch is in progress, and the window is not
  // asked to seek.
  slider->changeValue(70, TouchbarSlider::moved);
  EXPECT_EQ(slider->doubleValue(), 0);
  EXPECT_EQ(window_.calls.size(), 2);
  jv::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(TouchBarManagerTest, VolumePopover) {
  // Set before the item is first asked for, because the popover reads the volume once, when it
  // makes the slider.
  window_.volume = 35;
  window_.muted = true;
  const auto volume = item(t::kVolumeButton);
  ASSERT_EQ(volume->kind, TouchBarItem::Kind::popover);
  const auto slider = volume->popoverTouchBar->itemForIdentifier(t::kVolumeSlider);
  EXPECT_EQ(slider->integerValue, 35);
  EXPECT_EQ(slider->label, QStringLiteral("35%"));
  EXPECT_EQ(slider->minimumValueAccessoryImage, t::kImageVolumeMedium);  // before the first update
  // Moves the slider and refreshes the speaker, whose picture the popover chooses from the mute
  // flag, still true here, and not from the level.
  manager_.updateTouchbarVolumeValueWithValue(0, t::kVolumeButton, t::kVolumeSlider);
  EXPECT_EQ(slider->minimumValueAccessoryImage, t::kImageVolumeMute);
  EXPECT_EQ(slider->integerValue, 0);
  EXPECT_EQ(slider->label, QStringLiteral("35%"));  // the window's changes leave the label

  // Stands in for the view, which stores the new value first and then runs the action; the action
  // reads it back from the item.
  slider->integerValue = 80;  // a drag
  slider->action();
  EXPECT_EQ(slider->label, QStringLiteral("80%"));
  EXPECT_EQ(window_.calls.back(), QStringLiteral("setCurrentVolume 80.0"));
  slider->minimumValueAccessoryAction();  // the speaker
  EXPECT_EQ(window_.calls.back(), QStringLiteral("updateVoiceMute"));
  EXPECT_FALSE(window_.muted);
  // The value is refused but the speaker is still refreshed: the click above cleared the mute flag
  // without changing the picture, and this call brings it to medium.
  manager_.updateTouchbarVolumeValueWithValue(std::nan(""), t::kVolumeButton, t::kVolumeSlider);
  EXPECT_EQ(slider->integerValue, 80);
  EXPECT_EQ(slider->minimumValueAccessoryImage, t::kImageVolumeMedium);
  // Far beyond what an int can hold, so it must be turned away before conversion; the slider stays
  // at 80.
  manager_.updateTouchbarVolumeValueWithValue(1e12, t::kVolumeButton, t::kVolumeSlider);
  EXPECT_EQ(slider->integerValue, 80);

  // The progress popover: disabled at 0 with nothing open; only touches count.
  PopoverProgressSliderTouchBar popover;
  popover.mainController = &window_;
  window_.state = 0;
  const auto idle = popover.makeItemForIdentifier(t::kProgressSlider);
  EXPECT_FALSE(idle->enabled);
  EXPECT_EQ(idle->integerValue, 0);
  window_.calls.clear();
  idle->integerValue = 30;
  popover.sliderProgressValueChanged(idle.get(), std::nullopt);
  // Two phases mean two touches, which is ignored like no touch at all.
  popover.sliderProgressValueChanged(idle.get(), TouchbarSlider::TouchEvent{{2, 2}});
  EXPECT_TRUE(window_.calls.isEmpty());
  // One moved touch seeks although the item is disabled and state is 0: the handler checks the
  // touch and leaves the enabled state to the view.
  popover.sliderProgressValueChanged(idle.get(), TouchbarSlider::TouchEvent{{2}});
  EXPECT_EQ(window_.calls, QStringList{"moveProgressBarByTouchBar 2 30"});
}

TEST_F(TouchBarManagerTest, TimeLabelWidthTwice) {
  manager_.updateTouchBarLayout();  // no label: nothing
  EXPECT_TRUE(manager_.touchBarTimeLabelWidth.expired());
  // Labels made by the factory are recorded in touchBarTimeLabels even though neither is on the
  // bar.
  const auto a = manager_.makeItemForIdentifier(t::kCurrentTimeButton);
  const auto b = manager_.makeItemForIdentifier(t::kRemainingTimeButton);
  ASSERT_EQ(manager_.touchBarTimeLabels.size(), 2u);
  // Gives each label one width constraint. The labels own them; the manager holds only a weak
  // reference, to the one set last.
  manager_.updateTouchBarLayout();
  ASSERT_EQ(a->widthConstraints.size(), 1u);
  ASSERT_EQ(b->widthConstraints.size(), 1u);
  EXPECT_EQ(manager_.touchBarTimeLabelWidth.lock(),
            b->widthConstraints[0]);  // the last one is kept
  *b->widthConstraints[0] = 0;
  // The width was set to 0 just before, so this shows that a second layout rewrites the existing
  // constraint instead of adding another.
  manager_.updateTouchBarLayout();
  EXPECT_EQ(a->widthConstraints.size(), 1u);
  EXPECT_EQ(b->widthConstraints.size(), 1u);
  EXPECT_DOUBLE_EQ(*b->widthConstraints[0], TouchBarManager::timeLabelWidth());
  EXPECT_EQ(a->redisplays, 1);
  // The width is the measured text plus 16, so this fails if the font gives the text no width.
  EXPECT_GT(TouchBarManager::timeLabelWidth(), 16);
}

}  // namespace
