// Loads pictures for image views from the network: the view shows its
// placeholder at once, then the picture when it arrives; the completion runs
// on the main thread. Loaded pictures stay in a memory cache (by URL) and in
// a QNetworkDiskCache in the caches folder, so a link is fetched once while
// it is cached; a second view asking for a link that is still loading joins
// that load instead of starting another.
//
// Only http and https links are fetched; any other scheme (a local file
// among them) fails at once.
//
// Each view has at most one pending load: a new load for the view, or an
// image set directly through set(), cancels the pending one, whose picture
// and completion are then dropped. A view that is destroyed drops its load
// the same way.
//
// Main thread only. The network transfer itself runs in Qt's network
// thread, never on the main thread.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

namespace jv {

class ImageLoader : public QObject {
 public:
  // Shows an image in the view.
  using Show = std::function<void(const QImage&)>;
  // The picture, or a null image and an error text when the load failed.
  using Completion = std::function<void(const QImage& image, const QString& error)>;

  // The shared loader, with its disk cache in "<caches>/JivPlayer/ImageCache".
  static ImageLoader& shared();
  // Tests: replaces the shared loader (none: the next shared() makes one).
  // The loader is listed among the shared instances the test programs drop.
  static void resetShared(std::unique_ptr<ImageLoader> replacement = nullptr);

  explicit ImageLoader(const QString& diskCacheFolder, QObject* parent = nullptr);
  ~ImageLoader() override;

  // Shows `placeholder` in `view` now and loads `url` for it.
  void load(QObject* view, const QUrl& url, const QImage& placeholder, Show show,
            Completion done = {});
  // Shows `image` in `view` now and cancels the view's pending load.
  void set(QObject* view, const QImage& image, Show show);

  // Network requests started so far (tests).
  int requestsStarted() const { return requestsStarted_; }
  // Whether `view` still waits for a load.
  bool isLoading(QObject* view) const;

 private:
  struct Waiter {
    QPointer<QObject> view;
    quint64 ticket;
    Show show;
    Completion done;
  };
  struct Pending {
    std::vector<Waiter> waiters;
  };

  quint64 takeTicket(QObject* view);
  void finished(const QString& key, class QNetworkReply* reply);

  QNetworkAccessManager network_;
  QCache<QString, QImage> memory_;
  QHash<QString, std::shared_ptr<Pending>> pending_;
  QHash<QObject*, quint64> tickets_;
  quint64 nextTicket_ = 0;
  int requestsStarted_ = 0;
};

}  // namespace jv
