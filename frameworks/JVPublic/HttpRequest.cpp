#include "JVPublic/HttpRequest.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <memory>

#include "JVLogger/GlobalLoggers.h"
#include "JVPublic/Common.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

// The main-thread half of HttpRequest: the network access manager and the
// replies in flight. Created with the request object; its QObject is made on
// first use, when the application object exists, and moved to the main
// thread, where all of its work runs.
class HttpRequestSession {
 public:
  ~HttpRequestSession() {
    if (!context_) return;
    // Replies still in flight end without reaching their handlers: those
    // refer to the request object that is going away.
    if (manager_) {
      for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) {
        reply->disconnect();
        reply->abort();
      }
    }
    delete context_;  // also deletes the manager and its replies
  }

  // Runs `task` on the main thread with the network access manager. Tasks
  // still queued when the session is destroyed are dropped.
  void run(std::function<void(QNetworkAccessManager&)> task) {
    QObject* context = this->context();
    if (!context) {
      logger().error("[QJHttpRequest] no application object: request dropped");
      return;
    }
    QMetaObject::invokeMethod(
        context,
        [this, task = std::move(task)] {
          if (!manager_) manager_ = new QNetworkAccessManager(context_);
          task(*manager_);
        },
        Qt::QueuedConnection);
  }

 private:
  QObject* context() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!context_) {
      QCoreApplication* app = QCoreApplication::instance();
      if (!app) return nullptr;
      context_ = new QObject;
      context_->moveToThread(app->thread());
    }
    return context_;
  }

  std::mutex mutex_;
  QObject* context_ = nullptr;
  QNetworkAccessManager* manager_ = nullptr;  // child of context_, main thread only
};

namespace {

void postOnMainThread(const QString& name, const QVariant& object = {}) {
  jv::MainQueue::shared().async(
      [name, object] { jv::NotificationCenter::defaultCenter().post(name, object); });
}

// "http://<host>:<port>" from the host setting.
QString serviceBaseURL() {
  QString host = jv::DefaultsStore::standard()
                     .string(QLatin1String(HttpRequest::kServiceHostKey))
                     .value_or(QString());
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setAuthority(host.trimmed(), QUrl::StrictMode);
  if (host.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty() ||
      !url.userInfo().isEmpty()) {
    url = QUrl();
    url.setScheme(QStringLiteral("http"));
    url.setHost(QLatin1String(HttpRequest::kDefaultServiceHost));
  }
  if (url.port() == -1) url.setPort(HttpRequest::kDefaultServicePort);
  return url.toString(QUrl::FullyEncoded);
}

// QNetworkReply reports an HTTP error status as an error of its own; the
// answer to a post was still received and is read like any other.
bool isTransportError(const QNetworkReply& reply) {
  const int error = reply.error();
  if (error == QNetworkReply::NoError) return false;
  const bool hasStatus = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  const bool statusError =
      (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError &&
       error != QNetworkReply::ContentReSendError) ||
      (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
  return !(hasStatus && statusError);
}

// The whole answer when its "sublist" holds an entry whose "surl" is an
// http or https link; otherwise an empty object.
// Subtitles come from the web only: a file:// link (or any other scheme)
// in an answer would read the user's own files.
bool isWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

QJsonObject parseJsonData(const std::optional<QByteArray>& data) {
  if (!data) return {};
  const std::optional<QByteArray> repaired = HttpRequest::replaceNotUtf8Char(data);
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(*repaired, &error);
  if (error.error != QJsonParseError::NoError) {
    logger().error(QStringLiteral("httpPost ") + error.errorString());
    return {};
  }
  if (!document.isObject()) return {};
  const QJsonObject answer = document.object();
  if (answer.isEmpty()) return {};
  const QJsonValue sublist = answer.value(QLatin1String("sublist"));
  if (!sublist.isArray()) return {};
  for (const QJsonValue& entry : sublist.toArray()) {
    if (!entry.isObject()) continue;
    const QJsonValue surl = entry.toObject().value(QLatin1String("surl"));
    if (surl.isString() && isWebUrl(QUrl(surl.toString(), QUrl::StrictMode))) return answer;
  }
  return {};
}

void onPostFinished(QNetworkReply& reply, const QString& matchURL, const QString& searchURL) {
  auto& center = jv::NotificationCenter::defaultCenter();
  if (isTransportError(reply)) {
    logger().error(QStringLiteral("[QJHttpRequest httpAsyncPost] errcode = ") +
                   QString::number(static_cast<int>(reply.error())));
    center.post(HttpRequest::kGetSubtitleListFail);
    return;
  }
  const QByteArray data = reply.readAll();
  const QString responseURL = reply.url().toString(QUrl::FullyEncoded);
  if (responseURL.contains(matchURL)) {
    const QJsonObject answer = parseJsonData(data);
    if (!answer.isEmpty()) {
      center.post(HttpRequest::kGetSubtitleListSuccess, answer.toVariantMap());
    } else {
      center.post(HttpRequest::kGetSubtitleListDataEmpty);
    }
  } else if (responseURL.contains(searchURL)) {
    const QJsonObject answer = parseJsonData(data);
    if (!answer.isEmpty()) {
      center.post(HttpRequest::kGetSubtitleListSuccess, answer.toVariantMap());
    } else {
      center.post(HttpRequest::kGetSubtitleListFail);
    }
  }
}

// A name that stays inside the folder it is joined to: no separator, and
// not one of the names of the folder itself or its parent.
bool isPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Copies `source` into a new file beside `target` and renames it over the
// target, so that an existing file is replaced in one step and is kept
// whole when anything fails on the way. True when the file is in place.
bool moveIntoPlace(const QString& source, const QString& folder, const QString& target) {
  QFile input(source);
  if (!input.open(QIODevice::ReadOnly)) return false;
  QTemporaryFile staged(folder + QStringLiteral("/.XXXXXX.part"));
  if (!staged.open()) return false;
  char buffer[64 * 1024];
  for (;;) {
    const qint64 n = input.read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    if (staged.write(buffer, n) != n) return false;
  }
  if (!staged.flush()) return false;
  if (std::rename(QFile::encodeName(staged.fileName()).constData(),
                  QFile::encodeName(target).constData()) != 0) {
    return false;
  }
  staged.setAutoRemove(false);
  return true;
}

}  // namespace

HttpRequest& HttpRequest::shard() {
  static HttpRequest* instance = new HttpRequest();
  return *instance;
}

HttpRequest::HttpRequest() : HttpRequest(Timeouts{}) {}

HttpRequest::HttpRequest(Timeouts timeouts)
    : timeouts_(timeouts), session_(new HttpRequestSession) {}

HttpRequest::~HttpRequest() { delete session_; }

QString HttpRequest::matchURL() { return serviceBaseURL() + QStringLiteral("/submatch"); }

QString HttpRequest::searchURL() {
  return serviceBaseURL() + QStringLiteral("/search.json/mname=");
}

QString HttpRequest::strSaveName() const {
  std::lock_guard<std::mutex> guard(saveNameMutex_);
  return strSaveName_;
}

void HttpRequest::setStrSaveName(const QString& name) {
  std::lock_guard<std::mutex> guard(saveNameMutex_);
  strSaveName_ = name;
}

void HttpRequest::httpPost(const QString& url, const QString& body) {
  const QString match = matchURL();
  const QString search = searchURL();
  const int timeout = static_cast<int>(timeouts_.post.count());
  session_->run(
      [url, payload = body.toUtf8(), match, search, timeout](QNetworkAccessManager& manager) {
        QNetworkRequest request{QUrl(url)};
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(timeout);
        // The content type every post of the platform carries when the caller
        // names none.
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* reply = manager.post(request, payload);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, match, search] {
          reply->deleteLater();
          onPostFinished(*reply, match, search);
        });
      });
}

void HttpRequest::downloadFile(const QString& urlText) {
  const QUrl url(urlText, QUrl::StrictMode);
  if (urlText.isEmpty() || !url.isValid()) return;
  if (!isWebUrl(url)) {
    postOnMainThread(kDownloadFileFail);
    return;
  }
  const int timeout = static_cast<int>(timeouts_.download.count());
  session_->run([this, url, timeout](QNetworkAccessManager& manager) {
    auto file = std::make_shared<QTemporaryFile>(jv::Paths::temporaryDirectory() +
                                                 QStringLiteral("jv-subtitle-XXXXXX"));
    if (!file->open()) {
      postOnMainThread(kDownloadFileFail);
      return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeout);
    QNetworkReply* reply = manager.get(request);
    auto writeFailed = std::make_shared<bool>(false);
    auto save = [reply, file, writeFailed] {
      const QByteArray chunk = reply->readAll();
      if (*writeFailed || chunk.isEmpty()) return;
      // Far more than any subtitle: stop rather than fill the disk.
      if (file->size() + chunk.size() > kMaxDownloadBytes || file->write(chunk) != chunk.size()) {
        *writeFailed = true;
        reply->abort();
      }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, save);
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [this, reply, file, writeFailed, save] {
          reply->deleteLater();
          // Unlike a post, an HTTP error status fails the download: its body is
          // an error page, not the subtitle.
          if (reply->error() == QNetworkReply::NoError) save();
          if (reply->error() != QNetworkReply::NoError || *writeFailed || !file->flush()) {
            postOnMainThread(kDownloadFileFail);
            return;
          }

          const QString name = strSaveName();
          if (!isPlainFileName(name)) {
            postOnMainThread(kDownloadFileFail);
            return;
          }
          const QString target = Common::shared().subtitleSavePath(name);
          const QString folder = QFileInfo(target).path();
          struct stat st;
          const bool folderReady = QFileInfo(folder).isDir();
          // Only a regular file is replaced; a folder, link or anything else
          // found there stays as it is.
          const bool targetFree =
              ::lstat(QFile::encodeName(target).constData(), &st) != 0 || S_ISREG(st.st_mode);
          if (!folderReady || !targetFree || !moveIntoPlace(file->fileName(), folder, target)) {
            postOnMainThread(kDownloadFileFail);
            return;
          }
          postOnMainThread(kDownloadFileSuccess, target);
        });
  });
}

QJsonObject HttpRequest::parseSubtitleAnswer(const QByteArray& data) { return parseJsonData(data); }

std::optional<QByteArray> HttpRequest::replaceNotUtf8Char(const std::optional<QByteArray>& data) {
  if (!data) return std::nullopt;
  return Common::shared().replaceNotUtf8Char(*data);
}
