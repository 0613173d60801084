// The host's end of the bridge: it publishes the service the player
// connects to, announces it, and relays actions both ways.
//
// Made at the first "caller" call: it takes the service name (a Listener on
// the transport), resumes it and posts the D-Bus notice
// "<service>.started" (object: the service name, user info {"service": …}).
// Every accepted player connection becomes the current one; the one it
// replaces is closed. Only the end of the current connection clears it.
// Peers of another uid are refused by the transport and logged.
//
// Host actions go to the current player; an action whose connection ends
// before the reply fails with nodeXPCNotConnect (1001). Player actions with
// target "drive" go to the JavaScript callee (through the hook the add-on
// installs), "player" goes back to the player, anything else is refused
// with notSupported (-1).
#pragma once

#include <json/json.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/libJivPlayer/NodeErrorType.h"
#include "bridge/transport/endpoint.h"

namespace jv::bridge {

class XPCCaller {
 public:
  using Done = std::function<void(Outcome)>;
  // Runs the JavaScript callee with the action and its params as JSON text;
  // answers with the callee's text (empty when it gave none) or an error.
  using JSHook =
      std::function<void(const std::string& action, const std::string& paramsJson, Done done)>;

  // The first use makes it and starts the service.
  static XPCCaller& shared();
  // Whether shared() has been made.
  static bool exists();

  // "caller": parses the params text, launches or relays, logs, answers.
  void call(const std::string& action, const std::string& paramsJson, Done done);
  void setJSHook(JSHook hook);
  // The host is going: the player connection and the listener are dropped.
  void invalidate();

 private:
  XPCCaller();
  void postServiceStart();
  void resumeActionerIfNeeds();
  void accept(std::shared_ptr<Connection> connection);
  void perform(const std::string& action, const Json::Value& params, Done done);
  void servePlayer(std::shared_ptr<Connection> connection, const Message& call,
                   Connection::Responder respond);
  void playerAction(std::shared_ptr<Connection> connection, const std::string& target,
                    const std::string& action, const Json::Value& params, bool needCurrent,
                    Done done);
  void callJSAction(const std::string& action, const Json::Value& params, Done done);
  std::shared_ptr<Connection> current() const;

  mutable std::mutex mutex_;
  std::unique_ptr<Listener> listener_;
  std::shared_ptr<Connection> current_;
  bool invalidated_ = false;
  JSHook jsHook_;
};

// Posts one distributed notice on the session bus; false when it could not.
bool postDistributedNotification(const std::string& name, const std::string& object,
                                 const std::string& userInfoJson);

}  // namespace jv::bridge
