/*
 * Paints a button from its owner's title, images and colours and from two state flags, pressed and
 * pointer inside. The event handlers change only these flags and ask for a repaint; the icon,
 * background and opacity are worked out from them at paint time. A left-button release runs the
 * action stored by setTarget().
 */
#include "View/FlatButton.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

FlatButton::FlatButton(QWidget* parent) : QWidget(parent) {
  titleColor_ = palette().color(QPalette::WindowText);
  setAttribute(Qt::WA_Hover);
}

void FlatButton::setTitle(const QString& title) {
  title_ = title;
  update();
}
void FlatButton::setTitleColor(const QColor& color) {
  titleColor_ = color;
  update();
}
void FlatButton::setImage(const QImage& image) {
  image_ = image;
  update();
}
void FlatButton::setAlternateImage(const QImage& image) {
  alternateImage_ = image;
  update();
}
void FlatButton::setHoverImage(const QImage& image) {
  hoverImage_ = image;
  update();
}
void FlatButton::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  update();
}
void FlatButton::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  update();
}
void FlatButton::setActiveBackgroundColor(const QColor& color) {
  activeBackgroundColor_ = color;
  update();
}

// A null target disarms the button. The target is held weakly, so once it is destroyed the action
// is no longer called.
void FlatButton::setTarget(QObject* target, std::function<void(FlatButton*)> action) {
  target_ = target;
  hasTarget_ = target != nullptr;
  action_ = std::move(action);
}

// Pressed wins over hover. Without an alternate image a press shows the hover image, even when
// hovering is turned off; a null result draws no icon.
QImage FlatButton::shownIcon() const {
  if (pressed_) return alternateImage_.isNull() ? hoverImage_ : alternateImage_;
  if (isHoverEnabled && mouseInside_) return hoverImage_;
  return image_;
}

QColor FlatButton::shownBackground() const {
  return pressed_ || (isHoverEnabled && mouseInside_) ? activeBackgroundColor_ : backgroundColor_;
}

QFont FlatButton::titleFont() const {
  QFont font(fontFamily);
  // Qt would silently substitute another font for a missing family, so the widget's own font is
  // chosen explicitly.
  if (!QFontDatabase::hasFamily(fontFamily)) font = this->font();
  // 13 px, as the segment control beside it.
  font.setPixelSize(13);
  return font;
}

void FlatButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(rect(), cornerRadius_, cornerRadius_);
  p.fillPath(shape, shownBackground());
  // Set after the background is filled, so a disabled button fades its title and icon but not its
  // background.
  p.setOpacity(shownOpacity());
  if (!title_.isEmpty()) {
    p.setFont(titleFont());
    p.setPen(titleColor_);
    p.drawText(rect(), Qt::AlignCenter, title_);
  }
  // The icon lies above the title, at its own size, centred.
  const QImage icon = shownIcon();
  if (!icon.isNull()) {
    // Size in points, not pixels: a 48-pixel image with a device pixel ratio of 2 is laid out 24
    // wide.
    const QSizeF size = icon.deviceIndependentSize();
    p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                icon);
  }
}

void FlatButton::pointerEntered() {
  if (!isEnabled()) return;
  mouseInside_ = true;
  update();
}

void FlatButton::pointerExited() {
  if (!isEnabled()) return;
  mouseInside_ = false;
  update();
}

void FlatButton::mousePressEvent(QMouseEvent* event) {
  // Accepting the press keeps it from the parent and makes this widget receive the matching
  // release, even outside its bounds.
  event->accept();
  if (!isEnabled() || event->button() != Qt::LeftButton) return;
  pressed_ = true;
  update();
}

void FlatButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (!isEnabled() || event->button() != Qt::LeftButton) return;
  // Sent on any release, also outside the button; a nil target gets nothing.
  if (hasTarget_ && target_ && action_) action_(this);
  pressed_ = false;
  update();
}

void FlatButton::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void FlatButton::enterEvent(QEnterEvent* event) {
  pointerEntered();
  event->accept();
}

void FlatButton::leaveEvent(QEvent* event) {
  pointerExited();
  event->accept();
}

void FlatButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}
