// What the playback engine asks for video controllers: it reaches the
// download framework's video-control interface, whose controllers download
// a cloud media into the play cache while the engine plays it.
#pragma once

#include <QString>

#include "Corvekit/video_control_wrapper.h"
#include "JVDownloadService/DownloadService.h"
#include "platform/orbplayer/OrbPlayerMacDelegate.h"

class VideoControlDelegate : public OrbPlayerMacVideoControlDelegate {
 public:
  void setOrbPlayerVersion(const QString& version) override {
    corvekit::VideoControlWrapper::setPlayCoreVersion(version.toStdString());
  }
  void* videoCtrlCreate() override {
    // The engine starts with the first cloud play.
    DownloadService::shared().ensureSetUp();
    return corvekit::VideoControlWrapper::create();
  }
  void videoCtrlDestroy(void* handle) override {
    if (handle != nullptr) corvekit::VideoControlWrapper::destroy(handle);
  }
};
