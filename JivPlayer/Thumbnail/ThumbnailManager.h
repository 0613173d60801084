// The previews of the open media, each with the play position it shows (in
// the engine's milliseconds), and their disk cache.
//
// A request asks the engine for 101 images 180 pixels wide; they arrive one
// by one on the engine's thread and are appended to the list under its one
// lock. Each request is tagged: images still arriving for a replaced request
// are dropped, so they never reach the new media's list or cache file. At
// the 100th image and at the one the engine flags last, the list is written
// to the cache: one XML property-list file per media file in
// "<application support>/Zubrek/WYV/ThumbnailCache", named by the MD5 of
// the file's modification day (the locale's full date) and its size, and
// replaced through a temporary file and a rename. A media that is not a
// readable local file (a stream, a cloud media) neither reads nor writes the
// cache. Above 200 MiB the least recently read files go, at least 100 MiB.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>

#include "JVBasicService/Atomic.h"
#include "Thumbnail/ThumbnailViewController.h"

struct ThumbnailItem {
  // Not archived. Null for a preview read from the cache: its picture is
  // made from idata when it is asked for (a hundred decoded previews would
  // hold 7 MB for a play that may never show one).
  QImage image;
  double position = 0;  // milliseconds
  qint64 index = 0;     // place in the list when added
  QByteArray idata;     // JPEG at quality 50

  // The preview's picture: the image, else the one idata holds.
  QImage picture() const;

  QVariantMap encode() const;
  static ThumbnailItem decode(const QVariantMap& entry);
};

class ThumbnailManager {
 public:
  using Completion = std::function<void(const QImage& image, qint32 position, bool isLast)>;
  // What the manager asks of the engine (tests hand in a fake).
  struct Source {
    std::function<qint64()> duration;
    std::function<int()> videoWidth;
    std::function<int()> videoHeight;
    std::function<double()> aspectRatio;
    std::function<void(const QString& url, int width, int height, int count, int duration,
                       Completion)>
        request;
  };
  static constexpr int kCount = 101;
  static constexpr int kWidth = 180;
  static constexpr int kWriteAt = 100;
  static constexpr qint64 kCacheLimit = 209715200;
  static constexpr qint64 kTrimAmount = 104857600;

  static ThumbnailManager& shard();
  ThumbnailManager();

  // Forgets the previous media's previews and asks the engine for those of
  // `url`. Returns at once.
  void getThumbnail(const QString& url);
  // Reads the previews of the local file `url` from the cache; true when
  // the list now holds them. Retires the running request like a new one.
  bool readFromFile(const QString& url);
  void removeAll();
  // The preview for `time` (ms) near the list place `index`; none beyond
  // the list.
  std::optional<QImage> getImageByTime(int index, double time) const;
  // The first preview's picture; null while there is none.
  QImage firstPicture() const;

  std::vector<ThumbnailItem> items() const { return list_.wrappedValue(); }
  std::vector<QImage> thumbnailArray() const;
  // How many previews thumbnailArray() would give, decoding none.
  qint64 thumbnailCount() const;
  void setItems(std::vector<ThumbnailItem> items) { list_.setWrappedValue(std::move(items)); }

  QString cacheFolder() const;
  // The key of a file of that size modified at that moment.
  static QString cacheKey(const QDateTime& modified, qint64 size);
  // The cache file's text for `items` of the current media, and its reading.
  QByteArray archive(const std::vector<ThumbnailItem>& items) const;
  struct Decoded {
    double size = 0;
    std::optional<QDateTime> date;
    QString md5;
    std::vector<ThumbnailItem> items;
  };
  static std::optional<Decoded> decodeArchive(const QByteArray& xml);
  qint64 cacheFolderSize() const;
  void trimCache() const;

  // The main window's hooks, run on the main queue: the first preview of a
  // media, and a new preview for the progress strip.
  std::function<void()> onFirstImage;
  std::function<void()> onNewImage;
  // Tests: the engine side.
  void setSource(Source source) { source_ = std::move(source); }
  // Tests: counts cache files written.
  std::atomic<int> writes{0};

  // ---- The hover box.
  // The box's height for a video of that ratio: 90 / ratio + 16; 0 while
  // no size is known.
  static double getThumHeight(double aspectRatio);
  // Puts the box into `parent` (the window's content), hidden at (0, 95);
  // `place` sets a widget's frame the window's way. Null: no box.
  void addThumbnailView(QWidget* parent, std::function<void(QWidget*, const QRectF&)> place = {});
  // Fills the box for `timeMs` and places it at `rect`; false, and the box
  // hidden, when there is no preview for that time.
  bool showThumbnailView(int percent, double timeMs, const QRectF& rect);
  void hiddenThumbnailView();
  void updateTheme();
  ThumbnailViewController* thumbnailViewController() const { return box_.data(); }

 private:
  void deliver(quint64 request, const QImage& image, qint32 position, bool isLast);
  // Size and modification date of `path`; false when it is not a readable
  // local file.
  bool refreshFileAttributes();
  void writeToFile(quint64 request, const std::vector<ThumbnailItem>& items);

  Atomic<std::vector<ThumbnailItem>> list_;
  std::atomic<quint64> request_{0};
  Source source_;
  // Cache reads and writes one at a time: a read on the window's queue and
  // a write on the engine's thread must not see each other's attributes.
  std::mutex cacheMutex_;
  mutable std::mutex fileMutex_;  // media path, attributes and key
  QString mediaPath_;
  double videoSize_ = 0;
  QDateTime modifyDate_;
  QString videoMD5_;
  bool readable_ = false;
  QPointer<ThumbnailViewController> box_;
  std::function<void(QWidget*, const QRectF&)> place_;
};
