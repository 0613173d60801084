// What the application shell asks of the host bridge: the launch URL, the
// player's events to the host and switching to another cloud file.
//
// The default is DrivespanHostBridge, over the bridge facade; tests use a
// recording fake.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Main/HostTypes.h"

class HostBridge {
 public:
  virtual ~HostBridge() = default;
  // Parses a "jivplayer:" launch URL and plays what it names.
  virtual void resolveFile(const QString& url) = 0;
  // One-way event to the host; failures are dropped.
  virtual void onPlayerEvent(PlayerEventType type) = 0;
  // Asks the host for a cloud file and plays it; `done` gets true/false, or
  // an error text.
  using PlayDone = std::function<void(std::optional<bool> result, const QString& error)>;
  virtual void playCloudFile(const QString& fileId, const QString& resId, PlayDone done) = 0;
  // Asks the host for the play list of a cloud file (the files of its
  // folder); `done` gets the files, or none and an error text. It may run on
  // any thread. Without a host the request fails.
  using PlaylistDone =
      std::function<void(std::optional<std::vector<DriveFileEntity>> files, const QString& error)>;
  virtual void getPlaylist(const QString& fileId, PlaylistDone done) {
    (void)fileId;
    if (done) done(std::nullopt, QStringLiteral("no host"));
  }
  // One-way reports to the host, failures dropped: the play position of a
  // cloud file, and the variant the user chose for it.
  virtual void reportPlayRecord(const DrivePlayRecord& record) { (void)record; }
  virtual void changeResolution(const QString& fileId, const QString& resId) {
    (void)fileId;
    (void)resId;
  }
  // After the event loop has ended: lets the events already sent reach the
  // host, running the main thread's tasks meanwhile, for at most `bound`.
  virtual void finishPendingEvents(std::chrono::milliseconds bound) { (void)bound; }
};

// Makes the bridge in force: the shell calls it once, on first use.
using HostBridgeFactory = std::function<std::shared_ptr<HostBridge>()>;
void setHostBridgeFactory(HostBridgeFactory factory);
std::shared_ptr<HostBridge> makeHostBridge();
