#include "Subtitle/SubtitleHttp.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QHostAddress>
#include <QHostInfo>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace subtitle_http {

std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};

Resolve resolveHost = [](const QString& host, std::function<void(const QString&)> found) {
  QHostInfo::lookupHost(host, QCoreApplication::instance(),
                        [host, found = std::move(found)](const QHostInfo& info) {
                          if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
                            return found(QString());
                          // Qt's own words for a reply whose host is not found.
                          found(QStringLiteral("Host %1 not found").arg(host));
                        });
};

namespace {

// Whether a request to `url` needs its host looked up before Qt takes it:
// a name (not an address) reached without a proxy, whose lookup is the
// first thing the connection would do anyway.
bool looksUpFirst(const QUrl& url) {
  const QString host = url.host();
  if (host.isEmpty() || !QHostAddress(host).isNull()) return false;
  const QNetworkProxyQuery query(url);
  auto proxied = [](const QList<QNetworkProxy>& proxies) {
    return !proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy &&
           proxies.first().type() != QNetworkProxy::DefaultProxy;
  };
  return !proxied(QNetworkProxyFactory::proxyForQuery(query)) &&
         !proxied(QNetworkProxyFactory::systemProxyForQuery(query));
}

// Runs `start` once `url`'s host has been found (or at once when it needs no
// lookup); answers `done` with the lookup's failure otherwise. A lookup
// with no answer for `stallTimeout` fails as a stalled exchange does.
void whenHostFound(const QUrl& url, std::function<void()> start, const Done& done) {
  if (!looksUpFirst(url)) return start();
  auto settled = std::make_shared<bool>(false);
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, settled, done] {
    timer->deleteLater();
    if (std::exchange(*settled, true)) return;
    Answer answer;
    answer.error = QStringLiteral("no data for %1 s").arg(stallTimeout.count() / 1000.0);
    done(answer);
  });
  timer->start(stallTimeout);
  resolveHost(url.host(), [timer, settled, start = std::move(start), done](const QString& error) {
    if (std::exchange(*settled, true)) return;
    timer->stop();
    timer->deleteLater();
    if (error.isEmpty()) return start();
    Answer answer;
    answer.error = error;
    done(answer);
  });
}

// Watches one reply: restarts the stall timer whenever bytes move, feeds the
// sink, and reports once when the reply finishes.
void watch(QNetworkAccessManager* manager, QNetworkReply* reply, QIODevice* sink, Done done) {
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  timer->setInterval(stallTimeout);
  auto stalled = std::make_shared<bool>(false);
  auto sinkFailed = std::make_shared<bool>(false);
  QObject::connect(timer, &QTimer::timeout, reply, [reply, stalled] {
    *stalled = true;
    reply->abort();
  });
  auto moved = [timer] { timer->start(); };
  QObject::connect(reply, &QNetworkReply::uploadProgress, timer, moved);
  QObject::connect(reply, &QNetworkReply::downloadProgress, timer, moved);
  if (sink) {
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sink, sinkFailed] {
      const QByteArray chunk = reply->readAll();
      if (*sinkFailed) return;
      // Straight to the file: what arrived is on disk, not in a buffer.
      auto* file = qobject_cast<QFileDevice*>(sink);
      if (sink->write(chunk) != chunk.size() || (file && !file->flush())) {
        *sinkFailed = true;
        reply->abort();
      }
    });
  }
  QObject::connect(
      reply, &QNetworkReply::finished, reply, [manager, reply, sink, stalled, sinkFailed, done] {
        Answer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        if (*stalled) {
          answer.error = QStringLiteral("no data for %1 s").arg(stallTimeout.count() / 1000.0);
        } else if (*sinkFailed) {
          answer.error = QStringLiteral("the body could not be written");
        } else if (status.isValid() &&
                   (error == QNetworkReply::NoError || (error >= 201 && error <= 499))) {
          // An HTTP error status is still an answer; protocol-level errors of
          // Qt (2xx..4xx codes of its enum) carry the server's reply.
          answer.transportOk = true;
          answer.status = status.toInt();
          if (sink) {
            const QByteArray rest = reply->readAll();
            if (sink->write(rest) != rest.size()) {
              answer.transportOk = false;
              answer.error = QStringLiteral("the body could not be written");
            }
          } else {
            answer.body = reply->readAll();
          }
        } else {
          answer.error = reply->errorString();
        }
        reply->deleteLater();
        manager->deleteLater();
        done(answer);
      });
  timer->start();
}

}  // namespace

void send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
          Done done) {
  whenHostFound(
      request.url(),
      [request, verb, body, done] {
        auto* manager = new QNetworkAccessManager();
        QNetworkReply* reply = body.isNull() ? manager->sendCustomRequest(request, verb)
                                             : manager->sendCustomRequest(request, verb, body);
        watch(manager, reply, nullptr, done);
      },
      done);
}

void sendMultipart(QNetworkRequest request, QHttpMultiPart* multipart, Done done) {
  // Qt then takes the multipart's own type, boundary included.
  request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
  // Kept by a guard until Qt's reply takes it: a lookup that fails frees it.
  auto parts = std::shared_ptr<QHttpMultiPart>(multipart, [](QHttpMultiPart* left) {
    if (left && !left->parent()) delete left;
  });
  whenHostFound(
      request.url(),
      [request, parts, done] {
        auto* manager = new QNetworkAccessManager();
        QNetworkReply* reply = manager->post(request, parts.get());
        parts->setParent(reply);
        watch(manager, reply, nullptr, done);
      },
      done);
}

void download(const QUrl& url, QIODevice* sink, Done done) {
  whenHostFound(
      url,
      [url, sink, done] {
        auto* manager = new QNetworkAccessManager();
        QNetworkReply* reply = manager->get(QNetworkRequest(url));
        watch(manager, reply, sink, done);
      },
      done);
}

}  // namespace subtitle_http
