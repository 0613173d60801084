/*
 * Paints one rounded bar in two colours with a marker at the split, whose x TimeSliderCell derives
 * from the slider's value and range. The event handlers accept their input without passing it to
 * QSlider, so only code can move the value.
 */
#include "View/TimeSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "JVTheme/ThemeColorManager.h"

double TimeSliderCell::knobX(double value, double minimum, double maximum, double barWidth,
                             bool flipped) {
  // An empty range gives 0 instead of a division by zero. For 0 to 15 and a bar 150 wide, value 5
  // gives 50, and 51 once flipped.
  double x = maximum > minimum ? barWidth * value / (maximum - minimum) : 0;
  x = std::min(x, barWidth);
  return flipped ? x + 1 : x - 1;
}

double TimeSliderCell::drawnKnobX(double value, double minimum, double maximum, double barWidth,
                                  bool flipped) {
  return std::round(knobX(value, minimum, maximum, barWidth, flipped));  // halves away from zero
}

TimeSlider::TimeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, 15);
  setFocusPolicy(Qt::NoFocus);
}

QRectF TimeSlider::barRect() const { return QRectF(0, (height() - 3) / 2.0, width() + 2, 3); }

void TimeSlider::paintEvent(QPaintEvent*) {
  const QRectF bar = barRect();
  // Qt's widgets are flipped views: y grows downwards.
  const double kx = TimeSliderCell::drawnKnobX(value(), minimum(), maximum(), bar.width(), true);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(bar, cell.barRadius, cell.barRadius);
  p.save();
  // Both colours fill the same rounded shape and the clip cuts it square at kx, so only the bar's
  // outer ends are round. The restores matter for the marker, which is taller than the bar and
  // would otherwise be clipped to it.
  p.setClipRect(QRectF(bar.x(), bar.y(), kx, bar.height()));
  p.fillPath(shape, ThemeColorManager::color(EnumUiObject(26), EnumShowState::normal));
  p.restore();
  p.save();
  p.setClipRect(QRectF(bar.x() + kx, bar.y(), bar.width() - kx, bar.height()));
  p.fillPath(shape, ThemeColorManager::color(EnumUiObject(46), EnumShowState::normal));
  p.restore();
  QPainterPath knob;
  knob.addRoundedRect(QRectF(kx, height() - cell.knobHeight, cell.knobWidth, cell.knobHeight),
                      cell.knobRadius, cell.knobRadius);
  p.fillPath(knob, cell.knobColor);
}

// Accepting the event also keeps it from going on to the parent widget.
void TimeSlider::mousePressEvent(QMouseEvent* event) { event->accept(); }
void TimeSlider::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void TimeSlider::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void TimeSlider::wheelEvent(QWheelEvent* event) { event->accept(); }
void TimeSlider::keyPressEvent(QKeyEvent* event) { event->accept(); }
