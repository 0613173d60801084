#include "Main/HostBridge.h"

#include <mutex>

#include "JVLogger/GlobalLoggers.h"
#include "JVLogger/Logger.h"

namespace {

// Stands in until the bridge facade is linked: the host cannot be reached,
// so requests fail and events are dropped, and the launch URL is logged.
class UnconnectedHostBridge : public HostBridge {
 public:
  void resolveFile(const QString& url) override {
    logger().debug(QStringLiteral("host bridge not available; launch URL dropped"));
    (void)url;
  }
  void onPlayerEvent(PlayerEventType) override {}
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
  return std::make_shared<UnconnectedHostBridge>();
}
