// What the application does for the host. The facade calls these off the
// main thread (from its background tasks); an implementation moves work
// that touches the interface to the main queue itself.
#pragma once

#include <json/json.h>

#include "bridge/Drivespan/DriveInfoRecords.h"
#include "bridge/Drivespan/DrivePlayRecords.h"
#include "bridge/Drivespan/FileKind.h"

namespace jv::bridge {

class DrivespanDelegate {
 public:
  virtual ~DrivespanDelegate() = default;
  virtual PlayerAppInfo getPlayerAppInfo() = 0;
  // position: seconds the host last saw played, -1 when unknown. flag: the
  // facade always passes false. True when the request was taken.
  virtual bool playFile(const FileKind& kind, double position, bool flag,
                        const DriveUserInfo& userInfo) = 0;
  virtual void playClose() = 0;
  // params: the action's whole dictionary, "type" included.
  virtual void onDriveEvent(DriveEventType type, const Json::Value& params) = 0;
  // On the main thread, once a connection to the host is set up.
  virtual void driveDidConnect() = 0;
  // When the current connection to the host ends.
  virtual void driveDidDisconnect() = 0;
};

}  // namespace jv::bridge
