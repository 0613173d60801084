// The vertical subtitle position slider: 0 puts the drawn subtitles at the
// top of the player view, 100 on its bottom edge. Moving it moves the
// bottom subtitles at once; the position is saved ("subtitlePositionKey")
// and reported only when the mouse is let go or leaves, not while dragging.
//
// Main thread only.
#pragma once

#include <QWidget>

class QSlider;

class SubtitleSliderViewController : public QWidget {
 public:
  // The kinds of the event that moved the slider, as the action reads them.
  enum EventType { kNone = 0, kLeftMouseUp = 2, kMouseExited = 9 };

  explicit SubtitleSliderViewController(QWidget* parent = nullptr);

  QSlider* slider() const { return slider_; }
  // The slider's action for its value, moved by an event of `type`.
  void clickVerticalSliderAction(int value, int type);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QSlider* slider_;
};
