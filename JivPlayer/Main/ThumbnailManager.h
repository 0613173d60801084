// The hover thumbnails of the current media: images with their positions
// in seconds. The shell empties the list whenever the current file
// changes; the main window shows one of them over the progress slider.
#pragma once

#include <QImage>
#include <QRectF>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class ThumbnailManager {
 public:
  struct Entry {
    QImage image;
    double position = 0;  // seconds
  };

  static ThumbnailManager& shard();

  std::vector<QImage> thumbnailArray() const;
  void setThumbnailArray(std::vector<QImage> images);  // positions 0
  std::vector<Entry> entries() const;
  void setEntries(std::vector<Entry> entries);
  void removeAll();

  // The image of the entry nearest `seconds` among the entries index-3 to
  // index+3; none when the index lies beyond the list.
  std::optional<QImage> getImageByTime(int index, double seconds) const;
  // The preview's height for a video of that aspect ratio (width over
  // height): 90 wide plus 16 for its time line; 0 while no size is known.
  static double getThumHeight(double aspectRatio);

  // Where previews are drawn: the window's preview view (set-up), called on
  // the main thread with the image and the rectangle from the window's
  // bottom left.
  void addThumbnailView(std::function<void(const QImage&, const QRectF&)> show, std::function<void()> hide);
  // Shows the image for `percent` and `timeMs` in `rect`; false when there
  // is none to show.
  bool showThumbnailView(int percent, double timeMs, const QRectF& rect);
  void hiddenThumbnailView();

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<Entry> thumbnails_;
  std::function<void(const QImage&, const QRectF&)> show_;
  std::function<void()> hide_;
};
