// The small HTTP server through which a renderer fetches a cast's local
// media: a file of this machine, or the stream of a loopback URL (the
// engine's local play server), which renderers cannot reach themselves.
//
// It listens on one address (the one the UPnP stack chose) with a port of
// the system's choosing, and serves only the current item, under a random
// 128-bit path; every other path, and every path once the item is cleared
// at the end of the cast, answers 404. GET and HEAD are served with one byte
// range; a loopback item is relayed with the renderer's Range. Transfers of
// an item end when it is cleared.
#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace dlna {

class MediaServer {
 public:
  MediaServer();
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Listens on `address` (IPv4). A running server is kept when the address
  // is the same, else restarted.
  bool start(const QString& address);
  void stop();
  bool running() const;
  QString address() const;
  uint16_t port() const;

  // Offers one item and returns the URL the renderer is given; an earlier
  // item is cleared. Empty when the server does not run or the item is
  // refused (a relay URL that is not http on a loopback host).
  QString serveFile(const QString& path, const QString& mimeType);
  QString serveRelay(const QUrl& loopbackUrl, const QString& mimeType);
  void clearItem();

  // An http URL whose host is a loopback address.
  static bool isLoopbackUrl(const QUrl& url);
  // The MIME type for a file name (application/octet-stream when unknown).
  static QString mimeTypeForName(const QString& name);

 private:
  struct Item {
    uint64_t generation = 0;
    bool relay = false;
    QByteArray path;  // "/<32 hex digits>[.ext]"
    QString file;
    QUrl url;
    QByteArray mimeType;
  };
  struct Connection;

  void acceptLoop();
  void serve(std::shared_ptr<Connection> connection);
  bool answerOne(Connection& connection);
  std::shared_ptr<const Item> currentItem() const;
  QString installItem(std::shared_ptr<Item> item, const QString& extension);
  void reapFinished();
  void closeConnectionsOf(uint64_t generation);

  mutable std::mutex mutex_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  QString address_;
  uint16_t port_ = 0;
  std::thread acceptThread_;
  std::shared_ptr<const Item> item_;
  uint64_t nextGeneration_ = 1;
  std::list<std::shared_ptr<Connection>> connections_;
};

}  // namespace dlna
