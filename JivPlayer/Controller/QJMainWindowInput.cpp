// The main window's keyboard, pointer gestures and own window events: the
// toolkit's events turned into the widget-free rules of KeyControl,
// PointerControl and WindowDelegate, and their answers applied.
#include <QApplication>
#include <QShowEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenuBar>
#include <QNativeGestureEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "View/EventModifiers.h"
#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "Controller/KeyControl.h"
#include "Controller/PointerControl.h"
#include "Controller/WindowDelegate.h"
#include "Controller/PlaybackController.h"
#include "Controller/WindowLevel.h"
#include "Controller/PlayerEngine.h"

#include "Cover/CoverViewController.h"
#include "JVPublic/Common.h"
#include "Main/MainMenuRules.h"
#include "Setting/SettingService.h"
#include "platform/MainQueue.h"
#include "platform/orbplayer/OrbConfigId.h"

// What the rules ask of the window, kept apart from the window's own
// interfaces so that their names do not meet.
class QJMainWindowController::InputPorts : public KeyControl::Window,
                                           public PointerControl::Window,
                                           public WindowDelegate::Window {
 public:
  explicit InputPorts(QJMainWindowController& w) : w_(w) {}

  // ---- KeyControl::Window and PointerControl::Window.
  bool isInFullScreenMode() const override { return w_.isInFullScreenMode(); }
  bool isFullScreenChanging() const override { return w_.windowDelegate->bisFullScreenMutex; }
  void leaveFullScreen() override { w_.clickEnterFullScreen(); }
  bool textFieldHasFocus() const override {
    // Text inputs take the input method; buttons and sliders do not.
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->testAttribute(Qt::WA_InputMethodEnabled);
  }
  bool closeFocusedPopup() override {
    // The cover screen's box goes as with its Cancel.
    if (w_.isSubtitleCoverMode() && w_.coverViewController()) {
      w_.coverViewController()->clickCancel();
      return true;
    }
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->close();
    if (QWidget* modal = QApplication::activeModalWidget()) return modal->close();
    for (const auto& window : w_.popupWindows) {
      if (window->isVisible() && window->isActiveWindow()) {
        w_.windowDidResignKey(window.get());
        w_.activateWindow();
        return true;
      }
    }
    return false;
  }
  KeyControl::KeyHolder keyHolder() const override {
    using KeyHolder = KeyControl::KeyHolder;
    // An open menu or toolkit pop-up, a modal dialog, and the menu bar
    // while it is being walked with the keys.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
      return KeyHolder::menuOrDialog;
    if (qobject_cast<QMenuBar*>(QApplication::focusWidget())) return KeyHolder::menuOrDialog;
    QWidget* active = QApplication::activeWindow();
    if (!active || active->window() == &w_) return KeyHolder::window;
    for (const auto& window : w_.popupWindows) {
      if (window.get() == active) return KeyHolder::popupList;
    }
    // Another window of the player (media information, a panel) has the
    // keyboard.
    return KeyHolder::menuOrDialog;
  }
  void terminate() override {
    if (w_.terminateApplication) w_.terminateApplication();
  }
  void toggleFullScreen() override { w_.clickEnterFullScreen(); }
  void showHideCoverView() override { w_.showHideCoverView(); }
  bool isSubtitleCoverMode() const override { return w_.isSubtitleCoverMode(); }
  pointer::Rect frame() const override {
    const QRect g = w_.geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
  }
  pointer::Rect visibleFrame() const override {
    QScreen* screen = w_.screen() ? w_.screen() : QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect v = screen->availableGeometry();
    return {double(v.x()), double(v.y()), double(v.width()), double(v.height())};
  }
  double aspectRatio() const override { return w_.currentAspectRatio(); }
  void setFrame(const pointer::Rect& f) override {
    w_.setGeometry(QRect(int(f.x), int(f.y), int(f.w), int(f.h)));
  }
  void setTitleToolbarVisible(bool visible) override {
    if (!w_.titleToolbarView || w_.titleToolbarView->isHidden() != visible) return;
    w_.titleToolbarView->setVisible(visible);
    w_.updateTitleTextFieldFrame();
  }
  void performWindowDrag() override {
    if (QWindow* window = w_.windowHandle()) window->startSystemMove();
  }

  // ---- WindowDelegate::Window.
  void setFullScreen(bool fullScreen) override {
    w_.sidePanelsFullScreen(fullScreen);
    if (fullScreen) {
      w_.showFullScreen();
    } else {
      w_.showNormal();
    }
  }
  void showCursor() override { w_.unsetCursor(); }
  void centerLogo() override {}
  void changeTitleBarColor(bool mediaOpen) override { w_.changeTitleBarColor(mediaOpen); }

 private:
  QJMainWindowController& w_;
};

// Where a press on the window's content started: a move from there with
// the button held is a drag.
class PointerPressFilter : public QObject {
 public:
  explicit PointerPressFilter(QPointF& pressedAt, QObject* parent)
      : QObject(parent), pressedAt_(pressedAt) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress)
      pressedAt_ = static_cast<QMouseEvent*>(event)->globalPosition();
    return false;
  }

 private:
  QPointF& pressedAt_;
};

void QJMainWindowController::makeInputControls() {
  centralWidget()->setMouseTracking(true);
  centralWidget()->installEventFilter(new PointerPressFilter(pressedAt_, this));
  terminateApplication = [] { jv::MainQueue::shared().async([] { QCoreApplication::quit(); }); };
  inputPorts_ = std::make_shared<InputPorts>(*this);
  keys = std::make_unique<KeyControl>(*playback, *this, *engine_, *inputPorts_, *scheduler_);
  pointer = std::make_unique<PointerControl>(*playback, *engine_, *keys, *inputPorts_);
  windowDelegate =
      std::make_unique<WindowDelegate>(*playback, *this, *engine_, *inputPorts_, *scheduler_);
}

bool QJMainWindowController::seenMouseMove(const QMouseEvent* event) {
  // The application filter sees a move once per widget on its way up to
  // the first that tracks the pointer, as copies with the same time and
  // place.
  const bool seen =
      event->timestamp() == lastMoveTimestamp_ && event->globalPosition() == lastMoveAt_;
  lastMoveTimestamp_ = event->timestamp();
  lastMoveAt_ = event->globalPosition();
  return seen;
}

void QJMainWindowController::pointerMovedOverContent(const QMouseEvent* mouse) {
  if (!pointer) return;
  pointer->mouseMoved(controlsView->isHidden());
  checkToResetTimer();
  // A drag that no control took: on the window's background. A hand that
  // shakes while clicking does not move the window.
  if ((mouse->buttons() & Qt::LeftButton) &&
      (mouse->globalPosition() - pressedAt_).manhattanLength() >=
          QApplication::startDragDistance()) {
    std::optional<pointer::Rect> bar;
    if (controlFloatingView->isVisible()) {
      const QPoint at = controlFloatingView->mapTo(centralWidget(), QPoint(0, 0));
      bar = pointer::Rect{double(at.x()), double(at.y()), double(controlFloatingView->width()),
                          double(controlFloatingView->height())};
    }
    const QPointF at = centralWidget()->mapFromGlobal(mouse->globalPosition());
    pointer->mouseDragged(at.x(), at.y(), bar);
  }
}

namespace {

// The key codes the keyboard rules are written in.
int keyCode(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Left:
      return KeyControl::kLeft;
    case Qt::Key_Right:
      return KeyControl::kRight;
    case Qt::Key_Down:
      return KeyControl::kDown;
    case Qt::Key_Up:
      return KeyControl::kUp;
    case Qt::Key_Z:
      return KeyControl::kZ;
    case Qt::Key_Escape:
      return KeyControl::kEscape;
    case Qt::Key_Space:
      return KeyControl::kSpace;
    default:
      return 0;
  }
}

KeyControl::Key keyOf(const QKeyEvent* event) {
  KeyControl::Key key;
  key.code = keyCode(event->key());
  key.option = event_modifiers::isOptionDown(event->modifiers());
  key.command = event_modifiers::isCommandDown(event->modifiers());
  return key;
}

// Scroll phases as the rules number them.
int phaseOf(Qt::ScrollPhase phase) {
  switch (phase) {
    case Qt::ScrollBegin:
      return PointerControl::began;
    case Qt::ScrollUpdate:
      return PointerControl::changed;
    case Qt::ScrollEnd:
      return PointerControl::ended;
    default:
      return PointerControl::none;
  }
}

}  // namespace

bool QJMainWindowController::seenKeyEvent(QObject* watched, QEvent* event) {
  auto* key = static_cast<QKeyEvent*>(event);
  // The same event object on its way on: from a window to a widget of it,
  // or from a widget to one of its parents. A new event may reuse the
  // object's address (events often live on the stack), but it starts over
  // at a first receiver.
  bool propagated = false;
  if (event == lastKeyEvent_ && key->timestamp() == lastKeyTimestamp_ &&
      event->type() == lastKeyType_ && lastKeyReceiver_) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (auto* previous = qobject_cast<QWidget*>(lastKeyReceiver_.data())) {
      propagated = widget && widget != previous && widget->isAncestorOf(previous);
    } else if (auto* window = qobject_cast<QWindow*>(lastKeyReceiver_.data())) {
      propagated = widget && widget->window()->windowHandle() == window;
    }
  }
  lastKeyEvent_ = event;
  lastKeyTimestamp_ = key->timestamp();
  lastKeyType_ = event->type();
  lastKeyReceiver_ = watched;
  return propagated;
}

void QJMainWindowController::keyDownCustomAction(QEvent* event) {
  if (!keys) return;
  keys->keyDownCustomAction(keyOf(static_cast<QKeyEvent*>(event)));
}

void QJMainWindowController::keyReleased(QKeyEvent* event) {
  // A held key repeats as release-press pairs: only the last release is
  // the key going up.
  if (event->isAutoRepeat() || !keys) return;
  keys->keyUp(keyOf(event));
}

void QJMainWindowController::clickEnterFullScreen() {
  // A change already under way takes no second press.
  if (!windowDelegate || windowDelegate->bisFullScreenMutex) return;
  const bool wasFullScreen = isInFullScreenMode();
  windowDelegate->toggleFullScreen();
  if (wasFullScreen) {
    activateWindow();
    raise();
  }
}

void QJMainWindowController::leaveFullScreen() {
  if (!QMainWindow::isFullScreen()) return;
  if (windowDelegate) windowDelegate->windowWillExitFullScreen();
  showNormal();
}

double QJMainWindowController::currentAspectRatio() const {
  if (PlaybackController::isMediaLoaded(engine_->state())) {
    const QString configured = engine_->getConfig(OrbConfigId::pictureAspectRatio);
    const double ratio = configured.toDouble();
    if (ratio > 0) return ratio;
    if (engine_->videoHeight() != 0 && engine_->videoWidth() != 0) {
      return double(engine_->videoWidth()) / double(engine_->videoHeight());
    }
  }
  return windowRatio_ > 0 ? windowRatio_ : 980.0 / 572.0;
}

QSize QJMainWindowController::resizeRuleSize(const QSize& size) const {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
  // The content's room: the title bar and borders take theirs.
  const main_menu::Screen room =
      main_menu::contentRoom(visible, main_menu::decorationsOf(frameGeometry(), geometry()));
  const windowrule::Size got = windowrule::windowWillResize(
      {double(size.width()), double(size.height())}, currentAspectRatio(),
      pointer::minWindowWidth(playback->isGifMode, engine_->state()), playback->isGifMode,
      {room.width, room.height});
  return QSize(int(got.w), int(got.h));
}

void QJMainWindowController::takeKeyboard() {
  // Keys typed into a text field edit it; every other control of the window
  // gives the keyboard back to the window, whose keys are the player's.
  QWidget* focus = focusWidget();
  if (focus && focus != this && focus->testAttribute(Qt::WA_InputMethodEnabled)) return;
  setFocus(Qt::OtherFocusReason);
}

void QJMainWindowController::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous()) return;
  activateWindow();
  takeKeyboard();
}

bool QJMainWindowController::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      // The window's own key-downs (those no child took): Space.
      auto* key = static_cast<QKeyEvent*>(event);
      if (keys && key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
        keys->keyDownNotify(keyOf(key));
        return true;
      }
      break;
    }
    case QEvent::Enter:
      if (pointer) pointer->mouseEntered();
      break;
    case QEvent::Leave:
      if (pointer)
        pointer->mouseExited(QCursor::pos().y() - (screen() ? screen()->geometry().y() : 0));
      break;
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      if (pointer) {
        PointerControl::Scroll scroll;
        const QPointF delta = wheel->pixelDelta().isNull() ? QPointF(wheel->angleDelta()) / 8
                                                           : QPointF(wheel->pixelDelta());
        scroll.dx = delta.x();
        scroll.dy = delta.y();
        scroll.inverted = wheel->inverted();
        if (wheel->phase() == Qt::ScrollMomentum) {
          scroll.momentumPhase = PointerControl::changed;
        } else {
          scroll.phase = phaseOf(wheel->phase());
        }
        pointer->scrollWheel(scroll);
      }
      return true;
    }
    case QEvent::NativeGesture: {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (!pointer) break;
      switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
          pointer->magnify(PointerControl::began, 0);
          return true;
        case Qt::ZoomNativeGesture:
          pointer->magnify(PointerControl::changed, gesture->value());
          return true;
        case Qt::EndNativeGesture:
          pointer->magnify(PointerControl::ended, 0);
          return true;
        default:
          break;
      }
      break;
    }
    case QEvent::WindowStateChange: {
      const bool handled = QMainWindow::event(event);
      auto* change = static_cast<QWindowStateChangeEvent*>(event);
      if (windowDelegate) {
        const bool wasMinimized = change->oldState().testFlag(Qt::WindowMinimized);
        const bool minimized = windowState().testFlag(Qt::WindowMinimized);
        if (minimized && !wasMinimized) windowDelegate->windowWillMiniaturize();
        if (!minimized && wasMinimized) windowDelegate->windowDidDeminiaturize();
        windowDelegate->fullScreenStateChanged(windowState().testFlag(Qt::WindowFullScreen));
      }
      return handled;
    }
    case QEvent::Resize: {
      const bool handled = QMainWindow::event(event);
      if (windowDelegate) windowDelegate->windowDidResize();
      updateTitleTextFieldFrame();
      // No hook comes before a resize: a size the rule would not give is
      // set back, once the window has taken this one. A caller that lowered
      // the window's own minimum below the rule's (narrow layouts, shots)
      // has asked for the smaller sizes.
      if (playback && !applyingResizeRule_ && windowState() == Qt::WindowNoState &&
          minimumWidth() >= 600) {
        const QSize ruled = resizeRuleSize(size());
        if (ruled != size()) {
          applyingResizeRule_ = true;
          resize(ruled);
          applyingResizeRule_ = false;
        }
      }
      return handled;
    }
    default:
      break;
  }
  return QMainWindow::event(event);
}

void QJMainWindowController::updateWindowToDefault() {
  windowRatio_ = 980.0 / 572.0;
  if (windowState() != Qt::WindowNoState) return;
  resize(980, 572);
  filmReviewContainerView_->setGeometry(220, 44, 540, 104);
  repaint();
}

void QJMainWindowController::languageChangedNotify(const jv::Notification&) { updateLanguage(); }
