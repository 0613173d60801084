#include "Controller/LaunchOpen.h"

#include "Controller/OpenFailure.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlayerEngine.h"
#include "JVPublic/Common.h"
#include "Main/LaunchArguments.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace launch_open {

std::optional<QString> mediaFor(const LaunchArguments& plan) {
  if (plan.files.isEmpty() || !plan.urls.isEmpty() || !plan.mediaUrls.isEmpty())
    return std::nullopt;
  // As the window opens the gathered files: the whole list sorted, its
  // first plays.
  const QString first = Common::sortForArray(plan.files).first();
  // A path the chain refuses never reaches the engine.
  if (OpenFailure::beforeOpen(first)) return std::nullopt;
  return first;
}

bool start(PlayerEngine& engine, const QString& url, const QString& logFolder,
           bool hostEnablesLog) {
  // The renderer the window's start sets: software.
  engine.setConfig(OrbConfigId::renderer, QStringLiteral("1"));
  engine.setLogFolder(logFolder);
  PlaybackController::applyLogLevel(engine, hostEnablesLog);
  PlaybackController::prepareEngine(engine);
  engine.holdNotices(true);
  if (engine.open(url, false) == 0) return true;
  engine.holdNotices(false);
  return false;
}

}  // namespace launch_open
