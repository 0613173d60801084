// Test doubles of the casting tests: a DLNA manager that records its calls,
// a local engine and a main queue that runs tasks at once.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <mutex>

#include "CastScreen/CastDlna.h"
#include "CastScreen/CastStart.h"
#include "platform/MainQueue.h"
#include "platform/reactive/Scheduler.h"
#include "platform/testing/TestHome.h"

namespace cast_testing {

class RecordingDlna : public CastDlna {
 public:
  void setSearchHandler(std::weak_ptr<ZaRovuSearchDelegate> h) override { searchHandler = h; }
  void setPlayerHandler(std::weak_ptr<ZaRovuPlayerDelegate> h) override { playerHandler = h; }
  void search() override { note(QStringLiteral("search")); }
  void reSearch() override { note(QStringLiteral("reSearch")); }
  bool isScanningDevices() const override { return scanning; }
  void startCastWithDevice(const QJUpnpDevicePtr& d, const QString& url,
                           const QString& name) override {
    note(QStringLiteral("url:%1|%2|%3").arg(d ? d->friendlyName : QString(), url, name));
  }
  void startCastWithDeviceLocalPath(const QJUpnpDevicePtr& d, const QString& path,
                                    const QString& name) override {
    note(QStringLiteral("local:%1|%2|%3").arg(d ? d->friendlyName : QString(), path, name));
  }
  void seekAfterAVPlayer(double s) override { note(QStringLiteral("seekAfter:%1").arg(s)); }
  void stopCast() override { note(QStringLiteral("stopCast")); }
  void stopCastNoCommand() override { note(QStringLiteral("stopCastNoCommand")); }
  bool isCastting() const override { return castting; }
  QJUpnpDevicePtr device() const override { return current; }
  qint64 currentCastState() const override { return state; }
  void setCurrentCastState(qint64 s) override { state = s; }
  double mediaRelTime() const override { return relTime; }
  double mediaTrackDuration() const override { return trackDuration; }
  double lastCastEndPosition() const override { return lastEnd; }
  bool userTrengthenDLNACastEnable() const override { return trengthen; }
  void setUserTrengthenDLNACastEnable(bool e) override { trengthen = e; }
  void setHadCloudFileCollection(bool h) override { hadCollection = h; }
  bool needReCastByResolutionSwitch() const override { return reCast; }
  QString lastConnectQJTVName() const override { return lastQJTVName; }
  bool lastConnentIsQJTV() const override { return lastIsQJTV; }
  bool isLastQJTVClientWiFiSSID() const override { return lastQJTVWiFi; }
  bool isLastWiFiClient() const override { return lastWiFiClient; }
  QString lastCastQJDeviceCID() const override { return lastQJCID; }

  QStringList calls() const {
    std::lock_guard<std::mutex> guard(mutex);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(mutex);
    calls_.clear();
  }
  void note(const QString& call) {
    std::lock_guard<std::mutex> guard(mutex);
    calls_ << call;
  }

  std::weak_ptr<ZaRovuSearchDelegate> searchHandler;
  std::weak_ptr<ZaRovuPlayerDelegate> playerHandler;
  std::atomic<bool> scanning{false};
  std::atomic<bool> castting{false};
  QJUpnpDevicePtr current;
  std::atomic<qint64> state{0};
  double relTime = 0, trackDuration = 0, lastEnd = 0;
  std::atomic<bool> trengthen{false};
  std::atomic<bool> hadCollection{false};
  bool reCast = false;
  QString lastQJTVName;
  bool lastIsQJTV = false, lastQJTVWiFi = false, lastWiFiClient = false;
  QString lastQJCID;

 private:
  mutable std::mutex mutex;
  QStringList calls_;
};

class RecordingEvents : public CastEvents {
 public:
  void deviceClick(bool isQJTV, int type) override {
    note(QStringLiteral("click:%1:%2").arg(isQJTV).arg(type));
  }
  void linkResult(bool isQJTV, bool result, bool enhanced) override {
    note(QStringLiteral("link:%1:%2:%3").arg(isQJTV).arg(result).arg(enhanced));
  }
  void searchResult(bool hasQJTV, qint64 n, bool success, bool same) override {
    note(QStringLiteral("search:%1:%2:%3:%4").arg(hasQJTV).arg(n).arg(success).arg(same));
  }
  QStringList calls() const {
    std::lock_guard<std::mutex> guard(mutex);
    return calls_;
  }
  void note(const QString& c) {
    std::lock_guard<std::mutex> guard(mutex);
    calls_ << c;
  }

 private:
  mutable std::mutex mutex;
  QStringList calls_;
};

class FakePlayer : public CastLocalPlayer {
 public:
  void pause() override {
    note(QStringLiteral("pause"));
    if (stateValue == 4 || stateValue == 5) stateValue = 3;
  }
  void play() override {
    note(QStringLiteral("play"));
    stateValue = 4;
  }
  qint64 position() override {
    note(QStringLiteral("position"));
    return positionMs;
  }
  qint64 duration() override {
    note(QStringLiteral("duration"));
    return durationMs;
  }
  qint64 state() override { return stateValue; }
  void setPosition(qint64 ms, bool precise) override {
    note(QStringLiteral("seek:%1:%2").arg(ms).arg(precise));
  }
  void close() override { note(QStringLiteral("close")); }

  QStringList calls() const {
    std::lock_guard<std::mutex> guard(mutex);
    return calls_;
  }
  void note(const QString& c) {
    std::lock_guard<std::mutex> guard(mutex);
    calls_ << c;
  }

  std::atomic<qint64> positionMs{0}, durationMs{0}, stateValue{4};

 private:
  mutable std::mutex mutex;
  QStringList calls_;
};

// Runs each task on the calling thread at once.
class ImmediateQueue : public jv::DispatchQueue {
 public:
  void async(Task task) override { task(); }
};

// The pointer enters (or leaves) `view`, as the window system tells it.
inline void pointer(QWidget* view, bool enters) {
  QEvent event(enters ? QEvent::Enter : QEvent::Leave);
  QCoreApplication::sendEvent(view, &event);
}

inline QJUpnpDevicePtr makeDevice(const QString& name, const QString& uuid, bool qjtv = false) {
  auto d = std::make_shared<QJUpnpDevice>();
  d->friendlyName = name;
  d->uuid = uuid;
  d->customIdentity = QStringLiteral("uuid:") + uuid;
  d->isQJTV = qjtv;
  if (qjtv) d->modelName = QStringLiteral("model");
  return d;
}

// A CastStart over the doubles above, with a drainable main queue
// installed. A test sets the ports it needs beyond `fakePorts()` and makes
// `start_` from them on `list_`.
class CastStartFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mainQueue_ = std::make_shared<jv::DrainableQueue>();
    jv::MainQueue::install(mainQueue_);
    list_ = std::make_shared<CastDeviceListModel>(dlna_, events_);
  }
  void TearDown() override {
    start_->waitForSends();
    list_->waitForRebuilds();
    mainQueue_->drain();
    jv::MainQueue::install(nullptr);
  }
  // The doubles as ports; the play time is `playMs_`.
  CastStart::Ports fakePorts() {
    CastStart::Ports p;
    p.dlna = &dlna_;
    p.player = &player_;
    p.events = events_;
    p.scheduler = &clock_;
    p.main = &immediate_;
    p.playTimeinterval = [this] { return playMs_; };
    return p;
  }

  jv::testing::TestHome home_;
  std::shared_ptr<jv::DrainableQueue> mainQueue_;
  RecordingDlna dlna_;
  FakePlayer player_;
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  jv::rx::VirtualTimeScheduler clock_;
  ImmediateQueue immediate_;
  double playMs_ = 0;
  std::shared_ptr<CastDeviceListModel> list_;
  std::shared_ptr<CastStart> start_;
};

}  // namespace cast_testing
