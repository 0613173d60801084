// The engine's video-control object for cloud media. Cloud streaming needs
// the download engine, which is not linked into the player yet: the object
// records the engine version and hands out no controller, so the engine
// opens cloud links directly.
#pragma once

#include <QString>

#include "platform/orbplayer/OrbPlayerMacDelegate.h"

class VideoControlDelegate : public OrbPlayerMacVideoControlDelegate {
 public:
  void setOrbPlayerVersion(const QString& version) override { version_ = version; }
  void* videoCtrlCreate() override { return nullptr; }
  void videoCtrlDestroy(void*) override {}
  const QString& orbPlayerVersion() const { return version_; }

 private:
  QString version_;
};
