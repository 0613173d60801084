/*
 * Turns a value, its range and a style into a knob, a fill and a fill colour, and paints them over
 * a track. Changes to value, range, style, size or enabled state pass through redraw(), which
 * caches the geometry that paintEvent() later draws. The pointer handlers map an x position to a
 * value and go through setValue(), so they emit the same signal as code does. While reset()
 * animates, its ticks write the cached rectangles directly and leave the value alone until the
 * final tick.
 */
#include "View/EqualizerControl.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "View/ValueControlGeometry.h"

namespace {

// Averages each channel with a one-third grey when disabled, so white (1.0) becomes about 0.67;
// alpha is kept, so a see-through track stays as see-through.
QColor dimmed(const QColor& c, bool enabled) {
  if (enabled) return c;
  const double grey = 1.0 / 3;
  return QColor::fromRgbF((c.redF() + grey) / 2, (c.greenF() + grey) / 2, (c.blueF() + grey) / 2,
                          c.alphaF());
}

QRectF between(const QRectF& a, const QRectF& b, double t) {
  return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                a.width() + (b.width() - a.width()) * t,
                a.height() + (b.height() - a.height()) * t);
}

constexpr qint64 kFrameMs = 16;

}  // namespace

EqualizerControl::EqualizerControl(QWidget* parent, jv::rx::Scheduler& scheduler)
    : QWidget(parent), scheduler_(scheduler) {
  resize(180, 20);
  redraw();
}

// Stores the value as given, without clamping, and emits even when it is unchanged.
void EqualizerControl::setValue(double value) {
  value_ = value;
  redraw();
  emit valueChanged(value);
}

void EqualizerControl::setMinValue(double v) {
  minValue_ = v;
  redraw();
}

void EqualizerControl::setMaxValue(double v) {
  maxValue_ = v;
  redraw();
}

void EqualizerControl::setStyle(int style) {
  style_ = style;
  redraw();
}

void EqualizerControl::setVernierColor(const QColor& c) {
  vernierColor_ = c;
  update();
}

void EqualizerControl::setBackgroundColor(const QColor& c) {
  backgroundColor_ = c;
  update();
}

QColor EqualizerControl::knobColor() const { return dimmed(vernierColor_, isEnabled()); }
QColor EqualizerControl::trackColor() const { return dimmed(backgroundColor_, isEnabled()); }

void EqualizerControl::redraw() {
  const auto look =
      valuecontrol::equalizerLook(value_, minValue_, maxValue_, style_, width(), height());
  // With nothing to draw for these inputs, the previous knob and fill stay cached.
  if (!look.drawn) return;
  knob_ = look.knob;
  if (look.fillChanged) {
    fill_ = look.fill;
    fillColor_ = look.positive ? positiveColor : negativeColor;
  }
  update();
}

void EqualizerControl::resizeEvent(QResizeEvent*) { redraw(); }

void EqualizerControl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) redraw();
}

void EqualizerControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(trackColor());
  p.drawRoundedRect(valuecontrol::equalizerTrack(width(), height()), 1, 1);
  p.setBrush(fillColor_);
  p.drawRect(fill_);
  p.setBrush(knobColor());
  p.drawRoundedRect(knob_, 3, 3);
}

void EqualizerControl::setValueFromMouse(double x) {
  if (!isEnabled()) return;
  setValue(valuecontrol::valueAtPointer(x, width(), minValue_, maxValue_));
}

void EqualizerControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setValueFromMouse(event->position().x());
}

void EqualizerControl::mouseMoveEvent(QMouseEvent* event) {
  // A move event reports no single button, so the set of held buttons is tested here.
  if (event->buttons() & Qt::LeftButton) setValueFromMouse(event->position().x());
}

void EqualizerControl::mouseReleaseEvent(QMouseEvent*) {
  if (isEnabled() && completionHandler) completionHandler();
}

// Style 1 jumps to the minimum at once, style 0 animates to the middle, and other styles ignore
// the call. A reset already running is not restarted.
void EqualizerControl::reset() {
  if (style_ == 1) {
    if (value_ != minValue_) setValue(minValue_);
    return;
  }
  if (style_ != 0 || resetting()) return;
  const double middle = minValue_ + (maxValue_ - minValue_) / 2;
  if (value_ == middle) return;
  // The fill shrinks into the centre and the knob moves with its end.
  const double centre = width() / 2.0;
  fillFrom_ = fill_;
  // At 180 wide the fill ends as a zero-width strip at x 90, and a 6-wide knob ends at x 87.
  fillTo_ = QRectF(centre, fill_.y(), 0, fill_.height());
  knobFrom_ = knob_;
  knobTo_ = QRectF(centre - knob_.width() / 2, knob_.y(), knob_.width(), knob_.height());
  resetStartMs_ = scheduler_.nowMs();
  // The scheduled call may outlive the widget; the guarded pointer then turns it into a no-op.
  QPointer<EqualizerControl> self(this);
  scheduler_.schedule(kFrameMs, [self] {
    if (self) self->animationTick();
  });
}

void EqualizerControl::animationTick() {
  const qint64 elapsed = scheduler_.nowMs() - resetStartMs_;
  if (elapsed >= kResetMs) {
    // Cleared before setValue(), so that listeners see resetting() as false and may start another
    // reset. The middle is worked out again from the range as it is now.
    resetStartMs_ = -1;
    setValue(minValue_ + (maxValue_ - minValue_) / 2);
    return;
  }
  const double t = static_cast<double>(elapsed) / kResetMs;
  fill_ = between(fillFrom_, fillTo_, t);
  knob_ = between(knobFrom_, knobTo_, t);
  update();
  QPointer<EqualizerControl> self(this);
  // The last wait is cut short to end on time: at 240 ms elapsed it is 10 ms, not 16.
  scheduler_.schedule(std::min(kFrameMs, kResetMs - elapsed), [self] {
    if (self) self->animationTick();
  });
}
