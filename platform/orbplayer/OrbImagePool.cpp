#include "platform/orbplayer/OrbImagePool.h"

QImage& OrbImagePool::writable(const QSize& size, QImage::Format format) {
  QImage& chosen = pick(size, format);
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

QImage& OrbImagePool::pick(const QSize& size, QImage::Format format) {
  // An unheld image of the right shape is drawn over as it is.
  for (QImage& image : images_) {
    if (image.isDetached() && image.size() == size && image.format() == format) return image;
  }
  // Else an unheld (or empty) slot gets an image of the new shape.
  for (QImage& image : images_) {
    if (image.isNull() || image.isDetached()) {
      image = newImage(size, format);
      ++made_;
      return image;
    }
  }
  // Every image is still held: one slot, in turn, gets a new image; its old
  // one lives on with its holders.
  QImage& image = images_[next_];
  next_ = (next_ + 1) % kImages;
  image = newImage(size, format);
  ++made_;
  return image;
}

QImage OrbImagePool::newImage(const QSize& size, QImage::Format format) {
  return make_ ? make_(size, format) : QImage(size, format);
}
