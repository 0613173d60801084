// The player's one object for talking to the host drive client.
//
// Requests to the host (answered through a completion, on whatever thread
// the answer arrives), one-way events (sent in the background, failures
// dropped), the host's actions (performAction, dispatched by action name),
// and the launch URL (resolveFile). The application makes one with its
// delegate and keeps it.
//
// The facade connects early when the host announces its service: the
// distributed notification "<service id>.started" with the service id as
// object and {"service": <service id>} as user info starts one
// getDriveAppInfo request, whose answer is dropped.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/Drivespan/DriveFileRecords.h"
#include "bridge/Drivespan/DriveInfoRecords.h"
#include "bridge/Drivespan/DrivePlayRecords.h"
#include "bridge/Drivespan/DrivespanDelegate.h"
#include "bridge/Drivespan/XPCService.h"
#include "platform/DistributedNotificationCenter.h"

namespace jv::bridge {

struct DrivespanEnvironment {
  ChannelEnvironment channel;
  // Where the service-started notice is observed; default: the session bus.
  DistributedNotificationCenter* notifications = nullptr;
};

class Drivespan : public NodeActionProtocol, public std::enable_shared_from_this<Drivespan> {
 public:
  static std::shared_ptr<Drivespan> create(std::weak_ptr<DrivespanDelegate> delegate,
                                           DrivespanEnvironment environment = {});
  ~Drivespan() override;
  Drivespan(const Drivespan&) = delete;
  Drivespan& operator=(const Drivespan&) = delete;

  // Made once, on first use, also under concurrent first use.
  std::shared_ptr<XPCService> client();
  std::shared_ptr<DrivespanDelegate> delegate() const;
  void setDelegate(std::weak_ptr<DrivespanDelegate> delegate);

  // Requests to the host.
  void getGlobalConfig(Completion<DriveGlobalConfig> completion);
  void getUserInfo(Completion<DriveUserInfo> completion);
  void getDriveAppInfo(Completion<DriveAppInfo> completion);
  void getFileEntity(const std::string& fileId, Completion<DriveFileEntity> completion);
  void getPlaylist(const std::string& fileId, Completion<std::vector<DriveFileEntity>> completion);
  void getCloudSubtitles(const std::string& fileId,
                         Completion<std::vector<DriveSubtitles>> completion);
  void getPlayRecord(const std::string& fileId, Completion<DrivePlayRecord> completion);

  // One-way events to the host.
  void reportPlayRecord(const DrivePlayRecord& record);
  void reportNimbraInfo(const DriveNimbraInfo& info);
  void changeResolution(const DriveResolutionInfo& info);
  // `settled`: see XPCService::driveEvent.
  void onPlayerEvent(PlayerEventType type, std::function<void()> settled = {});
  void onPlayerState(PlayerStateType type);

  // The service-started notice.
  void connectToService(const Notification& notification);

  // The host's actions. Replies: {"result":true|false} for the two play
  // actions, the PlayerAppInfo object, empty text for the two notices, and
  // "Not Support" for any other target or action.
  void performAction(const std::string& target, const std::string& action,
                     const Json::Value& params, Completion<std::string> completion) override;
  void playCloudFile(const std::string& fileId, std::optional<std::string> resId,
                     Completion<bool> completion);
  // Only an absolute path naming an existing regular file (links resolved)
  // is played; anything else is answered false without asking anybody.
  void playLocalFile(const std::string& path, Completion<bool> completion);
  PlayerAppInfo getPlayerAppInfo();
  void playClose();
  void onDriveEvent(DriveEventType type, const Json::Value& params);
  // The launch URL; ignored silently when it does not fit. A local file
  // named by one plays also when the host cannot be asked for its user
  // (not running, not answering): it plays with no user, as a file given
  // on the command line does. A local path that names nothing, or a
  // folder, goes to the window too, which tells the user why it cannot
  // play (see isExplainableLocalPath).
  void resolveFile(const std::string& url);

 private:
  void playLaunchedLocalFile(const std::string& path);
  Drivespan(std::weak_ptr<DrivespanDelegate> delegate, DrivespanEnvironment environment);
  void withDelegateInBackground(std::function<void(DrivespanDelegate&)> job,
                                std::function<void()> orElse);

  DrivespanEnvironment env_;
  mutable std::mutex mutex_;
  std::weak_ptr<DrivespanDelegate> delegate_;
  std::shared_ptr<XPCService> client_;
  DistributedNotificationCenter::Token observation_ = 0;
};

// An absolute path, free of NUL bytes, naming a regular file once links are
// resolved.
bool isPlayableLocalFile(const std::string& path);
// What a launch URL's local path may be handed to the window as: a playable
// file, or an absolute path that names nothing or names a folder (the window
// refuses those before its engine is asked, with the reason). Device
// nodes, pipes, sockets, relative paths and URLs are never handed on.
bool isExplainableLocalPath(const std::string& path);

}  // namespace jv::bridge
