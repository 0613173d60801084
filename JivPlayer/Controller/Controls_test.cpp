// The player's controls on real widgets: what they draw for each state, what
// they post or call for the pointer and the keys, and the fades and tips on
// a virtual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QTest>
#include <QAction>
#include <QLineEdit>

#include "View/ControlWidgets.h"
#include "View/FlatButton.h"
#include "View/FlatSegmentControl.h"
#include "View/FlatTextField.h"
#include "View/HoverButton.h"
#include "Popups/ItemListView.h"
#include "View/MouseNotifyingViews.h"
#include "Controller/PlayerErrorView.h"
#include "View/PopUpButton.h"
#include "View/RawKeyWalk.h"
#include "View/ThemeImages.h"
#include "View/TimeSlider.h"
#include "View/ViewFade.h"
#include "JVBasicService/NSColor.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/MainController.h"
#include "Main/ShellNotifications.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"

namespace {

// Records the notifications of the given names, in order.
class Posts {
 public:
  // The observers capture `this`, so the recorder must stay where it was built. Notifications sent
  // before its construction are not seen, which is why the tests create it after their windows are
  // set up.
  explicit Posts(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      tokens_.push_back(jv::NotificationCenter::defaultCenter().addObserver(
          QString::fromLatin1(name), [this](const jv::Notification& n) { seen.push_back(n); }));
    }
  }
  ~Posts() {
    // An observer left behind would write into a destroyed vector at the next post.
    for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
  }
  QStringList names() const {
    QStringList out;
    for (const auto& n : seen) out << n.name;
    return out;
  }
  // Public so that a test can clear it between two steps and then count from zero.
  std::vector<jv::Notification> seen;

 private:
  std::vector<jv::NotificationCenter::Token> tokens_;
};

// Delivers the event straight to the widget, so the test does not depend on where the real pointer
// is.
void enter(QWidget* w, QPointF at = QPointF(1, 1)) {
  QEnterEvent event(at, w->mapToGlobal(at), w->mapToGlobal(at));
  QApplication::sendEvent(w, &event);
}
void leave(QWidget* w) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(w, &event);
}
// A move with no button held, which a slider must take as hovering and not as dragging.
void moveTo(QWidget* w, QPointF at) {
  QMouseEvent event(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// Looks the colour up in the theme in force at the call, so expected values follow switchTheme.
QColor themeColor(int id, int state = 0) {
  return ThemeColorManager::color(static_cast<EnumUiObject>(id), static_cast<EnumShowState>(state));
}

// Sets the theme the lookups use and tells the controls, as a theme change
// does.
void switchTheme(const AppTheme& theme) {
  // The theme is set before the notification, because the controls look up their new colours and
  // images while handling it.
  ThemeColorManager::shard().appTheme = theme;
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification);
}

// Runs ViewFade on a clock that moves only when a test advances it, so fades can be checked to the
// millisecond without waiting.
class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { ViewFade::setScheduler(&clock); }
  void TearDown() override {
    // The clock is a member and dies with this object, so ViewFade must let go of it first. The
    // theme goes back to dark because it is shared with the tests that follow.
    ViewFade::setScheduler(nullptr);
    switchTheme(AppTheme::dark);
  }
  jv::rx::VirtualTimeScheduler clock;
};

// ---------------------------------------------------------------------------
// The application toolbox

class FakeController : public MainWindowController {
 public:
  QWidget* window() const override { return win; }
  QWidget* win = nullptr;
};

TEST(AppToolboxTest, MainControllerIsNoneUntilSetColorsAndTextFit) {
  setMainController(nullptr);
  EXPECT_EQ(mainController(), nullptr);
  FakeController controller;
  QWidget window;
  window.resize(300, 200);
  controller.win = &window;
  setMainController(&controller);
  EXPECT_EQ(mainController(), &controller);
  EXPECT_EQ(mainController(), &controller);

  // The number splits into 0x1F, 0x2E and 0x3D, which are 31, 46 and 61.
  const QColor c = NSColor::color(0x1F2E3D, 0.5);
  EXPECT_EQ(c.red(), 31);
  EXPECT_EQ(c.green(), 46);
  EXPECT_EQ(c.blue(), 61);
  // QColor stores the alpha as a 16 bit integer, so 0.5 does not come back exactly.
  EXPECT_NEAR(c.alphaF(), 0.5, 1e-4);
  // Bits above the lower 24 are ignored: 0x7F000000 is plain black, and the alpha comes from the
  // second argument.
  EXPECT_EQ(NSColor::color(0x7F000000, 1), QColor(0, 0, 0));

  // The fit runs on a later turn of the main queue, also for an empty text.
  auto queue = std::make_shared<jv::DrainableQueue>();
  // This queue runs nothing until drain, which lets the test see the field before and after the
  // fit.
  jv::MainQueue::install(queue);
  QLabel field(&window);
  field.resize(10, 30);
  int styled = 0;
  // The counter goes up only if the callback gets the very field that was passed in.
  sizeFitMessage(&field, QString(), [&](QLabel* f) { styled += f == &field; });
  EXPECT_EQ(field.size(), QSize(10, 30));
  queue->drain();
  // The wanted size is limited to the window's width of 300 and the field's own height of 30; the
  // fit then adds 2 to the width and 4 to the height.
  const QSize hint = field.sizeHint().boundedTo(QSize(300, 30));
  EXPECT_EQ(field.size(), QSize(hint.width() + 2, hint.height() + 4));
  EXPECT_EQ(styled, 1);
  // Without a main window only the text is set.
  setMainController(nullptr);
  sizeFitMessage(&field, QStringLiteral("text"), [&](QLabel*) { ++styled; });
  // Drained again so that a fit queued by mistake would run and show up in `styled`.
  queue->drain();
  EXPECT_EQ(field.text(), "text");
  EXPECT_EQ(styled, 1);
  jv::MainQueue::install(nullptr);
}

TEST_F(VirtualClock, DisappearDurationShowTwiceAndHideView) {
  QWidget parent;
  parent.resize(100, 100);
  QWidget view(&parent);
  view.resize(10, 10);
  EXPECT_DOUBLE_EQ(ViewFade::disappearDuration(&view), 2.0);
  // The duration is kept on the view as text, with a decimal even for whole numbers: 3.5 is stored
  // as "3.5" and 0 as "0.0".
  ViewFade::setDisappearDuration(&view, 3.5);
  EXPECT_EQ(ViewFade::storedDuration(&view), "3.5");
  EXPECT_DOUBLE_EQ(ViewFade::disappearDuration(&view), 3.5);
  // Parsing is strict: a space at either end, a trailing letter or an empty text all give the
  // default of 2 seconds.
  for (const char* text : {" 2", "2x", "", "2 "}) {
    view.setProperty("RUDoraer.NSView.animateDuration", QString::fromLatin1(text));
    EXPECT_DOUBLE_EQ(ViewFade::disappearDuration(&view), 2.0) << '"' << text << '"';
  }
  view.setProperty("RUDoraer.NSView.animateDuration", 3);  // not a text
  EXPECT_DOUBLE_EQ(ViewFade::disappearDuration(&view), 2.0);
  ViewFade::setDisappearDuration(&view, 0);
  EXPECT_EQ(ViewFade::storedDuration(&view), "0.0");

  parent.show();
  // Clears the stored value, so the shows below use the default of 2 seconds.
  view.setProperty("RUDoraer.NSView.animateDuration", QVariant());
  // Two shows: one fade, timed from the second.
  ViewFade::show(&view);
  clock.advanceBy(1500);
  // Restarts the wait. The first show alone would have started the fade at 2.0 s, but now it is
  // due at 3.5 s.
  ViewFade::show(&view);
  clock.advanceBy(1900);  // 3.4 s after the first show, 1.9 after the second
  EXPECT_TRUE(view.isVisible());
  EXPECT_DOUBLE_EQ(ViewFade::opacity(&view), 1.0);
  clock.advanceBy(100);  // the fade starts
  EXPECT_FALSE(ViewFade::hasTimer(&view));
  // Halfway through the fade of one second, so the opacity is about 0.5; the tolerance leaves room
  // for the fade's steps.
  clock.advanceBy(500);
  EXPECT_TRUE(view.isVisible());
  EXPECT_NEAR(ViewFade::opacity(&view), 0.5, 0.06);
  clock.advanceBy(500);
  EXPECT_FALSE(view.isVisible());
  // Nothing may be left scheduled, or a leftover from the first show could hide the view later.
  EXPECT_EQ(clock.pendingCount(), 0u);

  // hideView: no timer right after, hidden one second later.
  ViewFade::show(&view);
  EXPECT_TRUE(ViewFade::hasTimer(&view));
  // Drops the waiting timer and starts the fade at once, so the view is still visible at 999 ms
  // and gone at 1000.
  ViewFade::hideView(&view);
  EXPECT_FALSE(ViewFade::hasTimer(&view));
  EXPECT_TRUE(view.isVisible());
  clock.advanceBy(999);
  EXPECT_TRUE(view.isVisible());
  clock.advanceBy(1);
  EXPECT_FALSE(view.isVisible());
  // A duration of 0 keeps the view.
  ViewFade::setDisappearDuration(&view, 0);
  ViewFade::show(&view);
  // A full minute, far beyond the default wait and fade, to show that 0 means no hiding at all.
  clock.advanceBy(60000);
  EXPECT_TRUE(view.isVisible());
}

// The name is put together from the base name, the current theme and, for the hover image, a
// suffix. The second half shows that no earlier result is kept across a theme change.
TEST_F(VirtualClock, ThemeImageNamesFollowTheThemeAtTheCall) {
  switchTheme(AppTheme::dark);
  EXPECT_EQ(themeImageName("cast_searchBtn"), "cast_searchBtn_dark");
  EXPECT_EQ(themeHoverImageName("cast_searchBtn"), "cast_searchBtn_dark_hover");
  switchTheme(AppTheme::light);
  EXPECT_EQ(themeImageName("cast_searchBtn"), "cast_searchBtn_light");
  EXPECT_EQ(themeHoverImageName("cast_searchBtn"), "cast_searchBtn_light_hover");
}

TEST(AppToolboxTest, IsVisibleNeedsSomethingOnScreen) {
  QWidget nowhere;
  QWidget lonely(&nowhere);  // in no shown window: a zero visible rectangle
  lonely.resize(10, 10);
  // isHidden tells only whether the widget itself was hidden, so it is false here although nothing
  // is on screen. The free function isVisible must not rely on it.
  EXPECT_FALSE(lonely.isHidden());
  EXPECT_FALSE(isVisible(&lonely));
  QWidget window;
  window.resize(50, 50);
  QWidget child(&window);
  child.resize(10, 10);
  window.show();
  EXPECT_TRUE(isVisible(&child));
  child.hide();
  EXPECT_FALSE(isVisible(&child));
}

// ---------------------------------------------------------------------------
// Sliders

TEST(CustomSliderTest, DrawingByIdentifier) {
  const auto d = CustomSliderCell::draw(CustomSliderCell::progressId, true, 50, 0, 100, 406, 24);
  EXPECT_DOUBLE_EQ(d.fill.width(), 200);
  EXPECT_DOUBLE_EQ(d.bar.height(), 3);
  EXPECT_EQ(d.foregroudColor, themeColor(6));
  EXPECT_EQ(d.backgroudColor, themeColor(5));
  EXPECT_EQ(d.knobColor, themeColor(9));
  const auto voice = CustomSliderCell::draw(CustomSliderCell::voiceId, true, 10, 0, 100, 90, 16);
  EXPECT_EQ(voice.backgroudColor, themeColor(7));
  const auto setting =
      CustomSliderCell::draw(CustomSliderCell::settingId, false, 30, 0, 100, 200, 20);
  EXPECT_EQ(setting.foregroudColor, themeColor(53));
  // Disabled, the bar's two parts share one colour and the knob takes its colour from theme state
  // 2.
  EXPECT_EQ(setting.backgroudColor, themeColor(53));
  EXPECT_EQ(setting.knobColor, themeColor(9, 2));
  EXPECT_DOUBLE_EQ(setting.knob.width(), 8);
  EXPECT_EQ(
      CustomSliderCell::draw(CustomSliderCell::settingId, true, 30, 0, 100, 200, 20).foregroudColor,
      themeColor(52));
  // An unknown identifier still draws, with a foreground colour of its own, 8.
  const auto other = CustomSliderCell::draw(QStringLiteral("x"), true, 30, 0, 100, 200, 20);
  EXPECT_EQ(other.foregroudColor, themeColor(8));

  // The knob: 2 points in from the platform's place, and 3 more to the
  // right within 15 points of the end.
  struct Knob {
    double value;
    double x;
  };
  // The knob is 12 wide, which leaves 100 points of travel, so a value and its distance in points
  // are the same number.
  const double W = 112;  // the knob travels 100 points
  // Traces the rule around its limit: 95 lands at 97, exactly 15 from the end, and stays there,
  // while 96 lands at 98, 14 from the end, and moves on to 101.
  for (const Knob k : {Knob{0, 2}, Knob{50, 52}, Knob{95, 97}, Knob{96, 101}, Knob{100, 105}}) {
    const auto knob =
        CustomSliderCell::draw(CustomSliderCell::progressId, true, k.value, 0, 100, W, 24).knob;
    EXPECT_DOUBLE_EQ(knob.x(), k.x) << k.value;
    EXPECT_DOUBLE_EQ(knob.width(), 12);
  }
}

TEST(CustomSliderTest, DisabledSettingsSliderRedrawsInItsDisabledLook) {
  CustomSlider slider(CustomSliderCell::settingId);
  slider.resize(200, 20);
  // The enabled look is read first, so the next check proves that the same slider follows
  // setEnabled and does not keep its first drawing.
  EXPECT_EQ(slider.drawing().foregroudColor, themeColor(52));
  slider.setEnabled(false);
  EXPECT_EQ(slider.drawing().foregroudColor, themeColor(53));
  EXPECT_EQ(slider.drawing().knobColor, themeColor(9, 2));
}

TEST(CustomSliderTest, HoverExitAndDragEndNotices) {
  QWidget window;
  window.resize(500, 50);
  CustomSlider progress(CustomSliderCell::progressId, &window);
  progress.setGeometry(0, 0, 406, 24);
  CustomSlider volume(CustomSliderCell::voiceId, &window);
  volume.setGeometry(0, 30, 90, 16);
  window.show();
  Posts posts({ShellNotifications::progressBarMouseMove, ShellNotifications::progressBarMouseExit,
               ShellNotifications::progressBarMouseUp});

  moveTo(&progress, QPointF(100, 10));
  // The distance counts from the last posted place, not from the last move: 102 to 98 is 4 points,
  // yet both are 2 from the posted 100 and stay silent. At 102.5 the distance is 2.5 and a second
  // notice follows.
  moveTo(&progress, QPointF(102, 10));  // 2 points: nothing
  moveTo(&progress, QPointF(98, 10));   // 2 points the other way: nothing
  moveTo(&progress, QPointF(102.5, 10));
  ASSERT_EQ(posts.seen.size(), 2u);
  // The notice carries the pointer's share of the whole width of 406, as a float.
  EXPECT_FLOAT_EQ(posts.seen[0].object.toFloat(), 100.0f / 406);
  EXPECT_FLOAT_EQ(posts.seen[1].object.toFloat(), 102.5f / 406);
  EXPECT_EQ(posts.seen[1].object.typeId(), QMetaType::Float);
  posts.seen.clear();

  progress.setValue(40);
  leave(&progress);
  ASSERT_EQ(posts.names(), QStringList{ShellNotifications::progressBarMouseExit});
  EXPECT_DOUBLE_EQ(posts.seen[0].object.toDouble(), 40);
  posts.seen.clear();
  // A disabled slider must stay silent for both the exit and the hover.
  progress.setEnabled(false);
  leave(&progress);
  moveTo(&progress, QPointF(300, 10));
  EXPECT_TRUE(posts.seen.empty());
  progress.setEnabled(true);

  // A drag's end posts the position on the progress kind only; a click on
  // the groove jumps there and ends as a drag does.
  int actions = 0;
  progress.action = [&](int) { ++actions; };
  // Half the knob is 6 and the travel is 406 - 12 = 394, so 6 + 197 is the middle and gives 50.
  // The release at 6 + 394 is the far end and gives 100.
  QTest::mousePress(&progress, Qt::LeftButton, {}, QPoint(6 + 197, 12));
  EXPECT_EQ(progress.value(), 50);
  QTest::mouseMove(&progress, QPoint(6 + 394, 12));
  QTest::mouseRelease(&progress, Qt::LeftButton, {}, QPoint(6 + 394, 12));
  EXPECT_EQ(progress.value(), 100);
  ASSERT_EQ(posts.names().count(ShellNotifications::progressBarMouseUp), 1);
  EXPECT_EQ(posts.seen.back().userInfo.value("position").toDouble(), 100.0);
  // The type is part of the contract with the observers, who get the position as a double, unlike
  // the float of the hover notice.
  EXPECT_EQ(posts.seen.back().userInfo.value("position").typeId(), QMetaType::Double);
  posts.seen.clear();
  QTest::mouseClick(&progress, Qt::LeftButton, {}, QPoint(6, 12));
  EXPECT_EQ(progress.value(), 0);
  EXPECT_EQ(posts.names().count(ShellNotifications::progressBarMouseUp), 1);
  posts.seen.clear();
  // The volume slider takes the same click but must not post the progress notification, which
  // would look like a seek.
  QTest::mouseClick(&volume, Qt::LeftButton, {}, QPoint(45, 8));
  EXPECT_EQ(posts.names().count(ShellNotifications::progressBarMouseUp), 0);
}

TEST(TimeSliderTest, KnobPlacesAndThePointerChangesNothing) {
  struct Case {
    double value;
    bool flipped;
    double x;
  };
  const double width = 102;
  // The knob's place is the value's share of the width, less 1 or, when flipped, plus 1. For 7.5
  // of 15 in a width of 102 that is 51 + 1 = 52. The value 20 is held at the maximum of 15 and
  // gives 103 as well.
  for (const Case c : {Case{0, false, -1}, Case{0, true, 1}, Case{15, false, 101},
                       Case{15, true, 103}, Case{20, true, 103}, Case{7.5, true, 52}}) {
    EXPECT_DOUBLE_EQ(TimeSliderCell::knobX(c.value, 0, 15, width, c.flipped), c.x)
        << c.value << c.flipped;
  }
  // The drawn place is rounded to whole points: 0.05 of 15 over 100 points is about 0.33, plus 1
  // is 1.33, drawn at 1.
  EXPECT_DOUBLE_EQ(TimeSliderCell::drawnKnobX(0.05, 0, 15, 100, true), 1);
  // A value below the minimum is not held back here: it gives -2.5 + 1 = -1.5, and the half rounds
  // outwards to -2.
  EXPECT_DOUBLE_EQ(TimeSliderCell::drawnKnobX(-2.5 * 15 / 100, 0, 15, 100, true),
                   -2);  // half away from zero
  TimeSlider slider;
  slider.resize(100, 24);
  EXPECT_EQ(slider.maximum(), 15);
  slider.setValue(4);
  int moved = 0;
  // Connected after setValue(4), so the counter sees only what the pointer does. It must stay 0,
  // since a value that moved and came back would escape the check of the final value.
  QObject::connect(&slider, &QSlider::valueChanged, [&] { ++moved; });
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(90, 12));
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, 12));
  QTest::mouseMove(&slider, QPoint(80, 12));
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(80, 12));
  EXPECT_EQ(slider.value(), 4);
  EXPECT_EQ(moved, 0);
}

// ---------------------------------------------------------------------------
// Buttons

TEST(FlatButtonTest, StateTable) {
  // The three images are single colours, so one pixel tells which of them the button shows.
  QImage normal(8, 8, QImage::Format_ARGB32), alternate = normal.copy(), hover = normal.copy();
  normal.fill(Qt::red);
  alternate.fill(Qt::green);
  hover.fill(Qt::blue);
  struct Case {
    bool enabled, pressed, hoverEnabled, inside;
    bool withAlternate;
    QColor icon;  // the icon's colour, invalid for none
    bool activeBackground;
    double opacity;
  };
  const QColor none;
  // The order of precedence: disabled beats everything and keeps the normal icon at opacity 0.6,
  // then pressed beats hover. Without an alternate image a pressed button falls back to the hover
  // image, even when hovering is switched off.
  const Case cases[] = {
      {true, false, false, false, true, Qt::red, false, 1.0},
      {true, false, false, true, true, Qt::red, false, 1.0},  // hover off: no change
      {true, false, true, true, true, Qt::blue, true, 1.0},
      {true, false, true, false, true, Qt::red, false, 1.0},
      {true, true, false, false, true, Qt::green, true, 1.0},
      {true, true, false, false, false, Qt::blue, true, 1.0},  // no alternate: the hover image
      {true, true, true, true, true, Qt::green, true, 1.0},
      {false, false, true, true, true, Qt::red, false, 0.6},  // disabled ignores the pointer
      {false, true, false, false, true, Qt::red, false, 0.6},
  };
  QWidget window;
  window.resize(200, 200);
  window.show();
  for (const Case& c : cases) {
    // A new button for each case, so no hover or press carries over into the next one.
    FlatButton b(&window);
    b.setGeometry(10, 10, 60, 30);
    // A child added to a window that is already shown stays hidden until it is shown itself.
    b.show();
    b.setImage(normal);
    if (c.withAlternate) b.setAlternateImage(alternate);
    b.setHoverImage(hover);
    b.setBackgroundColor(Qt::gray);
    b.setActiveBackgroundColor(Qt::white);
    b.isHoverEnabled = c.hoverEnabled;
    b.setEnabled(c.enabled);
    if (c.inside) enter(&b);
    if (c.pressed) QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    const QImage icon = b.shownIcon();
    // The flags in the order of the struct, so a failure printed as 10111 is enabled, not pressed,
    // hover on, inside, with an alternate image.
    const std::string what = std::to_string(c.enabled) + std::to_string(c.pressed) +
                             std::to_string(c.hoverEnabled) + std::to_string(c.inside) +
                             std::to_string(c.withAlternate);
    // A null icon has no pixel to read, so it is turned into an invalid colour, the table's sign
    // for no icon.
    EXPECT_EQ(icon.isNull() ? QColor() : icon.pixelColor(0, 0), c.icon) << what;
    EXPECT_EQ(b.shownBackground(), c.activeBackground ? QColor(Qt::white) : QColor(Qt::gray))
        << what;
    EXPECT_DOUBLE_EQ(b.shownOpacity(), c.opacity) << what;
  }
  // Neither alternate nor hover image: no icon while pressed.
  FlatButton bare(&window);
  bare.setImage(normal);
  QTest::mousePress(&bare, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(bare.shownIcon().isNull());
  // The title is 13 px high as the segment control's, whatever the screen.
  EXPECT_EQ(bare.titleFont().pixelSize(), 13);
  FlatSegmentControl segments(&window);
  EXPECT_EQ(bare.titleFont().pixelSize(), segments.titleFont().pixelSize());
}

TEST(FlatButtonTest, SendsOnAnyReleaseToALiveTargetOnly) {
  QWidget window;
  window.resize(200, 200);
  FlatButton b(&window);
  b.setGeometry(10, 10, 60, 30);
  window.show();
  QObject target;
  int sent = 0;
  b.setTarget(&target, [&](FlatButton* sender) { sent += sender == &b; });
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
  // The point lies outside the button, yet the action is sent: unlike a QPushButton's click,
  // dragging off does not cancel it.
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(150, 150));  // outside
  EXPECT_EQ(sent, 1);
  EXPECT_FALSE(b.pressed());
  // The callback is given but the target is null, so nothing may be sent.
  b.setTarget(nullptr, [&](FlatButton*) { ++sent; });
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(sent, 1);
  // The live target comes back first, so that being disabled is the only reason left for sending
  // nothing.
  b.setTarget(&target, [&](FlatButton*) { ++sent; });
  b.setEnabled(false);
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(sent, 1);
}

TEST(HoverButtonTest, LooksClosureOnPressAndNoColoursWithoutRadius) {
  QWidget window;
  window.resize(200, 200);
  JVHoverButton b(&window);
  b.setGeometry(10, 10, 80, 30);
  window.show();
  // Before any render: the clear defaults.
  EXPECT_EQ(b.textColor, QColor(Qt::transparent));
  EXPECT_EQ(b.shownBackground(), QColor(Qt::transparent));
  // With no value given for a colour, render fills in its own defaults: black text and white at
  // 0.8, in place of the transparent fields from construction.
  b.renderWithTextColor(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt);
  EXPECT_EQ(b.textColor, QColor(0, 0, 0));
  EXPECT_EQ(b.shownBackground(), NSColor::color(0xFFFFFF, 0.8));
  enter(&b);
  EXPECT_EQ(b.buttonState, JVHoverButton::State::hover);
  EXPECT_EQ(b.shownBackground(),
            ThemeColorManager::shard().appTheme.buttonActivedBackgroundColor());
  int runs = 0;
  // The action runs on the press, so by the release it has already happened: the count stays at 1,
  // and clicked() is not emitted at all.
  b.buttonAction = [&] { ++runs; };
  int clicked = 0;
  QObject::connect(&b, &QPushButton::clicked, [&] { ++clicked; });
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(runs, 1);  // on press
  // Back to the normal look though the pointer is still over it.
  EXPECT_FALSE(b.showsHoverLook());
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(clicked, 0);
  // Disabled: the look still follows the pointer, the closure does not run.
  b.setEnabled(false);
  // Being disabled stops the closure but not the hover look, which keeps following enter and
  // leave.
  enter(&b);
  EXPECT_TRUE(b.showsHoverLook());
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(runs, 1);
  leave(&b);
  EXPECT_FALSE(b.showsHoverLook());
  b.setEnabled(true);
  // A corner radius of 0 switches off both the background and the border, even with a border width
  // and colour set.
  b.cornerRadius = 0;
  b.borderWidth = 1;
  b.borderColor = Qt::red;
  // Setting the fields does not redraw the button by itself, so the look is applied here.
  b.updateAppearance(false);
  EXPECT_EQ(b.shownBackground(), QColor(Qt::transparent));
  EXPECT_EQ(b.shownBorder(), QColor(Qt::transparent));
}

TEST(PopUpButtonTest, LightensOnlyWithItsOwnCellWhileEnabled) {
  QWidget window;
  window.resize(300, 100);
  PopUpButton popup(&window);
  popup.setGeometry(10, 10, 120, 26);
  popup.addItem(QStringLiteral("Auto"));
  PopUpButton plain(&window);
  plain.setGeometry(10, 50, 120, 26);
  // Swaps the button's own cell for the base class, which has no hover state, to check that enter
  // copes with a cell it cannot lighten.
  plain.cell = std::make_unique<PopUpButtonCell>();
  window.show();
  auto* cell = dynamic_cast<CustomPopUpButtonCell*>(popup.cell.get());
  // Must stop the test on failure, because the lines below use the pointer.
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->normalTextColor, themeColor(30));
  EXPECT_EQ(cell->disableTextColor, themeColor(31));
  EXPECT_EQ(cell->bezelColor(), themeColor(41));
  enter(&popup);
  EXPECT_TRUE(cell->isHover);
  EXPECT_EQ(cell->bezelColor(), themeColor(35));
  leave(&popup);
  EXPECT_FALSE(cell->isHover);
  enter(&plain);  // another cell: nothing to lighten, nothing breaks
  EXPECT_EQ(dynamic_cast<CustomPopUpButtonCell*>(plain.cell.get()), nullptr);
  // Disabled: keeps the look it had, title in the disabled colour.
  enter(&popup);
  // Disabled while the pointer is over it, so the leave that follows is ignored and the hover flag
  // stays true; only the title colour tells that the button is disabled.
  popup.setEnabled(false);
  leave(&popup);
  EXPECT_TRUE(cell->isHover);
  EXPECT_EQ(cell->titleColor(popup.isEnabled()), themeColor(31));
  // The arrow, 8 wide, ends at 114, 6 short of the right edge.
  EXPECT_EQ(CustomPopUpButtonCell::arrowRect(QRectF(0, 0, 120, 26)), QRectF(106, 8, 8, 11));
  // The title's rectangle is moved in by 10 and down by 2 but keeps the full size of the cell.
  EXPECT_EQ(CustomPopUpButtonCell::titleRect(QRectF(0, 0, 120, 26)), QRectF(10, 2, 120, 26));
}

TEST(MouseNotifyingTest, ButtonsAndTheMiniBackground) {
  QWidget window;
  window.resize(300, 300);
  QJNSZMButton button(&window);
  button.setGeometry(10, 10, 32, 32);
  button.setThemeImage(10, 0);
  QJHyperlinkButton link(&window);
  link.setGeometry(60, 10, 80, 20);
  MiniBgView mini(&window);
  mini.setGeometry(0, 100, 200, 100);
  window.show();
  EXPECT_FALSE(button.shownImage().isNull()) << "the play image is a resource of the player";
  Posts posts({ShellNotifications::zmButtonMouseDown, ShellNotifications::zmButtonMouseUp,
               ShellNotifications::zmButtonMouseEnter, ShellNotifications::zmButtonMouseExit,
               ShellNotifications::miniWindowEnter, ShellNotifications::miniWindowExit});
  int clicked = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicked; });
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
  // Exactly one down and one up, in this order. The window acts on these notifications, so
  // clicked() staying silent below keeps one click from being handled twice.
  EXPECT_EQ(posts.names(), (QStringList{ShellNotifications::zmButtonMouseDown,
                                        ShellNotifications::zmButtonMouseUp}));
  for (const auto& n : posts.seen) EXPECT_EQ(n.object.value<QObject*>(), &button);
  EXPECT_EQ(clicked, 0);
  posts.seen.clear();

  enter(&link);
  QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(5, 5));
  leave(&link);
  // The link button posts enter, down and exit but nothing for the release, so whatever it
  // triggers has to hang on the press.
  EXPECT_EQ(posts.names(), (QStringList{ShellNotifications::zmButtonMouseEnter,
                                        ShellNotifications::zmButtonMouseDown,
                                        ShellNotifications::zmButtonMouseExit}));
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
  posts.seen.clear();

  // Enter is posted at once, but the exit waits for a later turn of the event loop, so the events
  // must be processed before the list is complete.
  enter(&mini);
  leave(&mini);
  // The leave is told once the pointer is known to be out of the window.
  QApplication::processEvents();
  EXPECT_EQ(posts.names(),
            (QStringList{ShellNotifications::miniWindowEnter, ShellNotifications::miniWindowExit}));
  // Unlike the buttons, the mini background names no sender: the notification's object is empty.
  for (const auto& n : posts.seen) EXPECT_FALSE(n.object.isValid());
}

TEST(MouseNotifyingTest, ResetButtonHoverAndHandCursor) {
  QWidget window;
  window.resize(300, 300);
  RefreshButton reset(&window);
  reset.setGeometry(10, 10, 16, 16);
  installResetButtonHover(&reset);
  window.show();
  enter(&reset);
  // Hovering gives image state 3 and leaving returns to 0. The disabled button further down must
  // stay at 0 through an enter.
  EXPECT_EQ(reset.property("resetImageState").toInt(), 3);
  EXPECT_FALSE(reset.icon().isNull());
  leave(&reset);
  EXPECT_EQ(reset.property("resetImageState").toInt(), 0);
  reset.setEnabled(false);
  enter(&reset);
  EXPECT_EQ(reset.property("resetImageState").toInt(), 0);

  // A parent 50 high that cuts off the button, so that only a chosen part of it shows.
  QWidget clip(&window);
  clip.setGeometry(0, 100, 100, 50);
  clip.show();
  PointHandCursorButton hand(&clip);
  hand.setGeometry(0, 0, 60, 20);
  hand.show();
  EXPECT_TRUE(hand.resetCursorRects());
  EXPECT_EQ(hand.cursor().shape(), Qt::PointingHandCursor);
  // The button starts at 49 in a parent 50 high, so a single row shows, which is too little for
  // the hand cursor. At 47 three rows show and the cursor is back.
  hand.move(0, 49);  // one point shows
  EXPECT_FALSE(hand.resetCursorRects());
  EXPECT_NE(hand.cursor().shape(), Qt::PointingHandCursor);
  hand.move(0, 47);
  EXPECT_TRUE(hand.resetCursorRects());
  hand.hide();
  EXPECT_FALSE(hand.resetCursorRects());
}

// ---------------------------------------------------------------------------
// Error overlay

TEST_F(VirtualClock, ErrorOverlayLayoutAndTheme) {
  // The numbers follow from the width of 640: the icon sits at (640 - 96) / 2 = 272, the retry
  // button at (640 - 119) / 2 = 260.5 and the close button at 640 - 48 = 592.
  const PlayerErrorView::Layout l = PlayerErrorView::layout(640);
  EXPECT_EQ(l.icon, QRectF(272, 32, 96, 96));
  EXPECT_EQ(l.title, QRectF(20, 144, 600, 22));
  EXPECT_EQ(l.desc, QRectF(20, 172, 600, 20));
  EXPECT_EQ(l.close, QRectF(592, 0, 48, 48));
  EXPECT_EQ(l.retry, QRectF(260.5, 216, 119, 36));
  // The retry button starts at 216 and is 36 high, and 32 below it gives 284.
  EXPECT_DOUBLE_EQ(l.height, 284);

  PlayerErrorView view;
  EXPECT_EQ(view.width(), 640);
  EXPECT_EQ(view.retryButton->geometry(), QRect(261, 216, 119, 36));  // 260.5 rounded
  EXPECT_EQ(view.closeButton->geometry(), QRect(592, 0, 48, 48));
  // The dark images are kept before the switch to light, so that the comparisons below prove that
  // both were replaced.
  switchTheme(AppTheme::dark);
  const QImage darkIcon = view.iconImageView->pixmap().toImage();
  const QImage darkClose = view.closeButton->normalImage;
  EXPECT_FALSE(darkIcon.isNull());
  EXPECT_FALSE(darkClose.isNull());
  EXPECT_EQ(view.titleLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
  switchTheme(AppTheme::light);
  EXPECT_NE(view.iconImageView->pixmap().toImage(), darkIcon);
  EXPECT_NE(view.closeButton->normalImage, darkClose);
  EXPECT_FALSE(view.closeButton->hoverImage.isNull());
  // rgb() leaves the alpha out, so this line checks the colour alone.
  EXPECT_EQ(view.titleLabel->palette().color(QPalette::WindowText).rgb(), qRgb(34, 34, 34));
  EXPECT_NEAR(view.descLabel->palette().color(QPalette::WindowText).alphaF(), 0.4, 1e-4);
  EXPECT_EQ(view.retryButton->backHoverColor, AppTheme::light.buttonActivedBackgroundColor());
}

// ---------------------------------------------------------------------------
// Item list

TEST(ItemListTest, RowsAreMadeOnceReusedAndConfigured) {
  std::vector<std::unique_ptr<VideoSpeedEvent>> items;
  // -1 stands for no choice, since the handlers write their row's index from 0 up.
  int chosen = -1;
  for (int i = 0; i < 6; ++i) {
    items.push_back(std::make_unique<VideoSpeedEvent>(static_cast<VideoSpeedType>(i), true));
    items.back()->isSelected = i == 1;
    // The index is captured by value, as the loop variable is gone by the time of a click.
    items.back()->mouseDownHandler = [&chosen, i] { chosen = i; };
  }
  // Gives the list bare pointers while `items` keeps the ownership, so `items` is declared first
  // and outlives the list.
  const auto first = [&](int n) {
    std::vector<const PrivilegeEvent*> out;
    for (int i = 0; i < n; ++i) out.push_back(items[static_cast<size_t>(i)].get());
    return out;
  };
  ItemListViewController list;
  list.setItems(first(6));
  // A copy of the row pointers. Comparing it later proves that the same widgets are used again,
  // not equal new ones.
  const std::vector<EventViewVC*> rows = list.eventViews;
  ASSERT_EQ(rows.size(), 6u);
  // Fewer items only take rows out of view; the views stay stored, as the next call with six items
  // shows by bringing the same ones back.
  list.setItems(first(3));
  EXPECT_EQ(list.shownRows().size(), 3u);
  list.setItems(first(6));
  EXPECT_EQ(list.eventViews, rows);
  EXPECT_EQ(list.shownRows(), rows);
  EXPECT_EQ(rows[2]->nameLabel->text(), labelOf(VideoSpeedType::x125));
  EXPECT_TRUE(rows[0]->checkImgView->isHidden());
  EXPECT_FALSE(rows[1]->checkImgView->isHidden());
  EXPECT_FALSE(rows[1]->checkImgView->pixmap().isNull());
  list.setItems({});
  EXPECT_TRUE(list.shownRows().empty());
  // Even an empty list keeps the six views for later use.
  EXPECT_EQ(list.eventViews.size(), 6u);

  list.setItems(first(6));
  list.resize(200, 6 * 32);
  list.show();
  QTest::mouseClick(rows[4], Qt::LeftButton);
  EXPECT_EQ(chosen, 4);
  // An item without a handler is allowed: clicking its row must do nothing and must not call the
  // empty function.
  items[3]->mouseDownHandler = nullptr;
  list.setItems(first(6));
  chosen = -1;
  QTest::mouseClick(rows[3], Qt::LeftButton);
  EXPECT_EQ(chosen, -1);
  // A reused row could keep the highlight from its previous item, so setItems has to clear it even
  // though no leave event arrives.
  enter(rows[2]);
  EXPECT_TRUE(rows[2]->highlighted());
  list.setItems(first(6));
  EXPECT_FALSE(rows[2]->highlighted());
}

// ---------------------------------------------------------------------------
// Text field

TEST_F(VirtualClock, FlatTextFieldKeysTipsBorderAndTextRect) {
  QWidget window;
  window.resize(400, 300);
  FlatTextField field(&window);
  field.setGeometry(200, 100, 80, 22);
  window.show();
  field.setText("hello world");
  field.setSelection(0, 5);
  // Emptied first, so that the text found below can only come from this copy.
  QApplication::clipboard()->clear();
  // Passed to the key handler directly and not through the field, because the return value,
  // whether the key was taken, is part of the check.
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  EXPECT_TRUE(TextFieldKeys::performKeyEquivalent(&field, &copy));
  EXPECT_EQ(QApplication::clipboard()->text(), "hello");
  QApplication::clipboard()->clear();
  // With Shift added the shortcut is refused and the clipboard stays empty, although the text is
  // still selected.
  QKeyEvent shifted(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "C");
  EXPECT_FALSE(TextFieldKeys::performKeyEquivalent(&field, &shifted));
  EXPECT_EQ(QApplication::clipboard()->text(), "");
  // Through the field: Ctrl+Alt+V pastes like Ctrl+V; Ctrl+A, Ctrl+X.
  QApplication::clipboard()->setText("42");
  field.setFocus();
  // Selects the old text, so the paste replaces it and the field holds just 42.
  field.selectAll();
  QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(field.text(), "42");
  QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&field, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(field.text(), "");
  EXPECT_EQ(QApplication::clipboard()->text(), "42");

  // Two tips, each gone one second after its own call, right-aligned.
  QLabel* one = TipLabel::showTipLabel(&field, "first", clock);
  EXPECT_EQ(one->geometry().right(), field.geometry().right());
  // The tip's lower edge lies 6 above the top of the field.
  EXPECT_EQ(one->geometry().bottom(), field.geometry().top() - 6);
  // The first tip was shown at 0 and goes at 1000 ms; the second comes at 400 and goes at 1400.
  // The steps of 400, 599 and 1 stop right before and right at the first end, and the last 400
  // reach the second.
  clock.advanceBy(400);
  // A QPointer turns null when its label is deleted, so the checks below prove that a tip is
  // deleted and not merely hidden.
  QPointer<QLabel> two =
      TipLabel::showTipLabel(&field, "a much longer hint than a hundred points can hold", clock);
  // A long text widens the tip beyond 100, and it grows to the left, since the right edges still
  // have to match.
  EXPECT_GT(two->width(), 100);
  EXPECT_EQ(two->geometry().right(), field.geometry().right());
  QPointer<QLabel> firstGuard = one;
  clock.advanceBy(599);
  EXPECT_TRUE(firstGuard);
  clock.advanceBy(1);
  EXPECT_FALSE(firstGuard);
  EXPECT_TRUE(two);
  clock.advanceBy(400);
  EXPECT_FALSE(two);

  enter(&field);
  EXPECT_EQ(field.borderColor(), QColor::fromRgbF(1, 1, 1, 0.5));
  leave(&field);
  EXPECT_EQ(field.borderColor(), QColor::fromRgbF(1, 1, 1, 0.15));
  field.setEnabled(false);
  // Disabled, neither the direct call nor the event may brighten the border, so it keeps the idle
  // alpha of 0.15.
  field.pointerEntered();
  enter(&field);
  EXPECT_EQ(field.borderColor(), QColor::fromRgbF(1, 1, 1, 0.15));

  // Exact centring would put the text at (22 - 17) / 2 = 2.5; the cell draws it 2 lower, at 4.5.
  EXPECT_EQ(FlatTextFieldCell::centredTextRect(QRectF(0, 0, 80, 22), 17), QRectF(0, 4.5, 80, 17));
  EXPECT_EQ(parseInputNumber("1.5"), 1.5);
  // The whole text must be a number: a trailing unit gives no value rather than 1.5.
  EXPECT_FALSE(parseInputNumber("1.5s"));
}

// The walk itself: it finds a key wherever a widget may show one.
TEST(RawKeyWalkTest, FindsKeysInLabelsButtonsTipsActionsMenusAndTitles) {
  QWidget window;
  EXPECT_TRUE(jv::testing::rawKeysShown(&window).isEmpty());
  // The window's own title counts too, as one of the six places the walk must report.
  window.setWindowTitle("app_name");
  auto* label = new QLabel("player_failed_title", &window);
  // The object names make the results readable and testable, as the walk reports a widget's find
  // as its name, a colon and the key.
  label->setObjectName("label");
  auto* button = new JVHoverButton(&window);
  button->setObjectName("button");
  button->setText("player_failed_retry_button");
  auto* tipped = new QWidget(&window);
  tipped->setObjectName("tipped");
  tipped->setToolTip("player_control_tool_tip_play");
  auto* action = new QAction("player_control_tool_tip_pip", &window);
  action->setObjectName("action");
  // The action belongs to no menu or button here, so it is found only if the walk also visits a
  // widget's own actions.
  window.addAction(action);
  auto* field = new QLineEdit(&window);
  field->setObjectName("field");
  field->setPlaceholderText("player_control_tool_tip_mute");
  // Ordinary text to prove the walk can tell the difference: it must not raise the count of six,
  // yet textsShown has to list it.
  auto* plain = new QLabel("Retry", &window);
  plain->setObjectName("plain");
  const QStringList found = jv::testing::rawKeysShown(&window);
  EXPECT_EQ(found.size(), 6) << found.join(", ").toStdString();
  EXPECT_TRUE(found.contains("label: player_failed_title"));
  EXPECT_TRUE(found.contains("button: player_failed_retry_button"));
  EXPECT_TRUE(found.contains("tipped: player_control_tool_tip_play"));
  EXPECT_TRUE(found.contains("field: player_control_tool_tip_mute"));
  EXPECT_TRUE(jv::testing::textsShown(&window).contains("Retry"));
}

}  // namespace
