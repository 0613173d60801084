#include "Main/HostBridge.h"

#include <mutex>

#include <QJsonObject>
#include <QLoggingCategory>

#include "Main/LocalFrameChannel.h"
#include "platform/Paths.h"

Q_LOGGING_CATEGORY(lcHostBridge, "jivplayer.hostbridge", QtInfoMsg)

QString serviceSocketPath() {
  return jv::Paths::runtimeDirectory() + QStringLiteral("/com.jivcloud.zubrek.mac.xpcservice.sock");
}

namespace {

// Stands in until the bridge facade is linked. The player's events go to
// the host's service socket as one frame each
// {"target":"drive","action":"onPlayerEvent","params":{"type":N}}; when no
// host listens they are dropped, as one-way events are. Requests to the
// host fail, and a launch URL is only logged.
class LocalHostBridge : public HostBridge {
 public:
  void resolveFile(const QString& url) override {
    qCDebug(lcHostBridge) << "launch URL not handled without the bridge:" << url;
  }
  void onPlayerEvent(PlayerEventType type) override {
    const QJsonObject frame{{"target", "drive"},
                            {"action", "onPlayerEvent"},
                            {"params", QJsonObject{{"type", static_cast<int>(type)}}}};
    if (!LocalFrame::send(serviceSocketPath(), frame, 300)) {
      qCDebug(lcHostBridge) << "host not reachable; event dropped";
    }
  }
  void playCloudFile(const QString&, const QString&, PlayDone done) override {
    if (done) done(std::nullopt, QStringLiteral("host bridge not available"));
  }
};

std::mutex gMutex;
HostBridgeFactory& factory() {
  static HostBridgeFactory f;
  return f;
}

}  // namespace

void setHostBridgeFactory(HostBridgeFactory f) {
  std::lock_guard<std::mutex> guard(gMutex);
  factory() = std::move(f);
}

std::shared_ptr<HostBridge> makeHostBridge() {
  std::lock_guard<std::mutex> guard(gMutex);
  if (factory()) return factory()();
  return std::make_shared<LocalHostBridge>();
}
