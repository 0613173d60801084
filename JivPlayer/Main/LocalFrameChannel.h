// A small local channel: frames of a 4-byte big-endian length followed by
// that many bytes of UTF-8 JSON (one object), over a Unix stream socket.
//
// The listener's socket is mode 0600 and every connection's peer must run
// under this process's uid (SO_PEERCRED); the sender checks the listener's
// uid the same way before it writes. A frame longer than kMaxFrame, or one
// that is not a JSON object, ends the connection.
//
// The single-instance hand-over and the player's events to the host use
// this until the shared bridge transport takes their place.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace LocalFrame {

inline constexpr qint64 kMaxFrame = 1 << 20;

QByteArray encode(const QJsonObject& object);

// Collects bytes and hands out whole frames.
class Decoder {
 public:
  // Adds bytes; false once the stream is broken (too long or not an object).
  bool feed(const QByteArray& bytes);
  // Frames decoded so far, in order; taking them empties the list.
  std::vector<QJsonObject> take();
  bool broken() const { return broken_; }

 private:
  QByteArray buffer_;
  std::vector<QJsonObject> frames_;
  bool broken_ = false;
};

// True when the peer of the connected socket `fd` runs under our uid.
bool peerIsSameUser(int fd);

// Connects to `path`, checks the listener's uid, writes one frame and
// closes. Retries the connection until `timeoutMs` has passed (the
// listener may still be starting). Blocking; no event loop needed.
bool send(const QString& path, const QJsonObject& object, int timeoutMs);

}  // namespace LocalFrame

class LocalFrameListener : public QObject {
 public:
  using Handler = std::function<void(const QJsonObject&)>;
  explicit LocalFrameListener(Handler handler, QObject* parent = nullptr);
  ~LocalFrameListener() override;
  // Listens on `path`, replacing a stale socket file. The caller must hold
  // the right to the path (the single-instance lock).
  bool listen(const QString& path);

 private:
  void accept();
  Handler handler_;
  QLocalServer* server_;
};
