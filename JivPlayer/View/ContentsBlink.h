// An endless animation of a view's contents between looks, as a button's
// blink: a group of steps, each a cross-fade from one image to another over
// its own duration. No step is given a start of its own, so every step
// begins with the group; the group lasts `groupMs` and starts over at its
// end, forever. At a moment the last step still running decides what
// shows; when none runs (a step ended before the group did), the view shows
// its own image.
//
// ContentsBlink is only the timeline: what shows at a time into the group.
// The button that carries blinks (QJNSZMButton) drives them and paints the
// frame of the newest one.
#pragma once

#include <QImage>
#include <optional>
#include <vector>

class ContentsBlink {
 public:
  struct Step {
    QImage from;
    QImage to;
    double durationMs = 0;
  };
  // What shows: `from` faded into `to` by `mix` (0 all `from`, 1 all `to`).
  struct Frame {
    const QImage* from = nullptr;
    const QImage* to = nullptr;
    double mix = 0;
  };

  ContentsBlink(std::vector<Step> steps, double groupMs)
      : steps_(std::move(steps)), groupMs_(groupMs) {}

  // The frame `elapsedMs` after the first start; none: the view's own image.
  std::optional<Frame> frameAt(double elapsedMs) const;
  double groupMs() const { return groupMs_; }

 private:
  std::vector<Step> steps_;
  double groupMs_;
};
