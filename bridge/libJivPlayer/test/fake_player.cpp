// A stand-in for JivPlayer in the add-on's node tests, built from Drivespan.
//
// Like the player it is one instance per user: it holds the name
// "com.jivcloud.jivplayer.mac" on the bridge transport, and a second start
// hands its URL (the last argument) to the first over that name and exits.
// Its delegate records what reaches it; the tests read the record and
// steer it through the same socket with these actions (target "test"):
//   openURL {url}                    what a second start sends
//   request {action, params}         a player request to the host, raw reply
//   raw {target, action, params}     a call below the channel's routing
//   reconnect                        a second connection to the host
//   hang                             getPlayerAppInfo never returns
//   events                           the record, a JSON array
//   pid                              this process's id
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/Drivespan/Drivespan.h"
#include "bridge/Drivespan/LaunchURL.h"
#include "bridge/Drivespan/ZubrekMac.h"
#include "bridge/transport/endpoint.h"
#include "bridge/transport/json_text.h"
#include "platform/MainQueue.h"

using namespace jv;
using namespace jv::bridge;

namespace {

constexpr const char* kName = "com.jivcloud.jivplayer.mac";

std::mutex recordMutex;
Json::Value record(Json::arrayValue);

void note(Json::Value event) {
  std::lock_guard<std::mutex> guard(recordMutex);
  record.append(std::move(event));
}

std::atomic<bool> hanging{false};

class ScriptedDelegate : public DrivespanDelegate {
 public:
  PlayerAppInfo getPlayerAppInfo() override {
    if (hanging.load()) {
      // Recorded, so that a test knows the call reached the player.
      note(event("getPlayerAppInfo held"));
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return PlayerAppInfo("9.9.9", "99", std::nullopt, std::nullopt, std::nullopt, "dark");
  }
  bool playFile(const FileKind& kind, double position, bool, const DriveUserInfo& user) override {
    Json::Value e;
    e["event"] = "playFile";
    if (kind.isLocal()) {
      e["fileKind"] = "local";
      e["path"] = kind.asLocal().path;
    } else {
      e["fileKind"] = "cloud";
      e["fileId"] = kind.asCloud().file.id.value_or("");
      if (kind.asCloud().resId) e["resId"] = *kind.asCloud().resId;
    }
    e["position"] = position;
    e["userId"] = user.userId.value_or("");
    note(e);
    return true;
  }
  void playClose() override { note(event("playClose")); }
  void onDriveEvent(DriveEventType type, const Json::Value& params) override {
    Json::Value e = event("onDriveEvent");
    e["type"] = static_cast<int>(type);
    e["params"] = params;
    note(e);
  }
  void driveDidConnect() override { note(event("driveDidConnect")); }
  void driveDidDisconnect() override { note(event("driveDidDisconnect")); }

  static Json::Value event(const char* name) {
    Json::Value e;
    e["event"] = name;
    return e;
  }
};

void noteUrl(const std::string& url) {
  Json::Value e;
  e["event"] = "url";
  e["url"] = url;
  Json::Value items(Json::objectValue);
  if (auto parsed = uriQueryItems(url, nullptr)) {
    for (const QueryItem& item : *parsed) {
      if (!items.isMember(item.name))
        items[item.name] = item.value ? Json::Value(*item.value) : Json::Value();
    }
  }
  e["items"] = items;
  note(e);
}

Reply errorReply(const BridgeError& e) { return Reply::failure(e); }

void serveTest(const std::shared_ptr<Drivespan>& facade, const Message& call,
               Connection::Responder respond) {
  const std::string& a = call.action;
  if (a == "openURL") {
    const std::string url = call.params["url"].asString();
    MainQueue::shared().async([facade, url] {
      noteUrl(url);
      facade->resolveFile(url);
    });
    return respond(Reply::ok("ok"));
  }
  if (a == "request") {
    auto action = calleeActionFrom(call.params["action"].asString());
    if (!action) return respond(Reply::failure({"test", 0, "unknown action"}));
    facade->client()->driveRequest(*action, call.params["params"],
                                   [respond](Result<std::string> r) {
                                     respond(r.ok() ? Reply::ok(r.value()) : errorReply(r.error()));
                                   });
    return;
  }
  if (a == "raw") {
    auto actioner = facade->client()->xpcActioner();
    if (!actioner) return respond(Reply::failure({"test", 0, "not connected"}));
    actioner->connection()->call(call.params["target"].asString(), call.params["action"].asString(),
                                 call.params["params"], [respond](const Reply& r) { respond(r); });
    return;
  }
  if (a == "reconnect") {
    MainQueue::shared().async([facade, respond] {
      facade->client()->connect([respond](std::shared_ptr<XPCActioner> actioner) {
        respond(Reply::ok(actioner ? "connected" : "none"));
      });
    });
    return;
  }
  if (a == "hang") {
    hanging = true;
    return respond(Reply::ok("ok"));
  }
  if (a == "events") {
    std::lock_guard<std::mutex> guard(recordMutex);
    return respond(Reply::ok(writeJson(record).value_or("[]")));
  }
  if (a == "pid") return respond(Reply::ok(std::to_string(::getpid())));
  respond(Reply::failure({"test", 0, "unknown test action"}));
}

// A second start: hand the URL to the first instance.
int handOver(const std::string& url) {
  std::promise<std::shared_ptr<Connection>> got;
  connectToService(kName, std::chrono::seconds(10),
                   [&got](std::shared_ptr<Connection> c) { got.set_value(c); });
  auto connection = got.get_future().get();
  if (!connection) return 2;
  connection->start({}, {});
  std::promise<void> answered;
  Json::Value params;
  params["url"] = url;
  connection->call("test", "openURL", params, [&answered](const Reply&) { answered.set_value(); });
  answered.get_future().wait();
  connection->close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string url = argc > 1 ? argv[argc - 1] : "";
  std::shared_ptr<Drivespan> facade;
  auto listener = Listener::create(kName, [&facade](std::shared_ptr<Connection> c) {
    c->start([&facade](const Message& call,
                       Connection::Responder respond) { serveTest(facade, call, respond); },
             {});
  });
  if (!listener) return url.empty() ? 0 : handOver(url);

  QCoreApplication app(argc, argv);
  auto delegate = std::make_shared<ScriptedDelegate>();
  DistributedNotificationCenter::defaultCenter().addObserver(
      QString::fromStdString(ZubrekMac::serviceStartedName()), std::nullopt,
      [](const Notification& n) {
        Json::Value e = ScriptedDelegate::event("started");
        e["object"] = n.object.toString().toStdString();
        e["service"] = n.userInfo.value("service").toString().toStdString();
        note(e);
      });
  facade = Drivespan::create(delegate);
  listener->resume();
  if (!url.empty()) {
    noteUrl(url);
    facade->resolveFile(url);
  }
  return app.exec();
}
