// Fakes and fixtures shared by the shell's tests: a recording host bridge,
// a main window controller with fixed answers, and a fixture that installs
// a drainable main queue and a virtual clock.
#pragma once

#include <QImage>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

#include "Main/HostBridge.h"
#include "Main/MainController.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"

class RecordingHostBridge : public HostBridge {
 public:
  void resolveFile(const QString& url) override { record("resolveFile " + url); }
  void onPlayerEvent(PlayerEventType type) override {
    record(QStringLiteral("onPlayerEvent %1").arg(static_cast<int>(type)));
  }
  void playCloudFile(const QString& fileId, const QString& resId, PlayDone done) override {
    record("playCloudFile " + fileId + " " + resId);
    if (done) done(true, {});
  }
  QStringList calls() const {
    std::lock_guard<std::mutex> g(mutex_);
    return calls_;
  }

 private:
  void record(const QString& call) {
    std::lock_guard<std::mutex> g(mutex_);
    calls_ << call;
  }
  mutable std::mutex mutex_;
  QStringList calls_;
};

class FakeMainWindowController : public MainWindowController {
 public:
  QStringList calls;
  double position = 12.5;
  double duration = 100;
  std::optional<QImage> thumbnail = QImage(4, 4, QImage::Format_RGB32);
  bool miniMode = false;
  URLOpenFrom urlFrom = URLOpenFrom::local;
  bool playing = false;

  void registerDistributedNotificationCenter() override {
    calls << "registerDistributedNotificationCenter";
  }
  void setPlayerDirectoryCacheConfig() override { calls << "setPlayerDirectoryCacheConfig"; }
  void setPlayerLogDir(const QString& folder) override { calls << "setPlayerLogDir " + folder; }
  void loadingShow(const QString& text) override { calls << "loadingShow " + text; }
  double playTimeinterval() const override { return position; }
  double allTimeinterval() const override { return duration; }
  std::optional<QImage> getThumImageByPosition() const override { return thumbnail; }
  bool isInMiniMode() const override { return miniMode; }
  bool isPlaying() const override { return playing; }
  URLOpenFrom urlFromValue() const override { return urlFrom; }
  std::vector<QWidget*> tipFields;
  std::vector<QWidget*> tipsLabels() const override { return tipFields; }
};

// Records the notifications of the given names on the default centre.
class NotificationRecorder {
 public:
  explicit NotificationRecorder(const QStringList& names) {
    for (const QString& name : names) {
      tokens_.push_back(jv::NotificationCenter::defaultCenter().addObserver(
          name, [this](const jv::Notification& n) { seen.push_back(n); }));
    }
  }
  ~NotificationRecorder() {
    for (auto t : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(t);
  }
  std::vector<jv::Notification> seen;

 private:
  std::vector<jv::NotificationCenter::Token> tokens_;
};

// Drives the main queue and the virtual clock together: every step drains
// the queue, then moves the clock, then drains again.
struct VirtualMainThread {
  VirtualMainThread() : queue(std::make_shared<jv::DrainableQueue>()) {
    jv::MainQueue::install(queue);
  }
  ~VirtualMainThread() { jv::MainQueue::install(nullptr); }
  void advance(qint64 ms) {
    queue->drain();
    clock.advanceBy(ms);
    queue->drain();
  }
  std::shared_ptr<jv::DrainableQueue> queue;
  jv::rx::VirtualTimeScheduler clock;
};
