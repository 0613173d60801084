// The labelled slider of the settings panels: a name, a thin two-part
// track with a round knob, and a reset button. Its value is a fraction from
// 0 to 1 (0.5 neutral) stored as the drag left it; the drawing and
// valueChange use it held inside 0...1.
//
// Owners hear of changes through three callbacks: valueChange at every
// layout of the track (also when the value did not change), reporter when
// an edit ends (drag end or reset) and finishChange when a drag ends.
//
// Main thread only.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

class SliderController : public QWidget {
 public:
  explicit SliderController(QWidget* parent = nullptr);

  double value = 0.5;
  std::function<void(double shown)> valueChange;
  std::function<void()> reporter;
  std::function<void()> finishChange;

  QLabel* nameLabel() const { return nameLabel_; }
  QPushButton* resetButton() const { return resetButton_; }
  QWidget* gestureView() const { return gestureView_; }
  // The track's parts as drawn now, in the gesture view.
  QRectF leftFrame() const { return left_; }
  QRectF rightFrame() const { return right_; }
  QRectF knobFrame() const { return knob_; }

  // Places the track for the value; calls valueChange.
  void updateTrack();
  // A pan over the gesture view at `x`; `ended` for its last event.
  void slide(double x, bool ended);
  void reset();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setResetImage(const char* state);

  QLabel* nameLabel_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  QWidget* gestureView_ = nullptr;
  QRectF left_, right_, knob_;
};
