// The drag over a panorama picture and its first-use guide, without widgets.
// Each pan step adds a tenth of the movement (in points, y growing upwards)
// to the view angles, keeps the vertical angle within -90...90 and hands
// both to the engine. The guide shows until the first drag, the first mode
// change (the end of the gesture) or the start of a capture; from then on
// "UserGuideInfo" holds "panoramaAngle" = true in the defaults store.
//
// Main thread only.
#pragma once

#include <QPointF>
#include <functional>

#include "platform/reactive/Scheduler.h"

// Whether the panorama guide was shown: "panoramaAngle" is the bool true in
// "UserGuideInfo".
bool panoramaGuideShown();
// Stores true under "panoramaAngle" in "UserGuideInfo"; other keys stay.
void markPanoramaGuideShown();

class PanoramaGesture {
 public:
  using AngleSink = std::function<void(double x, double y)>;
  // `onGuideRemoved` runs when the guide's fade is over and it is to be
  // taken off the screen.
  PanoramaGesture(jv::rx::Scheduler& scheduler, AngleSink sendAngle,
                  std::function<void()> onGuideRemoved = {});
  // The end of the gesture marks the guide shown.
  ~PanoramaGesture();
  PanoramaGesture(const PanoramaGesture&) = delete;
  PanoramaGesture& operator=(const PanoramaGesture&) = delete;

  // One callback of the pan recognizer: fades the guide, turns by the
  // movement since the previous step and sets `translation` back to (0, 0).
  void scrollAngle(QPointF& translation);
  // Fades the guide out (0.5 s) and marks it shown; the guide is removed
  // when the fade is over.
  void hideUserGuide();
  // Takes the guide off at once and marks it shown.
  void removeUserGuide();

  double horizental = 0;
  double vertical = 0;
  // The guide was put up at creation and has not been removed yet.
  bool guideShowing = false;
  // The guide's fade has started (its opacity runs from 1 to 0 in 0.5 s).
  bool guideFading = false;

  static constexpr qint64 kGuideFadeMs = 500;

 private:
  jv::rx::Scheduler& scheduler_;
  AngleSink sendAngle_;
  std::function<void()> onGuideRemoved_;
  jv::rx::Disposable fade_;
};
