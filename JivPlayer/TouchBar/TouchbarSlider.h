// The progress slider of the main window's Touch Bar and its filmstrip cell.
//
// The slider (0 to 100, a percentage of the duration) knows whether a finger
// is on it: a touch's beginning sets `bisTouch` and posts
// "JIVPLAYER_PROGRESSBAR_TOUCHBEGIN_NOTIFICATION" (the window pauses), its
// end clears it and posts "JIVPLAYER_PROGRESSBAR_TOUCHEND_NOTIFICATION" with
// {"position": value} (the window seeks there), and sets the slider back to
// 0 when nothing is open. A cancelled touch ends the same way as a lifted
// finger: left set, `bisTouch` would keep a pause made at the touch's
// beginning and keep progress updates away until some later touch ended.
//
// The cell draws the bar as a filmstrip: strips 2 wide every 3, each
// painted with the preview thumbnail at that percentage of the timeline (or
// a flat colour where there is none yet, and everywhere while nothing is
// open), over black that shows in the gaps. The newest thumbnail is never a
// strip. The filmstrip is drawn once into an image and reused until the
// thumbnail count changes or the cache is reset (thumbnailIndex -1). While
// a finger is on the slider the knob is a 60-wide window showing the
// thumbnail at the slider's value; otherwise a thin bar.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

class TouchBarSliderCell {
 public:
  QColor solidColor = QColor(255, 255, 255, 102);  // the label colour at alpha 0.4
  std::optional<QImage> drawImage;                 // the cached filmstrip
  double knobWidth = 60;
  qint64 thumbnailIndex = -1;
  int filmstripBuilds = 0;  // how often the filmstrip was drawn anew

  static constexpr double knobThickness() { return 4; }

  // What one drawing step reads: the slider's size, value and touch, the
  // engine's play state and one snapshot of the thumbnail list.
  struct Input {
    QSizeF size;
    double value = 0;
    bool touched = false;
    qint64 playState = 0;
    std::vector<QImage> thumbnails;
    // The length of the thumbnail list when `thumbnails` was left empty
    // (the drawing needs none of its pictures); -1 when they are given.
    qint64 thumbnailCount = -1;
  };

  // Whether a drawing with a list of `count` thumbnails draws the
  // filmstrip anew (and so needs their pictures).
  bool filmstripStale(qint64 count) const {
    return !(drawImage && count >= 1 && thumbnailIndex == count - 1);
  }

  QRectF barRect(const Input& in) const;
  QRectF knobRect(const Input& in) const;
  // The bar, then the knob, into `painter` (the slider's own coordinates).
  void draw(QPainter& painter, const Input& in);
  // The same into a new image of the slider's size.
  QImage render(const Input& in);

 private:
  QRectF inheritedKnobRect(const Input& in) const;
  void drawBar(QPainter& painter, const Input& in);
  void drawKnob(QPainter& painter, const Input& in);
};

class TouchbarSlider {
 public:
  // A touch phase of the event being handled: began 1, moved 2, ended 8,
  // cancelled 16.
  enum Phase { began = 1, moved = 2, ended = 8, cancelled = 16 };
  // The event a value change comes from: a direct touch with its touches'
  // phases, or none for a keyboard or accessibility change.
  struct TouchEvent {
    std::vector<int> phases;  // one entry per touch
  };

  TouchbarSlider();

  bool bisTouch = false;
  int playState = -1;  // set at creation only
  double minValue = 0, maxValue = 100, altIncrement = 1;
  bool continuous = true;
  bool enabled = true;
  TouchBarSliderCell cell;

  // The engine's play state and the thumbnail list, read when needed.
  std::function<qint64()> enginePlayState = [] { return qint64(0); };
  std::function<std::vector<QImage>()> thumbnails = [] { return std::vector<QImage>(); };
  // The length of that list, without its pictures (each is decoded when
  // the list is read); when unset the list is read on every drawing.
  std::function<qint64()> thumbnailCount;
  // The slider's action: called on each value change with the event it
  // comes from (see currentEvent()).
  std::function<void(TouchbarSlider*)> action;
  // Asks the view showing the slider to redraw.
  std::function<void()> needsDisplay;

  double doubleValue() const { return value_; }
  int integerValue() const { return static_cast<int>(value_); }
  void setDoubleValue(double value);
  void setNeedsDisplay();
  const std::optional<TouchEvent>& currentEvent() const { return currentEvent_; }

  void touchesBegan();
  void touchesEnded();
  void touchesCancelled();
  // A value change from a touch of `phase`; from no touch when none.
  void changeValue(double value, std::optional<int> phase);

  // The drawing input of the moment, for a slider of `size`.
  TouchBarSliderCell::Input drawingInput(QSizeF size) const;

 private:
  void endTouch();
  double value_ = 0;
  std::optional<TouchEvent> currentEvent_;
};
