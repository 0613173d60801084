// What the cast list, the cast start and the cast panels ask of the DLNA
// framework. The shared one is the framework's shared manager; tests install
// a recording fake.
#pragma once

#include <QString>
#include <memory>

#include "platform/dlna/ZaROVU.h"

// Callers reach the framework through this interface, so a fake has to implement every pure method
// here before it can be built.
class CastDlna {
 public:
  virtual ~CastDlna() = default;

  // Both handlers come as weak pointers, which do not keep their object alive: the caller must own
  // the delegate for as long as it wants callbacks.
  virtual void setSearchHandler(std::weak_ptr<ZaRovuSearchDelegate> handler) = 0;
  virtual void setPlayerHandler(std::weak_ptr<ZaRovuPlayerDelegate> handler) = 0;
  virtual void search() = 0;
  virtual void reSearch() = 0;
  virtual bool isScanningDevices() const = 0;

  // The media is named by address here and by local path in the next call. Both texts are QString,
  // so the compiler does not notice when address and name are swapped.
  virtual void startCastWithDevice(const QJUpnpDevicePtr& device, const QString& playUrl,
                                   const QString& playName) = 0;
  virtual void startCastWithDeviceLocalPath(const QJUpnpDevicePtr& device, const QString& localPath,
                                            const QString& playName) = 0;
  virtual void seekAfterAVPlayer(double seconds) = 0;
  virtual void stopCast() = 0;
  virtual void stopCastNoCommand() = 0;

  virtual bool isCastting() const = 0;
  virtual QJUpnpDevicePtr device() const = 0;
  // cast_panel::statusLook groups such states: 10000 and 20000 are connecting, 10001, 20001 and
  // 30001 are casting, and 0, 10002, 20002 and 30003 are interrupted.
  virtual qint64 currentCastState() const = 0;
  virtual void setCurrentCastState(qint64 state) = 0;
  virtual double mediaRelTime() const = 0;
  virtual double mediaTrackDuration() const = 0;
  virtual double lastCastEndPosition() const = 0;

  virtual bool userTrengthenDLNACastEnable() const = 0;
  virtual void setUserTrengthenDLNACastEnable(bool enable) = 0;
  virtual void setHadCloudFileCollection(bool had) = 0;
  // cast_panel::statusLook takes a pending re-cast as its own argument and lets it override the
  // state: 10001 then shows connecting instead of casting.
  virtual bool needReCastByResolutionSwitch() const = 0;

  virtual QString lastConnectQJTVName() const = 0;
  virtual bool lastConnentIsQJTV() const = 0;
  virtual bool isLastQJTVClientWiFiSSID() const = 0;
  virtual bool isLastWiFiClient() const = 0;
  virtual QString lastCastQJDeviceCID() const = 0;

  // Returns a plain reference without ownership, so fetch it per use rather than storing it: an
  // install can replace the object behind it.
  static CastDlna& shared();
  // Tests: replaces the shared one; nullptr restores the framework's.
  static void install(std::shared_ptr<CastDlna> dlna);
};

// The framework's shared manager as CastDlna.
class ZaROVUCastDlna : public CastDlna {
 public:
  // Keeps only the reference, so `m` must outlive this object; CastDlna::shared passes the
  // framework's shared manager.
  explicit ZaROVUCastDlna(ZaROVU& m) : m_(m) {}
  void setSearchHandler(std::weak_ptr<ZaRovuSearchDelegate> h) override {
    m_.setSearchHandler(std::move(h));
  }
  void setPlayerHandler(std::weak_ptr<ZaRovuPlayerDelegate> h) override {
    m_.setPlayerHandler(std::move(h));
  }
  void search() override { m_.search(); }
  void reSearch() override { m_.reSearch(); }
  bool isScanningDevices() const override { return m_.isScanningDevices(); }
  void startCastWithDevice(const QJUpnpDevicePtr& d, const QString& url,
                           const QString& name) override {
    m_.startCastWithDevice(d, url, name);
  }
  void startCastWithDeviceLocalPath(const QJUpnpDevicePtr& d, const QString& path,
                                    const QString& name) override {
    m_.startCastWithDeviceLocalPath(d, path, name);
  }
  void seekAfterAVPlayer(double s) override { m_.seekAfterAVPlayer(s); }
  void stopCast() override { m_.stopCast(); }
  void stopCastNoCommand() override { m_.stopCastNoCommand(); }
  // The getters pass straight through and cache nothing, so two reads in a row can differ when the
  // manager changes in between.
  bool isCastting() const override { return m_.isCastting(); }
  QJUpnpDevicePtr device() const override { return m_.device(); }
  qint64 currentCastState() const override { return m_.currentCastState(); }
  void setCurrentCastState(qint64 s) override { m_.setCurrentCastState(s); }
  double mediaRelTime() const override { return m_.mediaRelTime(); }
  double mediaTrackDuration() const override { return m_.mediaTrackDuration(); }
  double lastCastEndPosition() const override { return m_.lastCastEndPosition(); }
  bool userTrengthenDLNACastEnable() const override { return m_.userTrengthenDLNACastEnable(); }
  void setUserTrengthenDLNACastEnable(bool e) override { m_.setUserTrengthenDLNACastEnable(e); }
  void setHadCloudFileCollection(bool h) override { m_.setHadCloudFileCollection(h); }
  bool needReCastByResolutionSwitch() const override { return m_.needReCastByResolutionSwitch(); }
  QString lastConnectQJTVName() const override { return m_.lastConnectQJTVName(); }
  bool lastConnentIsQJTV() const override { return m_.lastConnentIsQJTV(); }
  bool isLastQJTVClientWiFiSSID() const override { return m_.isLastQJTVClientWiFiSSID(); }
  bool isLastWiFiClient() const override { return m_.isLastWiFiClient(); }
  QString lastCastQJDeviceCID() const override { return m_.lastCastQJDeviceCID(); }

 private:
  // Being a reference, it lets the const getters call non-const methods of the manager too, and it
  // makes the wrapper non-assignable.
  ZaROVU& m_;
};

// The casting statistics events the list and the cast start record.
class CastEvents {
 public:
  virtual ~CastEvents() = default;
  // Click ids: 0 connect, 1 refresh, 3 guide.
  virtual void deviceClick(bool isQJTV, int clickType) = 0;
  // Three bool arguments in a row: a swapped order still compiles and records the wrong figures.
  virtual void linkResult(bool isQJTV, bool result, bool isEnhanced) = 0;
  // The caller works out the comparison with the previous search, since the statistics version
  // remembers none and only passes the four values on.
  virtual void searchResult(bool hasQJTV, qint64 devicesNum, bool success,
                            bool isSameWithPreSearch) = 0;

  // DataStaticManager's events.
  static std::shared_ptr<CastEvents> statistics();
};
