#include "platform/orbplayer/OrbImagePool.h"

QImage& OrbImagePool::writable(const QSize& size, QImage::Format format) {
  // An unheld image of the right shape is drawn over as it is.
  for (QImage& image : images_) {
    if (image.isDetached() && image.size() == size && image.format() == format) return image;
  }
  // Else an unheld (or empty) slot gets an image of the new shape.
  for (QImage& image : images_) {
    if (image.isNull() || image.isDetached()) {
      image = QImage(size, format);
      ++made_;
      return image;
    }
  }
  // Every image is still held: one slot, in turn, gets a new image; its old
  // one lives on with its holders.
  QImage& image = images_[next_];
  next_ = (next_ + 1) % kImages;
  image = QImage(size, format);
  ++made_;
  return image;
}
