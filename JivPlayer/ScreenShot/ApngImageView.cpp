/*
 * Plays an animated image in a widget by turning timer ticks into a frame index and painting that
 * frame scaled. Setting an image stops the timer, drops the old cache, decides whether scaled
 * frames are kept and prepares frame 0. Later ticks ask the playback for an index and repaint only
 * when it changed or no frame is ready. Painting uses the prepared frame alone.
 */
#include "ScreenShot/ApngImageView.h"

#include <QPainter>
#include <cmath>

ApngImageView::ApngImageView(QWidget* parent) : QWidget(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { timerFired(); });
}

QImage ApngImageView::made(int index) {
  if (const auto it = cache_.find(index); it != cache_.end()) return it->second;
  const QImage frame = image_ ? image_->frame(index) : QImage();
  if (frame.isNull()) return frame;
  const QSize size(std::max(1, qRound(imageSize.width())), std::max(1, qRound(imageSize.height())));
  QImage scaled = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (caching_) cache_[index] = scaled;
  return scaled;
}

void ApngImageView::setApngImage(std::shared_ptr<ApngImage> image, int memoryLimit) {
  timer_.stop();
  cache_.clear();
  shown_ = 0;
  image_ = std::move(image);
  playback_.reset();
  nextFrame_ = QImage();
  if (!image_) {
    update();
    return;
  }
  playback_.emplace(image_);
  // Three frames at 4000 x 4000 give 3 x 64,000,000 / 1,000,000 = 192, so a limit of 20 turns
  // caching off.
  const qint64 estimate =
      image_->frameCount() *
      static_cast<qint64>(std::trunc(imageSize.width() * imageSize.height() * 4)) / 1000000;
  caching_ = memoryLimit >= estimate;
  // made() reads caching_, so the decision above has to come first.
  nextFrame_ = made(0);
  timer_.start(std::max(1, qRound(frameRate * 1000)));
  update();
}

void ApngImageView::setPlay(bool play) {
  if (playback_) playback_->play = play;
}

void ApngImageView::timerFired() {
  if (!playback_ || image_->displayIndex().isEmpty()) return;
  const int index = playback_->tick();
  if (index != shown_ || nextFrame_.isNull()) {
    shown_ = index;
    nextFrame_ = made(index);
    update();
  }
}

void ApngImageView::paintEvent(QPaintEvent*) {
  if (nextFrame_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF fitted = QSizeF(nextFrame_.size()).scaled(size(), Qt::KeepAspectRatio);
  p.drawImage(
      QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
      nextFrame_);
}
