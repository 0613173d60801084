// The player's end of the channel to the host: connecting, requests with a
// reply, one-way events, and routing every action by its target.
//
// XPCService keeps at most one current XPCActioner, the player's side of
// one connection. It connects on demand: a request or event that finds the
// host running but no connection starts one hand-over, and requests that
// come while it runs wait for the same hand-over rather than start their
// own, so one connection results. There is no reconnection by itself: after
// the current connection ends, the next request, event or service-started
// notice connects again.
//
// When the current connection ends, the actioner is cleared and the
// delegate hears driveDidDisconnect(). A connection that is no longer the
// current one ends quietly, and so does one that ends while a hand-over
// brings its successor. Calls in flight on an ending connection fail
// with driveNotReachable (4003).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/Drivespan/NodeAction.h"
#include "bridge/transport/endpoint.h"

namespace jv::bridge {

class Drivespan;
using Job = std::function<void()>;

// What the channel takes from its surroundings; tests replace parts.
struct ChannelEnvironment {
  std::function<bool()> isHostRunning;           // default: ZubrekMac::isRunning
  PeerPolicy peerPolicy;                         // default: our uid, refusals to the system log
  std::chrono::milliseconds connectBound{5000};  // how long a hand-over may take
  std::function<void(Job)> postToMain;           // default: the main queue
  std::function<void(Job)> runInBackground;      // default: a thread of its own per job
};
// The environment with every empty part filled with its default.
ChannelEnvironment withDefaults(ChannelEnvironment environment);

class XPCActioner : public NodeActionProtocol {
 public:
  XPCActioner(std::shared_ptr<Connection> connection, std::weak_ptr<NodeActionProtocol> bridge);
  // Dropping the actioner closes its connection.
  ~XPCActioner() override;

  // "player": the local facade; "drive": the host over the connection; any
  // other target, or no object for it: driveNotReachable.
  void performAction(const std::string& target, const std::string& action,
                     const Json::Value& params, Completion<std::string> completion) override;
  const std::shared_ptr<Connection>& connection() const { return connection_; }

 private:
  std::shared_ptr<Connection> connection_;
  std::weak_ptr<NodeActionProtocol> bridge_;
};

class XPCService : public std::enable_shared_from_this<XPCService> {
 public:
  XPCService(std::weak_ptr<Drivespan> bridgeActioner, ChannelEnvironment environment);

  std::shared_ptr<XPCActioner> xpcActioner() const;
  // Hands over the service and sets the connection up; `completion` runs
  // once, on the main thread, with the current actioner or nothing.
  void connect(std::function<void(std::shared_ptr<XPCActioner>)> completion);
  // driveNotRunning before anything else when the host does not run; the
  // current actioner; or a new one (driveNotReachable when none results).
  void driveActioner(Completion<std::shared_ptr<XPCActioner>> completion);
  // Sends `action` with target "drive"; the reply text, which must be UTF-8
  // (else driveResultInvalid).
  void driveRequest(CalleeAction action, const Json::Value& params,
                    Completion<std::string> completion);
  // driveRequest with the reply decoded by `decode`.
  template <class T>
  void driveAction(CalleeAction action, const Json::Value& params,
                   Result<T> (*decode)(std::string_view), Completion<T> completion) {
    driveRequest(action, params, [decode, completion](Result<std::string> r) {
      if (!r.ok()) return completion(r.error());
      completion(decode(r.value()));
    });
  }
  // Fire and forget, in the background. Nothing is sent when the value is
  // absent (it did not encode) or not a JSON object; failures are dropped.
  // `settled`, when given, runs once the event was answered, failed or
  // dropped (the application waits for its exit notice with it).
  void driveEvent(CalleeAction action, std::optional<Json::Value> value,
                  std::function<void()> settled = {});

  const ChannelEnvironment& environment() const { return env_; }

 private:
  void handOver(std::shared_ptr<Connection> connection);

  std::weak_ptr<Drivespan> bridge_;
  const ChannelEnvironment env_;
  mutable std::mutex mutex_;
  std::shared_ptr<XPCActioner> current_;
  bool connecting_ = false;
  bool endedWhileConnecting_ = false;  // the current connection ended during a hand-over
  std::vector<std::function<void(std::shared_ptr<XPCActioner>)>> waiting_;
};

bool isValidUtf8(std::string_view text);

}  // namespace jv::bridge
