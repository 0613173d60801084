/*
 * Serves one item at a time, a file or a stream relayed from a loopback URL, over plain HTTP
 * sockets. start() opens the listener and an accepting thread, and each connection it keeps gets a
 * thread that answers requests in turn. A new item gets a random path and a new generation, and
 * connections still sending the old one are shut down. mutex_ guards the listener, the item and
 * the connection list. A connection's socket is closed only after its thread has been joined.
 */
#include "platform/dlna/MediaServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dlna/MediaRequest.h"

namespace dlna {
namespace {

// A renderer that sends nothing for this long loses its connection.
constexpr int kIdleTimeoutMs = 60 * 1000;
// A connection beyond this many is accepted and closed at once.
constexpr int kMaxConnections = 16;
// Most bytes moved by one recv or sendfile. A relayed transfer also allocates a buffer of this
// size.
constexpr size_t kChunk = 2 * 1024 * 1024;

// send may take only part of the data, so the loop goes on from where it stopped. With
// MSG_NOSIGNAL a peer that has gone shows as a failed call and not as SIGPIPE.
bool sendAll(int fd, const char* data, size_t size, int flags = 0) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | flags);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool sendAll(int fd, const QByteArray& data) {
  return sendAll(fd, data.constData(), size_t(data.size()));
}

// Reads until the blank line that ends a head; the bytes after it stay in
// `buffer`. False on a closed connection, a time-out or an oversized head.
bool readHead(int fd, QByteArray& buffer, QByteArray& head, int timeoutMs) {
  while (true) {
    // The buffer is tried before the socket, because an earlier read may have brought in the next
    // request whole. Polling first would then wait for bytes that are not coming.
    const HeadCut cut = takeHead(buffer, head);
    if (cut == HeadCut::complete) return true;
    if (cut == HeadCut::tooLong) return false;
    pollfd p{fd, POLLIN, 0};
    // The time-out starts afresh with each poll, so it limits the silence between reads and not
    // the time taken by the whole head.
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, n);
  }
}

QByteArray statusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 502:
      return "Bad Gateway";
    // A relayed status outside this list, such as 304, keeps its number and gets this text.
    default:
      return "Error";
  }
}

// Content-Length: 0 marks the end of the answer on a connection that stays open. Each header line
// in `extra` has to bring its own line end.
QByteArray simpleAnswer(int status, bool keepAlive, const QByteArray& extra = {}) {
  return "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) +
         "\r\nContent-Length: 0\r\n" + extra + (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
}

QByteArray randomToken() {
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may fill less than was asked for, so the loop runs until all 16 bytes are there.
  // They become 32 hex digits, which need no escaping in a URL.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abort();  // the kernel's random source is always there
    got += size_t(n);
  }
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

// Returns a connected socket that the caller must close, or -1 with nothing left open. It does not
// check that an address is loopback; serveRelay has done so before the URL reaches an item.
int connectLoopback(const QUrl& url) {
  const int port = url.port(80);
  if (port <= 0 || port > 65535) return -1;
  const QString host = url.host();
  const bool v6 = host == u"::1";
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(uint16_t(port));
    a.sin6_addr = in6addr_loopback;
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    // inet_pton reads numeric addresses only, so localhost is translated here, and no name is ever
    // looked up.
    const QByteArray text = host == u"localhost" ? QByteArray("127.0.0.1") : host.toLatin1();
    if (::inet_pton(AF_INET, text.constData(), &a.sin_addr) != 1) {
      ::close(fd);
      return -1;
    }
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Shared by the server's list and the connection's own thread, so it lives until both have let go.
// finished and generation are atomic because other threads read them while this one works. buffer
// belongs to the connection's thread and carries bytes left over from one request to the next.
struct MediaServer::Connection {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> finished{false};
  std::atomic<uint64_t> generation{0};  // the item being transferred, 0 when none
  int upstreamFd = -1;                  // guarded by the server's mutex
  QByteArray buffer;
};

MediaServer::MediaServer() = default;

// The threads use this object through `this`, so they have to be joined before its members go.
MediaServer::~MediaServer() { stop(); }

bool MediaServer::isLoopbackUrl(const QUrl& url) {
  if (!url.isValid() || url.scheme() != u"http") return false;
  const QString host = url.host();
  if (host == u"localhost" || host == u"::1") return true;
  sockaddr_in a{};
  if (::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr) != 1) return false;
  return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
}

QString MediaServer::mimeTypeForName(const QString& name) {
  static const QMimeDatabase database;
  // Matching by extension looks at the name only, so the file is not opened.
  const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return QStringLiteral("application/octet-stream");
  return type.name();
}

bool MediaServer::start(const QString& address) {
  bool elsewhere = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listenFd_ >= 0 && address_ == address) return true;
    // Only noted here, since stop() takes mutex_ itself and would deadlock if called under this
    // lock.
    elsewhere = listenFd_ >= 0;
  }
  // Running on another address: begin again on this one.
  if (elsewhere) stop();
  std::lock_guard<std::mutex> lock(mutex_);
  // sin_port stays 0, so the system picks a free port; getsockname reads back which one.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  // A byte in this pipe is how stop() wakes the accepting thread from its poll.
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  address_ = address;
  port_ = ntohs(a.sin_port);
  // Started last. acceptLoop begins by taking the lock held here, so it sees the listener and the
  // pipe in place.
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

// The order matters. The accepting thread is woken and joined first, without the lock, because it
// takes the lock in its own loop. After that no connection can be added, so the list taken below
// is complete. A call while the server is not running does nothing.
void MediaServer::stop() {
  std::thread acceptThread;
  std::list<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listenFd_ < 0) return;
    const char wake = 1;
    (void)!::write(wakePipe_[1], &wake, 1);
    acceptThread = std::move(acceptThread_);
  }
  acceptThread.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
    item_.reset();
    // shutdown makes a blocked send or recv return, so the threads come to an end. The descriptors
    // stay open until the join, so their numbers cannot be reused while a thread still works with
    // them.
    for (auto& c : connections_) {
      ::shutdown(c->fd, SHUT_RDWR);
      if (c->upstreamFd >= 0) ::shutdown(c->upstreamFd, SHUT_RDWR);
    }
    // Moved out so that the joins happen without the lock, which the connection threads need to
    // finish.
    connections.swap(connections_);
    address_.clear();
    port_ = 0;
  }
  for (auto& c : connections) {
    if (c->thread.joinable()) c->thread.join();
    ::close(c->fd);
  }
}

bool MediaServer::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listenFd_ >= 0;
}

QString MediaServer::address() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return address_;
}

uint16_t MediaServer::port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

QString MediaServer::installItem(std::shared_ptr<Item> item, const QString& extension) {
  // 0 stands for no item here and in Connection, so no item may carry it as its generation.
  uint64_t old = 0;
  QString url;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listenFd_ < 0) return {};
    // The extension comes from a file name or URL and is used only when short and plain, so the
    // path needs no escaping. "ogv" is appended as ".ogv"; an extension with a blank in it is
    // dropped.
    static const QRegularExpression safeExtension(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    item->generation = nextGeneration_++;
    item->path = "/" + randomToken();
    if (safeExtension.match(extension).hasMatch()) item->path += "." + extension.toLatin1();
    if (item_) old = item_->generation;
    url = QStringLiteral("http://%1:%2%3")
              .arg(address_)
              .arg(port_)
              .arg(QString::fromLatin1(item->path));
    // The item is complete before it becomes current. Connection threads then read it without the
    // lock, through a pointer to const.
    item_ = std::move(item);
  }
  // Called after the lock is released, since it takes the lock again.
  if (old) closeConnectionsOf(old);
  return url;
}

// The file is not opened here but at each request, so a missing file shows as a 404 and not as an
// empty URL.
QString MediaServer::serveFile(const QString& path, const QString& mimeType) {
  auto item = std::make_shared<Item>();
  item->file = path;
  item->mimeType = (mimeType.isEmpty() ? mimeTypeForName(path) : mimeType).toLatin1();
  return installItem(std::move(item), QFileInfo(path).suffix());
}

QString MediaServer::serveRelay(const QUrl& loopbackUrl, const QString& mimeType) {
  // This is the check connectLoopback relies on. A refused URL gives an empty string and leaves
  // the current item in place.
  if (!isLoopbackUrl(loopbackUrl)) return {};
  auto item = std::make_shared<Item>();
  item->relay = true;
  item->url = loopbackUrl;
  item->mimeType = mimeType.toLatin1();
  return installItem(std::move(item), QFileInfo(loopbackUrl.path()).suffix());
}

// The item goes first and its connections second, so a renderer that connects again at once gets a
// 404.
void MediaServer::clearItem() {
  uint64_t old = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (item_) old = item_->generation;
    item_.reset();
  }
  if (old) closeConnectionsOf(old);
}

// Both sockets are shut down because the thread may be blocked on either one, sending to the
// renderer or reading from the upstream. Connections waiting between requests have generation 0
// and stay open.
void MediaServer::closeConnectionsOf(uint64_t generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : connections_) {
    if (c->generation.load() == generation) {
      ::shutdown(c->fd, SHUT_RDWR);
      if (c->upstreamFd >= 0) ::shutdown(c->upstreamFd, SHUT_RDWR);
    }
  }
}

// The shared pointer keeps the item alive for a running transfer after another has taken its
// place.
std::shared_ptr<const MediaServer::Item> MediaServer::currentItem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return item_;
}

// Takes finished connections off the list under the lock, then joins and closes them without it.
void MediaServer::reapFinished() {
  std::list<std::shared_ptr<Connection>> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->finished.load()) {
        done.push_back(*it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) {
    c->thread.join();
    ::close(c->fd);
  }
}

void MediaServer::acceptLoop() {
  // Copies are enough, since both descriptors stay the same until stop() has joined this thread.
  int listenFd, wakeFd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listenFd = listenFd_;
    wakeFd = wakePipe_[0];
  }
  while (true) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // The time-out of one second lets finished connections be reaped even when nobody connects.
    const int ready = ::poll(fds, 2, 1000);
    reapFinished();
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    // Looked at before the listener, so a stop wins over a connection that is waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The last segment of an answer does not wait for an acknowledgement.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    if (int(connections_.size()) >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    connections_.push_back(connection);
    // The lambda holds its own reference, so the connection stays valid for the thread after it
    // has left the list.
    connection->thread = std::thread([this, connection] { serve(connection); });
  }
}

void MediaServer::serve(std::shared_ptr<Connection> connection) {
  // A renderer that hangs up under a sendfile would otherwise end the
  // process with SIGPIPE (send has MSG_NOSIGNAL, sendfile has no such flag):
  // blocked on this thread, the signal only stays pending and the call
  // fails with EPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  while (answerOne(*connection)) {
  }
  ::shutdown(connection->fd, SHUT_RDWR);
  // Comes last, because from here on the accepting thread may join this thread and close the
  // socket.
  connection->finished.store(true);
}

// Answers one request; true when the connection stays open for another.
bool MediaServer::answerOne(Connection& c) {
  QByteArray head;
  if (!readHead(c.fd, c.buffer, head, kIdleTimeoutMs)) return false;
  const auto request = parseMediaRequest(head);
  if (!request) {
    sendAll(c.fd, simpleAnswer(400, false));
    return false;
  }
  const bool keepAlive = request->keepAlive;
  // Read once, so the whole answer comes from one item even if another is installed meanwhile.
  const std::shared_ptr<const Item> item = currentItem();
  if (!item || request->path != item->path)
    return sendAll(c.fd, simpleAnswer(404, keepAlive)) && keepAlive;
  const bool head_only = request->method == "HEAD";
  if (!head_only && request->method != "GET") {
    return sendAll(c.fd, simpleAnswer(405, keepAlive, "Allow: GET, HEAD\r\n")) && keepAlive;
  }
  c.generation.store(item->generation);
  // Sets the generation back to 0 on each return below, so a connection kept open is not cut when
  // the item changes later.
  struct Clear {
    Connection& c;
    ~Clear() { c.generation.store(0); }
  } clear{c};

  if (item->relay) {
    // The loopback source answers with its own status and length; its body
    // goes through as it comes. One request per upstream connection.
    const int up = connectLoopback(item->url);
    if (up < 0) {
      sendAll(c.fd, simpleAnswer(502, false));
      return false;
    }
    {
      // Once stored, stop() and closeConnectionsOf can shut this socket down and so end a read
      // that is blocked on it.
      std::lock_guard<std::mutex> lock(mutex_);
      c.upstreamFd = up;
    }
    // Clears upstreamFd and closes the socket under one lock. Otherwise another thread could shut
    // down a number the system had already given to a different file.
    struct Close {
      MediaServer& s;
      Connection& c;
      int fd;
      ~Close() {
        std::lock_guard<std::mutex> lock(s.mutex_);
        c.upstreamFd = -1;
        ::close(fd);
      }
    } closeUp{*this, c, up};
    QByteArray target = item->url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (item->url.hasQuery()) target += "?" + item->url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray hostHeader = item->url.host().toLatin1();
    // port() is -1 when the URL names none, and the header then goes without one.
    if (item->url.port() > 0) hostHeader += ":" + QByteArray::number(item->url.port());
    // Connection: close asks the upstream to end its body by closing, which is what the copying
    // loop below waits for.
    QByteArray out = request->method + " " + target + " HTTP/1.1\r\nHost: " + hostHeader +
                     "\r\nUser-Agent: JivPlayer-cast-relay\r\nConnection: close\r\n";
    // Only a single range that parsed is passed on, in its original words. Without one the
    // upstream sees a request for the whole.
    if (request->range) out += "Range: " + request->rangeHeader + "\r\n";
    out += "\r\n";
    // Until the answer's head goes out, the renderer has received nothing, so a failure can still
    // be told as 502. After that it shows only as a closed connection.
    if (!sendAll(up, out)) {
      sendAll(c.fd, simpleAnswer(502, false));
      return false;
    }
    QByteArray upBuffer, upHead;
    if (!readHead(up, upBuffer, upHead, kIdleTimeoutMs)) {
      sendAll(c.fd, simpleAnswer(502, false));
      return false;
    }
    const QList<QByteArray> lines = upHead.split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    bool statusOk = false;
    const int code = status.size() >= 2 ? status[1].toInt(&statusOk) : 0;
    // Interim answers below 200 are refused too. "HTTP/1.1 206 Partial Content" gives the code 206
    // from its second part.
    if (!statusOk || code < 200 || code > 599 || !status[0].startsWith("HTTP/1.")) {
      sendAll(c.fd, simpleAnswer(502, false));
      return false;
    }
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(code) + ' ' + statusText(code) + "\r\n";
    bool hasType = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const int colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed().toLower();
      // Only these headers go through. The upstream's Connection header stays behind, as the
      // answer writes its own.
      if (name == "content-length" || name == "content-range" || name == "content-type" ||
          name == "accept-ranges" || name == "last-modified" || name == "etag") {
        answer += line + "\r\n";
        if (name == "content-type") hasType = true;
      }
    }
    // The item's type is used only when the upstream named none.
    if (!hasType && !item->mimeType.isEmpty()) answer += "Content-Type: " + item->mimeType + "\r\n";
    answer += "Connection: close\r\n\r\n";
    if (!sendAll(c.fd, answer)) return false;
    if (head_only) return false;
    // readHead may have taken the first bytes of the body along with the head. They have to go out
    // before the rest, or the body would lack its start.
    if (!upBuffer.isEmpty() && !sendAll(c.fd, upBuffer)) return false;
    std::vector<char> chunk(kChunk);
    while (true) {
      const ssize_t n = ::recv(up, chunk.data(), chunk.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!sendAll(c.fd, chunk.data(), size_t(n))) break;
    }
    return false;
  }

  const int file = ::open(QFile::encodeName(item->file).constData(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    // closeFile does not exist yet at this point, so an open directory or device is closed by
    // hand.
    if (file >= 0) ::close(file);
    return sendAll(c.fd, simpleAnswer(404, keepAlive)) && keepAlive;
  }
  struct CloseFile {
    int fd;
    ~CloseFile() { ::close(fd); }
  } closeFile{file};
  const uint64_t size = uint64_t(info.st_size);
  Span span{0, size};
  int status = 200;
  // A Range header that named several ranges or did not parse leaves this empty, and the whole
  // file goes out with status 200.
  if (request->range) {
    const auto resolved = resolveRange(*request->range, size);
    if (!resolved) {
      return sendAll(c.fd,
                     simpleAnswer(416, keepAlive,
                                  "Content-Range: bytes */" + QByteArray::number(size) + "\r\n")) &&
             keepAlive;
    }
    span = *resolved;
    status = 206;
  }
  QByteArray answer =
      "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) +
      "\r\nContent-Type: " + item->mimeType +
      "\r\nAccept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(qulonglong(span.length)) +
      "\r\n";
  // The end is inclusive: offset 990 and length 10 of 1000 bytes read "bytes 990-999/1000".
  // resolveRange never returns an empty span, so the - 1 cannot wrap.
  if (status == 206) {
    answer += "Content-Range: bytes " + QByteArray::number(qulonglong(span.offset)) + "-" +
              QByteArray::number(qulonglong(span.offset + span.length - 1)) + "/" +
              QByteArray::number(qulonglong(size)) + "\r\n";
  }
  answer += "transferMode.dlna.org: Streaming\r\n";
  if (!keepAlive) answer += "Connection: close\r\n";
  answer += "\r\n";
  if (!sendAll(c.fd, answer)) return false;
  // HEAD gets the same headers as GET, with the length the body would have, and no body.
  if (head_only) return keepAlive;
  off_t offset = off_t(span.offset);
  uint64_t left = span.length;
  // sendfile moves `offset` forward itself, so only the bytes left are counted here.
  while (left > 0) {
    const ssize_t n = ::sendfile(c.fd, file, &offset, size_t(std::min<uint64_t>(left, kChunk)));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 means the file ended early, for instance because it was shortened meanwhile. The promised
    // Content-Length can then not be met, so the connection is closed and not used for another
    // request.
    if (n <= 0) return false;
    left -= uint64_t(n);
  }
  return keepAlive;
}

}  // namespace dlna
