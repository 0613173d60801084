/*
 * Paints the control bars' buttons, sliders and panels and turns pointer input into notifications,
 * slider callbacks or moves of the floating bar. A slider's look is first computed as plain
 * rectangles and colours by `CustomSliderCell::draw`, then flipped to Qt's coordinates and
 * painted. The floating bar converts its frame to the layout's bottom-left coordinates, lets the
 * layout functions limit it, converts back and moves. Both bars style their children through one
 * style sheet, which must be set again when the appearance changes because the text colour is
 * written into it.
 */
#include "View/ControlWidgets.h"
#include "View/ThemeImages.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "JVTheme/ThemeColorManager.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"

namespace {

// What `object` holds depends on the notification: the button itself, a slider's hover fraction as
// a float, its value as a double, or nothing. An observer has to read it by the name it registered
// for.
void postWith(const char* name, const QVariant& object, const QVariantMap& userInfo = {}) {
  jv::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), object, userInfo);
}

QColor themeColor(int id, int state = 0) {
  return ThemeColorManager::color(static_cast<EnumUiObject>(id), static_cast<EnumShowState>(state));
}

// Bottom-left rectangle of a control `height` high to Qt's top-left form.
QRectF toQt(const QRectF& r, double height) {
  // In a control 24 high, a bar at y 13 and 3 high gets its Qt top at 24 - 13 - 3 = 8.
  return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

}  // namespace

// ---------------------------------------------------------------------------

QJNSZMButton::QJNSZMButton(QWidget* parent) : QPushButton(parent) {
  ensureThemeImages();
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  // The observer holds a bare `this`, so it must be removed with the button or a later theme
  // change would call into a deleted object. The removal captures only the token, since
  // `destroyed` is emitted from QObject's destructor, when the button's own members are already
  // gone.
  jv::NotificationCenter::Token token = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [this](const jv::Notification&) { reloadImage(); });
  QObject::connect(this, &QObject::destroyed,
                   [token] { jv::NotificationCenter::defaultCenter().removeObserver(token); });
}

void QJNSZMButton::setThemeImage(int id, int state) {
  imageId_ = id;
  imageState_ = state;
  reloadImage();
}

// A negative id means no image, and the button then paints nothing unless a blink is running.
void QJNSZMButton::reloadImage() {
  image_ = imageId_ < 0 ? QImage()
                        : ThemeColorManager::image(static_cast<EnumImage>(imageId_),
                                                   static_cast<EnumShowState>(imageState_));
  update();
}

// Each blink carries its own clock, started here, and the shared timer only asks for a repaint
// every 40 ms. A late tick therefore skips ahead in the blink instead of slowing it down. The
// timer is created on first use and keeps running until `removeContentsAnimations`, as nothing
// here drops a finished blink.
void QJNSZMButton::addContentsAnimation(ContentsBlink blink) {
  RunningBlink running{std::move(blink), QElapsedTimer()};
  running.clock.start();
  blinks_.push_back(std::move(running));
  if (!blinkRepaint_) {
    blinkRepaint_ = new QTimer(this);
    blinkRepaint_->setInterval(40);
    QObject::connect(blinkRepaint_, &QTimer::timeout, this, [this] { update(); });
  }
  blinkRepaint_->start();
}

void QJNSZMButton::removeContentsAnimations() {
  blinks_.clear();
  if (blinkRepaint_) blinkRepaint_->stop();
  // One more repaint is needed to replace the last blink frame with the theme image.
  update();
}

void QJNSZMButton::paintEvent(QPaintEvent*) {
  std::optional<ContentsBlink::Frame> frame;
  if (!blinks_.empty()) {
    const RunningBlink& newest = blinks_.back();
    frame = newest.blink.frameAt(static_cast<double>(newest.clock.elapsed()));
  }
  if (image_.isNull() && !frame) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const double opacity = isEnabled() ? 1.0 : 0.5;
  const auto draw = [&](const QImage& image, double alpha) {
    if (image.isNull() || alpha <= 0) return;
    p.setOpacity(opacity * alpha);
    // The image is shrunk to fit but never enlarged, and keeps its proportions. In a 24 x 24
    // button a 48 x 24 image is drawn 24 x 12 at (0, 6), while a 10 x 10 image keeps its size at
    // (7, 7).
    const QSizeF size =
        image.size().scaled(this->size(), Qt::KeepAspectRatio).boundedTo(image.size());
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                        size);
    p.drawImage(target, image);
  };
  // The two images are cross-faded: a mix of 0.25 draws `from` at 0.75 and `to` at 0.25, each
  // halved again when the button is disabled.
  if (frame) {
    draw(*frame->from, 1 - frame->mix);
    draw(*frame->to, frame->mix);
  } else {
    draw(image_, 1);
  }
}

void QJNSZMButton::post(const char* name) { postWith(name, QVariant::fromValue<QObject*>(this)); }

void QJNSZMButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) post(ShellNotifications::zmButtonMouseDown);
  // Accepting every button's press keeps the event from travelling on to the bar underneath, where
  // it would start a drag.
  event->accept();
}

void QJNSZMButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) post(ShellNotifications::zmButtonMouseUp);
  event->accept();
}

// An ignored move with a button held would go on to the parent, and a floating bar that still has
// an offset from an earlier press would follow it.
void QJNSZMButton::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void QJNSZMButton::enterEvent(QEnterEvent* event) {
  post(ShellNotifications::zmButtonMouseEnter);
  event->accept();
}

void QJNSZMButton::leaveEvent(QEvent* event) {
  post(ShellNotifications::zmButtonMouseExit);
  event->accept();
}

// ---------------------------------------------------------------------------

double CustomSliderCell::inheritedKnobX(double value, double minimum, double maximum,
                                        double width) {
  // An empty range would divide by zero, so the knob rests at the left end. Otherwise 50 of 0 to
  // 100 in a width of 212 gives 0.5 x 200 = 100.
  if (maximum <= minimum) return 0;
  return (value - minimum) / (maximum - minimum) * (width - 12);
}

CustomSliderCell::Drawing CustomSliderCell::draw(const QString& identifier, bool enabled,
                                                 double value, double minimum, double maximum,
                                                 double width, double height) {
  Drawing d;
  // The platform's bar sits at y 0 of the control; the cell makes it a
  // 3-point bar just above the middle.
  const double barY = height * 0.5 + 1;
  d.bar = QRectF(0, barY, width, 3);
  // An unknown identifier keeps this colour and leaves `backgroudColor` invalid, which makes
  // `paintEvent` leave out the track.
  d.foregroudColor = themeColor(8);
  if (identifier == settingId) {
    d.foregroudColor = enabled ? themeColor(52) : themeColor(53);
    d.backgroudColor = themeColor(53);
  } else if (identifier == progressId) {
    d.foregroudColor = themeColor(6);
    d.backgroudColor = themeColor(5);
  } else if (identifier == voiceId) {
    d.foregroudColor = themeColor(6);
    d.backgroudColor = themeColor(7);
  }
  const double ratio = maximum > minimum ? (value - minimum) / (maximum - minimum) : 0;
  // The fill may stop short of the full width because the knob covers its end: half way along 212
  // points it ends at 103, and the progress knob spans 102 to 114.
  d.fill = QRectF(d.bar.x(), d.bar.y(), (width - 6) * ratio, d.bar.height());
  const double kx = inheritedKnobX(value, minimum, maximum, width);
  const double ky = (height - 12) / 2;  // the platform's 12-point knob, centred
  if (identifier == settingId) {
    double x = kx < 0 ? 0 : kx;
    if (kx >= 0 && kx > width) x = kx - 4;
    d.knob = QRectF(x, ky + 1.5, 8, 8);
    d.knobColor = themeColor(9, enabled ? 0 : 2);
  } else if (identifier == progressId || identifier == voiceId) {
    double x = kx + 2;
    if (x < 0)
      x = 0;
    else if (x > width - 15)
      x = x + 3;
    // The cell's bar for a flipped view, less 4.5.
    d.knob = QRectF(x, barY - 4.5, 12, 12);
    d.knobColor = themeColor(9, 0);
  } else {
    d.knob = QRectF(kx, ky, 12, 12);
    d.knobColor = themeColor(9, 0);
  }
  return d;
}

CustomSlider::CustomSlider(const QString& identifier, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), identifier(identifier) {
  setRange(0, 100);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setObjectName(identifier);
}

CustomSliderCell::Drawing CustomSlider::drawing() const {
  return CustomSliderCell::draw(identifier, isEnabled(), value(), minimum(), maximum(), width(),
                                height());
}

void CustomSlider::paintEvent(QPaintEvent*) {
  const CustomSliderCell::Drawing d = drawing();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double H = height();
  if (d.backgroudColor.isValid()) {
    p.setBrush(d.backgroudColor);
    p.drawRoundedRect(toQt(d.bar, H), 1, 1);
  }
  // The order matters: the fill covers the track and the knob covers the end of the fill.
  p.setBrush(d.foregroudColor);
  p.drawRoundedRect(toQt(d.fill, H), 1, 1);
  p.setBrush(d.knobColor);
  p.drawEllipse(toQt(d.knob, H));
}

int CustomSlider::valueAt(const QPoint& pos) const {
  // The inverse of the knob's place: the knob's centre follows the pointer.
  const double span = std::max(1.0, width() - 12.0);
  // The 6 is half the knob's width. In a width of 212, x 106 gives 100 / 200 and so the value 50
  // of 0 to 100; points up to 6 give the minimum and points from 206 on the maximum. The lower
  // bound on `span` keeps very narrow sliders from dividing by zero.
  const double fraction = std::clamp((pos.x() - 6.0) / span, 0.0, 1.0);
  return minimum() + static_cast<int>(std::lround(fraction * (maximum() - minimum())));
}

void CustomSlider::mousePressEvent(QMouseEvent* event) {
  // Ignoring the press lets it travel to the parent, so a right click on a slider can reach the
  // floating bar.
  if (event->button() != Qt::LeftButton || !isEnabled()) return event->ignore();
  // A click on the groove jumps there and starts a drag.
  pressed_ = true;
  // The value is set before `action` runs, so the callback can read the new one. QSlider's own
  // press handler is not called, hence `pressed_` marks the drag.
  setValue(valueAt(event->position().toPoint()));
  if (action) action(1);
  event->accept();
}

void CustomSlider::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  if (pressed_) {
    setValue(valueAt(pos.toPoint()));
    if (action) action(6);
  } else if (isEnabled() && rect().contains(pos.toPoint()) && std::abs(pos.x() - lastPointx) > 2) {
    // The point is remembered only when a notification goes out, so slow movement adds up: after
    // 10, the points 11 and 12 are silent and 13 posts. The fraction is of the whole width,
    // without the 6-point ends that `valueAt` allows for.
    lastPointx = pos.x();
    postWith(ShellNotifications::progressBarMouseMove, static_cast<float>(pos.x() / width()));
  }
  event->accept();
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event) {
  // Any release ends the drag, a click on the groove as well.
  if (!pressed_) return event->ignore();
  // Cleared before anything is reported, so `isPressed()` is already false in the receivers. That
  // is how an `action` callback can tell the release from a drag move, as both send 6.
  pressed_ = false;
  setValue(valueAt(event->position().toPoint()));
  if (identifier == CustomSliderCell::progressId) {
    postWith(ShellNotifications::progressBarMouseUp, QVariant(),
             QVariantMap{{QStringLiteral("position"), static_cast<double>(value())}});
  } else if (action) {
    action(6);
  }
  event->accept();
}

void CustomSlider::leaveEvent(QEvent* event) {
  if (isEnabled()) postWith(ShellNotifications::progressBarMouseExit, static_cast<double>(value()));
  QSlider::leaveEvent(event);
}

// ---------------------------------------------------------------------------

// The bars paint their own panel; what lies on them is see-through.
namespace controlbar {
QColor barTextColor(bool dark) {
  return dark ? QColor(0xE0, 0xE0, 0xE0) : QColor(0x1A, 0x1A, 0x1A);
}
}  // namespace controlbar

namespace {
QString barChildren(bool dark) {
  // The `QWidget` selector also matches the widgets inside the bar, so their backgrounds let the
  // painted panel show through.
  return QStringLiteral("QWidget { background: transparent; color: %1 }")
      .arg(controlbar::barTextColor(dark).name());
}
}  // namespace

ControlFloatingView::ControlFloatingView(QWidget* parent) : QWidget(parent) {
  setStyleSheet(barChildren(dark_));
}

QColor ControlFloatingView::materialColor(bool dark) {
  return dark ? QColor(30, 30, 30, 215) : QColor(242, 242, 242, 230);
}

void ControlFloatingView::setDark(bool dark) {
  // Setting a style sheet restyles all the children, so an unchanged appearance returns early.
  if (dark == dark_) return;
  dark_ = dark;
  setStyleSheet(barChildren(dark_));
  update();
}

void ControlFloatingView::paintEvent(QPaintEvent*) {
  // The popover material: a rounded, translucent panel.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(materialColor(dark_));
  p.drawRoundedRect(rect(), 6, 6);
}

// Only moves the bar. Its width must be set beforehand, because the origin is centred for the
// current width.
void ControlFloatingView::updatePosition() {
  QWidget* window = parentWidget();
  if (!window) return;
  const double H = window->height();
  const controlbar::Rect bar = controlbar::fromQt(geometry(), H);
  const controlbar::Point origin =
      controlbar::floatingBarOrigin(bar, window->width(), H, playlistShow, memory);
  move(QPointF(origin.x, H - origin.y - bar.h).toPoint());
}

void ControlFloatingView::saveCp() {
  if (QWidget* window = parentWidget()) {
    // Stored as fractions of the window. Once either is non-zero the bar counts as dragged, and
    // `updatePosition` keeps its height instead of using the lowest place.
    memory = controlbar::savedPosition(controlbar::fromQt(geometry(), window->height()),
                                       window->width(), window->height());
  }
}

void ControlFloatingView::mousePressEvent(QMouseEvent* event) {
  bisDragging = true;
  // `pos()` is relative to the parent, so this offset also contains the parent's place on the
  // screen. Subtracting it from a later global position gives a place in the parent directly: a
  // pointer at 300 with the bar at 160 stores 140, and at 310 the bar goes to 170.
  mousepointToView = event->globalPosition().toPoint() - pos();
  postWith(ShellNotifications::customViewMouseDown, QVariant());
  event->accept();
}

void ControlFloatingView::mouseMoveEvent(QMouseEvent* event) {
  QWidget* window = parentWidget();
  // The bar follows only while the pointer is over it. When a limit holds it back and the pointer
  // runs off, it waits until the pointer returns.
  if (!window || !mousepointToView ||
      !geometry().contains(mapToParent(event->position().toPoint())))
    return;
  const double H = window->height();
  const QPoint candidate =
      event->globalPosition().toPoint() - *mousepointToView;  // top-left in the window
  // The layout wants the bar's bottom edge: in a window 572 high, a 100-point bar pulled to top
  // 500 has y -28, which `dragOrigin` raises to 43 without a playlist strip, and the bar ends at
  // top 429.
  const controlbar::Point wanted{static_cast<double>(candidate.x()), H - candidate.y() - height()};
  const controlbar::Point at = controlbar::dragOrigin(wanted, width(), height(), window->width(), H,
                                                      playlistShow, fullScreen());
  move(QPointF(at.x, H - at.y - height()).toPoint());
  // Must follow the move, since it reads the bar's new geometry.
  saveCp();
  event->accept();
}

void ControlFloatingView::mouseReleaseEvent(QMouseEvent* event) {
  bisDragging = false;
  event->accept();
}

// ---------------------------------------------------------------------------

BottomControlView::BottomControlView(QWidget* parent) : VisualEffectBackgroudView(parent) {
  setStyleSheet(barChildren(isDark()));
}

void BottomControlView::setBarDark(bool dark) {
  // The base panel holds the appearance, so there is no second flag here to keep in step.
  if (dark == isDark()) return;
  setDark(dark);
  setStyleSheet(barChildren(dark));
}
