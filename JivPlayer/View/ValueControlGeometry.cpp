/*
 * Converts between values and positions for the brick bar, the labelled slider and the equalizer,
 * using nothing but the arguments. The look functions settle an out-of-range value first, by
 * clamping or by declining to draw, then scale its share of the range by the width.
 * valueAtPointer() and sliderValueAt() go the other way, from a pointer's x to a value.
 */
#include "View/ValueControlGeometry.h"

#include <algorithm>
#include <cmath>

namespace valuecontrol {

BrickLook brickLook(const BrickRange& r, double width, double height) {
  // NaN is caught before the clamp, which would pass it through, its comparisons being false, and
  // spoil the rectangles.
  double c = std::isnan(r.value) ? r.minValue : std::clamp(r.value, r.minValue, r.maxValue);
  const double span = r.maxValue - r.minValue;
  const double f = (c - r.minValue) / span;
  const double barWidth = std::abs(c - r.referenceValue) / span * width;
  BrickLook look;
  look.positive = c > r.referenceValue;
  // The bar starts at whichever of value and reference is further left. With the default range and
  // width 300, value 1.75 gives a bar from 100, 150 long.
  const double barX = look.positive ? (r.referenceValue - r.minValue) / span * width : f * width;
  look.bar = toTopLeft(barX, 0, barWidth, height, height);
  const double v = f * width;
  // Centred on the value, but held at the left edge up to 3 points in: v = 4 gives x 2.5, v = 3
  // gives 0.
  look.vernier = toTopLeft(v > 3 ? v - 1.5 : 0, 0, 3, height, height);
  return look;
}

QString brickTitle(double value, const QString& unit, bool showsTitle) {
  if (!showsTitle) return QString();
  return QString::asprintf("%.2f", value) + unit;
}

std::vector<QRectF> brickTicks(double width, double height, int divisions, int majorEvery) {
  std::vector<QRectF> ticks;
  // The scale strip is the top 5 points; a tick's bottom edge lies at 5 - t.
  const double stripY = height - 5;
  // Starts at 1 and stops short of divisions, so neither outer edge gets a tick. The majorEvery
  // test also guards the modulo against zero.
  for (int i = 1; i < divisions; ++i) {
    const double t = (majorEvery > 0 && i % majorEvery == 0) ? 6 : 3;
    ticks.push_back(toTopLeft(width / divisions * i, stripY + 5 - t, 1, t, height));
  }
  return ticks;
}

QRectF brickTitleBox(double width, double height, double textHeight) {
  return toTopLeft(0, (height - textHeight - 3) / 2, width - 8, textHeight, height);
}

double valueAtPointer(double x, double width, double minValue, double maxValue) {
  double v = minValue + (maxValue - minValue) * x / width;
  v = std::min(v, maxValue);
  if (v < minValue) v = minValue;
  return v;
}

SliderLook sliderLook(double value, double width, double height) {
  SliderLook look;
  look.shown = std::clamp(value, 0.0, 1.0);
  const double track = width - 10;
  const double y = (height - 2) / 2;
  look.left = toTopLeft(5, y, look.shown * track, 2, height);
  look.right = toTopLeft(look.left.right(), y, track - look.left.width(), 2, height);
  double knobX = look.left.right() - 8 / 2.0;
  // Keeps the knob within the track. At width 110 the track runs from 5 to 105: value 0 would put
  // the knob at 1 and gets 5, value 1 would put it at 101 and gets 97.
  knobX = std::max(knobX, look.left.x());
  knobX = std::min(knobX, look.right.right() - 8);
  look.knob = toTopLeft(knobX, (height - 8) / 2, 8, 8, height);
  return look;
}

double sliderValueAt(double x, double width) { return (x - 10) / (width - 20); }

QRectF equalizerTrack(double width, double height) {
  return toTopLeft(0, (height - 2) / 2, width, 2, height);
}

EqualizerLook equalizerLook(double value, double minValue, double maxValue, int style, double width,
                            double height) {
  EqualizerLook look;
  if (std::isnan(value) || value < minValue || value > maxValue) return look;
  look.drawn = true;
  const double r = (value - minValue) / (maxValue - minValue);
  const double knobWidth = 6;
  // The knob's left edge marks the value until 6 points or fewer remain, then it stops at the end:
  // at width 200, r = 0.98 gives 194 rather than 196.
  const double knobX = width - width * r > knobWidth ? width * r : width - knobWidth;
  look.knob = toTopLeft(knobX, (height - 6) / 2, knobWidth, 6, height);
  const double fillY = (height - 2) / 2;
  // Style 0 fills from the middle: at width 200, r = 0.25 gives a fill from 50 to 100. A style
  // other than 0 or 1 still places the knob but leaves fillChanged false.
  if (style == 0) {
    const double w = width * std::abs(r - 0.5);
    look.positive = r > 0.5;
    look.fill = toTopLeft(look.positive ? width / 2 : width / 2 - w, fillY, w, 2, height);
    look.fillChanged = true;
  } else if (style == 1) {
    look.positive = true;
    look.fill = toTopLeft(0, fillY, width * r, 2, height);
    look.fillChanged = true;
  }
  return look;
}

}  // namespace valuecontrol
