// Where the value controls of the settings panels put their parts, worked
// out apart from the widgets so that tables of cases can check it.
//
// The controls' layouts are described with the origin at the bottom left
// (y up); every rectangle here is already turned into the widgets' own
// coordinates (origin top left, y down) with toTopLeft(), once, where it is
// made.
#pragma once

#include <QRectF>
#include <QString>
#include <vector>

namespace valuecontrol {

// A rectangle given from the bottom-left corner of a box `height` high, in
// top-left coordinates.
inline QRectF toTopLeft(double x, double y, double w, double h, double height) {
  return QRectF(x, height - y - h, w, h);
}

// The brick bar: a bar from the reference value to the value, a vernier at
// the value and a numeric title.
struct BrickRange {
  double value = 1.0;
  double referenceValue = 1.0;
  double minValue = 0.5;
  double maxValue = 2.0;
};
struct BrickLook {
  QRectF bar;
  bool positive = false;  // the bar lies above the reference value
  QRectF vernier;
};
BrickLook brickLook(const BrickRange& range, double width, double height);
// "%.2f" of the value as assigned, then the unit; empty without a title.
QString brickTitle(double value, const QString& unit, bool showsTitle);
// The ticks hanging from the top edge: one per division boundary, every
// `majorEvery`-th long.
std::vector<QRectF> brickTicks(double width, double height, int divisions = 20, int majorEvery = 5);
// The title's box for a title `textHeight` high.
QRectF brickTitleBox(double width, double height, double textHeight);
// The value a pointer at `x` gives, held inside the range.
double valueAtPointer(double x, double width, double minValue, double maxValue);

// The labelled slider: a two-part track with a round knob, inset 5 at both
// ends; its value runs from 0 to 1.
struct SliderLook {
  QRectF left;
  QRectF right;
  QRectF knob;
  double shown = 0;  // the value held inside 0...1
};
SliderLook sliderLook(double value, double width, double height);
// The stored value of a drag at `x` (not held inside 0...1).
double sliderValueAt(double x, double width);

// The thin equalizer slider: track, fill and a 6-point square knob.
struct EqualizerLook {
  bool drawn = false;  // false: a value outside the range leaves all as it was
  QRectF knob;
  bool fillChanged = false;
  QRectF fill;
  bool positive = true;
};
EqualizerLook equalizerLook(double value, double minValue, double maxValue, int style, double width,
                            double height);
QRectF equalizerTrack(double width, double height);

}  // namespace valuecontrol
