// A host for the player's tests, on the same transport: it serves the
// service name in the test's private runtime folder, records every call the
// player makes and answers from a script.
#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/Drivespan/BridgeResult.h"
#include "bridge/Drivespan/ZubrekMac.h"
#include "bridge/transport/endpoint.h"

namespace jv::bridge::testing {

using namespace std::chrono_literals;
inline constexpr auto kPatience = std::chrono::seconds(20);  // only a broken test waits this long

// Polls `done` until it holds or the patience runs out.
template <class F>
bool eventually(F done) {
  // The condition is tested before the clock, so one that already holds returns without a sleep.
  // It runs on the calling thread many times over, so it must be repeatable.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Waits for a completion's one result.
template <class T>
struct Awaited {
  std::promise<Result<T>> promise;
  std::future<Result<T>> future = promise.get_future();
  // The callback keeps a pointer to this object, so the object must stay in place until the answer
  // has come. The promise takes one value: a second answer would throw from set_value.
  Completion<T> completion() {
    return [this](Result<T> r) { promise.set_value(std::move(r)); };
  }
  // Good for one call, because future.get() uses the future up. A timeout becomes an ordinary
  // error result, so the test fails at its own check instead of hanging.
  Result<T> get() {
    if (future.wait_for(kPatience) != std::future_status::ready) {
      return BridgeError{"test", -1, "no answer"};
    }
    return future.get();
  }
};

struct RecordedCall {
  std::string target, action;
  Json::Value params;
};

// mutex_ guards the connections, scripts and recorded calls, which the test and the transport's
// callbacks both use. It is not recursive, so connections are started, closed and called, and
// scripts run, with it released.
class FakeHost {
 public:
  // How the host answers one action; nullopt: never.
  using Script = std::function<std::optional<Reply>(const RecordedCall&)>;

  // closeReplaced: like the real host, a new connection closes the older ones.
  explicit FakeHost(PeerPolicy policy = {}, bool closeReplaced = false) {
    listener_ = Listener::create(
        ZubrekMac::serviceId,
        [this, closeReplaced](std::shared_ptr<Connection> c) {
          // The older connections are copied before the new one joins the list, so it does not
          // close itself. Closed ones stay listed, which makes connectionCount() the number ever
          // accepted.
          std::vector<std::shared_ptr<Connection>> older;
          {
            std::lock_guard<std::mutex> guard(mutex_);
            if (closeReplaced) older = connections_;
            connections_.push_back(c);
          }
          for (auto& o : older) o->close();
          c->start(
              [this, c](const Message& m, Connection::Responder respond) { serve(m, respond); },
              {});
        },
        std::move(policy));
    if (listener_) listener_->resume();
  }
  ~FakeHost() {
    // The listener goes first: a connection accepted after closeAll() has copied the list would be
    // left open.
    listener_.reset();
    closeAll();
  }

  bool listening() const { return listener_ != nullptr; }
  void answer(const std::string& action, Script script) {
    std::lock_guard<std::mutex> guard(mutex_);
    scripts_[action] = std::move(script);
  }
  void answerText(const std::string& action, std::string text) {
    answer(action, [text](const RecordedCall&) { return Reply::ok(text); });
  }

  std::vector<RecordedCall> calls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  std::vector<RecordedCall> callsOf(const std::string& action) {
    std::vector<RecordedCall> out;
    // calls() takes the lock itself and returns a copy, so this method must not hold mutex_ here.
    for (auto& c : calls()) {
      if (c.action == action) out.push_back(c);
    }
    return out;
  }
  std::size_t connectionCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return connections_.size();
  }
  std::shared_ptr<Connection> latest() {
    std::lock_guard<std::mutex> guard(mutex_);
    return connections_.empty() ? nullptr : connections_.back();
  }
  void closeAll() {
    std::vector<std::shared_ptr<Connection>> all;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      all = connections_;
    }
    for (auto& c : all) c->close();
  }
  // Calls the player over the latest connection.
  Reply callPlayer(const std::string& target, const std::string& action,
                   const Json::Value& params = Json::Value(Json::objectValue)) {
    // Blocks until the player replies. No connection and no reply in time both come back as
    // disconnected, so a test cannot tell them apart.
    auto c = latest();
    if (!c) return Reply::disconnected();
    std::promise<Reply> got;
    auto future = got.get_future();
    c->call(target, action, params, [&got](const Reply& r) { got.set_value(r); });
    if (future.wait_for(kPatience) != std::future_status::ready) return Reply::disconnected();
    return future.get();
  }

 private:
  void serve(const Message& m, Connection::Responder respond) {
    RecordedCall call{m.target, m.action, m.params};
    Script script;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Recorded before the answer goes out, so a test that has seen the reply also finds the call
      // in calls().
      calls_.push_back(call);
      auto it = scripts_.find(m.action);
      if (it != scripts_.end()) script = it->second;
    }
    // An action without a script succeeds with an empty object. A script that returns nullopt
    // leaves the responder unused, and the player's call stays unanswered.
    if (!script) return respond(Reply::ok("{}"));
    if (auto reply = script(call)) respond(*reply);
  }

  std::mutex mutex_;
  std::unique_ptr<Listener> listener_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::map<std::string, Script> scripts_;
  std::vector<RecordedCall> calls_;
};

}  // namespace jv::bridge::testing
