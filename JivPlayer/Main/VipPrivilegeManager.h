// The host-command delegate: what the host drive client asks of the player
// comes here through the bridge, and the player's way back to the host.
//
// A play request answers true at once; 0.1 s later, on the main thread, it
// chooses the media, stores the file kind and the user, and posts
// JIVPLAYER_IPC_SETVIDEONEWURL_NOTIFICATION with the play dictionary.
// Replacing the current file kind saves the last-play information of a
// local file that was playing and empties the hover thumbnails.
//
// Threads: the bridge calls the delegate operations on background threads.
// The play steps and everything that touches the player core run on the
// main queue. currentUserInfo and the listener list are guarded by locks;
// currentFileKind and lastCloudFilePlayPositionDic belong to the main thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Main/HostBridge.h"
#include "Main/HostTypes.h"
#include "Main/PlayRequest.h"
#include "platform/reactive/Scheduler.h"

class VipPrivilegeDelegate {
 public:
  virtual ~VipPrivilegeDelegate() = default;
  virtual void hostDidConnect() = 0;
  virtual void hostDidDisconnect() = 0;
  virtual void hostUserDidLogout() = 0;
  virtual void hostUserDidLogin() = 0;
};

// Holds its listener weakly; each call is dropped once the listener is gone.
class VipPrivilegeProxy : public VipPrivilegeDelegate {
 public:
  explicit VipPrivilegeProxy(std::weak_ptr<VipPrivilegeDelegate> target)
      : target_(std::move(target)) {}
  void hostDidConnect() override {
    if (auto t = target_.lock()) t->hostDidConnect();
  }
  void hostDidDisconnect() override {
    if (auto t = target_.lock()) t->hostDidDisconnect();
  }
  void hostUserDidLogout() override {
    if (auto t = target_.lock()) t->hostUserDidLogout();
  }
  void hostUserDidLogin() override {
    if (auto t = target_.lock()) t->hostUserDidLogin();
  }

 private:
  std::weak_ptr<VipPrivilegeDelegate> target_;
};

class VipPrivilegeManager {
 public:
  // What the manager reaches outside itself; the defaults are the player's
  // own services, tests replace them.
  struct Services {
    std::function<void()> activateApplication;
    std::function<FileKind(const FileKind&)> resolveResolutionPreference;
    std::function<void()> terminateApplication;
    std::function<void(int level)> setEngineLogLevel;
    std::function<void()> closeEngine;
    std::function<void(const QString& code)> setLanguage;
    std::function<void(const FileKind&)> reloadPlaylist;
    std::function<void(const QString& path, double position, double duration, const QImage&)>
        saveLastPlayInfo;
    std::function<QString(const QString& key)> localizedString;
    std::function<std::shared_ptr<HostBridge>()> makeBridge;
    jv::rx::Scheduler* scheduler = nullptr;
  };

  static VipPrivilegeManager& shared();
  // Tests: replaces the shared instance (none: the next shared() builds one).
  static void resetShared(std::unique_ptr<VipPrivilegeManager> replacement = nullptr);
  static Services defaultServices();

  explicit VipPrivilegeManager(Services services);

  // The facade, created on first use.
  std::shared_ptr<HostBridge> drivespan();

  // ---- As the bridge's delegate.
  bool playFile(const FileKind& kind, double position, bool flag,
                const std::optional<DriveUserInfo>& user);
  void playClose();
  void onDriveEvent(DriveEventType type, const QVariantMap& params);
  void driveDidConnect();
  void driveDidDisconnect();

  // ---- Own operations.
  void playFile(const QString& fileId, const QString& resId);
  void appWillTerminalNotify();
  void appFinishLaunchNotify();
  std::optional<QString> currentUserId() const;
  void addDelegate(std::weak_ptr<VipPrivilegeDelegate> listener);

  std::optional<DriveUserInfo> currentUserInfo() const;
  void setCurrentUserInfo(std::optional<DriveUserInfo> user);
  const std::optional<FileKind>& currentFileKind() const { return currentFileKind_; }
  // A copy of the current file kind, safe from any thread.
  std::optional<FileKind> currentFileKindLocked() const {
    std::lock_guard<std::mutex> guard(fileKindMutex_);
    return currentFileKind_;
  }
  void setCurrentFileKind(std::optional<FileKind> kind);
  std::map<QString, double> lastCloudFilePlayPositionDic;

  // The play request of a file kind for the current user; none for none.
  std::optional<PlayRequest> playRequest(const std::optional<FileKind>& kind, double position,
                                         bool flag);

 private:
  std::vector<std::shared_ptr<VipPrivilegeProxy>> delegatesSnapshot() const;

  Services services_;
  std::mutex bridgeMutex_;
  std::shared_ptr<HostBridge> drivespan_;
  mutable std::mutex delegatesMutex_;
  std::vector<std::shared_ptr<VipPrivilegeProxy>> delegates_;
  mutable std::recursive_mutex userMutex_;
  std::optional<DriveUserInfo> currentUserInfo_;
  mutable std::mutex fileKindMutex_;
  std::optional<FileKind> currentFileKind_;
};
