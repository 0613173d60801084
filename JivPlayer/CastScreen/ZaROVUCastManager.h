// The main window's CastManager over the DLNA framework's shared manager:
// play, pause, volume and seek of the running cast go to the renderer.
#pragma once

#include "CastScreen/CastManager.h"

class ZaROVU;

class ZaROVUCastManager : public CastManager {
 public:
  // The manager over the framework's shared manager.
  static ZaROVUCastManager& shared();
  explicit ZaROVUCastManager(ZaROVU& manager) : manager_(manager) {}

  qint64 currentCastState() override;
  void mediaPlay() override;
  void mediaPause() override;
  void setMediaVolume(const QString& volume) override;
  std::optional<QString> mediaVolume() override;
  void backMediaVolume() override;
  void mediaSeek(qint64 seconds) override;
  double mediaTrackDuration() override;
  bool deviceIsQJTV() override;
  double mediaRelTime() override;
  void setMediaRelTime(double seconds) override;
  void setNeedRepeatGetTransportInfo(bool need) override;
  void setNeedReCastByResolutionSwitch(bool need) override;
  bool needReCastByResolutionSwitch() override;
  void stopCast() override;

 private:
  ZaROVU& manager_;
};
