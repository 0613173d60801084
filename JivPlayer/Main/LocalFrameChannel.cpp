/*
 * Carries JSON objects between processes of one user over a Unix socket. send() blocks and uses
 * plain system calls, while LocalFrameListener works from Qt signals and gives every accepted
 * connection its own Decoder, whose finished frames go to the handler. Both ends check the peer's
 * uid before any frame is written or read.
 */
#include "Main/LocalFrameChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cstring>

namespace LocalFrame {

QByteArray encode(const QJsonObject& object) {
  const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
  // The length goes out highest byte first: 300 bytes of JSON give the header 00 00 01 2c.
  const quint32 n = static_cast<quint32>(json.size());
  QByteArray frame;
  frame.reserve(4 + json.size());
  frame.append(static_cast<char>((n >> 24) & 0xff));
  frame.append(static_cast<char>((n >> 16) & 0xff));
  frame.append(static_cast<char>((n >> 8) & 0xff));
  frame.append(static_cast<char>(n & 0xff));
  frame.append(json);
  return frame;
}

bool Decoder::feed(const QByteArray& bytes) {
  // Once broken, the stream stays so: after a bad length or body there is no telling where the
  // next frame starts.
  if (broken_) return false;
  buffer_.append(bytes);
  while (buffer_.size() >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.constData());
    const quint32 n = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    // Checked before waiting for the body, so an oversized length is refused at once instead of
    // letting the buffer grow towards it.
    if (n > kMaxFrame) {
      broken_ = true;
      return false;
    }
    // An incomplete frame stays buffered, header included, and is measured again on the next feed.
    if (buffer_.size() < qsizetype(4 + n)) break;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(buffer_.mid(4, n), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
      broken_ = true;
      return false;
    }
    frames_.push_back(doc.object());
    buffer_.remove(0, 4 + n);
  }
  return true;
}

std::vector<QJsonObject> Decoder::take() { return std::exchange(frames_, {}); }

bool peerIsSameUser(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

static bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; a plain send would raise SIGPIPE,
    // which by default ends the process.
    const ssize_t n = ::send(fd, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool send(const QString& path, const QJsonObject& object, int timeoutMs) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un addr{};
  // The name must leave room for the final zero byte, which the zeroed addr already holds.
  if (name.size() >= qsizetype(sizeof(addr.sun_path))) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, name.constData(), name.size());
  QElapsedTimer timer;
  timer.start();
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      // Only a failed connect is retried; a foreign peer or a failed write ends the call with
      // false.
      const bool ok = peerIsSameUser(fd) && writeAll(fd, encode(object));
      if (ok) {
        // Wait for the listener to close its end, so the frame was read.
        ::shutdown(fd, SHUT_WR);
        pollfd pfd{fd, POLLIN, 0};
        char byte;
        // The result is ignored: true means the frame was written, not that the handler ran. This
        // wait has its own timeoutMs, apart from the time spent connecting.
        if (::poll(&pfd, 1, timeoutMs) > 0) (void)::recv(fd, &byte, 1, 0);
      }
      ::close(fd);
      return ok;
    }
    ::close(fd);
    if (timer.elapsed() >= timeoutMs) return false;
    QThread::msleep(20);
  }
}

}  // namespace LocalFrame

LocalFrameListener::LocalFrameListener(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this)) {
  connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

LocalFrameListener::~LocalFrameListener() {
  // Read before close(), which clears the name; it is empty if listening never succeeded, and then
  // nothing is removed.
  const QString path = server_->fullServerName();
  server_->close();
  if (!path.isEmpty()) QFile::remove(path);
}

bool LocalFrameListener::listen(const QString& path) {
  QLocalServer::removeServer(path);
  // Must be set before listen(), which applies it when creating the socket.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) return false;
  ::chmod(QFile::encodeName(path).constData(), 0600);
  return true;
}

void LocalFrameListener::accept() {
  // One signal may stand for several queued connections, so the queue is drained.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    if (!LocalFrame::peerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The lambda shares ownership, so partial frames survive between reads and never mix with
    // another connection's.
    auto decoder = std::make_shared<LocalFrame::Decoder>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, decoder] {
      const bool ok = decoder->feed(socket->readAll());
      // Frames completed ahead of a bad one are still delivered before the connection is aborted.
      for (const QJsonObject& frame : decoder->take()) handler_(frame);
      if (!ok) socket->abort();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  }
}
