/*
 * Paints a push button in a normal or a hover look and runs a closure as soon as the mouse is
 * pressed. The pointer handlers record the state and pass it to updateAppearance(), whose flag
 * then decides background, border and image at the next repaint. They do not call the base class,
 * so QPushButton's own mouse handling takes no part.
 */
#include "View/HoverButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "JVBasicService/NSColor.h"
#include "JVTheme/ThemeColorManager.h"

JVHoverButton::JVHoverButton(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setFlat(true);
  textFont = font();
  textFont.setPointSizeF(15);
}

void JVHoverButton::renderWithTextColor(std::optional<QColor> text, std::optional<QFont> font,
                                        std::optional<QColor> back, std::optional<QColor> backHover,
                                        std::optional<QColor> border,
                                        std::optional<QColor> borderHover) {
  // An absent argument brings back the default; it does not keep the value set earlier.
  textColor = text.value_or(NSColor::color(0x000000, 1.0));
  QFont system = this->font();
  system.setPointSizeF(15);
  textFont = font.value_or(system);
  backColor = back.value_or(NSColor::color(0xFFFFFF, 0.8));
  backHoverColor =
      backHover.value_or(ThemeColorManager::shard().appTheme.buttonActivedBackgroundColor());
  borderColor = border.value_or(QColor(Qt::transparent));
  borderHoverColor = borderHover.value_or(QColor(Qt::transparent));
  // Any state other than normal, `selected` included, gets the hover look.
  updateAppearance(buttonState != State::normal);
}

void JVHoverButton::updateAppearance(bool hover) {
  hover_ = hover;
  setFont(textFont);
  update();
}

QColor JVHoverButton::shownBackground() const {
  if (cornerRadius <= 0) return Qt::transparent;
  return hover_ ? backHoverColor : backColor;
}

QColor JVHoverButton::shownBorder() const {
  if (cornerRadius <= 0 || borderWidth <= 0) return Qt::transparent;
  return hover_ ? borderHoverColor : borderColor;
}

void JVHoverButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The stroke is centred on its path, so a border of 2 needs an inset of 1 on each side to stay
  // within the button.
  const QRectF r =
      QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
  QPainterPath shape;
  shape.addRoundedRect(r, std::max(0.0, cornerRadius), std::max(0.0, cornerRadius));
  p.fillPath(shape, shownBackground());
  if (shownBorder().alpha() > 0) p.strokePath(shape, QPen(shownBorder(), borderWidth));
  const QImage& image = shownImage();
  if (!image.isNull()) {
    // The image shrinks to fit but is never enlarged: 40 by 20 in a 20 by 20 button becomes 20 by
    // 10, drawn 5 down, while 10 by 10 keeps its size.
    const QSizeF size = QSizeF(image.size())
                            .scaled(QSizeF(this->size()), Qt::KeepAspectRatio)
                            .boundedTo(image.size());
    p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                image);
  }
  if (!text().isEmpty()) {
    p.setFont(textFont);
    p.setPen(textColor);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
}

void JVHoverButton::enterEvent(QEnterEvent* event) {
  buttonState = State::hover;
  updateAppearance(true);
  event->accept();
}

void JVHoverButton::leaveEvent(QEvent* event) {
  buttonState = State::normal;
  updateAppearance(false);
  event->accept();
}

void JVHoverButton::mousePressEvent(QMouseEvent* event) {
  // A press drops the hover look, and it comes back only when the pointer enters again, not on
  // release.
  buttonState = State::normal;
  updateAppearance(false);
  // The look is reset before the closure runs, so the closure finds the button in its normal
  // state. An unset closure is skipped because calling an empty std::function throws.
  if (isEnabled() && buttonAction) buttonAction();
  event->accept();
}

void JVHoverButton::mouseReleaseEvent(QMouseEvent* event) {
  buttonState = State::normal;
  updateAppearance(false);
  event->accept();
}
