// A display-only time bar for 0 to 15 seconds: the part left of the value
// in theme colour 26, the rest in colour 46, and a thin 20-point marker at
// the value. Its owner sets the value; the pointer never changes it.
#pragma once

#include <QColor>
#include <QSlider>

struct TimeSliderCell {
  double knobWidth = 1.0;
  double knobHeight = 20.0;
  double knobRadius = 1.0;
  double barRadius = 1.5;
  QColor knobColor = Qt::green;

  // Knob x for the bar `barWidth` wide: the value's share of the width (at
  // most the width), one point right when flipped, one left when not.
  static double knobX(double value, double minimum, double maximum, double barWidth, bool flipped);
  // The marker's x as drawn: rounded half away from zero.
  static double drawnKnobX(double value, double minimum, double maximum, double barWidth,
                           bool flipped);
};

class TimeSlider : public QSlider {
 public:
  explicit TimeSlider(QWidget* parent = nullptr);
  TimeSliderCell cell;
  // The bar rectangle: the control's width plus 2, 3 points high, centred.
  QRectF barRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
