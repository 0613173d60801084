/*
 * Hands out the player's build details from build-time macros unless an override is installed.
 * Reading and installing share one optional under a mutex, and readers get a copy, so a later
 * install cannot change what they hold.
 */
#include "platform/BuildInfo.h"

#include <mutex>

#include "BuildInfoValues.h"

namespace jv {

namespace {

std::mutex installedMutex;
std::optional<BuildInfo> installed;

// Empty text becomes nullopt, so callers test for absence only.
std::optional<QString> nonEmpty(const char* text) {
  QString value = QString::fromUtf8(text);
  if (value.isEmpty()) return std::nullopt;
  return value;
}

}  // namespace

BuildInfo BuildInfo::fromBuild() {
  return BuildInfo{nonEmpty(JV_BUILD_PLAYER_VERSION), nonEmpty(JV_BUILD_PLAYER_BUILD_NUMBER),
                   QString::fromUtf8(JV_BUILD_PLAYER_APP_ID)};
}

BuildInfo BuildInfo::shared() {
  std::lock_guard<std::mutex> guard(installedMutex);
  if (installed) return *installed;
  return fromBuild();
}

void BuildInfo::install(std::optional<BuildInfo> info) {
  std::lock_guard<std::mutex> guard(installedMutex);
  installed = std::move(info);
}

}  // namespace jv
