/*
 * Collects preview images from the player engine, keeps them in one locked list and saves that
 * list as a property-list file for the next play. getThumbnail empties the list and starts a
 * request; deliver appends each image and at two points hands a snapshot to writeToFile, while
 * readFromFile fills the list from disk instead. The counter request_ ties these together: raising
 * it makes older deliveries and waiting writes drop out. Where both mutexes are needed,
 * cacheMutex_ is taken before fileMutex_, and that order must be kept. The hover box looks its
 * picture up in the same list by play position.
 */
#include "Thumbnail/ThumbnailManager.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>

#include "JVBasicService/Checksum.h"
#include "JVBasicService/NSImage.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "JVPublic/PlistFile.h"
#include "Setting/SettingService.h"
#include "platform/MainQueue.h"
#include "platform/SystemLog.h"

namespace {

// These marks are stored in the cache files and compared on reading, so changing one turns every
// existing cache file into a miss.
const QString kClass = QStringLiteral("$class");
const QString kManagerClass = QStringLiteral("JivPlayer.ThumbnailManager");
const QString kItemClass = QStringLiteral("JivPlayer.ThumbnailItem");

void systemLog(const QString& text) {
  jv::SystemLog::shared()->write(QStringLiteral("com.jivcloud.jivplayer"),
                                 QStringLiteral("default"), jv::SystemLog::Type::Default, text);
}

// The lambdas look the engine up when they are called, so creating a manager does not touch the
// engine and a test can replace the source first.
ThumbnailManager::Source engineSource() {
  ThumbnailManager::Source s;
  s.duration = [] { return OrbPlayerManager::shard().orbPlayerGetDuration(); };
  s.videoWidth = [] { return OrbPlayerManager::shard().orbPlayerGetVideoWidth(); };
  s.videoHeight = [] { return OrbPlayerManager::shard().orbPlayerGetVideoHeight(); };
  s.aspectRatio = [] { return currentVideoAspectRatio(); };
  s.request = [](const QString& url, int w, int h, int count, int duration,
                 ThumbnailManager::Completion done) {
    OrbPlayerManager::shard().orbPlayerGetThumImage(url, w, h, count, duration, std::move(done));
  };
  return s;
}

// Checks the stored type itself, because QVariant would also convert a string such as "12" to a
// number.
bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

struct Entry {
  QString path;
  qint64 size;
  std::optional<qint64> accessed;  // ns since the epoch
};

// The visible entries of the folder; none when it cannot be listed.
std::optional<std::vector<Entry>> listFolder(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists()) return std::nullopt;
  std::vector<Entry> entries;
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    Entry e{info.absoluteFilePath(), 0, std::nullopt};
    struct stat st {};
    // lstat does not follow links, so a link counts with its own size. If the call fails the entry
    // stays listed with size 0 and no access time, which trimCache sorts to the front.
    if (::lstat(QFile::encodeName(e.path).constData(), &st) == 0) {
      e.size = st.st_size;
      e.accessed = qint64(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
    }
    entries.push_back(e);
  }
  return entries;
}

}  // namespace

QImage ThumbnailItem::picture() const {
  // The decoded picture is not kept, so an item read from the cache is decoded anew on each call.
  // Bytes that are no JPEG give a null image.
  if (!image.isNull() || idata.isEmpty()) return image;
  QImage decoded;
  decoded.loadFromData(idata, "JPG");
  return decoded;
}

QVariantMap ThumbnailItem::encode() const {
  return {{kClass, kItemClass},
          {QStringLiteral("imageData"), idata},
          {QStringLiteral("index"), index},
          {QStringLiteral("position"), position}};
}

// Does not fail: a missing or wrongly typed field keeps its default. An item left without image
// data is caught later, when readFromFile tries to decode it.
ThumbnailItem ThumbnailItem::decode(const QVariantMap& entry) {
  ThumbnailItem item;
  const QVariant data = entry.value(QStringLiteral("imageData"));
  if (data.typeId() == QMetaType::QByteArray) item.idata = data.toByteArray();
  const QVariant index = entry.value(QStringLiteral("index"));
  // A floating-point index is refused, since toLongLong would round it silently; a position may be
  // either kind of number.
  if (isNumber(index) && index.typeId() != QMetaType::Double) item.index = index.toLongLong();
  const QVariant position = entry.value(QStringLiteral("position"));
  if (isNumber(position)) item.position = position.toDouble();
  return item;
}

ThumbnailManager& ThumbnailManager::shard() {
  // A local static is built on first use, and the language guarantees that this happens once even
  // if several threads arrive together.
  static ThumbnailManager manager;
  return manager;
}

ThumbnailManager::ThumbnailManager()
    : source_(engineSource()), modifyDate_(QDateTime::currentDateTimeUtc()) {}

void ThumbnailManager::removeAll() {
  // Whatever a running request still delivers belongs to what was emptied.
  ++request_;
  // The counter has to go up before the list is emptied. A delivery that gets the list's lock
  // earlier is wiped here, and one that gets it later sees the new number and appends nothing.
  list_.setWrappedValue({});
  systemLog(QStringLiteral("removeAll "));
}

void ThumbnailManager::getThumbnail(const QString& url) {
  // A new request: whatever the previous one still delivers is dropped.
  removeAll();
  const quint64 request = request_.load();
  {
    // The lock covers only this block. Held any longer, it would block a delivery that reaches
    // writeToFile, which needs the same mutex.
    std::lock_guard<std::mutex> guard(fileMutex_);
    mediaPath_ = url;
    readable_ = false;
    videoSize_ = 0;
    modifyDate_ = QDateTime();
    videoMD5_.clear();
  }
  const qint64 duration = source_.duration();
  const int width = source_.videoWidth();
  const int height = source_.videoHeight();
  if (width == 0 || height == 0) return;
  const double ratio = source_.aspectRatio();
  // Written as a negation so that NaN is refused too; the second test refuses infinity, which
  // would give a height of 0.
  if (!(ratio > 0) || !std::isfinite(ratio)) return;
  // Twice 90 is the requested width of 180, so this is the height that keeps the shape: a ratio of
  // 16/9 gives 101.25, cut to 101.
  const int pixelHeight = static_cast<int>(2 * 90 / ratio);
  source_.request(url, kWidth, pixelHeight, kCount, static_cast<int>(duration),
                  [this, request](const QImage& image, qint32 position, bool isLast) {
                    // The callback holds a plain pointer to the manager, which therefore has to
                    // outlive the request.
                    deliver(request, image, position, isLast);
                  });
}

void ThumbnailManager::deliver(quint64 request, const QImage& image, qint32 position, bool isLast) {
  // This early check only spares a stale image the JPEG encoding; the one under the list's lock
  // decides.
  if (position < 0 || request != request_.load()) return;
  // Encoding happens before the lock is taken, so readers of the list do not wait for it.
  const std::optional<QByteArray> encoded = NSImage::jpegData(image, 0.5f);
  if (!encoded || encoded->isEmpty()) return;
  const QByteArray& jpeg = *encoded;
  // One locked step: a clear or a new request cannot fall between reading
  // the length and appending.
  std::vector<ThumbnailItem> toWrite;
  const std::optional<size_t> count =
      list_.modify([&](std::vector<ThumbnailItem>& list) -> std::optional<size_t> {
        if (request != request_.load()) return std::nullopt;
        // The size is read before the item is added, so the first preview gets index 0 and the
        // hundredth 99.
        list.push_back(ThumbnailItem{image, static_cast<double>(position),
                                     static_cast<qint64>(list.size()), jpeg});
        // What this delivery writes is the list as it is now, whatever empties
        // it meanwhile.
        if (isLast || list.size() == static_cast<size_t>(kWriteAt)) toWrite = list;
        return list.size();
      });
  if (!count) return;
  // The count was taken under the lock, so a single delivery sees 1 for a given list. The
  // first-image hook is queued ahead of the new-image one.
  if (*count == 1 && onFirstImage) jv::MainQueue::shared().async(onFirstImage);
  if (onNewImage) jv::MainQueue::shared().async(onNewImage);
  // Must stay the same condition as the one under the lock, since toWrite is filled only there.
  if (isLast || *count == static_cast<size_t>(kWriteAt)) {
    Common::trace(QStringLiteral("orbPlayerGetThumImage end"));
    writeToFile(request, toWrite);
  }
}

// An item whose bytes cannot be decoded still adds a null image, so places in the result match
// places in the list.
std::vector<QImage> ThumbnailManager::thumbnailArray() const {
  std::vector<QImage> images;
  for (const ThumbnailItem& item : list_.wrappedValue()) images.push_back(item.picture());
  return images;
}

qint64 ThumbnailManager::thumbnailCount() const {
  return static_cast<qint64>(list_.wrappedValue().size());
}

QImage ThumbnailManager::firstPicture() const {
  const std::vector<ThumbnailItem> list = list_.wrappedValue();
  return list.empty() ? QImage() : list.front().picture();
}

QString ThumbnailManager::cacheFolder() const {
  return Common::shared().applicationSupportPath() + QStringLiteral("/Zubrek/WYV/ThumbnailCache");
}

// Only the day enters the key, so two files of equal size changed on the same day share it;
// readFromFile tells them apart by the exact second. For a size of 1000 the hashed text is the
// date followed by "1000.0". Any change to this text gives the files new names and leaves the old
// ones unfound.
QString ThumbnailManager::cacheKey(const QDateTime& modified, qint64 size) {
  const QString date =
      QLocale::system().toString(modified.toLocalTime().date(), QLocale::LongFormat);
  return md5(date + QString::number(size) + QStringLiteral(".0"));
}

// Takes fileMutex_ itself, so a caller must not hold it. On failure the size, date and key keep
// their former values, which is why both callers stop at false.
bool ThumbnailManager::refreshFileAttributes() {
  std::lock_guard<std::mutex> guard(fileMutex_);
  readable_ = false;
  const QFileInfo info(mediaPath_);
  // Stream addresses do not name a regular file and end here.
  if (mediaPath_.isEmpty() || !info.isFile() || !info.isReadable()) return false;
  videoSize_ = static_cast<double>(info.size());
  // Whole seconds: the cache file keeps dates to the second.
  modifyDate_ = QDateTime::fromSecsSinceEpoch(info.lastModified().toSecsSinceEpoch(), Qt::UTC);
  Common::trace(QStringLiteral("fileMD5 start"));
  videoMD5_ = cacheKey(modifyDate_, static_cast<qint64>(videoSize_));
  Common::trace(QStringLiteral("fileMD5 end"));
  readable_ = true;
  return true;
}

// Describes the media whose attributes were refreshed last, so refreshFileAttributes has to run
// first. A failed serialization gives empty bytes, which writeToFile takes as nothing to write.
QByteArray ThumbnailManager::archive(const std::vector<ThumbnailItem>& list) const {
  QVariantList items;
  for (const ThumbnailItem& item : list) items.append(item.encode());
  std::lock_guard<std::mutex> guard(fileMutex_);
  QVariantMap root{{kClass, kManagerClass},
                   {QStringLiteral("size"), videoSize_},
                   {QStringLiteral("md5"), videoMD5_},
                   {QStringLiteral("imageData"), items}};
  // A file without a date can still be parsed, but readFromFile treats it as a miss.
  if (modifyDate_.isValid()) root.insert(QStringLiteral("date"), modifyDate_);
  return PlistFile::serialize(root).value_or(QByteArray());
}

// Judges only the form of the file; whether it belongs to the current media is for readFromFile to
// compare. Missing size, date or key keep their defaults and fail that comparison.
std::optional<ThumbnailManager::Decoded> ThumbnailManager::decodeArchive(const QByteArray& xml) {
  const std::optional<QVariant> root = PlistFile::parse(xml);
  if (!root || root->typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = root->toMap();
  if (map.value(kClass).toString() != kManagerClass) return std::nullopt;
  Decoded d;
  if (const QVariant v = map.value(QStringLiteral("size")); isNumber(v)) d.size = v.toDouble();
  if (const QVariant v = map.value(QStringLiteral("date")); v.typeId() == QMetaType::QDateTime)
    d.date = v.toDateTime();
  if (const QVariant v = map.value(QStringLiteral("md5")); v.typeId() == QMetaType::QString)
    d.md5 = v.toString();
  if (const QVariant v = map.value(QStringLiteral("imageData"));
      v.typeId() == QMetaType::QVariantList) {
    for (const QVariant& entry : v.toList()) {
      if (entry.typeId() != QMetaType::QVariantMap ||
          entry.toMap().value(kClass).toString() != kItemClass) {
        // One foreign record discards the whole file, so a partly read list does not get out.
        return std::nullopt;
      }
      d.items.push_back(ThumbnailItem::decode(entry.toMap()));
    }
  }
  return d;
}

void ThumbnailManager::writeToFile(quint64 request, const std::vector<ThumbnailItem>& items) {
  std::lock_guard<std::mutex> cache(cacheMutex_);
  // Another media's previews have taken over since: not this key's to write.
  if (request != request_.load()) return;
  // Trimming comes before the new file is written, so that file cannot be among those removed; the
  // folder may then exceed the limit by its size until a later write.
  if (cacheFolderSize() > kCacheLimit) trimCache();
  if (!refreshFileAttributes()) return;  // a stream or cloud media: no cache
  const QByteArray bytes = archive(items);
  if (bytes.isEmpty()) return;
  const QString folder = cacheFolder();
  Common::shared().createDir(folder);
  QString key;
  {
    std::lock_guard<std::mutex> guard(fileMutex_);
    key = videoMD5_;
  }
  QSaveFile file(folder + QLatin1Char('/') + key);
  // Returning without a commit makes QSaveFile discard its temporary file, so a failed or short
  // write leaves an earlier cache file untouched.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return;
  // The hook receives the final name at a moment when the former file, if there is one, is still
  // in place.
  if (PlistFile::beforeRename) PlistFile::beforeRename(file.fileName());
  if (!file.commit()) return;
  ++writes;
  Common::trace(QStringLiteral("result = ()"));
}

bool ThumbnailManager::readFromFile(const QString& url) {
  // Raised before waiting for the cache lock, so a write that is queued for that lock finds its
  // number outdated and gives up.
  ++request_;
  std::lock_guard<std::mutex> cache(cacheMutex_);
  {
    std::lock_guard<std::mutex> guard(fileMutex_);
    mediaPath_ = url;
  }
  // A false from here down to the attribute comparison leaves the list as it was; only after that
  // comparison is it replaced.
  if (!refreshFileAttributes()) return false;
  const QString folder = cacheFolder();
  Common::shared().createDir(folder);
  double size = 0;
  QDateTime modified;
  QString key;
  {
    std::lock_guard<std::mutex> guard(fileMutex_);
    size = videoSize_;
    modified = modifyDate_;
    key = videoMD5_;
  }
  QFile file(folder + QLatin1Char('/') + key);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const std::optional<Decoded> d = decodeArchive(file.readAll());
  if (!d) return false;
  // The key covers just the day and the size, so the stored date must also agree to the second.
  // The check for a missing date has to precede its use.
  if (d->size != size || d->md5 != key || !d->date || *d->date != modified) return false;
  std::vector<ThumbnailItem> items = d->items;
  // Every record must hold a picture, else the file is a miss; the
  // pictures are made again when asked for (ThumbnailItem::picture).
  for (const ThumbnailItem& item : items) {
    QImage check;
    if (!check.loadFromData(item.idata, "JPG")) {
      // Clearing invalidates the loop's iterators, so the break must follow at once.
      items.clear();
      break;
    }
  }
  // Also runs when a picture was bad or the file held none: the list is then emptied and the
  // result is false.
  list_.setWrappedValue(items);
  return !items.empty();
}

// A missing folder counts as 0, so it causes no trimming. A subfolder counts with its own entry
// size, not its contents.
qint64 ThumbnailManager::cacheFolderSize() const {
  qint64 total = 0;
  if (const auto entries = listFolder(cacheFolder())) {
    for (const Entry& e : *entries) total += e.size;
  }
  return total;
}

void ThumbnailManager::trimCache() const {
  std::optional<std::vector<Entry>> entries = listFolder(cacheFolder());
  if (!entries) return;
  // Oldest access first. Entries without a known time get the smallest value and go before the
  // others, and the stable sort keeps the listing order among equals.
  std::stable_sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
    return a.accessed.value_or(std::numeric_limits<qint64>::min()) <
           b.accessed.value_or(std::numeric_limits<qint64>::min());
  });
  qint64 deleted = 0;
  for (const Entry& e : *entries) {
    // Checked before each removal, so the total may pass the amount: with files of 60 MiB, two go
    // and 120 MiB are freed.
    if (deleted >= kTrimAmount) break;
    QFile::remove(e.path);
    deleted += e.size;
  }
}

// Walks at most three places either side of index and stops where the distance to `time` starts to
// grow, which relies on ascending positions. With previews every 1000 ms, index 5 and time 4200,
// the range is 2 to 8; place 5 is 800 away against 200 for place 4, so 4 is the answer. At equal
// distance the later one wins.
std::optional<QImage> ThumbnailManager::getImageByTime(int index, double time) const {
  const std::vector<ThumbnailItem> list = list_.wrappedValue();
  const int n = static_cast<int>(list.size());
  if (index < 0 || index >= n) return std::nullopt;
  const int lo = std::max(index - 3, 0);
  const int hi = std::min(index + 3, n - 1);
  // Stands if the distance does not grow within the range, and also for a list of one, where the
  // loop does not run.
  int answer = hi;
  for (int i = lo + 1; i <= hi; ++i) {
    if (std::abs(time - list[i].position) > std::abs(time - list[i - 1].position)) {
      answer = i - 1;
      break;
    }
  }
  return list[answer].picture();
}

double ThumbnailManager::getThumHeight(double aspectRatio) {
  if (!(aspectRatio > 0) || !std::isfinite(aspectRatio)) return 0;
  // A ratio of 16/9 gives 50.625 + 16 = 66.625.
  return 90 / aspectRatio + 16;
}

void ThumbnailManager::addThumbnailView(QWidget* parent,
                                        std::function<void(QWidget*, const QRectF&)> place) {
  // box_ is a QPointer and becomes null when the box is deleted, here or by its parent, so no
  // stale pointer remains when the new parent is null.
  if (box_) delete box_.data();
  place_ = std::move(place);
  if (!parent) return;
  box_ = new ThumbnailViewController(parent);
  box_->move(0, 95);
  box_->hide();
}

bool ThumbnailManager::showThumbnailView(int percent, double timeMs, const QRectF& rect) {
  const int width = source_.videoWidth();
  const int height = source_.videoHeight();
  const double ratio = source_.aspectRatio();
  // For an unknown size -16 is used, so that adding the 16 of getThumHeight gives 0, the same
  // height that method reports.
  const double imageHeight = width != 0 && height != 0 && ratio > 0 ? 90 / ratio : -16;
  // The percentage serves directly as a list place: 101 previews fill places 0 to 100. While fewer
  // have arrived, a higher percentage finds none.
  const std::optional<QImage> image = getImageByTime(percent, timeMs);
  if (!image) {
    if (box_) box_->hide();
    return false;
  }
  if (!box_) return false;
  if (place_) {
    place_(box_, rect);
  } else {
    box_->setGeometry(rect.toRect());
  }
  // Positions are in milliseconds, while the time text is made from seconds.
  box_->fill(*image, Common::shared().formatTimeInterval(timeMs / 1000), imageHeight);
  return true;
}

void ThumbnailManager::hiddenThumbnailView() {
  // The box is null before addThumbnailView and again after its parent window content is
  // destroyed.
  if (box_) box_->hide();
}

void ThumbnailManager::updateTheme() {
  if (box_) box_->applyStyle();
}
