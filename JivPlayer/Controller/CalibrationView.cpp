/*
 * Draws a row of vertical ticks along the bottom edge: ticks works out the lines from the height
 * alone, and paintEvent fetches both colours once, then draws each line.
 */
#include "Controller/CalibrationView.h"

#include <QPainter>

#include "JVTheme/ThemeColorManager.h"

CalibrationView::CalibrationView(QWidget* parent) : QWidget(parent) {}

std::vector<CalibrationView::Tick> CalibrationView::ticks(double height) {
  std::vector<Tick> out;
  for (int i = 0; i < 16; ++i) {
    const double x = 1 + 28.0 * i;
    // Ticks 0, 5, 10 and 15 are long; the last stands at x = 1 + 28 * 15 = 421.
    const bool isLong = i % 5 == 0;
    const double length = isLong ? 14 : 7;
    out.push_back(Tick{QLineF(x, height, x, height - length), isLong});
  }
  return out;
}

QColor CalibrationView::longTickColor() {
  return ThemeColorManager::color(static_cast<EnumUiObject>(42), static_cast<EnumShowState>(0));
}

QColor CalibrationView::shortTickColor() {
  return ThemeColorManager::color(static_cast<EnumUiObject>(43), static_cast<EnumShowState>(0));
}

void CalibrationView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor longColor = longTickColor(), shortColor = shortTickColor();
  for (const Tick& tick : ticks(height())) {
    p.setPen(QPen(tick.isLong ? longColor : shortColor, 1));
    p.drawLine(tick.line);
  }
}
