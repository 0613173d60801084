#include "Main/ThumbnailManager.h"

ThumbnailManager& ThumbnailManager::shard() {
  static ThumbnailManager manager;
  return manager;
}

std::vector<QImage> ThumbnailManager::thumbnailArray() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return thumbnails_;
}

void ThumbnailManager::setThumbnailArray(std::vector<QImage> images) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  thumbnails_ = std::move(images);
}

void ThumbnailManager::removeAll() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  thumbnails_.clear();
}
