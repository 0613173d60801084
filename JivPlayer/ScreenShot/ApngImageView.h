// A view that plays an ApngImage: a repeating timer of `frameRate` seconds
// moves one display position per tick while `play` is on, and the frame of
// that position is drawn made at `imageSize`, fitted into the view. Frames
// made at that size are kept when all of them fit the memory limit.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

#include "ScreenShot/ApngImage.h"

class ApngImageView : public QWidget {
 public:
  explicit ApngImageView(QWidget* parent = nullptr);

  // Set before setApngImage.
  QSizeF imageSize{100, 100};
  double frameRate = 0.1;

  // Shows `image` from its first frame and starts the timer; frames are
  // cached when frames x width x height x 4 bytes stay within
  // `memoryLimit` x 1,000,000.
  void setApngImage(std::shared_ptr<ApngImage> image, int memoryLimit);
  void setPlay(bool play);
  bool play() const { return playback_ && playback_->play; }

  // One tick (the timer's; public for the tests).
  void timerFired();
  // The frame index drawn now, and the frame itself at imageSize.
  int shownIndex() const { return shown_; }
  QImage shownFrame() const { return nextFrame_; }
  bool caching() const { return caching_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage made(int index);

  std::shared_ptr<ApngImage> image_;
  std::optional<ApngPlayback> playback_;
  QTimer timer_;
  std::map<int, QImage> cache_;
  bool caching_ = false;
  int shown_ = 0;
  QImage nextFrame_;
};
