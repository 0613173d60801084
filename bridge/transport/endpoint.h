// Publishing a service name and connecting to it.
//
// A service lives at <runtime folder>/<name>.sock (mode 0600). The name is
// held by an exclusive flock on <name>.lock beside it: while one Listener
// holds the lock, a second one for the same name fails, in this process or
// another. The lock dies with its process, so the socket a crashed owner
// left behind is removed and replaced by the next Listener.
//
// Both ends check the peer's uid (SO_PEERCRED) against the expected one
// (this process's effective uid unless a test sets another): a peer of
// another uid is logged and its connection closed; the connector then
// reports a failed hand-over.
//
// A connector counts as handed over once the listener has accepted it and
// sent its one-byte greeting. A suspended listener accepts nothing, so its
// connectors wait in the socket's backlog and are served, oldest first,
// after resume().
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/transport/connection.h"

namespace jv::bridge {

using LogSink = std::function<void(const std::string& line)>;

// $XDG_RUNTIME_DIR; without it "jivcloud-<euid>" in $TMPDIR (else /tmp),
// created 0700. A folder there that is not a directory of this user closed
// to everybody else is refused: the answer is then empty, and so are the
// socket and lock paths (nothing can be published or reached).
std::string runtimeDirectory();
std::string socketPathFor(const std::string& serviceName);
std::string lockPathFor(const std::string& serviceName);
// Whether a live process holds the name (flocks <name>.lock). The lock dies
// with its owner, so a file a crash left behind does not count.
bool isNameHeld(const std::string& name);

struct PeerPolicy {
  uid_t expectedUid = ::geteuid();
  LogSink log;  // where refusals are reported; may be empty
};

class Listener {
 public:
  // Gets each accepted connection, not started, on the listener's thread.
  using ConnectionHandler = std::function<void(std::shared_ptr<Connection>)>;

  // A listener that holds the name, suspended; none when the name is held
  // elsewhere or the socket cannot be made (logged).
  static std::unique_ptr<Listener> create(const std::string& serviceName,
                                          ConnectionHandler onConnection, PeerPolicy policy = {});
  // Stops accepting, removes the socket and releases the name. Connections
  // already handed out stay open.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void resume();
  void suspend();
  const std::string& serviceName() const { return name_; }

 private:
  Listener() = default;
  void run();
  void accept();

  std::string name_;
  std::string socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> accepting_{false};
  std::atomic<bool> stopping_{false};
  ConnectionHandler onConnection_;
  PeerPolicy policy_;
  std::thread thread_;
};

struct ConnectOptions {
  PeerPolicy policy;
  // How the handler reaches the thread it must run on (the player passes its
  // main queue); empty runs it on the connector's own thread.
  std::function<void(std::function<void()>)> post;
};

// Connects to the service in the background and calls `handler` exactly
// once, through options.post, within about `bound`: with the new connection
// (not started), or with nullptr when nobody serves the name, the peer was
// refused, or no greeting came in time.
void connectToService(const std::string& serviceName, std::chrono::milliseconds bound,
                      std::function<void(std::shared_ptr<Connection>)> handler,
                      ConnectOptions options = {});

}  // namespace jv::bridge
