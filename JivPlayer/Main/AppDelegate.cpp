#include "Main/AppDelegate.h"

#include "JVConfigService/AppConfigService.h"
#include "JVPublic/Common.h"
#include "JVPublic/Preference.h"
#include "ShellSettings.h"
#include "platform/BuildInfo.h"
#include "platform/Paths.h"

void AppDelegate::applicationDidFinishLaunching() {
  // The service never calls the completion; were it to report a refreshed
  // configuration, the defaults would take its update feed.
  AppConfigService::setupAppConfigService(shared_from_this(), clientUUID(),
                                          QStringLiteral("external"),
                                          [](bool) { Pref::shared().registerDefaults(); });
}

QString AppDelegate::reservedText() const { return {}; }

std::optional<QString> AppDelegate::userId() const { return std::nullopt; }

QString AppDelegate::peerId() const { return Common::shared().getPeerId(); }

QString AppDelegate::deviceId() const { return Common::shared().getDeviceId(); }

QString AppDelegate::appVersion() const {
  jv::BuildInfo info = jv::BuildInfo::shared();
  if (!info.version || !info.buildNumber) return {};
  return *info.version + "." + *info.buildNumber;
}

QString AppDelegate::buildVersion() const {
  return jv::BuildInfo::shared().buildNumber.value_or(QString());
}

QString AppDelegate::configDirectory() const { return jv::Paths::playerSupportDirectory(); }

QString AppDelegate::clientUUID() { return QStringLiteral(JV_CLIENT_UUID); }
