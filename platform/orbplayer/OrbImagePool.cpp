#include "platform/orbplayer/OrbImagePool.h"

#include "platform/orbplayer/OrbFrameLayout.h"

QImage& OrbImagePool::writable(const QSize& size, QImage::Format format, qsizetype bytesPerLine) {
  QImage& chosen = pick(size, format, bytesPerLine);
  for (int i = 0; i < kImages; ++i) {
    QImage& image = images_[i];
    if (&image == &chosen || image.isNull() || !image.isDetached()) {
      idle_[i] = 0;
    } else if (++idle_[i] >= kIdleTurns) {
      image = QImage();
      idle_[i] = 0;
    }
  }
  return chosen;
}

bool OrbImagePool::wouldGrow() const {
  int kept = 0;
  for (const QImage& image : images_) {
    if (image.isNull()) continue;
    if (image.isDetached()) return false;
    ++kept;
  }
  return kept == kTurns;
}

int OrbImagePool::kept() const {
  int count = 0;
  for (const QImage& image : images_) count += image.isNull() ? 0 : 1;
  return count;
}

QImage& OrbImagePool::pick(const QSize& size, QImage::Format format, qsizetype bytesPerLine) {
  // An unheld image of the right shape is drawn over as it is.
  for (int i = 0; i < kImages; ++i) {
    const QImage& image = images_[i];
    if (image.isDetached() && image.size() == size && image.format() == format &&
        rows_[i] == bytesPerLine)
      return images_[i];
  }
  // Else an unheld (or empty) slot gets an image of the new shape.
  for (int i = 0; i < kImages; ++i) {
    if (images_[i].isNull() || images_[i].isDetached())
      return images_[i] = newImage(i, size, format, bytesPerLine);
  }
  // Every image is still held: one slot, in turn, gets a new image; its old
  // one lives on with its holders.
  const int slot = next_;
  next_ = (next_ + 1) % kImages;
  return images_[slot] = newImage(slot, size, format, bytesPerLine);
}

QImage OrbImagePool::newImage(int slot, const QSize& size, QImage::Format format,
                              qsizetype bytesPerLine) {
  ++made_;
  rows_[slot] = bytesPerLine;
  return make_ ? make_(size, format, bytesPerLine)
               : orb_frame::plainImage(size, format, bytesPerLine);
}
