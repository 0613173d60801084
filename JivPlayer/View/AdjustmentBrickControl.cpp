/*
 * Pointer events end in setValueFromMouse, which turns an x into a value and hands it to setValue;
 * that stores it, schedules a repaint and emits the signal. paintEvent then draws from value_, the
 * range fields and the hover and drag flags. All geometry comes from the valuecontrol functions,
 * while this code keeps the state and picks the colours.
 */
#include "View/AdjustmentBrickControl.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "View/ValueControlGeometry.h"

namespace {

// Averages each channel with a grey of one third and keeps the alpha: white, 1.0, becomes about
// 0.67.
QColor blendToDarkGrey(const QColor& c) {
  const QColor grey = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
  return QColor::fromRgbF((c.redF() + grey.redF()) / 2, (c.greenF() + grey.greenF()) / 2,
                          (c.blueF() + grey.blueF()) / 2, c.alphaF());
}

}  // namespace

AdjustmentBrickControl::AdjustmentBrickControl(QWidget* parent) : QWidget(parent) {
  setMouseTracking(false);
  setAttribute(Qt::WA_Hover);
  resize(200, 24);
}

// The value is stored before the signal goes out, so a slot that calls value() reads the new one.
void AdjustmentBrickControl::setValue(double value) {
  value_ = value;
  update();
  emit valueChanged(value);
}

QString AdjustmentBrickControl::titleText() const {
  return valuecontrol::brickTitle(value_, unit, showsTitle);
}

QColor AdjustmentBrickControl::shownColor(const QColor& color) const {
  return isEnabled() ? color : blendToDarkGrey(color);
}

void AdjustmentBrickControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width(), h = height();
  const bool hovering = mouseInside_ || mouseDragging_;
  p.setOpacity(hovering ? 1.0 : 0.85);
  QPainterPath clip;
  clip.addRoundedRect(rect(), 4, 4);
  // Set before the first fill, so that the background, bar and ticks are all cut to the rounded
  // corners.
  p.setClipPath(clip);
  p.fillRect(rect(), backgroundColor);

  const auto look = valuecontrol::brickLook({value_, referenceValue, minValue, maxValue}, w, h);
  p.fillRect(look.bar, shownColor(look.positive ? positiveColor : negativeColor));

  QFont font = this->font();
  font.setPixelSize(13);
  p.setFont(font);
  // A default QSize is empty, so only the first paint with a real size fills this in. The title
  // box and ticks keep that size afterwards, while the bar and vernier follow the current width
  // and height.
  if (laidOutFor_.isEmpty()) laidOutFor_ = size();
  const QRectF titleBox = valuecontrol::brickTitleBox(laidOutFor_.width(), laidOutFor_.height(),
                                                      QFontMetricsF(font).height());
  p.setPen(shownColor(textColor));
  p.drawText(titleBox, Qt::AlignRight | Qt::AlignVCenter, titleText());

  for (const QRectF& tick : valuecontrol::brickTicks(laidOutFor_.width(), laidOutFor_.height())) {
    p.fillRect(tick, hovering ? scaleHoverColor : scaleColor);
  }
  // Painted last, so the vernier lies over the bar, title and ticks.
  p.fillRect(look.vernier, shownColor(negativeColor));
}

void AdjustmentBrickControl::setValueFromMouse(double x) {
  if (!isEnabled()) return;
  setValue(valuecontrol::valueAtPointer(x, width(), minValue, maxValue));
  // Raised after setValue, so slots run by the first press still see mouseDragging() as false. The
  // flag changes the opacity, hence the further update.
  mouseDragging_ = true;
  update();
}

void AdjustmentBrickControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setValueFromMouse(event->position().x());
}

void AdjustmentBrickControl::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries no single button, so the held ones are tested through buttons().
  if (event->buttons() & Qt::LeftButton) setValueFromMouse(event->position().x());
}

void AdjustmentBrickControl::mouseReleaseEvent(QMouseEvent*) {
  if (!isEnabled()) return;
  mouseDragging_ = false;
  update();
}

void AdjustmentBrickControl::enterEvent(QEnterEvent*) {
  if (!isEnabled()) return;
  mouseInside_ = true;
  update();
}

void AdjustmentBrickControl::leaveEvent(QEvent*) {
  if (!isEnabled()) return;
  mouseInside_ = false;
  update();
}
