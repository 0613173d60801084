#include "bridge/transport/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace jv::bridge {

std::shared_ptr<Connection> Connection::adopt(int fd, uid_t peerUid) {
  return std::shared_ptr<Connection>(new Connection(fd, peerUid));
}

Connection::~Connection() {
  // Only a connection that never started still owns its socket here; a
  // started one closed it when its reader ended.
  if (!started_.load()) ::close(fd_);
}

void Connection::start(CallHandler onCall, CloseHandler onClose) {
  if (started_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    onCall_ = std::move(onCall);
    onClose_ = std::move(onClose);
  }
  std::thread([self = shared_from_this()] { self->readLoop(); }).detach();
}

void Connection::call(const std::string& target, const std::string& action,
                      const Json::Value& params, ReplyHandler done) {
  Message m;
  m.kind = Message::Kind::call;
  m.target = target;
  m.action = action;
  m.params = params.isObject() ? params : Json::Value(Json::objectValue);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!ended_ && open_.load()) {
      m.id = nextId_++;
      pending_[m.id] = done;
    }
  }
  if (m.id == 0) {
    done(Reply::disconnected());
    return;
  }
  if (!send(m)) {
    // Not sent: answer here unless the reader's clean-up already did.
    ReplyHandler mine;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = pending_.find(m.id);
      if (it != pending_.end()) {
        mine = std::move(it->second);
        pending_.erase(it);
      }
    }
    if (mine) mine(Reply::disconnected());
  }
}

void Connection::close() {
  if (!started_.load()) {
    // Nobody reads: end it here.
    open_ = false;
    std::lock_guard<std::mutex> guard(writeMutex_);
    ::shutdown(fd_, SHUT_RDWR);
    return;
  }
  std::lock_guard<std::mutex> guard(writeMutex_);
  if (open_.load()) ::shutdown(fd_, SHUT_RDWR);  // wakes the reader
}

bool Connection::send(const Message& message) {
  auto payload = writeMessage(message);
  if (!payload || payload->size() > kMaxFrameBytes) return false;
  const std::string frame = encodeFrame(*payload);
  std::lock_guard<std::mutex> guard(writeMutex_);
  if (!open_.load()) return false;
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::shutdown(fd_, SHUT_RDWR);
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void Connection::readLoop() {
  FrameReader reader;
  std::vector<char> buffer(64 * 1024);
  bool good = true;
  while (good) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.append(buffer.data(), static_cast<std::size_t>(n));
    std::string payload;
    for (;;) {
      const auto status = reader.next(payload);
      if (status == FrameReader::Status::needMore) break;
      if (status == FrameReader::Status::tooLarge) {
        good = false;
        break;
      }
      auto message = parseMessage(payload);
      if (!message) {
        good = false;
        break;
      }
      handle(std::move(*message));
    }
  }
  finish();
}

void Connection::handle(Message message) {
  if (message.kind == Message::Kind::reply) {
    ReplyHandler done;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = pending_.find(message.id);
      if (it == pending_.end()) return;  // not ours, or already failed
      done = std::move(it->second);
      pending_.erase(it);
    }
    done(message.error ? Reply::failure(*message.error) : Reply::ok(std::move(message.result)));
    return;
  }
  CallHandler onCall;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    onCall = onCall_;
  }
  std::weak_ptr<Connection> weak = weak_from_this();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t id = message.id;
  Responder respond = [weak, answered, id](const Reply& reply) {
    if (answered->exchange(true)) return;
    auto self = weak.lock();
    if (!self || reply.status == Reply::Status::disconnected) return;
    Message m;
    m.kind = Message::Kind::reply;
    m.id = id;
    if (reply.status == Reply::Status::error) {
      m.error = reply.error;
    } else {
      m.result = reply.result;
    }
    self->send(m);
  };
  if (onCall) {
    onCall(message, respond);
  } else {
    respond(Reply::failure({"jv.bridge", 0, "no handler"}));
  }
}

void Connection::finish() {
  std::map<std::uint64_t, ReplyHandler> pending;
  CloseHandler onClose;
  {
    std::lock_guard<std::mutex> writeGuard(writeMutex_);
    open_ = false;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ended_ = true;
    pending.swap(pending_);
    onClose = std::move(onClose_);
    onCall_ = nullptr;
  }
  for (auto& [id, done] : pending) done(Reply::disconnected());
  if (onClose) onClose();
}

}  // namespace jv::bridge
