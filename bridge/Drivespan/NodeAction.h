// The wire of the host bridge: targets, action names of both directions,
// and the one operation every end implements.
#pragma once

#include <json/json.h>

#include <optional>
#include <string>

#include "bridge/Drivespan/BridgeResult.h"

namespace jv::bridge {

enum class XPCTarget { drive, player };
// Exact, case-sensitive: "drive" or "player".
std::optional<XPCTarget> xpcTargetFrom(const std::string& text);
const char* rawValue(XPCTarget target);

// Host to player.
enum class CallerAction { playCloudFile, playLocalFile, getPlayerAppInfo, playClose, onDriveEvent };
std::optional<CallerAction> callerActionFrom(const std::string& text);
const char* rawValue(CallerAction action);

// Player to host.
enum class CalleeAction {
  getGlobalConfig,
  getUserInfo,
  getDriveAppInfo,
  getFileEntity,
  getPlaylist,
  getCloudSubtitles,
  getPlayRecord,
  reportPlayRecord,
  reportNimbraInfo,
  changeResolution,
  onPlayerState,
  onPlayerEvent,
};
std::optional<CalleeAction> calleeActionFrom(const std::string& text);
const char* rawValue(CalleeAction action);

// One action: carried out and answered exactly once, from any thread.
class NodeActionProtocol {
 public:
  virtual ~NodeActionProtocol() = default;
  virtual void performAction(const std::string& target, const std::string& action,
                             const Json::Value& params, Completion<std::string> completion) = 0;
};

}  // namespace jv::bridge
