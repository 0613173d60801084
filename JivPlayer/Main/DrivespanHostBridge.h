// The host bridge over the Drivespan facade, and the facade's delegate that
// hands the host's commands to the host-command delegate.
//
// The facade speaks the bridge's records (std::string, JSON); the shell
// speaks its own (HostTypes.h). The functions below translate, field by
// field, only what the shell reads.
#pragma once

#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>

#include "Main/HostBridge.h"
#include "Main/HostTypes.h"
#include "bridge/Drivespan/Drivespan.h"

class VipPrivilegeManager;

FileKind shellFileKind(const jv::bridge::FileKind& kind);
DriveUserInfo shellUserInfo(const jv::bridge::DriveUserInfo& user);
// The params of a host event as the shell reads them (JSON types as Qt's).
QVariantMap shellParams(const Json::Value& params);
// "Error Domain=<domain> Code=<code>", then the message in quotes when there is one.
QString bridgeErrorText(const jv::bridge::BridgeError& error);

// The facade's delegate: every command goes to the host-command delegate,
// on the facade's thread (the manager moves its own work to the main queue).
class HostCommandDelegate : public jv::bridge::DrivespanDelegate {
 public:
  using Manager = std::function<VipPrivilegeManager&()>;
  using AppInfo = std::function<jv::bridge::PlayerAppInfo()>;
  explicit HostCommandDelegate(Manager manager, AppInfo appInfo = playerAppInfo);

  // The player as the host sees it: versions, "mjalrp_225", languages, theme.
  static jv::bridge::PlayerAppInfo playerAppInfo();

  jv::bridge::PlayerAppInfo getPlayerAppInfo() override;
  bool playFile(const jv::bridge::FileKind& kind, double position, bool flag,
                const jv::bridge::DriveUserInfo& userInfo) override;
  void playClose() override;
  void onDriveEvent(jv::bridge::DriveEventType type, const Json::Value& params) override;
  void driveDidConnect() override;
  void driveDidDisconnect() override;

 private:
  Manager manager_;
  AppInfo appInfo_;
};

class DrivespanHostBridge : public HostBridge {
 public:
  // Keeps `delegate` alive: the facade only holds it weakly.
  explicit DrivespanHostBridge(std::shared_ptr<jv::bridge::DrivespanDelegate> delegate,
                               jv::bridge::DrivespanEnvironment environment = {});

  void resolveFile(const QString& url) override;
  void onPlayerEvent(PlayerEventType type) override;
  // A null resId asks for none; an empty one is sent as it is.
  void playCloudFile(const QString& fileId, const QString& resId, PlayDone done) override;
  void getPlaylist(const QString& fileId, PlaylistDone done) override;
  void reportPlayRecord(const DrivePlayRecord& record) override;
  void changeResolution(const QString& fileId, const QString& resId) override;
  void finishPendingEvents(std::chrono::milliseconds bound) override;

  const std::shared_ptr<jv::bridge::Drivespan>& facade() const { return facade_; }

 private:
  std::shared_ptr<jv::bridge::DrivespanDelegate> delegate_;
  std::shared_ptr<jv::bridge::Drivespan> facade_;
  std::shared_ptr<std::atomic<int>> pendingEvents_ = std::make_shared<std::atomic<int>>(0);
};

// The player's bridge: the facade with the shared host-command delegate.
std::shared_ptr<HostBridge> makeDrivespanHostBridge();
