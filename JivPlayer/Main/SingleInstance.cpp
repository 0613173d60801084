/*
 * Lets one process hold a service name and lets others pass it their arguments. The holder calls
 * acquire, then listen; an incoming call goes from the connection to the handler, then to the main
 * queue, where the callback runs and the reply is sent. handOver is the caller's side: it
 * connects, sends the arguments and waits for that reply, all within one time limit.
 */
#include "Main/SingleInstance.h"

#include <QDir>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/transport/endpoint.h"
#include "platform/MainQueue.h"

namespace bridge = jv::bridge;

namespace {

constexpr const char* kTarget = "shell";
constexpr const char* kAction = "handOver";

}  // namespace

// What the listener's connections reach; it outlives the SingleInstance
// for connections still open.
struct SingleInstance::Handler {
  // Guards onArguments, which listen may replace while a call is being served.
  std::mutex mutex;
  std::function<void(const QStringList&)> onArguments;

  void serve(const bridge::Message& call, const bridge::Connection::Responder& respond) {
    if (call.target != kTarget || call.action != kAction)
      return respond(bridge::Reply::ok("Not Support"));
    QStringList arguments;
    for (const Json::Value& v : call.params["arguments"]) {
      // Items that are not strings are dropped; the rest keep their order.
      if (v.isString()) arguments << QString::fromStdString(v.asString());
    }
    std::function<void(const QStringList&)> deliver;
    {
      // Copies the callback so that it runs without the lock held and may itself call listen.
      std::lock_guard<std::mutex> guard(mutex);
      deliver = onArguments;
    }
    // Answered once the main thread has taken the arguments.
    jv::MainQueue::shared().async([deliver, arguments, respond] {
      if (deliver) deliver(arguments);
      respond(bridge::Reply::ok(std::string()));
    });
  }
};

SingleInstance::SingleInstance() : handler_(std::make_shared<Handler>()) {}

// Drops the listener before any member is destroyed, whatever their order of declaration.
SingleInstance::~SingleInstance() { listener_.reset(); }

bool SingleInstance::acquire() {
  QDir().mkpath(QString::fromStdString(bridge::runtimeDirectory()));
  // Held weakly by the connections: a call that comes after the handler is gone is answered as
  // disconnected, while one being served keeps it alive until serve returns.
  std::weak_ptr<Handler> weak = handler_;
  listener_ =
      bridge::Listener::create(kName, [weak](std::shared_ptr<bridge::Connection> connection) {
        connection->start(
            [weak](const bridge::Message& call, bridge::Connection::Responder respond) {
              if (auto handler = weak.lock()) return handler->serve(call, respond);
              respond(bridge::Reply::disconnected());
            },
            {});
      });
  return listener_ != nullptr;
}

bool SingleInstance::listen(std::function<void(const QStringList&)> handler) {
  if (!listener_) return false;
  {
    std::lock_guard<std::mutex> guard(handler_->mutex);
    handler_->onArguments = std::move(handler);
  }
  // Resumed only after the callback is stored, so the first call finds it.
  listener_->resume();
  return true;
}

bool SingleInstance::handOver(const QStringList& arguments, int boundMs) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers connecting, retries and the reply: with a bound of 1000 ms and 300 spent
  // connecting, 700 remain.
  const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  auto remaining = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  std::shared_ptr<bridge::Connection> connection;
  while (true) {
    // The holder may not listen yet: try again while it holds the name.
    auto got = std::make_shared<std::promise<std::shared_ptr<bridge::Connection>>>();
    bridge::connectToService(kName, remaining(), [got](std::shared_ptr<bridge::Connection> c) {
      got->set_value(std::move(c));
    });
    // This wait has no limit of its own; it relies on connectToService calling back on failure
    // too.
    connection = got->get_future().get();
    if (connection || remaining().count() == 0 || !bridge::isNameHeld(kName)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!connection) return false;
  connection->start({}, {});
  Json::Value list(Json::arrayValue);
  for (const QString& a : arguments) list.append(a.toStdString());
  Json::Value params(Json::objectValue);
  params["arguments"] = list;
  // Shared with the callback, so a reply arriving after the time is up still has a live promise to
  // fill.
  auto answered = std::make_shared<std::promise<bridge::Reply>>();
  connection->call(kTarget, kAction, params,
                   [answered](const bridge::Reply& r) { answered->set_value(r); });
  std::future<bridge::Reply> reply = answered->get_future();
  // get() runs only once the reply is ready, so it cannot block past the deadline.
  const bool ok = reply.wait_for(remaining()) == std::future_status::ready &&
                  reply.get().status == bridge::Reply::Status::ok;
  connection->close();
  return ok;
}
