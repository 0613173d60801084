// A small client of the online subtitle service: it posts a match or search
// query for a subtitle list and downloads one subtitle file.
//
// Results are never handed back to the caller: each one is announced on the
// default notification centre under one of the names below, with no user
// info.
//
//   kGetSubtitleListSuccess  a match or search answer holds a usable list;
//                            object: the answer's top-level JSON object as a
//                            QVariantMap
//   kGetSubtitleListDataEmpty  a match answer holds no usable list
//   kGetSubtitleListFail     a post failed in transport, or a search answer
//                            holds no usable list
//   kDownloadFileSuccess     the downloaded file is in place; object: its
//                            full path as a QString
//   kDownloadFileFail        a download failed: in transport, with an HTTP
//                            error status, or because the file could not be
//                            stored under strSaveName (see downloadFile)
//
// A usable list is a "sublist" array holding at least one object whose
// "surl" is an http or https link; every other member passes through
// untouched.
//
// The service's host is the user-defaults value kServiceHostKey ("host" or
// "host:port", the port defaulting to 8000), else kDefaultServiceHost; it is
// read again for every request.
//
// Threads: every operation may be called from any thread and returns at once.
// The transfers run on the application's main thread (its Qt event loop), so
// the list notifications are posted there, and so are the download ones.
// An instance other than the shared one must be destroyed on the main thread;
// requests still in flight then end without any notification.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QtGlobal>
#include <QString>
#include <chrono>
#include <mutex>
#include <optional>

class HttpRequestSession;

class HttpRequest {
 public:
  static inline const QString kGetSubtitleListSuccess =
      QStringLiteral("JIVPLAYER_GETSUBTITLELIST_SUCCESS_NOTIFICATION");
  static inline const QString kGetSubtitleListDataEmpty =
      QStringLiteral("JIVPLAYER_GETSUBTITLELIST_DATAEMPTY_NOTIFICATION");
  static inline const QString kGetSubtitleListFail =
      QStringLiteral("JIVPLAYER_GETSUBTITLELIST_FAIL_NOTIFICATION");
  static inline const QString kDownloadFileSuccess =
      QStringLiteral("JIVPLAYER_DOWNLOADFILE_SUCCESS_NOTIFICATION");
  static inline const QString kDownloadFileFail =
      QStringLiteral("JIVPLAYER_DOWNLOADFILE_FAIL_NOTIFICATION");

  static constexpr const char* kServiceHostKey = "subtitleServiceHost";
  static constexpr const char* kDefaultServiceHost = "subtitle.jivcloud.com";
  static constexpr int kDefaultServicePort = 8000;
  // Largest subtitle file downloaded; a longer transfer is stopped and fails.
  static constexpr qint64 kMaxDownloadBytes = 16 * 1024 * 1024;

  // How long a transfer may go without receiving anything before it fails
  // in transport.
  struct Timeouts {
    std::chrono::milliseconds post{std::chrono::seconds(10)};
    std::chrono::milliseconds download{std::chrono::seconds(60)};
  };

  // The shared instance, created on first use and never destroyed.
  static HttpRequest& shard();

  // With the default time-outs: 10 seconds for a post, 60 for a download.
  HttpRequest();
  explicit HttpRequest(Timeouts timeouts);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // The two endpoints, built from the current host setting:
  // "http://<host>:<port>/submatch" and "http://<host>:<port>/search.json/mname="
  // (the caller appends the name to search for).
  static QString matchURL();
  static QString searchURL();

  // Posts `body` (UTF-8) to `url` and announces the answer: a match answer
  // as kGetSubtitleListSuccess or kGetSubtitleListDataEmpty, a search answer
  // as kGetSubtitleListSuccess or kGetSubtitleListFail, according to the
  // endpoint the response URL contains. An answer from any other URL is
  // dropped without a notification. A transport failure (nothing received
  // from the server, the time-out included) logs
  // "[QJHttpRequest httpAsyncPost] errcode = <code>" and announces
  // kGetSubtitleListFail; an HTTP error status is not one: its body is read
  // as the answer.
  void httpPost(const QString& url, const QString& body);

  // Downloads `url` and stores it as "<application support>/JivPlayer/
  // Subtitle/<strSaveName>", strSaveName being read when the download
  // completes. The file then replaces a regular file of that name. It is
  // refused, with kDownloadFileFail, when strSaveName is not a plain file
  // name (empty, ".", "..", or holding "/"), when something other than a
  // regular file lies at the target, or when the folder cannot be made or
  // the file cannot be moved into place, when the URL is not an http or https
  // one, or when the file grows past kMaxDownloadBytes. A URL text that does
  // not parse does nothing at all.
  void downloadFile(const QString& url);

  // The file name under which the next completed download is stored.
  QString strSaveName() const;
  void setStrSaveName(const QString& name);

  // Common::replaceNotUtf8Char: every byte that does not belong to a valid
  // one-, two- or three-byte UTF-8 sequence becomes 'A'; the length never
  // changes. None stays none.
  static std::optional<QByteArray> replaceNotUtf8Char(const std::optional<QByteArray>& data);
  // The subtitle list answer as a post's reply is read: repaired to UTF-8,
  // parsed, and kept only when its "sublist" names a web link; otherwise an
  // empty object.
  static QJsonObject parseSubtitleAnswer(const QByteArray& data);

  // Kept for callers that set them; no operation reads them.
  QByteArray receivedData;
  bool isFinish = true;
  bool isRequestData = true;

 private:
  friend class HttpRequestSession;

  const Timeouts timeouts_;
  mutable std::mutex saveNameMutex_;
  QString strSaveName_;
  // Lives on the main thread; owns the network access manager and every
  // reply in flight.
  HttpRequestSession* session_;
};
