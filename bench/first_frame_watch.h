// The engine delegate the open benchmarks wait on: notes the first rendered
// frame and a failed open.
#pragma once

#include "platform/orbplayer/OrbPlayerMac.h"

class FirstFrameWatch : public OrbPlayerMacDelegate {
 public:
  bool firstFrame = false;
  bool failed = false;
  void onFirstFrameRender(OrbPlayerMac*) override { firstFrame = true; }
  void onOpenComplete(OrbPlayerMac*, bool ok) override { failed = failed || !ok; }
};
