// The device list's cast side: a click on a device row casts the current
// media to it from the local play position, a re-cast sends it again to the
// device last chosen, the outcome is recorded five seconds after a click,
// and the framework's player callbacks are relayed to the main window.
//
// Threads. Clicks and re-casts arrive on the main thread; the cast itself
// is sent from the cast start's own background queue, where the
// enhanced-link query may block. The local engine and the main window are
// only called on the main queue, in this order: pause, the window's
// clickCastDevice (which refreshes the pending address), the position, the
// duration. Framework callbacks arrive on the main queue and are relayed
// there.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "CastScreen/CastAddress.h"
#include "CastScreen/CastDeviceListModel.h"
#include "CastScreen/CastDlna.h"
#include "platform/DispatchQueue.h"
#include "platform/reactive/Scheduler.h"

// The local engine as the cast start and the main window's cast side use it
// (milliseconds; states 2 and 3 paused, 4 and 5 playing).
class CastLocalPlayer {
 public:
  virtual ~CastLocalPlayer() = default;
  virtual void pause() = 0;
  virtual void play() = 0;
  virtual qint64 position() = 0;
  virtual qint64 duration() = 0;
  virtual qint64 state() = 0;
  virtual void setPosition(qint64 ms, bool precise) = 0;
  virtual void close() = 0;
};

// The main window's side of the relayed callbacks.
class CastPlayerHandler : public ZaRovuPlayerDelegate {
 public:
  virtual void clickCastDevice() {}
  virtual void castLinkInfo() {}
};

class CastStart : public ZaRovuPlayerDelegate, public std::enable_shared_from_this<CastStart> {
 public:
  struct Ports {
    CastDlna* dlna = nullptr;
    CastLocalPlayer* player = nullptr;
    std::shared_ptr<CastEvents> events;
    jv::rx::Scheduler* scheduler = nullptr;  // the main thread's, for the 5 s check
    jv::DispatchQueue* main = nullptr;       // the main queue
    // The main window's play position (ms).
    std::function<double()> playTimeinterval;
    // The media kind for a TV application's address (called on the main
    // queue with the local play second).
    std::function<BrenoxTVCastMediaType(qint64 startSecond)> mediaType;
    // The play name (PlayInfo.fileName), read on the main queue.
    std::function<QString()> playName;
    // The user's enhanced-cast choice.
    std::function<bool()> trengthenChosen;
    // The enhanced link and its token.
    std::function<std::pair<QString, QString>()> trengthenCastInfo;
  };

  CastStart(Ports ports, std::shared_ptr<CastDeviceListModel> list);
  ~CastStart() override;

  // Makes the cast start the framework's player handler and the list's
  // device-row action.
  void attach();

  std::weak_ptr<CastPlayerHandler> businessNeedPlayerHandler;

  void setPlayUrl(CastPlayUrl url);
  CastPlayUrl playUrl() const;

  void deviceRowClicked(const CastRowItemPtr& row, bool isQJTV);
  void beginCast(const CastRowItemPtr& row);
  void reStartCast();
  CastRowItemPtr lastSelected() const { return list_->lastSelectedViewModel(); }
  void startCastWhenNewVideoPlayer();

  // Tests: waits until the casts queued so far were sent.
  void waitForSends();

  // ---- ZaRovuPlayerDelegate.
  void playSuccess() override;
  void playFailed() override;
  void pauseSuccess() override;
  void pauseFailed() override;
  void currentCastStateChanged(qint64 state) override;
  void upnpGetTransportInfoResponse(const QString& transportState) override;
  void upnpGetPositionInfoResponse(const dlna::PositionInfo& info) override;
  void upnpGetVolumeResponse(const QString& volume) override;
  void upnpPlayResponse() override;
  void upnpPauseResponse() override;
  void upnpStopResponse() override;
  void upnpSetVolumeResponse() override;

 private:
  void sendCast(const CastRowItemPtr& row, qint64 startSecond);
  template <typename F>
  void relay(F call);

  Ports p_;
  std::shared_ptr<CastDeviceListModel> list_;
  mutable std::mutex mutex_;
  CastPlayUrl playUrl_;
  QString trengthCastURL_;
  QString trengthToken_;
  jv::SerialQueue queue_{QStringLiteral("com.jivplayer.caststart")};
};
