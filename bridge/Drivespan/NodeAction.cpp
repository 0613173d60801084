/*
 * Translates between the bridge's enums and their names on the wire, through one table for each
 * enum. A name's index in its table is the enumerator's numeric value, so both directions read the
 * same table.
 */
#include "bridge/Drivespan/NodeAction.h"

#include <array>
#include <iterator>

namespace jv::bridge {
namespace {

template <class E, std::size_t N>
std::optional<E> lookUp(const std::array<const char*, N>& names, const std::string& text) {
  // Tries exact matches in table order; unknown text gives nullopt.
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<E>(i);
  }
  return std::nullopt;
}

constexpr std::array<const char*, 2> kTargets = {"drive", "player"};
constexpr std::array<const char*, 5> kCallerActions = {
    "playCloudFile", "playLocalFile", "getPlayerAppInfo", "playClose", "onDriveEvent"};
// The order must follow the enum's. A new enumerator needs its name at the same position and a
// larger size here; an entry left out would be a null pointer, which lookUp must not compare.
constexpr std::array<const char*, 12> kCalleeActions = {
    "getGlobalConfig",  "getUserInfo",       "getDriveAppInfo", "getFileEntity",
    "getPlaylist",      "getCloudSubtitles", "getPlayRecord",   "reportPlayRecord",
    "reportNimbraInfo", "changeResolution",  "onPlayerState",   "onPlayerEvent"};

}  // namespace

std::optional<XPCTarget> xpcTargetFrom(const std::string& text) {
  return lookUp<XPCTarget>(kTargets, text);
}
// The index is not checked, so the value must be a declared enumerator.
const char* rawValue(XPCTarget target) { return kTargets[static_cast<std::size_t>(target)]; }

std::optional<CallerAction> callerActionFrom(const std::string& text) {
  return lookUp<CallerAction>(kCallerActions, text);
}
const char* rawValue(CallerAction action) {
  return kCallerActions[static_cast<std::size_t>(action)];
}

std::optional<CalleeAction> calleeActionFrom(const std::string& text) {
  return lookUp<CalleeAction>(kCalleeActions, text);
}
const char* rawValue(CalleeAction action) {
  return kCalleeActions[static_cast<std::size_t>(action)];
}

}  // namespace jv::bridge
