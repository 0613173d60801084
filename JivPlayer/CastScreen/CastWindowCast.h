// The main window's side of a cast, without a widget: it shows the control
// panel once the renderer plays, carries out the panel's buttons, hands the
// renderer's position back to the local engine when the cast stops, ends
// the cast on the player side for a new video, and mirrors the renderer's
// state, position and volume on the window's controls.
//
// Framework callbacks arrive on any thread; every change of the window is
// posted to the main queue. The local engine is called on the caller's
// thread (the main thread in the application).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "CastScreen/CastPanelStatus.h"
#include "CastScreen/CastStart.h"
#include "CastScreen/CastTrengthenModel.h"

namespace cast_window {
// The renderer's volume text as a whole number with an optional sign; none
// for any other text.
std::optional<int> volumeFromText(const QString& text);
// The renderer's position and duration texts ("H+:MM:SS[.F]") as seconds
// and the progress in percent (none without a positive duration).
struct PositionReading {
  double position = 0;
  double duration = 0;
  std::optional<double> progress;
};
PositionReading readPosition(const QString& relTime, const QString& trackDuration);
std::optional<double> progressOf(double position, double duration);
}  // namespace cast_window

class CastWindowCast : public CastPlayerHandler,
                       public std::enable_shared_from_this<CastWindowCast> {
 public:
  // The window's panels and controls.
  struct Window {
    std::function<bool()> logoBgVisible;
    std::function<void(bool hide, bool animated)> castListHidden;
    std::function<void(bool hide, bool animated)> trengthenHidden;
    std::function<void(bool hide)> controlPanelHidden;
    std::function<bool()> controlPanelIsHidden;
    // The control panel's operations.
    std::function<void()> updateTrengthenCastButton;
    std::function<void(bool)> setQJTVCardHidden;
    std::function<void()> updateDeviceStatu;
    std::function<void()> reloadDeviceList;
    std::function<void()> pauseChangeToplay;
    std::function<void()> playChangeToPause;
    std::function<void(double percent)> setProgress;
    std::function<void(double durationMs, double positionMs)> updateTime;
    std::function<void(int)> setVoice;
    std::function<void()> clickCastDeviceUpdatePlayUrl;
    std::function<double()> playTimeinterval;
  };

  CastWindowCast(CastDlna& dlna, CastLocalPlayer& player, std::shared_ptr<CastStart> start,
                 std::shared_ptr<CastTrengthenModel> trengthen, jv::DispatchQueue& main,
                 Window window);

  // The control panel's button action.
  void panelAction(cast_panel::PanelType type);
  void reconnect();
  void reCastInChosenMode();
  void quitCastPanelControl();
  void stopCastSetPlayerPoist();
  void openNewVideoFileAndShamStopCast();
  bool getCastPanelHidden() const;

  // ---- CastPlayerHandler.
  void clickCastDevice() override;
  void playSuccess() override;
  void playFailed() override;
  void pauseSuccess() override;
  void pauseFailed() override;
  void currentCastStateChanged(qint64 state) override;
  void upnpGetPositionInfoResponse(const dlna::PositionInfo& info) override;
  void upnpGetVolumeResponse(const QString& volume) override;
  void upnpPlayResponse() override;
  void upnpPauseResponse() override;
  void upnpStopResponse() override;
  void upnpSetVolumeResponse() override;

 private:
  template <typename F>
  void onMain(F task);

  CastDlna& dlna_;
  CastLocalPlayer& player_;
  std::shared_ptr<CastStart> start_;
  std::shared_ptr<CastTrengthenModel> trengthen_;
  jv::DispatchQueue& main_;
  Window w_;
};
