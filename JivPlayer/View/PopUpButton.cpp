/*
 * Paints a combo box from a replaceable cell that holds the hover flag and the text colours. Enter
 * and leave set the flag through setHover, which repaints, and paintEvent then reads it to choose
 * the bezel and arrow. The base class still handles the events, so the list opens as in a plain
 * QComboBox.
 */
#include "View/PopUpButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "View/ThemeImages.h"
#include "JVTheme/ThemeColorManager.h"

CustomPopUpButtonCell::CustomPopUpButtonCell()
    : normalTextColor(ThemeColorManager::color(EnumUiObject(30), EnumShowState::normal)),
      disableTextColor(ThemeColorManager::color(EnumUiObject(31), EnumShowState::normal)) {}

QColor CustomPopUpButtonCell::bezelColor() const {
  return ThemeColorManager::color(EnumUiObject(isHover ? 35 : 41), EnumShowState::normal);
}

// In a frame 100 wide at the origin the arrow starts at x = 86 and ends at 94, 6 short of the
// right edge.
QRectF CustomPopUpButtonCell::arrowRect(const QRectF& frame) {
  return QRectF(frame.x() + frame.width() - 14, frame.y() + 8, 8, 11);
}

// The frame is moved, not shrunk, so vertically centred text sits 2 below the middle.
QRectF CustomPopUpButtonCell::titleRect(const QRectF& frame) { return frame.translated(10, 2); }

PopUpButton::PopUpButton(QWidget* parent)
    : QComboBox(parent), cell(std::make_unique<CustomPopUpButtonCell>()) {
  ensureThemeImages();
  setAttribute(Qt::WA_Hover);
}

void PopUpButton::paintEvent(QPaintEvent* event) {
  // The cast gives null for an empty cell as well as for another cell type; both take the
  // platform's drawing.
  auto* custom = dynamic_cast<CustomPopUpButtonCell*>(cell.get());
  if (!custom) return QComboBox::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = rect();
  QPainterPath bezel;
  bezel.addRoundedRect(frame, 4, 4);
  p.fillPath(bezel, custom->bezelColor());
  const QImage arrow = ThemeColorManager::image(
      EnumImage(45), custom->isHover ? EnumShowState::press : EnumShowState::normal);
  if (!arrow.isNull()) p.drawImage(CustomPopUpButtonCell::arrowRect(frame), arrow);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(13);
  p.setFont(font);
  p.setPen(custom->titleColor(isEnabled()));
  p.drawText(CustomPopUpButtonCell::titleRect(frame), Qt::AlignLeft | Qt::AlignVCenter,
             currentText());
}

void PopUpButton::setHover(bool hover) {
  auto* custom = dynamic_cast<CustomPopUpButtonCell*>(cell.get());
  if (!isEnabled() || !custom) return;
  custom->isHover = hover;
  repaint();
}

void PopUpButton::enterEvent(QEnterEvent* event) {
  setHover(true);
  QComboBox::enterEvent(event);
}

void PopUpButton::leaveEvent(QEvent* event) {
  setHover(false);
  QComboBox::leaveEvent(event);
}
