// The DLNA control point the casting code uses: renderer search, casting a
// URL or a local media, and AV transport control of the running cast.
//
// Threads. Every call returns at once; the work runs on one serial queue of
// the framework ("com.jivplayer.dlna"), which also receives libupnp's
// discovery events. Search callbacks are made on that queue; player
// callbacks on the main queue (platform/MainQueue.h). Getters may be called
// from any thread.
//
// While a cast runs, GetTransportInfo, GetPositionInfo and GetVolume are
// asked of the renderer once a second, unless setNeedRepeatGetTransportInfo
// (false) pauses them while the player seeks. The cast state follows
// CastProgress: 10000 from the start, 10001 while the renderer plays, 30001
// while it is paused, 10002 when it refused the start, 30003 when the cast
// stopped by itself or the renderer fell silent. A cast lasts until
// stopCast or stopCastNoCommand.
//
// A local path or loopback URL is served to the renderer by MediaServer on
// the address libupnp chose; any other URL is given to the renderer as it
// is. The last connection is kept in the defaults store; the maker's TV
// application is not recognised, so its facts stay false.
#pragma once

#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.h"
#include "platform/dlna/CastProgress.h"
#include "platform/dlna/MediaServer.h"
#include "platform/dlna/QJUpnpDevice.h"
#include "platform/dlna/SoapAnswer.h"
#include "platform/dlna/UpnpStack.h"
#include "platform/dlna/ZaROVUCastState.h"

struct ZaROVUError {
  int code = 0;
  QString message;
};

class ZaRovuSearchDelegate {
 public:
  virtual ~ZaRovuSearchDelegate() = default;
  // Every device found so far in this search, again after each new one.
  virtual void searchDevicesHandleWithSevices(const std::vector<QJUpnpDevicePtr>& devices) = 0;
  virtual void searchFinishHandle() = 0;
  virtual void searchDevicesFailedWithError(const ZaROVUError& error) = 0;
};

// Every callback is optional; all arrive on the main queue.
class ZaRovuPlayerDelegate {
 public:
  virtual ~ZaRovuPlayerDelegate() = default;
  virtual void playSuccess() {}
  virtual void playFailed() {}
  virtual void pauseSuccess() {}
  virtual void pauseFailed() {}
  virtual void currentCastStateChanged(qint64 /*state*/) {}
  virtual void upnpGetTransportInfoResponse(const QString& /*transportState*/) {}
  virtual void upnpGetPositionInfoResponse(const dlna::PositionInfo& /*info*/) {}
  virtual void upnpGetVolumeResponse(const QString& /*volume*/) {}
  virtual void upnpPlayResponse() {}
  virtual void upnpPauseResponse() {}
  virtual void upnpStopResponse() {}
  virtual void upnpSetVolumeResponse() {}
  virtual void upnpSeekResponse() {}
  virtual void upnpPreviousResponse() {}
  virtual void upnpNextResponse() {}
  virtual void upnpSetNextAVTransportURIResponse() {}
  virtual void ExictFailed() {}
};

class ZaROVU {
 public:
  // The defaults-store keys of the last connection.
  static constexpr const char* kLastCastDeviceCIDKey = "ZaROVULastCastDeviceCID";
  static constexpr const char* kLastCastQJDeviceCIDKey = "ZaROVULastCastQJDeviceCID";
  static constexpr const char* kLastConnectQJTVNameKey = "ZaROVULastConnectQJTVName";
  static constexpr const char* kLastConnentIsQJTVKey = "ZaROVULastConnentIsQJTV";

  static ZaROVU& sharedManager();

  ZaROVU();
  ~ZaROVU();
  ZaROVU(const ZaROVU&) = delete;
  ZaROVU& operator=(const ZaROVU&) = delete;

  // The network interface libupnp uses; empty (the default) lets it take
  // the first usable one. Read at the first search or cast.
  void setNetworkInterface(const QString& name);
  // Seconds the renderers have to answer a search (default 3).
  void setSearchSeconds(int seconds);

  void setSearchHandler(std::weak_ptr<ZaRovuSearchDelegate> handler);
  void setPlayerHandler(std::weak_ptr<ZaRovuPlayerDelegate> handler);

  void search();
  void reSearch();
  bool isScanningDevices() const;

  void startCastWithDevice(const QJUpnpDevicePtr& device, const QString& playUrl,
                           const QString& playName);
  void startCastWithDeviceLocalPath(const QJUpnpDevicePtr& device, const QString& localPath,
                                    const QString& playName);
  // Seeks the renderer to `seconds` once it plays the media.
  void seekAfterAVPlayer(double seconds);

  void mediaPlay();
  void mediaPause();
  void mediaSeek(double seconds);
  // A whole number 0-100 as text; "0" mutes and backMediaVolume restores
  // the volume from before.
  void mediaVolume(const QString& volume);
  void backMediaVolume();
  // The renderer's volume as last read, as text.
  std::optional<QString> currentVolume() const;

  void stopCast();
  void stopCastNoCommand();

  bool isCastting() const;
  QJUpnpDevicePtr device() const;
  bool isCurrentConnect(const QJUpnpDevicePtr& device) const;

  qint64 currentCastState() const;
  void setCurrentCastState(qint64 state);
  double mediaRelTime() const;
  void setMediaRelTime(double seconds);
  double mediaTrackDuration() const;
  double lastCastEndPosition() const;
  void setNeedRepeatGetTransportInfo(bool need);

  bool userTrengthenDLNACastEnable() const;
  void setUserTrengthenDLNACastEnable(bool enable);
  bool hadCloudFileCollection() const;
  void setHadCloudFileCollection(bool had);
  bool needReCastByResolutionSwitch() const;
  void setNeedReCastByResolutionSwitch(bool need);

  QString lastConnectQJTVName() const;
  bool lastConnentIsQJTV() const;
  bool isLastQJTVClientWiFiSSID() const { return false; }
  bool isLastWiFiClient() const { return false; }
  QString lastCastQJDeviceCID() const;
  QString lastCastDeviceCID() const;

  // Ends the control point's network stack (libupnp and its threads) once
  // the work queued before has run; a later search or cast starts it
  // again. At the process's end.
  void closeStack();

  // Tests: the URL the renderer was given for the running cast.
  QString castUrl() const;

 private:
  struct Cast;

  bool ensureStack(QString* error);
  void runSearch(bool again);
  void onDiscovery(const dlna::DiscoveryEvent& event);
  void startCast(QJUpnpDevicePtr device, QString url, QString name, bool local);
  void runStart(const std::shared_ptr<Cast>& cast);
  void poll(const std::shared_ptr<Cast>& cast);
  void endCast(bool sendStop);
  dlna::ActionResult transport(const Cast& cast, const QString& action,
                               dlna::UpnpStack::Arguments arguments);
  dlna::ActionResult rendering(const Cast& cast, const QString& action,
                               dlna::UpnpStack::Arguments arguments);
  void setVolumeNow(const std::shared_ptr<Cast>& cast, int volume);
  void changeState(const std::shared_ptr<Cast>& cast, qint64 state);
  void tickerLoop();
  std::shared_ptr<Cast> liveCast() const;

  template <typename F>
  void toPlayer(F call);

  jv::SerialQueue queue_{QStringLiteral("com.jivplayer.dlna")};

  mutable std::mutex mutex_;
  QString interface_;
  int searchSeconds_ = 3;
  std::weak_ptr<ZaRovuSearchDelegate> searchHandler_;
  std::weak_ptr<ZaRovuPlayerDelegate> playerHandler_;

  // Search state (the queue's).
  bool scanning_ = false;
  int searchId_ = 0;
  std::vector<QJUpnpDevicePtr> found_;
  std::vector<QString> seenLocations_;

  // Cast state.
  std::shared_ptr<Cast> cast_;
  QJUpnpDevicePtr device_;
  qint64 castState_ = 0;
  double relTime_ = 0;
  double trackDuration_ = 0;
  double lastEndPosition_ = 0;
  double pendingSeek_ = 0;
  bool needRepeat_ = true;
  std::optional<int> volume_;
  int volumeBeforeMute_ = -1;
  bool trengthen_ = false;
  bool hadCloudFileCollection_ = false;
  bool needReCast_ = false;

  dlna::MediaServer server_;

  std::thread ticker_;  // started by the first cast; guarded by mutex_
  std::condition_variable tick_;
  bool stopping_ = false;
};
