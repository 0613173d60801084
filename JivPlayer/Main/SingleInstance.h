// One running player per user session.
//
// The running player holds the bridge name "com.jivcloud.jivplayer.mac"
// (the lock $XDG_RUNTIME_DIR/com.jivcloud.jivplayer.mac.lock, which the
// host add-on checks to know whether the player runs) and listens on the
// matching ".sock" with the bridge transport. A later start that cannot
// take the name hands its arguments to the running player there and exits;
// a start without arguments asks it to come to the front.
//
// The hand-over is one call, target "shell", action "handOver", params
// {"arguments": [...]}, answered with empty text once the running player
// has taken the arguments. Local paths are made absolute by the sender,
// since the running player has another folder.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

namespace jv::bridge {
class Listener;
}

class SingleInstance {
 public:
  static constexpr const char* kName = "com.jivcloud.jivplayer.mac";

  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the name; false when another player holds it (or its socket
  // cannot be made, which is reported as held so that no second player runs).
  // Nothing is accepted before listen().
  bool acquire();
  // As the running player: hands every received argument list to `handler`
  // on the main thread. Needs a QCoreApplication.
  bool listen(std::function<void(const QStringList& arguments)> handler);
  // As a later start: sends `arguments` to the running player and waits for
  // its answer. A player still starting accepts nothing before listen(),
  // which on a loaded machine comes seconds after it took the name: the
  // wait lasts as long as the player holds the name, and ends as soon as
  // it answers or goes (its connection's end answers the call); `boundMs`
  // only bounds it for a player that hangs.
  static bool handOver(const QStringList& arguments, int boundMs = 120000);

  struct Handler;

 private:
  std::shared_ptr<Handler> handler_;
  std::unique_ptr<jv::bridge::Listener> listener_;
};
