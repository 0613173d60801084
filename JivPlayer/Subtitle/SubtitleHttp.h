// The HTTP exchanges of the subtitle code, over QtNetwork on the main thread.
//
// Each exchange gets a network access manager of its own, made for that one
// call, with Qt's default connection settings (certificate checks stay on).
// Qt sets no time-out of its own, so an exchange that receives and sends
// nothing for `stallTimeout` ends as a transport failure.
//
// Every completion runs exactly once, on the main thread, from the event
// loop (never inside the call that started the exchange).
//
// A request to a host name goes to Qt only once the name has been found:
// Qt loads its TLS backend (and OpenSSL's library state with it) for any
// request it is handed, and a search at play start on a machine that cannot
// reach the service would otherwise keep them for the rest of the run. The
// lookup's answer is kept in Qt's host cache, so the connection that follows
// does not look the name up again. A request that goes through a proxy, or
// to an address, is handed over at once.
#pragma once

#include <QByteArray>
#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

class QIODevice;

namespace subtitle_http {

// Without data in either direction for this long an exchange fails.
// Tests shorten it.
extern std::chrono::milliseconds stallTimeout;

struct Answer {
  bool transportOk = false;  // false: no answer; `error` says why
  int status = 0;            // HTTP status when transportOk
  QByteArray body;
  QString error;
};

using Done = std::function<void(const Answer&)>;

// Looks `host` up and calls `found` on the main thread from the event loop:
// an empty text when the host has an address, else why not. Tests replace
// it (a lookup that fails without asking the machine's resolver).
using Resolve = std::function<void(const QString& host, std::function<void(const QString&)> found)>;
extern Resolve resolveHost;

// A request with a body (or none for GET); every HTTP status is an answer.
void send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
          Done done);
// A multipart POST; the request's content type is replaced by the
// multipart type with its boundary. Takes `multipart`.
void sendMultipart(QNetworkRequest request, QHttpMultiPart* multipart, Done done);

// A plain GET whose body is written to `sink` as it arrives (the answer's
// body stays empty). transportOk with a 2xx status means the whole body
// reached `sink`.
void download(const QUrl& url, QIODevice* sink, Done done);

}  // namespace subtitle_http
