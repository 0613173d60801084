// An animated PNG or GIF read for playing in a view: the frames and their
// delays, read through FFmpeg's apng and gif demuxers, and the display plan
// made of the delays (a tick rate and, per tick, the frame shown).
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace apng_plan {

struct Plan {
  int framePerSecond = 60;
  QList<int> displayIndex;  // per tick: the index of the frame shown
};

// From the delays (seconds) and the share of frames that must stay distinct
// (0..1): the first of the rates 1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30, 60 that
// drops no more than n x (1 - integrity) frames, else 60.
Plan make(const std::vector<float>& delays, float integrity);

}  // namespace apng_plan

class ApngImage {
 public:
  // Nothing when the file is no animated PNG or GIF or holds no frame.
  static std::shared_ptr<ApngImage> open(const QString& path, int loopCount, float integrity);

  int framePerSecond() const { return plan_.framePerSecond; }
  const QList<int>& displayIndex() const { return plan_.displayIndex; }
  const std::vector<float>& delays() const { return delays_; }
  int frameCount() const { return int(frames_.size()); }
  // The frame at `index`; a frame that could not be decoded repeats the one
  // before it (a null image only when the first could not be decoded).
  QImage frame(int index) const;

  // Passes still to play; 0 or less plays without end.
  int loopCount = 0;

 private:
  std::vector<float> delays_;
  std::vector<QImage> frames_;
  apng_plan::Plan plan_;
};

// The tick logic of the view that plays an ApngImage: one display position
// per tick while playing, passes counted down on the image.
class ApngPlayback {
 public:
  explicit ApngPlayback(std::shared_ptr<ApngImage> image) : image_(std::move(image)) {}

  // One tick; returns the frame index to show. An empty plan (an animation
  // shorter than one tick) shows frame 0 and never moves.
  int tick();

  bool play = false;
  int indexAt() const { return indexAt_; }

 private:
  std::shared_ptr<ApngImage> image_;
  int indexAt_ = 0;
};
