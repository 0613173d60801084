/*
 * Keeps the connection to the host and routes actions over it. A request passes from driveRequest
 * to driveActioner, which uses the current actioner or calls connect; connect queues callers
 * behind one attempt, and handOver installs the result, informs the delegate and answers the
 * queue. The mutex guards the current actioner, the queue and the two hand-over flags, and is
 * released before callbacks run. Handlers given to a connection hold weak pointers, so they keep
 * neither the service nor the actioner alive.
 */
#include "bridge/Drivespan/XPCService.h"

#include <thread>

#include "bridge/Drivespan/Drivespan.h"
#include "bridge/Drivespan/ZubrekMac.h"
#include "platform/MainQueue.h"
#include "platform/SystemLog.h"

namespace jv::bridge {

// The service calls these functions without testing them, so none may stay empty; parts already
// set are kept.
ChannelEnvironment withDefaults(ChannelEnvironment e) {
  if (!e.isHostRunning) e.isHostRunning = [] { return ZubrekMac::isRunning(); };
  if (!e.peerPolicy.log) {
    e.peerPolicy.log = [](const std::string& line) {
      SystemLogHandle(SystemLog::kIdent, "general")
          .write(SystemLog::Type::Error, QString::fromStdString("Drivespan: " + line));
    };
  }
  if (!e.postToMain) e.postToMain = [](Job job) { MainQueue::shared().async(std::move(job)); };
  // Nothing joins the detached thread, so a job must own or weakly hold whatever it uses.
  if (!e.runInBackground) e.runInBackground = [](Job job) { std::thread(std::move(job)).detach(); };
  return e;
}

// Decodes each sequence to its code point and checks its range, not just the byte pattern. E2 82
// AC gives 2, then 130, then 0x20AC, which is at least 0x800 and passes; C0 80 gives 0, below
// 0x80, and fails as overlong. Empty text is valid.
bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    const unsigned char c = s[i];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // n counts the continuation bytes after the lead byte; cp starts with the lead byte's
      // payload bits.
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The rest includes the lead byte, so it must be larger than n: a three-byte lead with two
    // bytes left (2 <= 2) fails here, before the loop could read past the end.
    if (text.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects forms longer than needed, values above the Unicode range, and surrogates.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

XPCActioner::XPCActioner(std::shared_ptr<Connection> connection,
                         std::weak_ptr<NodeActionProtocol> bridge)
    : connection_(std::move(connection)), bridge_(std::move(bridge)) {}

// The close comes with the last shared_ptr, so a caller still holding the actioner delays it.
XPCActioner::~XPCActioner() { connection_->close(); }

void XPCActioner::performAction(const std::string& target, const std::string& action,
                                const Json::Value& params, Completion<std::string> completion) {
  const auto t = xpcTargetFrom(target);
  if (!t) return completion(XPCError::driveNotReachable);
  if (*t == XPCTarget::player) {
    auto bridge = bridge_.lock();
    if (!bridge) return completion(XPCError::driveNotReachable);
    return bridge->performAction(target, action, params, std::move(completion));
  }
  // The handler captures the completion but not the actioner, so a pending call does not keep the
  // connection open.
  connection_->call(target, action, params, [completion](const Reply& reply) {
    switch (reply.status) {
      case Reply::Status::ok:
        return completion(reply.result);
      case Reply::Status::error:
        return completion(reply.error);
      case Reply::Status::disconnected:
        return completion(XPCError::driveNotReachable);
    }
  });
}

XPCService::XPCService(std::weak_ptr<Drivespan> bridgeActioner, ChannelEnvironment environment)
    : bridge_(std::move(bridgeActioner)), env_(withDefaults(std::move(environment))) {}

std::shared_ptr<XPCActioner> XPCService::xpcActioner() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return current_;
}

void XPCService::connect(std::function<void(std::shared_ptr<XPCActioner>)> completion) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    waiting_.push_back(std::move(completion));
    // An attempt is under way; its handOver will answer the callback just queued.
    if (connecting_) return;
    connecting_ = true;
  }
  // Needs a service owned by a shared_ptr. Otherwise this pointer is empty, the new connection is
  // closed on arrival and the queued callbacks never run.
  std::weak_ptr<XPCService> weak = weak_from_this();
  connectToService(
      ZubrekMac::serviceId, env_.connectBound,
      [weak](std::shared_ptr<Connection> connection) {
        if (auto self = weak.lock()) {
          self->handOver(std::move(connection));
        } else if (connection) {
          // With the service gone nobody else would take over this connection.
          connection->close();
        }
      },
      ConnectOptions{env_.peerPolicy, env_.postToMain});
}

// A null connection means the attempt failed: the current actioner, if there is one, stays and is
// what the waiting callers get.
void XPCService::handOver(std::shared_ptr<Connection> connection) {
  std::shared_ptr<XPCActioner> actioner;
  std::shared_ptr<XPCActioner> replaced;
  if (connection) {
    actioner =
        std::make_shared<XPCActioner>(connection, std::weak_ptr<NodeActionProtocol>(bridge_));
  }
  std::vector<std::function<void(std::shared_ptr<XPCActioner>)>> waiting;
  std::shared_ptr<XPCActioner> current;
  bool lostMeanwhile = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (actioner) {
      // Moved out so that the old actioner is released after the lock, as its destructor closes
      // the connection and the end handler takes the same mutex.
      replaced = std::move(current_);
      current_ = actioner;
    }
    current = current_;
    waiting.swap(waiting_);
    connecting_ = false;
    // The end handler held this loss back in the hope of a successor; none came, so it is reported
    // below.
    lostMeanwhile = !actioner && endedWhileConnecting_;
    endedWhileConnecting_ = false;
  }
  // A replaced connection is closed quietly: its end is not current.
  replaced.reset();
  if (actioner) {
    std::weak_ptr<XPCService> weakService = weak_from_this();
    // The actioner owns the connection, so a strong pointer in the connection's handlers would
    // form a cycle and the closing destructor would never run.
    std::weak_ptr<XPCActioner> weakActioner = actioner;
    auto background = env_.runInBackground;
    connection->start(
        [weakActioner, background](const Message& call, Connection::Responder respond) {
          // Every call from the host runs as a task of its own.
          background([weakActioner, call, respond] {
            auto a = weakActioner.lock();
            // The host still gets an answer when the actioner is gone by the time the job runs.
            if (!a) return respond(Reply::failure(toBridgeError(XPCError::driveNotReachable)));
            a->performAction(call.target, call.action, call.params,
                             [respond](Result<std::string> r) {
                               respond(r.ok() ? Reply::ok(r.value()) : Reply::failure(r.error()));
                             });
          });
        },
        [weakService, weakActioner] {
          auto self = weakService.lock();
          auto ending = weakActioner.lock();
          if (!self || !ending) return;
          bool report = false;
          {
            std::lock_guard<std::mutex> guard(self->mutex_);
            // A replaced actioner no longer matches and ends without a report. The local strong
            // pointer keeps the actioner alive past the reset, so its destructor does not run
            // under the lock.
            if (self->current_ == ending) {
              self->current_.reset();
              // A hand-over under way may bring its successor (the host
              // closes the connection a newer one replaces): report the
              // loss only if none comes.
              if (self->connecting_) {
                self->endedWhileConnecting_ = true;
              } else {
                report = true;
              }
            }
          }
          if (!report) return;
          if (auto facade = self->bridge_.lock()) {
            if (auto delegate = facade->delegate()) delegate->driveDidDisconnect();
          }
        });
    // The delegate hears of the connection before the waiting requests are answered.
    if (auto facade = bridge_.lock()) {
      if (auto delegate = facade->delegate()) delegate->driveDidConnect();
    }
  }
  if (lostMeanwhile) {
    if (auto facade = bridge_.lock()) {
      if (auto delegate = facade->delegate()) delegate->driveDidDisconnect();
    }
  }
  // The queue was swapped out and connecting_ cleared, so a callback may call connect again and
  // start a new attempt.
  for (auto& done : waiting) done(current);
}

// The completion may run before this returns, or later from the hand-over.
void XPCService::driveActioner(Completion<std::shared_ptr<XPCActioner>> completion) {
  if (!env_.isHostRunning()) return completion(XPCError::driveNotRunning);
  if (auto a = xpcActioner()) return completion(a);
  connect([completion](std::shared_ptr<XPCActioner> a) {
    if (!a) return completion(XPCError::driveNotReachable);
    completion(a);
  });
}

void XPCService::driveRequest(CalleeAction action, const Json::Value& params,
                              Completion<std::string> completion) {
  const std::string name = rawValue(action);
  // Name and parameters are captured by value, because a hand-over can outlast the caller's
  // reference.
  driveActioner([name, params, completion](Result<std::shared_ptr<XPCActioner>> a) {
    if (!a.ok()) return completion(a.error());
    a.value()->performAction("drive", name, params, [completion](Result<std::string> r) {
      if (r.ok() && !isValidUtf8(r.value())) return completion(XPCError::driveResultInvalid);
      completion(std::move(r));
    });
  });
}

void XPCService::driveEvent(CalleeAction action, std::optional<Json::Value> value,
                            std::function<void()> settled) {
  std::weak_ptr<XPCService> weak = weak_from_this();
  // The job holds the service weakly, so a queued event does not prolong its life; if the service
  // is gone the event is dropped, but settled still runs.
  env_.runInBackground([weak, action, value = std::move(value), settled = std::move(settled)] {
    auto self = weak.lock();
    if (!value || !value->isObject() || !self) {
      if (settled) settled();
      return;
    }
    self->driveRequest(action, *value, [settled](Result<std::string>) {
      if (settled) settled();
    });
  });
}

}  // namespace jv::bridge
