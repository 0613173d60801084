#include "Subtitle/SubtitleHttp.h"

#include <QFileDevice>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace subtitle_http {

std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};

namespace {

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
  auto* manager = new QNetworkAccessManager();
  QNetworkReply* reply = body.isNull() ? manager->sendCustomRequest(request, verb)
                                       : manager->sendCustomRequest(request, verb, body);
  watch(manager, reply, nullptr, std::move(done));
}

void sendMultipart(QNetworkRequest request, QHttpMultiPart* multipart, Done done) {
  auto* manager = new QNetworkAccessManager();
  // Qt then takes the multipart's own type, boundary included.
  request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
  QNetworkReply* reply = manager->post(request, multipart);
  multipart->setParent(reply);
  watch(manager, reply, nullptr, std::move(done));
}

void download(const QUrl& url, QIODevice* sink, Done done) {
  auto* manager = new QNetworkAccessManager();
  QNetworkReply* reply = manager->get(QNetworkRequest(url));
  watch(manager, reply, sink, std::move(done));
}

}  // namespace subtitle_http
