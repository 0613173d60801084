/*
 * Keeps the preview images behind one mutex and picks the one to draw for a slider position.
 * Getters return copies, so a caller's list is unaffected when the stored one is replaced. The
 * draw and hide callbacks are copied under the lock and run outside it, so a slow one does not
 * block other threads.
 */
#include "Main/ThumbnailManager.h"

#include <algorithm>
#include <cmath>

ThumbnailManager& ThumbnailManager::shard() {
  static ThumbnailManager manager;
  return manager;
}

std::vector<QImage> ThumbnailManager::thumbnailArray() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::vector<QImage> images;
  images.reserve(thumbnails_.size());
  for (const Entry& e : thumbnails_) images.push_back(e.image);
  return images;
}

void ThumbnailManager::setThumbnailArray(std::vector<QImage> images) {
  std::vector<Entry> entries;
  // With all positions 0 every distance ties, so getImageByTime() returns the first entry of its
  // window: index 5 gives entry 2.
  for (QImage& image : images) entries.push_back(Entry{std::move(image), 0});
  setEntries(std::move(entries));
}

std::vector<ThumbnailManager::Entry> ThumbnailManager::entries() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return thumbnails_;
}

void ThumbnailManager::setEntries(std::vector<Entry> entries) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  thumbnails_ = std::move(entries);
}

void ThumbnailManager::removeAll() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  thumbnails_.clear();
}

std::optional<QImage> ThumbnailManager::getImageByTime(int index, double seconds) const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const int count = static_cast<int>(thumbnails_.size());
  if (index < 0 || index >= count) return std::nullopt;
  // The window is cut at both ends of the list: with 10 entries, index 5 searches 2 to 8 and index
  // 9 searches 6 to 9.
  const int first = std::max(0, index - 3);
  const int last = std::min(count - 1, index + 3);
  int best = first;
  for (int i = first + 1; i <= last; ++i) {
    // Strictly nearer, so a tie keeps the earlier entry: between 50 and 60, 55 seconds gives 50.
    if (std::abs(thumbnails_[i].position - seconds) < std::abs(thumbnails_[best].position - seconds)) best = i;
  }
  return thumbnails_[best].image;
}

double ThumbnailManager::getThumHeight(double aspectRatio) {
  // Written as a negation so that NaN is caught too.
  if (!(aspectRatio > 0) || !std::isfinite(aspectRatio)) return 0;
  // 16:9 gives 50.625 + 16 = 66.625.
  return 90 / aspectRatio + 16;
}

void ThumbnailManager::addThumbnailView(std::function<void(const QImage&, const QRectF&)> show,
                                        std::function<void()> hide) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  show_ = std::move(show);
  hide_ = std::move(hide);
}

bool ThumbnailManager::showThumbnailView(int percent, double timeMs, const QRectF& rect) {
  const std::optional<QImage> image = getImageByTime(percent, timeMs / 1000);
  std::function<void(const QImage&, const QRectF&)> show;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    show = show_;
  }
  if (!image || !show) return false;
  show(*image, rect);
  return true;
}

void ThumbnailManager::hiddenThumbnailView() {
  std::function<void()> hide;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    hide = hide_;
  }
  if (hide) hide();
}
