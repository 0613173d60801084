// The brick bar of the settings panels (audio and subtitle offsets): a
// scale of ticks along the top, a bar from the reference value to the
// value, a vernier at the value and a right-aligned title. A click or drag
// anywhere sets the value. Owners follow the `value` property; every
// assignment, by the pointer or by code, emits valueChanged. The value is
// stored as assigned; only the drawing is held inside the range.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QWidget>

class AdjustmentBrickControl : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

 public:
  explicit AdjustmentBrickControl(QWidget* parent = nullptr);

  double value() const { return value_; }
  void setValue(double value);
  double referenceValue = 1.0;
  double minValue = 0.5;
  double maxValue = 2.0;
  QString unit;
  bool showsTitle = true;
  QColor negativeColor = QColor::fromRgbF(0.6289f, 0.8103f, 1.0f);
  QColor positiveColor = QColor::fromRgbF(0.2983f, 0.6170f, 0.9503f);
  QColor backgroundColor = QColor::fromRgbF(1, 1, 1, 0.15f);
  QColor scaleColor = Qt::white;
  QColor scaleHoverColor = Qt::white;
  QColor textColor = Qt::white;
  // After changing the fields above.
  void refresh() { update(); }

  bool mouseInside() const { return mouseInside_; }
  bool mouseDragging() const { return mouseDragging_; }
  QString titleText() const;
  // The colour a part takes: halfway to dark grey while disabled.
  QColor shownColor(const QColor& color) const;

 signals:
  void valueChanged(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setValueFromMouse(double x);

  double value_ = 1.0;
  bool mouseInside_ = false;
  bool mouseDragging_ = false;
  // The ticks and the title's box are placed once, at the first drawing.
  QSize laidOutFor_;
};
