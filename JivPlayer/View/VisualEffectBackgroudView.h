// A translucent panel behind controls (the bottom control bar is one). Qt
// cannot blur what lies behind a widget, so the panel paints a see-through
// fill instead: dark, or light in the light appearance (setDark).
//
// It tells two things about presses on itself: `isMouseClick` is true from a
// press on it to the next release that reaches it (the bar's auto-hide does
// not hide a bar being clicked), and, with `isNeedHiddenAllSilder`, each
// press posts "JIVPLAYER_CUSTOMVIEW_MOUSEDOWN_NOTIFICATION" with the press
// event (a QMouseEvent*, valid while the notice is delivered) as its object.
// Presses stop here; drags over the panel are swallowed.
#pragma once

#include <QColor>
#include <QMetaType>
#include <QMouseEvent>
#include <QWidget>

class VisualEffectBackgroudView : public QWidget {
 public:
  explicit VisualEffectBackgroudView(QWidget* parent = nullptr);

  bool isMouseClick = false;
  bool isNeedHiddenAllSilder = false;

  // The fill standing in for the blurred material, dark or light.
  static QColor materialColor(bool dark = true) {
    return dark ? QColor(24, 24, 24, 230) : QColor(240, 240, 240, 235);
  }
  // The appearance of the material; dark until told otherwise.
  void setDark(bool dark);
  bool isDark() const { return dark_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool dark_ = true;
};

Q_DECLARE_METATYPE(QMouseEvent*)
