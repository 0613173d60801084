// The images a software picture is drawn into, for a renderer thread that
// hands each finished one to the GUI thread as a shared QImage.
//
// A frame may only be drawn into an image no one else holds: the GUI thread
// keeps the frame it paints (and its captures keep theirs) for as long as
// it likes. Asking QImage::bits() of a held image would copy the whole old
// picture first, only for it to be drawn over; at 1080p and 30 frames a
// second that copy and the fresh pages it lands in cost the render thread as
// much as the frame itself. So the pool looks for an image nobody holds and
// draws into it in place; only while every one of its images is still held
// does it make a new one (which the old holders never see).
//
// While frames flow, two images take turns (the one the GUI thread shows
// and the one drawn into); a third is made only when the GUI thread falls a
// frame behind, and images of an old size stay after the view is resized.
// The renderer asks wouldGrow() first and waits a moment for the GUI thread
// to let go of its frame, as an X video output waits for the server to be
// done with one of its two images: on a busy machine the GUI thread is
// often a few milliseconds late, and a third 1080p picture for each such
// moment is memory the process holds for the next three seconds.
// An image nobody has held for kIdleTurns frames is let go, so that a
// moment's delay does not keep a spare 1080p picture for the whole play.
#pragma once

#include <QImage>
#include <QSize>
#include <array>

class OrbImagePool {
 public:
  static constexpr int kImages = 3;
  // The images that take turns while the GUI thread keeps up.
  static constexpr int kTurns = 2;
  // Frames (about three seconds of them) an unheld image is kept for.
  static constexpr int kIdleTurns = 90;
  // Makes a new image (one in memory the X server can read, say) whose rows
  // are `bytesPerLine` apart (0: as packed as the format allows); a plain
  // image when none is given.
  using Make = QImage (*)(const QSize& size, QImage::Format format, qsizetype bytesPerLine);

  explicit OrbImagePool(Make make = nullptr) : make_(make) {}

  // An image of `size` and `format`, its rows `bytesPerLine` apart (0: as
  // packed as the format allows), that nobody but this pool holds, to be
  // drawn over whole; it is kept for later frames. Called on the renderer's
  // thread only. Another thread holding one of the pool's images (a copy of
  // a QImage it was handed) only ever lets go of it: an image found unheld
  // stays unheld until the renderer hands it out again.
  QImage& writable(const QSize& size, QImage::Format format, qsizetype bytesPerLine = 0);
  // Whether writable() would now make a third image beside the two that
  // take turns, both being held. False while the pool keeps fewer or more
  // (a third is already there: the holders keep their frames for long).
  bool wouldGrow() const;

  // How many image buffers the pool has made, and how many it keeps now
  // (for its tests).
  int made() const { return made_; }
  int kept() const;

 private:
  QImage& pick(const QSize& size, QImage::Format format, qsizetype bytesPerLine);
  QImage newImage(int slot, const QSize& size, QImage::Format format, qsizetype bytesPerLine);

  Make make_;
  std::array<QImage, kImages> images_;
  std::array<qsizetype, kImages> rows_{};  // the row length each image was asked with
  std::array<int, kImages> idle_{};        // turns each image has gone unheld and unused
  int next_ = 0;                           // the image replaced when every one is still held
  int made_ = 0;
};
