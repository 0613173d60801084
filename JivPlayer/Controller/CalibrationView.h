// The tick scale drawn under the adjustment sliders of the settings panels:
// 16 ticks 28 apart from x = 1, every fifth one long, rising from the
// bottom edge, in the theme's scale colours (read at each paint, so the
// scale follows the theme on its next redraw).
#pragma once

#include <QColor>
#include <QLineF>
#include <QWidget>
#include <vector>

class CalibrationView : public QWidget {
 public:
  explicit CalibrationView(QWidget* parent = nullptr);

  struct Tick {
    QLineF line;  // in the view's coordinates
    bool isLong = false;
  };
  // The ticks for a view `height` high.
  static std::vector<Tick> ticks(double height);
  static QColor longTickColor();
  static QColor shortTickColor();

 protected:
  void paintEvent(QPaintEvent* event) override;
};
