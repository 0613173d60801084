/*
 * Carries calls both ways between the JavaScript side and the player. JavaScript enters through
 * call(), which either launches the player or sends the action over the current connection. The
 * player connects to the listener, and its calls go through servePlayer() to the JavaScript hook
 * or back over its own connection. The listener, the current connection, the hook and the
 * invalidated flag share one mutex, which is released before connections are closed or the hook
 * runs. Results and failures alike arrive through a Done callback.
 */
#include "bridge/libJivPlayer/XPCCaller.h"

#include <atomic>
#include <thread>

#include "bridge/libJivPlayer/NodeLog.h"
#include "bridge/libJivPlayer/PlayerLaunch.h"
#include "bridge/transport/json_text.h"

namespace jv::bridge {
namespace {

// Lets exists() answer without creating the caller, as shared() would.
std::atomic<XPCCaller*> made{nullptr};

void log(const std::string& line) { NodeLog::shared().log(line); }

const std::string& startedName() {
  static const std::string name = std::string(kHostServiceName) + ".started";
  return name;
}

}  // namespace

XPCCaller& XPCCaller::shared() {
  // Never destroyed: node's clean-up hook invalidates it instead.
  static XPCCaller* caller = [] {
    auto* c = new XPCCaller();
    // Set before the start notice goes out, so exists() is already true while the service starts.
    made = c;
    log("⚪️[callNode] XPCCaller init");
    c->postServiceStart();
    return c;
  }();
  return *caller;
}

bool XPCCaller::exists() { return made.load() != nullptr; }

XPCCaller::XPCCaller() = default;

void XPCCaller::postServiceStart() {
  // The listener comes up before the notice, so a player that reacts to it at once has something
  // to connect to.
  resumeActionerIfNeeds();
  Json::Value info(Json::objectValue);
  info["service"] = kHostServiceName;
  postDistributedNotification(startedName(), kHostServiceName, *writeJson(info));
}

// Can be called again: an existing listener is kept and only resumed, and one that could not be
// created is tried again on the next call.
void XPCCaller::resumeActionerIfNeeds() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!listener_) {
    listener_ = Listener::create(
        kHostServiceName, [this](std::shared_ptr<Connection> c) { accept(std::move(c)); },
        PeerPolicy{::geteuid(), [](const std::string& line) { log("⚪️[callNode] " + line); }});
    if (!listener_) return;
  }
  listener_->resume();
}

void XPCCaller::accept(std::shared_ptr<Connection> connection) {
  log("\n⚪️[callNode] XPCDelegate listener = [" + std::string(kHostServiceName) +
      "] newConnection = [uid " + std::to_string(connection->peerUid()) + "]\n");
  std::shared_ptr<Connection> replaced;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // A connection that arrives after invalidate() is closed here and never becomes current.
    if (invalidated_) {
      connection->close();
      return;
    }
    replaced = std::move(current_);
    current_ = connection;
  }
  // Weak, because the connection holds these handlers: a strong pointer would keep it alive
  // through itself.
  std::weak_ptr<Connection> weak = connection;
  connection->start(
      [this, weak](const Message& call, Connection::Responder respond) {
        auto c = weak.lock();
        if (!c) return;
        // Each call gets its own thread, so a slow JavaScript answer does not hold up the
        // connection's delivery. Calls can therefore overlap and finish out of order, and the
        // strong pointer keeps the connection alive meanwhile.
        std::thread([this, c, call, respond] { servePlayer(c, call, respond); }).detach();
      },
      [this, weak] {
        {
          // Only the end of the current connection clears it.
          std::lock_guard<std::mutex> guard(mutex_);
          // When a replaced connection ends, current_ already points to the newer one, so the
          // comparison fails and the newer one stays.
          if (current_ && current_ == weak.lock()) current_.reset();
        }
        log("🔴[callPlayer] XPCActioner ~deinit ~JivPlayerNode.XPCActioner");
      });
  // The player keeps one connection: an older one is closed.
  if (replaced) replaced->close();
}

std::shared_ptr<Connection> XPCCaller::current() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return current_;
}

void XPCCaller::setJSHook(JSHook hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  jsHook_ = std::move(hook);
}

void XPCCaller::call(const std::string& action, const std::string& paramsJson, Done done) {
  auto failed = [action, paramsJson, done](const ErrorInfo& error) {
    log("⚪️[callNode] action = [" + action + "] params = [" + redactedJsonText(paramsJson) +
        "] error = [" +
        (nodeErrorName(error).empty() ? error.domain + " " + std::to_string(error.code)
                                      : nodeErrorName(error)) +
        "]");
    done(error);
  };
  auto params = parseJson(paramsJson);
  if (!params || !params->isObject())
    return failed(toErrorInfo(NodeErrorType::playerParamsInvalid));
  const Json::Value parsed = *params;
  perform(action, parsed, [action, parsed, done, failed](Outcome outcome) {
    if (auto* error = std::get_if<ErrorInfo>(&outcome)) return failed(*error);
    const std::string& result = std::get<std::string>(outcome);
    log("⚪️[callNode] action = [" + action + "] params = [" + redactedJson(parsed) +
        "] result = [" + redactedJsonText(result) + "]");
    done(result);
  });
}

void XPCCaller::perform(const std::string& action, const Json::Value& params, Done done) {
  // Launch actions are answered here and need no connection, so they work while the player is not
  // running.
  if (launchRegistry().count(action)) {
    switch (launchPlayer(action, params)) {
      case LaunchOutcome::ok:
        return done(std::string("OK"));
      case LaunchOutcome::paramsInvalid:
        return done(toErrorInfo(NodeErrorType::playerParamsInvalid));
      case LaunchOutcome::spawnFailed:
        return done(toErrorInfo(NodeErrorType::nodeOpenFileURLFailed));
    }
  }
  // Passing true makes a successful reply count only while some connection is still current.
  playerAction(current(), "player", action, params, true, std::move(done));
}

void XPCCaller::playerAction(std::shared_ptr<Connection> connection, const std::string& target,
                             const std::string& action, const Json::Value& params, bool needCurrent,
                             Done done) {
  const std::string shown = redactedJson(params);
  auto notConnected = [action, shown, done] {
    log("🔴[callPlayer] action = [" + action + "] params = [" + shown + "] error = [" +
        caseName(NodeErrorType::nodeXPCNotConnect) + "] \n");
    done(toErrorInfo(NodeErrorType::nodeXPCNotConnect));
  };
  // A missing connection and one lost during the call end in the same error, so callers handle one
  // case.
  if (!connection) return notConnected();
  connection->call(target, action, params,
                   [this, action, shown, done, notConnected, needCurrent](const Reply& reply) {
                     if (reply.status == Reply::Status::disconnected) return notConnected();
                     // The player's own error goes on unchanged, before the check for a current
                     // connection.
                     if (reply.status == Reply::Status::error) return done(reply.error);
                     // Tests that any connection is current, not that it is the one which carried
                     // this call.
                     if (needCurrent && !current()) return notConnected();
                     log("🔴[callPlayer] action = [" + action + "] params = [" + shown +
                         "] result = [" + redactedJsonText(reply.result) + "] \n");
                     done(reply.result);
                   });
}

void XPCCaller::servePlayer(std::shared_ptr<Connection> connection, const Message& call,
                            Connection::Responder respond) {
  Done answer = [respond](Outcome outcome) {
    // respond gets exactly one of the two reply kinds, since the early return skips the success
    // path.
    if (auto* error = std::get_if<ErrorInfo>(&outcome)) return respond(Reply::failure(*error));
    respond(Reply::ok(std::get<std::string>(outcome)));
  };
  if (call.target == "drive") return callJSAction(call.action, call.params, answer);
  if (call.target == "player") {
    // The call goes back over the connection it came from, even if a newer one is current, and
    // passes false so that its reply does not depend on current().
    return playerAction(connection, "player", call.action, call.params, false, answer);
  }
  answer(toErrorInfo(NodeErrorType::notSupported));
}

void XPCCaller::callJSAction(const std::string& action, const Json::Value& params, Done done) {
  const std::string shown = redactedJson(params);
  auto failed = [action, shown, done](const ErrorInfo& error) {
    // An exception from the callee has no case name, so it is passed on without a log line here.
    if (!nodeErrorName(error).empty()) {
      log("🟢[callJS] action = [" + action + "] params = [" + shown + "] error = [" +
          nodeErrorName(error) + "]");
    }
    done(error);
  };
  JSHook hook;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Copied under the lock and run outside it, so the hook may call back into this object without
    // deadlock and setJSHook() may replace it meanwhile.
    hook = jsHook_;
  }
  if (!hook) return failed(toErrorInfo(NodeErrorType::jsQueueNotObtained));
  const auto json = writeJson(params);
  if (!json) return failed(toErrorInfo(NodeErrorType::jsParamsInvalid));
  hook(action, *json, [action, shown, done, failed](Outcome outcome) {
    if (auto* error = std::get_if<ErrorInfo>(&outcome)) return failed(*error);
    const std::string& result = std::get<std::string>(outcome);
    // Empty text counts as a failure, so a callee with nothing to report must still return some
    // text.
    if (result.empty()) return failed(toErrorInfo(NodeErrorType::jsResultEmpty));
    log("🟢[callJS] action = [" + action + "] params = [" + shown + "] result = [" +
        redactedJsonText(result) + "]");
    done(result);
  });
}

void XPCCaller::invalidate() {
  std::shared_ptr<Connection> connection;
  std::unique_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set in the same locked step that takes the connection out, so accept() cannot install a new
    // one afterwards.
    invalidated_ = true;
    connection = std::move(current_);
    listener = std::move(listener_);
  }
  // Closed after the lock is released, because the handler for a connection's end takes the same
  // mutex.
  if (connection) connection->close();
  if (listener) listener->suspend();
  listener.reset();
  log("⚪️[callNode] XPCCaller invalidate: actioner = nil listener = nil");
}

}  // namespace jv::bridge
