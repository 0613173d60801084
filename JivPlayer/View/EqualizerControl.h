// The thin slider of the picture values and subtitle position: a 2-point
// track, a fill and a 6-point knob. Style 0 fills from the centre (right of
// it in the positive colour, left in the negative one), style 1 from the
// left edge; other styles draw track and knob only. Owners follow the
// `value` property; the pointer and code both emit valueChanged.
//
// reset() brings a centred control back to the middle with a 0.25 s
// animation that runs on the scheduler given at creation (a virtual clock
// in tests); the value changes, and observers hear of it, when the
// animation has ended.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

#include "platform/reactive/Scheduler.h"

class EqualizerControl : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

 public:
  static constexpr qint64 kResetMs = 250;

  explicit EqualizerControl(QWidget* parent = nullptr,
                            jv::rx::Scheduler& scheduler = jv::rx::MainThreadScheduler::instance());

  double value() const { return value_; }
  void setValue(double value);
  double minValue() const { return minValue_; }
  void setMinValue(double v);
  double maxValue() const { return maxValue_; }
  void setMaxValue(double v);
  int style() const { return style_; }
  void setStyle(int style);
  // Recoloured without the disabled dimming (the theme code sets them).
  void setVernierColor(const QColor& c);
  void setBackgroundColor(const QColor& c);
  QColor negativeColor = QColor::fromRgbF(0.6290f, 0.8103f, 1.0f);
  QColor positiveColor = QColor::fromRgbF(0.2983f, 0.6170f, 0.9503f);
  std::function<void()> completionHandler;

  void reset();
  bool resetting() const { return resetStartMs_ >= 0; }

  // What is drawn now (for tests and the screenshots).
  QRectF knobFrame() const { return knob_; }
  QRectF fillFrame() const { return fill_; }
  QColor fillColor() const { return fillColor_; }
  QColor knobColor() const;
  QColor trackColor() const;

 signals:
  void valueChanged(double value);

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void redraw();
  void setValueFromMouse(double x);
  void animationTick();

  jv::rx::Scheduler& scheduler_;
  double value_ = 0.5;
  double minValue_ = 0.0;
  double maxValue_ = 1.0;
  int style_ = 0;
  QColor vernierColor_ = Qt::white;
  QColor backgroundColor_ = QColor::fromRgbF(1, 1, 1, 0.15f);
  QRectF knob_;
  QRectF fill_;
  QColor fillColor_;
  // The reset animation: where fill and knob start and end.
  qint64 resetStartMs_ = -1;
  QRectF fillFrom_, fillTo_, knobFrom_, knobTo_;
};
