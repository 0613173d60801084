// One open bridge connection: calls in both directions over one socket.
//
// Either end may call at any time, and calls may overlap: each is answered
// exactly once, by its reply frame or, when the connection ends first, with
// Reply::Status::disconnected. A frame that is too large or not a message
// ends the connection (and only it).
//
// Threads: a connection reads on a thread of its own, started by start().
// Incoming calls and replies are handed over on that thread, so handlers
// must not block: a handler that has work to do moves it elsewhere and
// answers later through its Responder, from any thread. The close handler
// runs once, on the reader thread, after every call in flight was failed.
//
// Lifetime: the reader thread keeps the connection alive until it ends;
// close() ends it. A connection that was never started is closed by its
// destructor.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/transport/frame.h"

namespace jv::bridge {

struct Reply {
  enum class Status { ok, error, disconnected };
  Status status = Status::ok;
  std::string result;  // ok
  ErrorInfo error;     // error

  static Reply ok(std::string text) { return {Status::ok, std::move(text), {}}; }
  static Reply failure(ErrorInfo info) { return {Status::error, {}, std::move(info)}; }
  static Reply disconnected() { return {Status::disconnected, {}, {}}; }
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Answers one incoming call; only the first use sends anything, and a
  // `disconnected` reply is sent as nothing at all.
  using Responder = std::function<void(const Reply&)>;
  using CallHandler = std::function<void(const Message& call, Responder respond)>;
  using ReplyHandler = std::function<void(const Reply&)>;
  using CloseHandler = std::function<void()>;

  // Takes ownership of a connected socket whose peer is `peerUid`.
  static std::shared_ptr<Connection> adopt(int fd, uid_t peerUid);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts reading. Call once, after which calls may arrive at `onCall`.
  void start(CallHandler onCall, CloseHandler onClose);
  // Calls the other end; `done` gets the reply, or `disconnected` (also at
  // once when the connection has already ended).
  void call(const std::string& target, const std::string& action, const Json::Value& params,
            ReplyHandler done);
  // Ends the connection: calls in flight fail, the close handler runs.
  void close();
  bool isOpen() const { return open_.load(); }
  uid_t peerUid() const { return peerUid_; }

 private:
  Connection(int fd, uid_t peerUid) : fd_(fd), peerUid_(peerUid) {}
  void readLoop();
  void handle(Message message);
  bool send(const Message& message);
  void finish();

  const int fd_;
  const uid_t peerUid_;
  std::atomic<bool> open_{true};
  std::atomic<bool> started_{false};
  std::mutex writeMutex_;  // frames are written whole, one at a time
  std::mutex mutex_;       // guards the fields below
  bool ended_ = false;     // calls in flight were failed; no new ones
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, ReplyHandler> pending_;
  CallHandler onCall_;
  CloseHandler onClose_;
};

}  // namespace jv::bridge
