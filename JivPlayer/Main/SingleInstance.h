// One running player per user session.
//
// The running player holds an exclusive lock on
// $XDG_RUNTIME_DIR/com.jivcloud.jivplayer.mac.lock (the host add-on checks
// the same file to know whether the player runs) and listens on the
// matching ".sock". A later start that cannot take the lock hands its
// arguments to the running player there and exits; a start without
// arguments asks it to come to the front.
//
// The message is one frame {"arguments": [...]}; local paths are made
// absolute by the sender, since the running player has another folder.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class LocalFrameListener;

class SingleInstance {
 public:
  static constexpr const char* kName = "com.jivcloud.jivplayer.mac";
  static QString lockPath();
  static QString socketPath();

  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock; false when another player holds it (or it cannot be
  // opened, which is reported as held so that no second player runs).
  bool acquire();
  // As the running player: hands every received argument list to `handler`
  // on the main thread. Needs a QCoreApplication.
  bool listen(std::function<void(const QStringList& arguments)> handler);
  // As a later start: sends `arguments` to the running player.
  static bool handOver(const QStringList& arguments, int timeoutMs = 5000);

 private:
  int lockFd_ = -1;
  std::unique_ptr<LocalFrameListener> listener_;
};
