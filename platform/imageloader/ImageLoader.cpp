#include "platform/imageloader/ImageLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "platform/Paths.h"
#include "platform/SharedInstance.h"

namespace jv {

namespace {

// The shared loader lives as a child of the application object, so that it
// goes (with its network threads) before the application does.
QPointer<ImageLoader>& sharedSlot() {
  static QPointer<ImageLoader> slot;
  return slot;
}

// The shared loader is listed among the shared instances once, so that the
// tests drop it with the others.
void listShared() {
  static const bool listed = [] {
    SharedInstances::add(&sharedSlot(), [] { ImageLoader::resetShared(); });
    return true;
  }();
  (void)listed;
}

constexpr qint64 kMemoryCost = 64LL * 1024 * 1024;  // bytes of decoded pictures
constexpr qint64 kDiskBytes = 100LL * 1024 * 1024;
constexpr int kTransferTimeoutMs = 30000;

}  // namespace

ImageLoader& ImageLoader::shared() {
  auto& slot = sharedSlot();
  if (!slot) {
    listShared();
    const QString folder = Paths::cachesDirectory() + QLatin1Char('/') +
                           QLatin1String(Paths::kPlayerFolderName) + QStringLiteral("/ImageCache");
    slot = new ImageLoader(folder, QCoreApplication::instance());
  }
  return *slot;
}

void ImageLoader::resetShared(std::unique_ptr<ImageLoader> replacement) {
  if (replacement) listShared();
  auto& slot = sharedSlot();
  delete slot.data();
  slot = replacement.release();
  if (slot && !slot->parent()) slot->setParent(QCoreApplication::instance());
}

ImageLoader::ImageLoader(const QString& diskCacheFolder, QObject* parent)
    : QObject(parent), memory_(kMemoryCost) {
  auto* disk = new QNetworkDiskCache(&network_);
  QDir().mkpath(diskCacheFolder);
  disk->setCacheDirectory(diskCacheFolder);
  disk->setMaximumCacheSize(kDiskBytes);
  network_.setCache(disk);
  network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

ImageLoader::~ImageLoader() {
  // Replies still running are children of the access manager and go with it;
  // their waiters are dropped without a call.
  pending_.clear();
}

quint64 ImageLoader::takeTicket(QObject* view) {
  const quint64 ticket = ++nextTicket_;
  if (!tickets_.contains(view)) {
    connect(view, &QObject::destroyed, this, [this](QObject* gone) { tickets_.remove(gone); });
  }
  tickets_.insert(view, ticket);
  return ticket;
}

bool ImageLoader::isLoading(QObject* view) const {
  const auto ticket = tickets_.value(view, 0);
  for (const auto& pending : pending_) {
    for (const Waiter& w : pending->waiters) {
      if (w.view == view && w.ticket == ticket) return true;
    }
  }
  return false;
}

void ImageLoader::set(QObject* view, const QImage& image, Show show) {
  takeTicket(view);
  if (show) show(image);
}

void ImageLoader::load(QObject* view, const QUrl& url, const QImage& placeholder, Show show,
                       Completion done) {
  const quint64 ticket = takeTicket(view);
  if (show) show(placeholder);
  // Links come from outside: only web pictures are fetched, never a local
  // file or another scheme the network stack would also read.
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    if (done) done(QImage(), QStringLiteral("only http and https links are loaded"));
    return;
  }
  const QString key = url.toString(QUrl::FullyEncoded);
  if (const QImage* cached = memory_.object(key)) {
    const QImage image = *cached;
    if (show) show(image);
    if (done) done(image, QString());
    return;
  }
  auto& pending = pending_[key];
  const bool running = static_cast<bool>(pending);
  if (!running) pending = std::make_shared<Pending>();
  pending->waiters.push_back(
      Waiter{QPointer<QObject>(view), ticket, std::move(show), std::move(done)});
  if (running) return;

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  request.setTransferTimeout(kTransferTimeoutMs);
  ++requestsStarted_;
  QNetworkReply* reply = network_.get(request);
  connect(reply, &QNetworkReply::finished, this, [this, key, reply] { finished(key, reply); });
}

void ImageLoader::finished(const QString& key, QNetworkReply* reply) {
  reply->deleteLater();
  const auto pending = pending_.take(key);
  QImage image;
  QString error;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError) {
    error = reply->errorString();
  } else if (status != 0 && (status < 200 || status > 299)) {
    error = QStringLiteral("HTTP status %1").arg(status);
  } else if (!image.loadFromData(reply->readAll())) {
    error = QStringLiteral("the data is no picture");
  }
  if (!image.isNull()) {
    memory_.insert(key, new QImage(image), static_cast<qint64>(image.sizeInBytes()));
  }
  if (!pending) return;
  for (Waiter& w : pending->waiters) {
    // A view that went away, or took another cover meanwhile, hears nothing.
    if (!w.view || tickets_.value(w.view.data(), 0) != w.ticket) continue;
    if (!image.isNull() && w.show) w.show(image);
    if (w.done) w.done(image, error);
  }
}

}  // namespace jv
