// The hover thumbnails of the current media. The shell empties the list
// whenever the current file changes.
#pragma once

#include <QImage>
#include <mutex>
#include <vector>

class ThumbnailManager {
 public:
  static ThumbnailManager& shard();

  std::vector<QImage> thumbnailArray() const;
  void setThumbnailArray(std::vector<QImage> images);
  void removeAll();

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<QImage> thumbnails_;
};
