/*
 * Paints the control bar's buttons, sliders and panels, and turns pointer input into
 * notifications, callbacks or moves. QJNSZMButton decides nothing itself: it posts its pointer
 * events with itself as the object, and setThemeImage is the way to change its look. ControlSlider
 * maps the pointer to a value in valueAt, then reports through `action` or the progress
 * notifications, depending on the flag given at construction. ControlFloatingView converts between
 * Qt's downward y and the upward y of the controlbar functions, and its drags keep `memory`
 * current for the next updatePosition.
 */
#include "Controller/ControlWidgets.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "JVTheme/ThemeColorManager.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"

namespace {

// What a button shows where the theme has no image for the id.
QString glyphFor(int id) {
  switch (id) {
    case 9: return QStringLiteral("❚❚");
    case 10: return QStringLiteral("▶");
    case 11: return QStringLiteral("♪");
    case 12: return QStringLiteral("×");
    case 13: return QStringLiteral("+");
    case 27: return QStringLiteral("⇡");
    case 28: return QStringLiteral("⇞");
    case 41: return QStringLiteral("▣");
    case 42: return QStringLiteral("⚙");
    case 69: return QStringLiteral("»");
    case 70: return QStringLiteral("«");
    case 71: return QStringLiteral("⎚");
    // An id without a glyph gives an empty text, so such a button shows neither icon nor text when
    // the theme has no image either.
    default: return QString();
  }
}

void postWith(const char* name, const QVariant& object, const QVariantMap& userInfo = {}) {
  jv::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), object, userInfo);
}

}  // namespace

// ---------------------------------------------------------------------------

QJNSZMButton::QJNSZMButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
  // Without this a click would take the keyboard focus away from the widget that has it.
  setFocusPolicy(Qt::NoFocus);
}

// The id and state are stored before the lookup, so the getters report what was asked for even
// when a glyph is shown instead.
void QJNSZMButton::setThemeImage(int id, int state) {
  imageId_ = id;
  imageState_ = state;
  const QImage image = ThemeColorManager::image(static_cast<EnumImage>(id), static_cast<EnumShowState>(state));
  // Icon and text exclude each other: each branch clears the other one, or an old glyph would stay
  // beside a new icon.
  if (!image.isNull()) {
    setIcon(QPixmap::fromImage(image));
    setText(QString());
  } else {
    setIcon(QIcon());
    setText(glyphFor(id));
  }
  setProperty("pressed", state == 1);
}

// The object travels as a QObject*, so an observer must read it with value<QObject*>(). It is a
// plain pointer and does not keep the button alive.
void QJNSZMButton::post(const char* name) { postWith(name, QVariant::fromValue<QObject*>(this)); }

// The base class is not called, so the button never goes down in Qt's sense and does not emit
// clicked() for the mouse. Accepting the event for other mouse buttons too keeps it from reaching
// the parent bar, where a press starts a drag.
void QJNSZMButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) post(ShellNotifications::zmButtonMouseDown);
  event->accept();
}

void QJNSZMButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) post(ShellNotifications::zmButtonMouseUp);
  event->accept();
}

// Qt drops presses on a disabled widget but still delivers enter and leave, so these two
// notifications are also posted for a disabled button.
void QJNSZMButton::enterEvent(QEnterEvent* event) {
  post(ShellNotifications::zmButtonMouseEnter);
  QPushButton::enterEvent(event);
}

void QJNSZMButton::leaveEvent(QEvent* event) {
  post(ShellNotifications::zmButtonMouseExit);
  QPushButton::leaveEvent(event);
}

// ---------------------------------------------------------------------------

JVHoverButton::JVHoverButton(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  textFont = font();
  textFont.setPixelSize(12);
  // The block is looked up at the click, so it may be set or replaced after construction; an empty
  // one is skipped.
  QObject::connect(this, &QPushButton::clicked, this, [this] {
    if (actionBlock) actionBlock();
  });
  restyle(0);
}

// Reads the public colour fields at the call, so a changed colour shows only after the next
// restyle or hover. A state other than 1 gives the normal colours.
void JVHoverButton::restyle(int state) {
  buttonState = state;
  setFont(textFont);
  const QColor back = state == 1 ? backHoverColor : backColor;
  const QColor border = state == 1 ? borderHoverColor : borderColor;
  // HexArgb keeps the alpha. Without it the hover background, white at alpha 40, would be drawn as
  // solid white.
  setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 4px; }")
                    .arg(textColor.name(QColor::HexArgb), back.name(QColor::HexArgb), border.name(QColor::HexArgb)));
}

void JVHoverButton::enterEvent(QEnterEvent* event) {
  restyle(1);
  QPushButton::enterEvent(event);
}

void JVHoverButton::leaveEvent(QEvent* event) {
  restyle(0);
  QPushButton::leaveEvent(event);
}

// ---------------------------------------------------------------------------

ControlSlider::ControlSlider(bool progress, QWidget* parent) : QSlider(Qt::Horizontal, parent), progress_(progress) {
  setRange(0, 100);
  setFocusPolicy(Qt::NoFocus);
  // Qt sends moves without a held button only to widgets that track the mouse, and the progress
  // slider needs them for its hover notification.
  setMouseTracking(progress);
}

// Treats the pointer as the centre of the handle. With a groove of 210 at x 0 and a handle of 10
// the span is 200, so x 105 becomes 100 and the value 50. Points beyond either end give the
// minimum or maximum.
int ControlSlider::valueAt(const QPoint& pos) const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  const int span = groove.width() - handle.width();
  const int x = pos.x() - groove.x() - handle.width() / 2;
  return QStyle::sliderValueFromPosition(minimum(), maximum(), x, std::max(span, 1));
}

void ControlSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return QSlider::mousePressEvent(event);
  pressed_ = true;
  // The value is set before the callback, so `action` can read the new one from the slider.
  setValue(valueAt(event->position().toPoint()));
  if (action) action(1);
  event->accept();
}

void ControlSlider::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (pressed_) {
    setValue(valueAt(pos));
    if (action) action(6);
  } else if (progress_) {
    // A share of the whole widget's width, not of the groove that valueAt uses: x 100 in a width
    // of 400 gives 0.25.
    const double fraction = std::clamp(static_cast<double>(pos.x()) / std::max(width(), 1), 0.0, 1.0);
    postWith(ShellNotifications::progressBarMouseMove, fraction);
  }
  event->accept();
}

void ControlSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return QSlider::mouseReleaseEvent(event);
  pressed_ = false;
  setValue(valueAt(event->position().toPoint()));
  // The progress slider reports its release by notification alone; another slider gets a last drag
  // event through `action` instead.
  if (progress_) {
    postWith(ShellNotifications::progressBarMouseUp, QVariant(),
             QVariantMap{{QStringLiteral("position"), static_cast<double>(value())}});
  } else if (action) {
    action(6);
  }
  event->accept();
}

void ControlSlider::leaveEvent(QEvent* event) {
  if (progress_) postWith(ShellNotifications::progressBarMouseExit, static_cast<double>(value()));
  QSlider::leaveEvent(event);
}

// ---------------------------------------------------------------------------

// The bars paint their own panel; what lies on them is see-through.
namespace {
QString barChildren() { return QStringLiteral("QWidget { background: transparent; color: #E0E0E0 }"); }
}  // namespace

ControlFloatingView::ControlFloatingView(QWidget* parent) : QWidget(parent) { setStyleSheet(barChildren()); }

void ControlFloatingView::paintEvent(QPaintEvent*) {
  // The popover material: a rounded, translucent dark panel.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30, 215));
  p.drawRoundedRect(rect(), 6, 6);
}

void ControlFloatingView::updatePosition() {
  QWidget* window = parentWidget();
  if (!window) return;
  const double H = window->height();
  const controlbar::Rect bar = controlbar::fromQt(geometry(), H);
  const controlbar::Point origin = controlbar::floatingBarOrigin(bar, window->width(), H, playlistShow, memory);
  // The origin is the bar's bottom left, measured up from the window's bottom. In a window 600
  // high, a bar 60 high at y 40 gets its top at 500.
  move(QPointF(origin.x, H - origin.y - bar.h).toPoint());
}

void ControlFloatingView::saveCp() {
  if (QWidget* window = parentWidget()) {
    memory = controlbar::savedPosition(controlbar::fromQt(geometry(), window->height()), window->width(),
                                       window->height());
  }
}

void ControlFloatingView::mousePressEvent(QMouseEvent* event) {
  bisDragging = true;
  // The global pointer minus the bar's place in its parent. Subtracting it from a later pointer
  // adds the pointer's travel to the old place: from (100, 400), a move by (20, -10) gives (120,
  // 390).
  mousepointToView = event->globalPosition().toPoint() - pos();
  postWith(ShellNotifications::customViewMouseDown, QVariant());
  event->accept();
}

void ControlFloatingView::mouseMoveEvent(QMouseEvent* event) {
  QWidget* window = parentWidget();
  // Does nothing before the first press, and ignores a pointer that has left the bar, for instance
  // after the bar stopped at a limit.
  if (!window || !mousepointToView || !geometry().contains(mapToParent(event->position().toPoint()))) return;
  const double H = window->height();
  const QPoint candidate = event->globalPosition().toPoint() - *mousepointToView;  // top-left in the window
  const controlbar::Point wanted{static_cast<double>(candidate.x()), H - candidate.y() - height()};
  const controlbar::Point at =
      controlbar::dragOrigin(wanted, width(), height(), window->width(), H, playlistShow, fullScreen());
  move(QPointF(at.x, H - at.y - height()).toPoint());
  // Saved on each move, so a later updatePosition starts from where the user last dragged the bar.
  saveCp();
  event->accept();
}

void ControlFloatingView::mouseReleaseEvent(QMouseEvent* event) {
  bisDragging = false;
  event->accept();
}

// ---------------------------------------------------------------------------

BottomControlView::BottomControlView(QWidget* parent) : QWidget(parent) { setStyleSheet(barChildren()); }

void BottomControlView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(24, 24, 24, 230));
}

void BottomControlView::mousePressEvent(QMouseEvent* event) {
  pressed = true;
  event->accept();
}

void BottomControlView::mouseReleaseEvent(QMouseEvent* event) {
  pressed = false;
  event->accept();
}
