#include "JVPublic/SystemDormancy.h"

#include <QDBusMessage>

#include "JVLogger/GlobalLoggers.h"
#include "platform/BuildInfo.h"
#include "platform/SharedInstance.h"

namespace {

jv::SharedInstance<SystemDormancy>& sharedDormancy() {
  static jv::SharedInstance<SystemDormancy> instance(
      [] { return std::make_unique<SystemDormancy>(std::make_unique<ScreenSaverInhibitor>()); });
  return instance;
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, int timeoutMs)
    : bus_(std::move(bus)), timeoutMs_(timeoutMs) {}

std::optional<uint32_t> ScreenSaverInhibitor::inhibit(const QString& applicationName,
                                                      const QString& reason) {
  if (!bus_.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
  call << applicationName << reason;
  const QDBusMessage reply = bus_.call(call, QDBus::Block, timeoutMs_);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u")) {
    return std::nullopt;
  }
  return reply.arguments().constFirst().toUInt();
}

void ScreenSaverInhibitor::uninhibit(uint32_t cookie) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
  call << cookie;
  // Waited for, so that the request is gone once this returns.
  bus_.call(call, QDBus::Block, timeoutMs_);
}

SystemDormancy& SystemDormancy::shard() { return sharedDormancy().get(); }

void SystemDormancy::resetShard(std::unique_ptr<SystemDormancy> replacement) {
  sharedDormancy().reset(std::move(replacement));
}

SystemDormancy::SystemDormancy(std::unique_ptr<DisplaySleepInhibitor> inhibitor)
    : inhibitor_(std::move(inhibitor)) {}

SystemDormancy::~SystemDormancy() { enablePowerSave(true); }

void SystemDormancy::enablePowerSave(bool flag) {
  if (flag) {
    if (!sleepHander_) return;
    inhibitor_->uninhibit(*sleepHander_);
    sleepHander_.reset();
    return;
  }
  if (sleepHander_) return;
  sleepHander_ = inhibitor_->inhibit(jv::BuildInfo::shared().applicationId, kAssertionName);
  if (!sleepHander_) logger().error(QStringLiteral("enablePowerSave error"));
}
