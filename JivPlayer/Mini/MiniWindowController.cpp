/*
 * Runs the floating window that carries the picture: its frame, buttons, keys, resizing and
 * closing. Pointer events and button notifications are passed to `docking`, while the placement
 * rules in `mini` work with y counted from the bottom, so frames pass through `space()` on their
 * way in and out. `settingFrame_` and the running animation mark size changes made by the window
 * itself; what remains in `resizeEvent` is the user's resize. Closing stores the size, animates,
 * hides the window and posts a notification, on which the player view can be taken back.
 */
#include "Mini/MiniWindowController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "View/EventModifiers.h"
#include "JVPublic/Common.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

// A missing key and a value that is not a string both read as empty, which callers treat as
// nothing stored.
QString defaultsText(const char* key) {
  const QJsonValue value = jv::DefaultsStore::standard().value(QString::fromLatin1(key));
  return value.isString() ? value.toString() : QString();
}

KeyCodes::Key keyOf(const QKeyEvent* event) {
  KeyCodes::Key key;
  switch (event->key()) {
    case Qt::Key_Left:
      key.code = KeyCodes::kLeft;
      break;
    case Qt::Key_Right:
      key.code = KeyCodes::kRight;
      break;
    case Qt::Key_Down:
      key.code = KeyCodes::kDown;
      break;
    case Qt::Key_Up:
      key.code = KeyCodes::kUp;
      break;
    case Qt::Key_Space:
      key.code = KeyCodes::kSpace;
      break;
    default:
      // Marks a key outside the list; the modifiers are filled in all the same.
      key.code = -1;
      break;
  }
  key.option = event_modifiers::isOptionDown(event->modifiers());
  key.command = event_modifiers::isCommandDown(event->modifiers());
  return key;
}

// Buttons start hidden and are placed later by `addControlButton`. They refuse the focus so that
// keys such as Space stay with the window's own key handler.
QJNSZMButton* makeButton(QWidget* parent, const char* name, int image, QSize size) {
  auto* button = new QJNSZMButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->resize(size);
  button->setThemeImage(image, 0);
  button->setFocusPolicy(Qt::NoFocus);
  button->hide();
  return button;
}

}  // namespace

// The window has no parent and holds `owner` by reference, so whoever creates it must delete it
// and keep the owner alive longer.
MiniWindowController::MiniWindowController(MiniWindowOwner& owner, jv::rx::Scheduler& scheduler)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      owner_(owner),
      scheduler_(scheduler) {
  setObjectName(QStringLiteral("MiniWindowController"));
  // Closing only hides the window; its creator decides when it is deleted.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Delivers moves without a pressed button, which `mouseMoveEvent` needs to tell docking about
  // the pointer and to learn where resizing is allowed.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(int(mini::kMinSide), int(mini::kMinSide));
  resize(480, 270);
  // Exists before the observers below are added, because their handlers use it.
  docking = std::make_unique<mini::MiniWindowDocking>(*this, scheduler_);

  customView = new MiniBgView(this);
  customView->setObjectName(QStringLiteral("customView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(customView);
  // Stays empty here; the player view is added to this layout when the mini window is entered.
  new QVBoxLayout(customView);
  customView->layout()->setContentsMargins(0, 0, 0, 0);
  // The docked look: a grey overlay over the picture (nothing blurs what
  // lies under a widget here).
  blurView = new QWidget(customView);
  blurView->setObjectName(QStringLiteral("blurView"));
  // Lets presses and moves through to what lies under the overlay.
  blurView->setAttribute(Qt::WA_TransparentForMouseEvents);
  blurView->setAutoFillBackground(true);
  blurView->hide();

  closeButton = makeButton(this, "closeButton", 57, QSize(24, 24));
  playButton = makeButton(this, "playButton", 59, QSize(40, 40));
  exitMiniButton = makeButton(this, "exitMiniButton", 58, QSize(24, 24));
  arrowlineButton = makeButton(this, "arrowlineButton", 61, QSize(20, 40));

  jv::NotificationCenter& center = jv::NotificationCenter::defaultCenter();
  // The tokens are kept for the destructor. The handlers hold a plain `this`, so the QPointer test
  // has to come before each call.
  auto observe = [&](const QString& name, std::function<void(const jv::Notification&)> handler) {
    QPointer<MiniWindowController> self(this);
    tokens_.push_back(center.addObserver(name, [self, handler](const jv::Notification& note) {
      if (self) handler(note);
    }));
  };
  // A changed aspect ratio or panorama mode changes what the size rule is given, so both lead to a
  // new frame.
  observe(QString::fromLatin1(SettingNotification::aspectRatioChange),
          [this](auto&) { updateMiniWindowFrameWithNote(); });
  observe(QString::fromLatin1(SettingNotification::panoramaModeChange),
          [this](auto&) { updateMiniWindowFrameWithNote(); });
  observe(ThemeColorManager::themeChangedNotification, [this](auto&) { updateTheme(); });
  // Activating the window as the pointer enters lets the keyboard act on it without a click.
  observe(QString::fromLatin1(ShellNotifications::miniWindowEnter), [this](auto&) {
    Common::log(QStringLiteral("mouseEntered"));
    raise();
    activateWindow();
    docking->pointerEntered();
  });
  observe(QString::fromLatin1(ShellNotifications::miniWindowExit), [this](auto&) {
    Common::log(QStringLiteral("mouseExited"));
    docking->pointerExited();
  });
  // The notification carries the button as its object; comparing pointers picks out this window's
  // arrow.
  observe(QString::fromLatin1(ShellNotifications::zmButtonMouseDown),
          [this](const jv::Notification& note) {
            if (note.object.value<QObject*>() == arrowlineButton) docking->mouseDown();
          });
  observe(QString::fromLatin1(ShellNotifications::zmButtonMouseUp),
          [this](const jv::Notification& note) {
            QObject* button = note.object.value<QObject*>();
            // mouseUp pairs with the mouseDown sent above and ends the press before the click is
            // handled.
            if (button == arrowlineButton) {
              docking->mouseUp();
              docking->clickArrowAction();
            } else if (button == closeButton) {
              closeMiniWindow();
            } else if (button == exitMiniButton) {
              // This button sends the picture back towards the main window, whereas the close
              // button fades it out.
              clickCloseAnimation();
            } else if (button == playButton) {
              clickPlayPauseAction();
            }
          });
  updateTheme();
  // The callback holds a plain `this`; the weak pointer expires with the window and tells a late
  // call to stop before it touches any member.
  std::weak_ptr<int> alive = alive_;
  loadTimer_ = scheduler_.schedule(300, [this, alive] {
    if (alive.expired()) return;
    loadTimer_.reset();
    applyBlur(0);
    updateButton();
  });
}

// Observers and timers go first, so that neither can call into a window that is being taken apart.
MiniWindowController::~MiniWindowController() {
  for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
  if (loadTimer_) loadTimer_->dispose();
  if (resizeEnd_) resizeEnd_->dispose();
  // A stopped animation waits for its deferred delete: one still here would
  // go with the widget's children once this body has run, and what it tells
  // this window as it goes would reach an object no longer whole. They go
  // now, while it is.
  qDeleteAll(findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly));
}

// ---------------------------------------------------------------------------
// Screens and frames

QPoint MiniWindowController::cursor() const {
  // A supplied `pointerPosition` replaces the real cursor, for the drag as well as for the inside
  // test.
  return pointerPosition ? pointerPosition() : QCursor::pos();
}

// The conversion is tied to the first screen's geometry, so positions on other screens are
// measured from it too. Without a screen it gets an empty rectangle.
mini::ScreenSpace MiniWindowController::space() const {
  const QList<QScreen*> list = QGuiApplication::screens();
  return mini::ScreenSpace(list.isEmpty() ? QRect() : list.first()->geometry());
}

// The two lists run in parallel: the same index means the same screen in both.
std::vector<mini::Screen> MiniWindowController::screens() const {
  QList<QRect> frames, available;
  for (QScreen* screen : QGuiApplication::screens()) {
    frames << screen->geometry();
    available << screen->availableGeometry();
  }
  return space().screens(frames, available);
}

mini::Rect MiniWindowController::windowFrame() const {
  return space().fromToolkit(QRectF(geometry()));
}

// During a drag the frame is worked out from the cursor rather than from the window. With the
// cursor at (500, 400) and a press at (20, 10) inside the window, the top left corner is (480,
// 390).
mini::Rect MiniWindowController::pointerFollowingFrame() const {
  if (!pressed_) return windowFrame();
  const QPoint origin = cursor() - pressOffset_;
  return space().fromToolkit(QRectF(QRect(origin, size())));
}

bool MiniWindowController::pointerInsideWindow() const { return geometry().contains(cursor()); }

// The flag is up while setGeometry runs, so the resize event this causes is not taken for the
// user's.
void MiniWindowController::setFrame(const mini::Rect& frame) {
  settingFrame_ = true;
  setGeometry(space().toToolkit(frame).toRect());
  settingFrame_ = false;
}

// Not a plain query: a size found by the rule is applied to the window before it is returned.
// Without one the current frame is returned untouched.
mini::Rect MiniWindowController::getNewMiniWindowFrame(bool useLastFrame) {
  const double ratio = owner_.aspectRatio();
  const bool panorama = owner_.panoramaActive();
  Common::log(QStringLiteral("fixedRatio videoWidth=%1, videoHeight=1.0").arg(ratio));
  mini::Rect frame = windowFrame();
  std::optional<std::pair<double, double>> stored;
  if (useLastFrame) stored = mini::parseFrameKey(defaultsText(mini::kFrameKey));
  const auto size = mini::sizeRule(ratio, panorama, {frame.w, frame.h}, stored);
  if (!size) return frame;
  // Only the size changes; the origin stays as it was until a caller places the frame.
  frame.w = size->first;
  frame.h = size->second;
  setFrame(frame);
  return frame;
}

// The window already has its new size when this returns, but the corner position is only reported;
// the caller has to move the window there.
QRect MiniWindowController::showMiniWindowFrame(bool useLastFrame) {
  const QString stored = defaultsText(mini::kPositionKey);
  // With no stored corner the top right one is used.
  const QString name = stored.isEmpty() ? QStringLiteral("topright") : stored;
  const mini::Rect frame = getNewMiniWindowFrame(useLastFrame);
  const mini::Rect placed = mini::cornerPlacement(name, frame, screens(), docking->position);
  return space().toToolkit(placed).toRect();
}

void MiniWindowController::storeSize() {
  jv::DefaultsStore::standard().set(QString::fromLatin1(mini::kFrameKey),
                                    mini::frameKeyText(width(), height()));
}

// ---------------------------------------------------------------------------
// Controls

void MiniWindowController::addControlButton() {
  // The custom view fills the window: the content is as wide as it.
  const mini::ButtonLayout l =
      mini::buttonLayout(size(), width(), closeButton->size(), playButton->size(),
                         exitMiniButton->size(), arrowlineButton->size());
  // The layout gives bottom left corners while Qt counts y from the top. In a window 270 high, a
  // 24 high button with its bottom at 236 gets y = 270 - 236 - 24 = 10.
  auto place = [this](QWidget* button, QPointF bottomLeft) {
    button->move(int(bottomLeft.x()), int(height() - bottomLeft.y() - button->height()));
    button->raise();
  };
  place(closeButton, l.close);
  place(playButton, l.play);
  place(exitMiniButton, l.exit);
  place(arrowlineButton, l.arrow);
  // Only the close button shows at first; the others wait for `setControlsVisible` and
  // `setArrowVisible`.
  closeButton->show();
  playButton->hide();
  exitMiniButton->hide();
  arrowlineButton->hide();
}

// Starts at the main window's frame, so the picture seems to leave it. The flag covers showing the
// window; after that the running animation keeps `resizeEvent` quiet.
void MiniWindowController::animateIn(const QRect& from, const QRect& to) {
  settingFrame_ = true;
  setGeometry(from);
  show();
  settingFrame_ = false;
  if (animation_) animation_->stop();
  auto* animation = new QPropertyAnimation(this, "geometry", this);
  animation->setDuration(300);
  // No start value is set, so Qt starts from the current geometry, which is `from`.
  animation->setEndValue(to);
  animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MiniWindowController::updateButton() {
  // An engine state without an image of its own leaves the button as it is.
  if (const std::optional<int> image = mini::playImage(owner_.engineState()))
    playButton->setThemeImage(*image, 0);
}

void MiniWindowController::clickPlayPauseAction() {
  // The image and the report follow from the state before the click, so it is read before
  // clickPlay can change it.
  const mini::PlayClick click = mini::playClick(owner_.engineState());
  if (click.image) playButton->setThemeImage(*click.image, 0);
  if (click.report) DataStaticManager::shared().dataStatic_click_MiniButtonWithTitle(*click.report);
  owner_.clickPlay();
}

// The arrow is left out, since it is shown and hidden separately by `setArrowVisible`.
void MiniWindowController::setControlsVisible(bool visible) {
  for (QWidget* w : {closeButton, playButton, exitMiniButton}) {
    w->setVisible(visible);
    if (visible) w->raise();
  }
}

void MiniWindowController::setArrowVisible(bool visible) {
  arrowlineButton->setVisible(visible);
  if (visible) arrowlineButton->raise();
}

void MiniWindowController::placeArrow(bool atRight) {
  // Keeps 10 pixels from the chosen side: in a window 480 wide, a 20 wide arrow goes to x = 450 or
  // x = 10. The height stays as placed before.
  arrowlineButton->move(atRight ? width() - arrowlineButton->width() - 10 : 10,
                        arrowlineButton->y());
}

void MiniWindowController::setArrowImage(int image) { arrowlineButton->setThemeImage(image, 0); }

// The value only switches the overlay: below 1 it is hidden, and from 1 up it has the same grey at
// about 80 percent opacity, whatever the number.
void MiniWindowController::applyBlur(int value) {
  blurValue_ = value;
  if (value < 1) {
    report(QStringLiteral("blurValue = 0"));
    blurView->hide();
  } else {
    report(QStringLiteral("blurValue = %1").arg(value));
    QPalette palette = blurView->palette();
    palette.setColor(QPalette::Window, QColor(191, 191, 191, int(0.8 * 255)));
    blurView->setPalette(palette);
    // No layout manages the overlay, so it is fitted by hand here and again on each resize.
    layoutOverlay();
    blurView->show();
    blurView->raise();
  }
  report(QStringLiteral("blur END"));
}

void MiniWindowController::layoutOverlay() { blurView->setGeometry(customView->rect()); }

void MiniWindowController::report(const QString& line) { Common::report(line); }

// The stored name is what `showMiniWindowFrame` reads back to choose the corner.
void MiniWindowController::cornerChosen(mini::Corner corner) {
  jv::DefaultsStore::standard().set(QString::fromLatin1(mini::kPositionKey), mini::nameOf(corner));
}

void MiniWindowController::updateTheme() {
  const QColor background = ThemeColorManager::color(EnumUiObject(0), EnumShowState::normal);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  setPalette(palette);
  setAutoFillBackground(true);
}

// ---------------------------------------------------------------------------
// Size changes, animations and closing

void MiniWindowController::updateMiniWindowFrameWithNote() {
  // Passing false ignores the stored size, so the rule works from the present frame and the new
  // ratio.
  const QRect frame = showMiniWindowFrame(false);
  docking->reset();
  // The arrow and the overlay belong to the docked look, which has to go together with the docking
  // state reset above.
  arrowlineButton->hide();
  applyBlur(0);
  settingFrame_ = true;
  setGeometry(frame);
  settingFrame_ = false;
}

// `done` may be empty. It runs only when the animation reaches its end, not when a later animation
// stops this one.
void MiniWindowController::animateTo(const mini::Rect& frame, std::function<void()> done) {
  if (animation_) animation_->stop();
  auto* animation = new QPropertyAnimation(this, "geometry", this);
  animation->setDuration(200);
  animation->setEndValue(space().toToolkit(frame).toRect());
  QObject::connect(animation, &QPropertyAnimation::finished, this, [done] {
    if (done) done();
  });
  animation_ = animation;
  settingFrame_ = true;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  // The flag stays up for the whole run and falls when the animation object is destroyed, which
  // DeleteWhenStopped brings about after the stop.
  QObject::connect(animation, &QObject::destroyed, this, [this] { settingFrame_ = false; });
}

void MiniWindowController::runCloseAnimation(const QRect& target, bool fade) {
  // Stays set from here on, so both ways of closing are refused while the animation runs and
  // afterwards.
  closing_ = true;
  if (animation_) animation_->stop();
  auto* group = new QPropertyAnimation(this, "geometry", this);
  group->setDuration(300);
  group->setEndValue(target);
  if (fade) {
    // Runs beside the geometry animation for the same 300 ms. Only the end of the geometry
    // animation leads on to `animationDidEnd`.
    auto* opacity = new QPropertyAnimation(this, "windowOpacity", group);
    opacity->setDuration(300);
    opacity->setEndValue(0.0);
    opacity->start(QAbstractAnimation::DeleteWhenStopped);
  }
  QPointer<MiniWindowController> self(this);
  QObject::connect(group, &QPropertyAnimation::finished, this, [self] {
    if (self) self->animationDidEnd();
  });
  animation_ = group;
  settingFrame_ = true;
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void MiniWindowController::closeMiniWindow() {
  // A second click during the animation would otherwise store, report and animate again.
  if (closing_) return;
  docking->reset();
  const QRect target = space().toToolkit(mini::fadeTarget(windowFrame())).toRect();
  // Stored before the animation starts, as it changes the geometry that `storeSize` reads.
  storeSize();
  DataStaticManager::shared().dataStatic_click_MiniButtonWithTitle(QStringLiteral("close"));
  runCloseAnimation(target, true);
}

void MiniWindowController::clickCloseAnimation() {
  if (closing_) return;
  docking->reset();
  // With no visible main window there is nothing to return to, so the mini window fades out
  // instead.
  if (!owner_.mainWindowVisible()) {
    closeMiniWindow();
    return;
  }
  storeSize();
  DataStaticManager::shared().dataStatic_click_MiniButtonWithTitle(QStringLiteral("exit"));
  // Ends exactly over the main window's content and without fading, as the picture goes on there.
  runCloseAnimation(owner_.mainContentOnScreen(), false);
}

void MiniWindowController::animationDidEnd() {
  Common::log(QStringLiteral("animationDidEnd"));
  docking->reset();
  hide();
  // Posted last, after the window is hidden, because an observer may take the player view away and
  // schedule this window's deletion.
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::miniWindowClose));
}

// ---------------------------------------------------------------------------
// Pointer, keys and resizing

void MiniWindowController::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The zone rule counts y from the bottom: a press at y = 260 in a window 270 high becomes 10.
  const QPointF p(event->position().x(), height() - event->position().y());
  const mini::ResizeZone zone = mini::resizeZone(docking->position, p, width(), height());
  // Three things must hold: the window is not docked, the last hover allowed resizing, and the
  // press itself lies in a zone. A zone without an answer counts as no here.
  if (!docking->bisBlurState && resizable_ && zone.resizable.value_or(false)) {
    Qt::Edges edges;
    if (zone.edges & mini::kLeft) edges |= Qt::LeftEdge;
    if (zone.edges & mini::kRight) edges |= Qt::RightEdge;
    if (zone.edges & mini::kTop) edges |= Qt::TopEdge;
    if (zone.edges & mini::kBottom) edges |= Qt::BottomEdge;
    // The window system takes over from here. `pressed_` stays false, so the moves that follow do
    // not drag the window.
    if (windowHandle()) windowHandle()->startSystemResize(edges);
    return;
  }
  Common::log(QStringLiteral("mouseDown"));
  pressed_ = true;
  // The grip point inside the window; the drag and `pointerFollowingFrame` both measure from it.
  pressOffset_ = event->position().toPoint();
  docking->mouseDown();
}

void MiniWindowController::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_ && (event->buttons() & Qt::LeftButton)) {
    docking->mouseDragged();
    settingFrame_ = true;
    // Subtracting the grip offset keeps the grabbed point under the cursor.
    move(cursor() - pressOffset_);
    settingFrame_ = false;
    return;
  }
  docking->pointerMoved();
  if (docking->bisBlurState) return;
  const QPointF p(event->position().x(), height() - event->position().y());
  const mini::ResizeZone zone = mini::resizeZone(docking->position, p, width(), height());
  // A zone without an answer keeps the last one, unlike in `mousePressEvent`.
  if (zone.resizable) resizable_ = *zone.resizable;
}

void MiniWindowController::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  // Told while `pressed_` is still set, so `pointerFollowingFrame` keeps answering from the cursor
  // during this call.
  docking->mouseUp();
  pressed_ = false;
}

void MiniWindowController::keyPressEvent(QKeyEvent* event) {
  const KeyCodes::Key key = keyOf(event);
  switch (mini::keyAction(key, owner_.isLiveStream(), owner_.engineState())) {
    case mini::KeyAction::none:
      // Returns without accepting, so a key with no action here gets Qt's usual handling.
      return QWidget::keyPressEvent(event);
    case mini::KeyAction::seekBack:
      owner_.keyPressAdjustProgress(false);
      break;
    case mini::KeyAction::seekForward:
      owner_.keyPressAdjustProgress(true);
      break;
    case mini::KeyAction::stepBack:
      owner_.setEngineConfig(orbConfigNumber(OrbConfigId::frameStep), QStringLiteral("-1"));
      break;
    case mini::KeyAction::stepForward:
      owner_.setEngineConfig(orbConfigNumber(OrbConfigId::frameStep), QStringLiteral("1"));
      break;
    case mini::KeyAction::volumeDown:
      owner_.adjustVolume(-2);
      break;
    case mini::KeyAction::volumeUp:
      owner_.adjustVolume(2);
      break;
    case mini::KeyAction::playPause:
      // A held key repeats; that suits seeking, stepping and volume, but would flip playback back
      // and forth.
      if (!event->isAutoRepeat()) clickPlayPauseAction();
      break;
  }
  event->accept();
}

void MiniWindowController::keyReleaseEvent(QKeyEvent* event) {
  // A held key also sends repeated releases; only the real one may end the seek.
  if (event->isAutoRepeat()) return;
  // Only a key that seeks ends a key seek: on a live stream, or with Alt,
  // the arrows did nothing and their release does nothing either.
  const mini::KeyAction action =
      mini::keyAction(keyOf(event), owner_.isLiveStream(), owner_.engineState());
  if (mini::endsKeySeek(keyOf(event).code) &&
      (action == mini::KeyAction::seekBack || action == mini::KeyAction::seekForward)) {
    owner_.keyPressAdjustProgressUp();
  }
}

void MiniWindowController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutOverlay();
  // Only the user's sizes: not those this window sets or animates.
  const bool animating = animation_ && animation_->state() == QAbstractAnimation::Running;
  // A hidden window is skipped as well, since sizes set before it is shown are not the user's.
  if (settingFrame_ || animating || !isVisible()) return;
  // The user's resize: it ends 0.2 s after the last size, as the main
  // window's does.
  if (resizeEnd_) resizeEnd_->dispose();
  std::weak_ptr<int> alive = alive_;
  // Each new size restarts the wait: sizes at 0, 100 and 150 ms lead to a single call at 350 ms.
  resizeEnd_ = scheduler_.schedule(200, [this, alive] {
    if (alive.expired()) return;
    resizeEnd_.reset();
    windowDidEndLiveResize();
  });
}

void MiniWindowController::windowDidEndLiveResize() {
  Common::log(QStringLiteral("windowDidEndLiveResize"));
  // The shape follows the picture: the width decides the height.
  mini::Rect frame = windowFrame();
  // Panorama has a fixed 2:1 shape, so a width of 480 gives a height of 240; a 16:9 picture gives
  // 270.
  const double ratio = owner_.panoramaActive() ? 2.0 : owner_.aspectRatio();
  // Without a usable ratio the height the user dragged is kept.
  if (ratio > 0) frame.h = std::round(frame.w / ratio);
  const std::vector<mini::Screen> all = screens();
  // The first screen's visible area is used; without any screen the frame itself stands in for it.
  const mini::Rect visible = all.empty() ? frame : all[0].visible;
  std::optional<mini::ArrowPlacement> arrow;
  const mini::Rect target =
      mini::nearestCornerFrame(frame, visible, docking->bisBlurState, docking->position, &arrow);
  cornerChosen(docking->position);
  if (arrow) {
    placeArrow(arrow->atRight);
    setArrowImage(arrow->image);
  }
  animateTo(target, {});
  // `storeSize` would not do here: the animation has only just started, so the window does not
  // have its final size yet.
  jv::DefaultsStore::standard().set(QString::fromLatin1(mini::kFrameKey),
                                    mini::frameKeyText(frame.w, frame.h));
  // The pointer may have ended outside during the resize or the correction of the height; the
  // controls are then hidden.
  if (!pointerInsideWindow()) {
    for (QWidget* w : {closeButton, playButton, exitMiniButton}) w->hide();
  }
}
