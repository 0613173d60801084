// The mini window through the main window's buttons, over a fake engine on
// a virtual clock: entering moves the player view into a frameless
// stay-on-top window at the stored corner, controls follow the pointer,
// keys reach the play state, and leaving gives the view back.
#include <gtest/gtest.h>

#include <QTest>

#include <QAbstractAnimation>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include "Controller/InputTestSupport.h"
#include "Controller/LiveWindow_test_util.h"
#include "Controller/PlaybackTestSupport.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/KeyControl.h"
#include "Controller/PointerControl.h"
#include "Controller/WindowDelegate.h"
#include "Controller/ToastTimer.h"
#include "Controller/PlaybackController.h"
#include "CastScreen/CastToastViewController.h"
#include "Mini/MiniWindowController.h"
#include "JVBasicService/LocalizableManager.h"
#include "Main/VipPrivilegeManager.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::runEventLoopUntil;

class MiniWindowTest : public jv::testing::LiveWindowTest {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(
        std::make_unique<jv::DefaultsStore>(home.configHome() + "/JivPlayer/defaults.json"));
    makeWindow();
    window->show();
    playing();
    engine.configs[106] = QStringLiteral("1.7777777777777777");
  }
  void TearDown() override {
    LiveWindowTest::TearDown();
    jv::DefaultsStore::setStandard(nullptr);
  }
  bool miniReported(const QString& button) const {
    return reported("wyv_player_miniwindow_click", button);
  }
  QString stored(const char* key) const {
    return jv::DefaultsStore::standard().value(key).toString();
  }
  // Enters mini mode and waits for the window to reach its first corner
  // (top right, 20 in); none when it did not.
  MiniWindowController* enter() {
    window->clickPipAction();
    MiniWindowController* mini = window->miniController();
    if (!mini) return nullptr;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    if (!runEventLoopUntil([&] { return mini->x() == available.right() + 1 - 480 - 20; }, 3000))
      return nullptr;
    return mini;
  }
  void leaveAndWait() {
    window->clickPipAction();
    runEventLoopUntil([&] { return !window->miniController(); }, 3000);
    QApplication::processEvents();
  }
};

TEST_F(MiniWindowTest, EntersAtTheTopRightCornerWithThePlayerViewAndLeavesBack) {
  window->clickPipAction();
  MiniWindowController* mini = window->miniController();
  ASSERT_NE(mini, nullptr);
  EXPECT_TRUE(window->isInMiniMode());
  EXPECT_TRUE(mini->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(mini->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ((mini->windowFlags() & Qt::WindowType_Mask), Qt::Tool);
  EXPECT_EQ(windowParts(window).playerView->parentWidget(), mini->customView);
  EXPECT_TRUE(mini->isVisible());
  // The stored size is none: the loaded 480 x 270 at 16:9, top right, 20 in.
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect target(available.right() + 1 - 480 - 20, available.top() + 20, 480, 270);
  EXPECT_TRUE(runEventLoopUntil([&] { return mini->geometry() == target; }, 3000))
      << mini->geometry().x();
  // Only close on entry; a pointer move shows three controls.
  EXPECT_TRUE(mini->closeButton->isVisible());
  EXPECT_FALSE(mini->playButton->isVisible());
  EXPECT_FALSE(mini->exitMiniButton->isVisible());
  QMouseEvent move(QEvent::MouseMove, QPointF(200, 100), mini->mapToGlobal(QPointF(200, 100)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(mini, &move);
  EXPECT_TRUE(mini->playButton->isVisible());
  EXPECT_TRUE(mini->exitMiniButton->isVisible());
  EXPECT_FALSE(mini->arrowlineButton->isVisible());

  // Not settled yet: the press is ignored.
  window->clickPipAction();
  EXPECT_TRUE(window->isInMiniMode());
  clock.advanceBy(500);
  const QStringList opens = engine.calls.filter(QStringLiteral("open"));
  leaveAndWait();
  EXPECT_FALSE(window->isInMiniMode());
  EXPECT_EQ(windowParts(window).playerView->parentWidget(), windowParts(window).containterView);
  EXPECT_TRUE(miniReported("exit"));
  EXPECT_EQ(stored("miniWindowFrameKey"), "480.0*270.0");
  // Playback was never touched.
  EXPECT_EQ(engine.calls.filter(QStringLiteral("open")), opens);
  EXPECT_EQ(engine.engineState, 4);
}

TEST_F(MiniWindowTest, TheMiniWindowButtonLooksOpenWhileTheMiniWindowIs) {
  windowParts(window).pipButton->setThemeImage(41, 0);
  window->clickPipAction();
  ASSERT_TRUE(window->miniController());
  EXPECT_EQ(windowParts(window).pipButton->themeImageId(), 41);
  EXPECT_EQ(windowParts(window).pipButton->themeImageState(), 1);
  // A theme change draws it normal again, the mini window still open.
  window->updateTheme();
  EXPECT_EQ(windowParts(window).pipButton->themeImageState(), 0);
  window->updateMiniButtonState();
  EXPECT_EQ(windowParts(window).pipButton->themeImageState(), 1);
  clock.advanceBy(500);
  leaveAndWait();
  window->updateMiniButtonState();
  EXPECT_EQ(windowParts(window).pipButton->themeImageState(), 0);
}

TEST_F(MiniWindowTest, StoredSizeAndCornerComeBackAndHiddenMainWindowFades) {
  jv::DefaultsStore::standard().set("miniWindowFrameKey", "640.0*100.0");
  jv::DefaultsStore::standard().set("miniWindowPositionKey", "bottomleft");
  window->clickPipAction();
  MiniWindowController* mini = window->miniController();
  ASSERT_NE(mini, nullptr);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect target(available.left() + 20, available.bottom() + 1 - 360 - 20, 640, 360);
  EXPECT_TRUE(runEventLoopUntil([&] { return mini->geometry() == target; }, 3000));
  clock.advanceBy(500);
  window->hide();
  leaveAndWait();
  EXPECT_TRUE(miniReported("close"));
  EXPECT_FALSE(miniReported("exit"));
}

TEST_F(MiniWindowTest, ClosingWhileDockedClearsTheFlagsAndStoresTheFullSize) {
  window->clickPipAction();
  MiniWindowController* mini = window->miniController();
  ASSERT_NE(mini, nullptr);
  runEventLoopUntil([&] { return mini->width() == 480; }, 3000);
  mini->docking->dockToLeftEdge();
  ASSERT_TRUE(mini->docking->bisBlurState);
  EXPECT_TRUE(mini->blurView->isVisible());
  EXPECT_FALSE(mini->closeButton->isVisible());
  window->closeMiniWindow();
  EXPECT_FALSE(mini->docking->bisBlurState);
  EXPECT_FALSE(mini->docking->bisPopState);
  EXPECT_EQ(stored("miniWindowFrameKey"), "480.0*270.0");
  EXPECT_TRUE(runEventLoopUntil([&] { return !window->miniController(); }, 3000));
  EXPECT_FALSE(window->isInMiniMode());
  EXPECT_TRUE(miniReported("close"));
}

TEST_F(MiniWindowTest, LiveResizeEndsAtTheNearestCornerAndAShapeChangeBringsADockedWindowBack) {
  MiniWindowController* mini = enter();
  ASSERT_NE(mini, nullptr);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  clock.advanceBy(500);
  // The user drags the left edge: 600 wide. 0.2 s after the last size the
  // height follows the picture and the window snaps to its corner.
  mini->setGeometry(mini->x() - 120, mini->y(), 600, mini->height());
  clock.advanceBy(199);
  EXPECT_EQ(stored("miniWindowFrameKey"), "");
  clock.advanceBy(1);
  EXPECT_EQ(stored("miniWindowFrameKey"), "600.0*338.0");
  EXPECT_EQ(stored("miniWindowPositionKey"), "topright");
  const QRect snapped(available.right() + 1 - 600 - 20, available.top() + 20, 600, 338);
  EXPECT_TRUE(runEventLoopUntil([&] { return mini->geometry() == snapped; }, 3000))
      << mini->geometry().x();

  // Docked, then the picture turns 4:3: undocked, at its corner, 4:3.
  mini->docking->dockToLeftEdge();
  ASSERT_TRUE(mini->docking->bisBlurState);
  engine.configs[106] = QStringLiteral("1.3333333333333333");
  jv::NotificationCenter::defaultCenter().post(SettingNotification::aspectRatioChange);
  EXPECT_FALSE(mini->docking->bisBlurState);
  EXPECT_FALSE(mini->arrowlineButton->isVisible());
  EXPECT_FALSE(mini->blurView->isVisible());
  EXPECT_EQ(mini->size(), QSize(600, 450));
  EXPECT_EQ(mini->geometry().topLeft(),
            QPoint(available.right() + 1 - 600 - 20, available.top() + 20));
}

TEST_F(MiniWindowTest, DraggingHalfPastTheLeftEdgeDocksAndAShortClickBringsItBack) {
  MiniWindowController* mini = enter();
  ASSERT_NE(mini, nullptr);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  QPoint cursor = mini->geometry().topLeft() + QPoint(100, 100);
  mini->pointerPosition = [&] { return cursor; };
  auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
    const QPointF local = QPointF(cursor - mini->geometry().topLeft());
    QMouseEvent event(type, local, QPointF(cursor),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(mini, &event);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  // More than half of the window past the screen's left edge.
  cursor = QPoint(available.left() - 240 - 10 + 100, cursor.y());
  send(QEvent::MouseMove, Qt::LeftButton);
  EXPECT_TRUE(mini->docking->bisBlurState);
  EXPECT_TRUE(mini->blurView->isVisible());
  EXPECT_TRUE(mini->arrowlineButton->isVisible());
  EXPECT_FALSE(mini->closeButton->isVisible() || mini->playButton->isVisible() ||
               mini->exitMiniButton->isVisible());
  clock.advanceBy(300);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  // Slid to the top-left corner with 40 points on screen.
  EXPECT_TRUE(runEventLoopUntil([&] { return mini->x() == available.left() - (480 - 40); }, 3000))
      << mini->x();
  EXPECT_EQ(mini->y(), available.top() + 20);
  EXPECT_EQ(mini->arrowlineButton->themeImageId(), 62);
  EXPECT_EQ(stored("miniWindowPositionKey"), "topleft");

  // A click of 0.3 s without moving: back at the corner, 20 in.
  cursor = mini->geometry().topLeft() + QPoint(470, 100);
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  clock.advanceBy(300);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_FALSE(mini->docking->bisBlurState);
  EXPECT_FALSE(mini->blurView->isVisible());
  EXPECT_TRUE(runEventLoopUntil([&] { return mini->x() == available.left() + 20; }, 3000))
      << mini->x();
}

// The window goes while a slide runs and the one before it waits for its
// deferred delete: both go with the window while it is still whole. (Under
// the undefined-behaviour sanitizer a word from either to a half-destroyed
// window stops the test.)
TEST_F(MiniWindowTest, TheWindowTakesItsRunningAndStoppedSlidesAlong) {
  MiniWindowController* mini = enter();
  ASSERT_NE(mini, nullptr);
  const auto animations = [&] {
    return mini->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly);
  };
  const QList<QAbstractAnimation*> before = animations();
  const mini::Rect frame = mini->windowFrame();
  mini->animateTo(frame, {});
  mini->animateTo(frame, {});  // stops the first
  QList<QPointer<QAbstractAnimation>> slides;
  for (QAbstractAnimation* a : animations())
    if (!before.contains(a)) slides << a;
  ASSERT_EQ(slides.size(), 2);
  EXPECT_EQ(slides[0]->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(slides[1]->state(), QAbstractAnimation::Running);
  window.reset();
  for (const auto& slide : slides) EXPECT_TRUE(slide.isNull());
}

// The pointer comes onto the mini window and then onto one of its buttons:
// the buttons stay, and a click on each does what it shows (it is not taken
// for a drag of the window): play pauses, back returns to the main window.
TEST_F(MiniWindowTest, ButtonsTakeTheirClicksUnderThePointer) {
  MiniWindowController* mini = enter();
  ASSERT_NE(mini, nullptr);
  clock.advanceBy(400);
  const QRect frame = mini->geometry();
  const auto over = [&](QWidget* target) {
    const QPoint at = target->mapTo(mini, target->rect().center());
    // Through the window, as the window system hands it: to the widget at
    // the point.
    QTest::mouseMove(mini->windowHandle(), at);
    // The move as the window takes it (the picture under the pointer may
    // keep the toolkit's own move): it shows the three controls.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), mini->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    if (target == mini->customView) QApplication::sendEvent(mini, &move);
    QApplication::processEvents();
    QApplication::processEvents();
  };
  over(mini->customView);
  ASSERT_TRUE(mini->playButton->isVisible());
  over(mini->playButton);
  EXPECT_TRUE(mini->playButton->isVisible()) << "the button went as the pointer came onto it";
  engine.calls.clear();
  QTest::mouseClick(mini->windowHandle(), Qt::LeftButton, {},
                    mini->playButton->mapTo(mini, mini->playButton->rect().center()));
  QApplication::processEvents();
  EXPECT_TRUE(engine.calls.contains("pause")) << engine.calls.join(",").toStdString();
  EXPECT_EQ(mini->geometry(), frame);
  over(mini->customView);
  over(mini->exitMiniButton);
  ASSERT_TRUE(mini->exitMiniButton->isVisible());
  QTest::mouseClick(mini->windowHandle(), Qt::LeftButton, {},
                    mini->exitMiniButton->mapTo(mini, mini->exitMiniButton->rect().center()));
  EXPECT_TRUE(runEventLoopUntil([&] { return !windowParts(window).playback->isInMiniMode; }, 3000));
}

TEST_F(MiniWindowTest, KeysAndPlayButton) {
  window->clickPipAction();
  MiniWindowController* mini = window->miniController();
  ASSERT_NE(mini, nullptr);
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, m);
    QApplication::sendEvent(mini, &press);
    QKeyEvent release(QEvent::KeyRelease, k, m);
    QApplication::sendEvent(mini, &release);
  };
  const int volume = windowParts(window).voiceSlider->value();
  key(Qt::Key_Up);
  EXPECT_GT(windowParts(window).voiceSlider->value(), volume);
  key(Qt::Key_Down);
  EXPECT_EQ(windowParts(window).voiceSlider->value(), volume);
  engine.calls.clear();
  key(Qt::Key_Space);
  EXPECT_TRUE(engine.calls.contains("pause")) << engine.calls.join(",").toStdString();
  EXPECT_EQ(mini->playButton->themeImageId(), 59);
  // A live stream: arrows do nothing, the volume still changes.
  engine.live = true;
  engine.engineState = 4;
  engine.calls.clear();
  key(Qt::Key_Left);
  key(Qt::Key_Right, Qt::ControlModifier);
  clock.advanceBy(1000);
  EXPECT_TRUE(engine.seeks().isEmpty()) << engine.calls.join(",").toStdString();
  EXPECT_TRUE(windowParts(window).playback->isInMiniMode);
  EXPECT_FALSE(engine.calls.join(",").contains("setConfig 42"));
  key(Qt::Key_Up);
  EXPECT_GT(windowParts(window).voiceSlider->value(), volume);
  // Opening (state 1): the image stays, nothing is reported, the play
  // action still runs.
  engine.live = false;
  engine.engineState = 1;
  const int image = mini->playButton->themeImageId();
  const qsizetype before = records.size();
  mini->clickPlayPauseAction();
  EXPECT_EQ(mini->playButton->themeImageId(), image);
  EXPECT_EQ(records.size(), before);
  // Ctrl+Right while paused steps a frame.
  engine.engineState = 3;
  engine.calls.clear();
  key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_TRUE(engine.calls.contains("setConfig 42 1")) << engine.calls.join(",").toStdString();
}

TEST_F(MiniWindowTest, SettingsWhileCastingShowsTheToastOnly) {
  jv::testing::RecordingCast cast;
  windowParts(window).playback->castManager = &cast;
  windowParts(window).playback->isCastting = true;
  window->initCastToastViewController();
  window->clickSettingAction();
  ASSERT_NE(windowParts(window).toastView, nullptr);
  EXPECT_EQ(windowParts(window).toastView->text(),
            LocalizableManager::string("player_toast_setting_while_casting"));
  EXPECT_NE(windowParts(window).toastView->text(), "player_toast_setting_while_casting");
  EXPECT_FALSE(reported("wyv_player_function_click", "setting"));
  // The toast stands on the button, 46 wider than its text (a fixed 10 per
  // character here), its right part 60 right of the button's centre.
  windowParts(window).measureTextWidth = [](const QString& text, const QFont&) {
    return 10.0 * text.size();
  };
  window->dimissToast();
  clock.advanceBy(1000);
  window->clickSettingAction();
  const QRect button(
      windowParts(window).settingButton->mapTo(window->centralWidget(), QPoint(0, 0)),
      windowParts(window).settingButton->size());
  const int width = 10 * int(windowParts(window).toastView->text().size()) + 46;
  EXPECT_EQ(windowParts(window).toastView->width(), width);
  EXPECT_EQ(windowParts(window).toastView->x(),
            std::max(0, int(std::floor(button.x() + button.width() / 2.0 + 60 - width))));
  EXPECT_EQ(windowParts(window).toastView->geometry().bottom() + 1, button.top());
  // The mini window does not open while casting.
  window->clickPipAction();
  EXPECT_FALSE(window->miniController());
  windowParts(window).playback->isCastting = false;
  windowParts(window).playback->castManager = nullptr;
}

TEST_F(MiniWindowTest, SecondFullScreenPressDuringTheChangeIsIgnored) {
  // A change under way (the toolkit has not confirmed it yet).
  windowParts(window).windowDelegate->bisFullScreenMutex = true;
  window->clickEnterFullScreen();
  QApplication::processEvents();
  EXPECT_FALSE(window->isFullScreen());
  windowParts(window).windowDelegate->bisFullScreenMutex = false;
  window->clickEnterFullScreen();
  EXPECT_TRUE(runEventLoopUntil([&] { return window->isInFullScreenMode(); }, 3000));
  // From full screen the mini window follows 0.3 s later; a click before
  // the switch settles is ignored.
  window->clickPipAction();
  EXPECT_TRUE(runEventLoopUntil([&] { return !window->isInFullScreenMode(); }, 3000));
  ASSERT_TRUE(window->miniController());
  EXPECT_FALSE(window->miniController()->isVisible());
  window->clickPipAction();
  clock.advanceBy(300);
  EXPECT_TRUE(window->miniController()->isVisible());
  EXPECT_TRUE(window->isInMiniMode());
}

}  // namespace
