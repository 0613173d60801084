// The calls the main window makes on the DLNA framework's shared manager
// while a media is cast to a TV: play, pause, volume and seek go to the
// renderer instead of the local engine. The casting code provides the real
// one; without it nothing is cast.
#pragma once

#include <QString>
#include <optional>

class CastManager {
 public:
  virtual ~CastManager() = default;
  // 10001 while the renderer plays, 30001 while it is paused.
  virtual qint64 currentCastState() = 0;
  virtual void mediaPlay() = 0;
  virtual void mediaPause() = 0;
  // The TV's volume as a decimal text; "0" mutes.
  virtual void setMediaVolume(const QString& volume) = 0;
  virtual std::optional<QString> mediaVolume() = 0;
  // Restores the TV's volume from before the mute.
  virtual void backMediaVolume() = 0;
  virtual void mediaSeek(qint64 seconds) = 0;
  // Seconds; 0 when the framework does not know.
  virtual double mediaTrackDuration() = 0;
  // The device runs the maker's own TV application.
  virtual bool deviceIsQJTV() = 0;
  // The renderer's position as the framework last read it, seconds, and
  // setting it ahead of the renderer's own report so the shown time does
  // not jump back while a seek is on its way.
  virtual double mediaRelTime() { return 0; }
  virtual void setMediaRelTime(double /*seconds*/) {}
  // Off while a seek of the player's own is under way: the framework's
  // polling of the renderer would otherwise overwrite the new position.
  virtual void setNeedRepeatGetTransportInfo(bool /*need*/) {}
  // Set when another resolution of the file being cast was chosen: the new
  // variant is cast again once it opens.
  virtual void setNeedReCastByResolutionSwitch(bool /*need*/) {}
  virtual bool needReCastByResolutionSwitch() { return false; }
  // Ends the running cast on the renderer (the media it showed has ended).
  virtual void stopCast() {}
};
