/*
 * Keeps the process-wide subtitle state, with one mutex guarding each read and write. The bottom
 * line's height depends on both the slider and the view, so either setter recomputes it from its
 * new value and the other's stored one.
 */
#include "Capture/SubtitleManager.h"

SubtitleManager& SubtitleManager::shard() {
  static SubtitleManager manager;
  return manager;
}

void SubtitleManager::setSubtitleDic(const QMap<QString, QString>& texts) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_ = texts;
}

void SubtitleManager::setIsHideSubtitle(bool hidden) {
  std::lock_guard<std::mutex> lock(mutex_);
  hidden_ = hidden;
}

void SubtitleManager::setFontName(const QString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  fontName_ = name;
}

void SubtitleManager::setSize(double size) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_ = size;
}

void SubtitleManager::setBottomPosition(double position) {
  std::lock_guard<std::mutex> lock(mutex_);
  position_ = position;
  // Spreads the free height over the slider: a 540-point view at position 95 gives (540 - 40) * 5
  // / 100 = 25, and position 100 gives 0.
  bottomY_ = (frame_.height() - kBottomFieldHeight) * (100 - position_) / 100;
}

void SubtitleManager::updateSubtitleFrame(const QRectF& rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_ = rect;
  bottomY_ = (rect.height() - kBottomFieldHeight) * (100 - position_) / 100;
}

QRectF SubtitleManager::frame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frame_;
}

double SubtitleManager::bottomCenterTextFieldY() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bottomY_;
}

subtitle_overlay::Snapshot SubtitleManager::snapshot() const {
  // One lock covers all the copies, so bottomY and viewHeight belong to the same layout.
  std::lock_guard<std::mutex> lock(mutex_);
  subtitle_overlay::Snapshot s;
  s.texts = texts_;
  s.hidden = hidden_;
  s.fontName = fontName_;
  s.size = size_;
  s.bottomY = bottomY_;
  s.viewHeight = frame_.height();
  return s;
}
