// The framework's object face of the video-control interface, as the
// player's video-control delegate reaches it.
#pragma once

#include <string>

#include "Corvekit/video_control_interface.h"

namespace corvekit {

class VideoControlWrapper {
 public:
  static void setPlayCoreVersion(const std::string& version) {
    SetOrbPlayerVersion(version.c_str());
  }
  static void* create() { return VideoCtrlCreate(); }
  static void destroy(void* handle) { VideoCtrlDestroy(handle); }
};

}  // namespace corvekit
