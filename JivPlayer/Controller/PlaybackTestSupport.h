// Test doubles of the play state machine's tests: an engine that records
// its calls and fires the status operations, a window that records what it
// is told, and a sink for the log and report lines.
#pragma once

#include <QHash>
#include <QStringList>
#include <deque>
#include <memory>

#include "Controller/PlaybackView.h"
#include "Controller/ScreenMonitor.h"
#include "Controller/PlayerEngine.h"
#include "JVLogger/LocalEventsRecord.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/SystemDormancy.h"
#include "Main/DataStaticManager.h"
#include "platform/reactive/Scheduler.h"

namespace jv::testing {

// An engine that does no work and sends no events by itself. Commands are written to calls as text
// lines and move engineState: open sets 1, play 4, pause 3, close 6. The rest is up to the test,
// which sets duration and position and fires openSucceeds, openFails or ends. The controller must
// have set its delegate before these are called.
class FakeEngine : public PlayerEngine {
 public:
  QStringList calls;
  qint64 engineState = 0;
  qint64 durationMs = 0;
  qint64 positionMs = 0;
  int width = 320;
  int height = 240;
  int level = 0;
  std::deque<int> openResults;  // what the next opens answer; 0 when empty
  QHash<qint64, QString> configs;
  std::shared_ptr<orbPlayerStatusDelegate> delegate;

  // The URLs opened, each with its VOD flag ("url vod=0").
  QStringList opens() const {
    QStringList out;
    for (const QString& c : calls) {
      if (c.startsWith(QLatin1String("open "))) out << c.mid(5);
    }
    return out;
  }
  // Compares whole lines, so "close" is counted but "setPosition" without its arguments would give
  // 0.
  int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

  void setPlayerDelegate(const std::shared_ptr<orbPlayerStatusDelegate>& receiver) override {
    delegate = receiver;
  }
  void setView(QWidget*) override { calls << "setView"; }
  // Recorded before the result is known, so refused opens are listed too. Each queued result
  // serves one open; a result other than 0 leaves engineState as it was.
  int open(const QString& url, bool vod) override {
    calls << QStringLiteral("open %1 vod=%2").arg(url).arg(vod ? 1 : 0);
    const int result = openResults.empty() ? 0 : openResults.front();
    if (!openResults.empty()) openResults.pop_front();
    if (result == 0) engineState = 1;
    return result;
  }
  int close() override {
    calls << "close";
    // An engine with nothing open stays at 0. Otherwise it remains in state 6 until the test calls
    // ends(), as no completion event is sent from here.
    if (engineState != 0) engineState = 6;
    return 0;
  }
  int play() override {
    calls << "play";
    engineState = 4;
    return 0;
  }
  int pause() override {
    calls << "pause";
    engineState = 3;
    return 0;
  }
  // Does not move positionMs, so a test that needs the new position has to set it. The call is
  // recorded even when the seek is refused.
  int setPosition(qint64 ms, bool precise) override {
    calls << QStringLiteral("setPosition %1 %2").arg(ms).arg(precise ? 1 : 0);
    // As the player core: a media that has not loaded yet refuses a seek.
    if (refuseSeeksUntilLoaded && (engineState < 3 || engineState > 5)) return -10;
    return 0;
  }
  // Off by default, so seeks succeed in every state unless a test asks for the stricter behaviour.
  bool refuseSeeksUntilLoaded = false;
  // Both recorded and stored, so getConfig returns what was last sent. A test can also fill
  // configs directly to set up an answer without leaving a line in calls.
  int setConfig(qint64 id, const QString& value) override {
    calls << QStringLiteral("setConfig %1 %2").arg(id).arg(value);
    configs[id] = value;
    return 0;
  }
  QString getConfig(qint64 id) override { return configs.value(id); }
  qint64 state() override { return engineState; }
  qint64 duration() override { return durationMs; }
  qint64 position() override { return positionMs; }
  int videoWidth() override { return width; }
  int videoHeight() override { return height; }
  void setLogLevel(int l) override {
    calls << QStringLiteral("setLogLevel %1").arg(l);
    level = l;
  }
  int logLevel() override { return level; }
  void removeAllFilter() override { calls << "removeAllFilter"; }
  bool held = false;  // the notices wait (the fake's are the test's to fire)
  // Only remembers the flag. Events fired by the test still reach the delegate while held is true.
  void holdNotices(bool h) override {
    calls << QStringLiteral("holdNotices %1").arg(h ? 1 : 0);
    held = h;
  }
  void setLogFolder(const QString& folder) override { calls << "setLogFolder " + folder; }
  // value() gives 0 for an entry that is not there, so a list of 1 and 2 is recorded as "delLogo
  // 1,2,0,0" instead of reading out of range.
  void delLogo(const QList<double>& f) override {
    calls << QStringLiteral("delLogo %1,%2,%3,%4")
                 .arg(f.value(0))
                 .arg(f.value(1))
                 .arg(f.value(2))
                 .arg(f.value(3));
  }
  void removeFilter(int id) override { calls << QStringLiteral("removeFilter %1").arg(id); }
  void blurArea(const QList<double>& f, int radius) override {
    calls << QStringLiteral("blur %1 %2,%3,%4,%5")
                 .arg(radius)
                 .arg(f.value(0))
                 .arg(f.value(1))
                 .arg(f.value(2))
                 .arg(f.value(3));
  }
  void removeBlur() override { calls << "removeBlur"; }

  // Events, as the player core delivers them.
  void openSucceeds() {
    // Set before the delegate is told, so code that reads the state during the event already finds
    // the media loaded.
    engineState = 5;
    delegate->orbPlayerOpenSuccess();
  }
  // A failed open is followed by the same completion events as a normal end, with the result 0x1
  // in place of 0x0, and leaves the engine in state 0.
  void openFails() {
    delegate->orbPlayerOpenFailed();
    ends(QStringLiteral("0x1"));
  }
  // Play completion: release, then close completed.
  void ends(const QString& result = QStringLiteral("0x0")) {
    // The state is already 0 when the first of the two events arrives, so a handler for either one
    // sees an engine with nothing open.
    engineState = 0;
    delegate->orbPlayerOnPlayComplete(result);
    delegate->orbPlayerPlayEnded();
  }
};

// Most setters just keep the last value in a field for the test to compare. Calls whose order or
// number matters are also, or instead, added to calls, and those no test looks at do nothing. The
// getters answer from fields the test can set, or with fixed values.
class RecordingView : public PlaybackView {
 public:
  bool bufferTimer = false;  // the buffering text refreshes
  QStringList calls;         // the calls whose order matters
  bool openBuffer = false;
  bool openLabel = false;
  bool loading = false;
  bool startScreen = true;
  // Stays -1 until the controller sets a progress, which tells an untouched bar from one at 0.
  double progress = -1;
  bool progressEnabled = false;
  QString timePosition, timeDuration;
  bool positionInfo = false;
  QString positionText;
  QString title;
  QStringList tips;
  QStringList alerts;
  bool visible = true;
  bool fullScreen = false;
  int voice = 50;
  bool controlBar = true;
  bool errorShown = false;
  int firstFrames = 0;

  QWidget* renderView() override { return nullptr; }
  void setOpenBufferVisible(bool v) override { openBuffer = v; }
  void setOpenLabel(bool v, const QString&) override { openLabel = v; }
  void loadingShow(const QString&) override { loading = true; }
  void loadingDismiss() override { loading = false; }
  void setLoadingPercent(qint64) override {}
  void startBufferTimer() override { bufferTimer = true; }
  void stopBufferTimer() override { bufferTimer = false; }
  void updateMiniPlayButton() override { ++miniPlayButtonUpdates; }
  int miniPlayButtonUpdates = 0;
  void setStartScreenVisible(bool v) override { startScreen = v; }
  void setFilmReviewVisible(bool) override {}
  bool isAudioContainerVisible() const override { return audioContainer; }
  void setAudioContainerVisible(bool v) override { audioContainer = v; }
  void setAudioAnimationPlaying(bool) override {}
  // Keeps the button id and drops the tooltip, so "playerButton 9" stands for the pause button and
  // "playerButton 10" for the play button.
  void setPlayerButton(int id, const QString&) override {
    calls << QStringLiteral("playerButton %1").arg(id);
  }
  void setPlayerButtonEnabled(bool) override {}
  void setProgress(double p) override { progress = p; }
  void setProgressEnabled(bool e) override { progressEnabled = e; }
  void setSettingEnabled(bool) override {}
  void setNavigationButtonsEnabled(bool) override {}
  void setTimeTexts(const QString& p, const QString& d) override {
    timePosition = p;
    timeDuration = d;
  }
  void setTimeVisible(bool) override {}
  // Hiding the notice keeps positionText, so a test can still read what the last shown notice
  // said.
  void setPlayPositionInfo(bool v, const QString& text) override {
    positionInfo = v;
    if (v) positionText = text;
  }
  void setTitle(const QString& t) override { title = t; }
  void setWindowResizable(bool) override {}
  void showPlayError(const PlayerError&, bool) override { errorShown = true; }
  void hidePlayError() override { errorShown = false; }
  // Type and message are joined by a space, so a tip without a message is recorded with a trailing
  // space, as in "8 ".
  void showTip(int type, const QString& message) override {
    tips << QStringLiteral("%1 %2").arg(type).arg(message);
  }
  void showAlert(const QString& m, const QString& i, const QString& b) override {
    alerts << m + "|" + i + "|" + b;
  }
  bool isWindowVisible() const override { return visible; }
  bool isFullScreen() const override { return fullScreen; }
  // Also clears fullScreen, so the controller's next question about it gets the new state.
  void leaveFullScreen() override {
    calls << "leaveFullScreen";
    fullScreen = false;
  }
  void updateWindowToDefault() override { calls << "updateWindowToDefault"; }
  void showWindow() override { calls << "showWindow"; }
  void redraw() override {}
  int voiceSliderValue() const override { return voice; }
  // A fixed pointer height on a screen 800 high; tests of pointer movement cannot change it
  // through this class.
  double pointerScreenY() const override { return 300; }
  double mainScreenHeight() const override { return 800; }
  // Always inside, so the check two seconds after the start of play does not hide the controls.
  bool pointerInsideWindow() const override { return true; }
  bool pointerInsideControls() const override { return false; }
  bool currentEventIsWindowlessMouseMove() const override { return false; }
  void hidePointerUntilMouseMoves() override { calls << "hidePointer"; }
  void setControlBarVisible(bool v) override { controlBar = v; }
  void firstFrameShown() override { ++firstFrames; }

  // The controls.
  double progressSliderValue = 0;
  bool progressSliderEnabled = true;
  int voiceImage = 0;
  QString voiceToolTip;
  bool pictureControls = true;
  bool pipEnabled = true;
  bool audioContainer = false;
  void startOpenBufferAnimation() override { calls << "startAnimation"; }
  void setVoiceButton(int id, const QString& tip) override {
    voiceImage = id;
    voiceToolTip = tip;
  }
  // Writes the same field that voiceSliderValue() reads, so a volume set by the controller is read
  // back by it.
  void setVoiceSliderValue(int v) override { voice = v; }
  // Separate from progress: setProgress does not move it, and a test playing the user's drag sets
  // progressSliderValue itself.
  double progressValue() const override { return progressSliderValue; }
  bool isProgressEnabled() const override { return progressSliderEnabled; }
  void checkToResetTimer() override { calls << "checkToResetTimer"; }
  void stopCheckTimer() override { calls << "stopCheckTimer"; }
  void ensureCheckTimer() override { calls << "ensureCheckTimer"; }
  void showProgressPreview(double f) override { calls << QStringLiteral("preview %1").arg(f); }
  void hideProgressPreview() override { calls << "hidePreview"; }
  void setPictureControlsVisible(bool v) override { pictureControls = v; }
  void setPipEnabled(bool e) override { pipEnabled = e; }
  void closeMiniWindow() override { calls << "closeMiniWindow"; }
};

// Installs itself as the shared event record for its lifetime and keeps the
// log and report lines.
class LineSink : public LocalEventsRecord {
 public:
  LineSink() : LocalEventsRecord(QStringLiteral("/nonexistent/"), [] { return QDateTime(); }) {}
  // Keeps the payloads of reports and log lines in the order they come and ignores the other kinds
  // of event.
  void track(const EventType& event, bool) override {
    if (event.kind == EventType::Kind::report || event.kind == EventType::Kind::log)
      lines_->append(event.payload);
  }
  static std::shared_ptr<QStringList> install() {
    auto sink = std::make_unique<LineSink>();
    // Taken before the sink is moved into the shared record. The list is shared, so the caller can
    // still read it after the sink has been replaced and destroyed.
    auto lines = sink->lines_;
    LocalEventsRecord::setShared(std::move(sink));
    return lines;
  }

 private:
  std::shared_ptr<QStringList> lines_ = std::make_shared<QStringList>();
};

// Grants each request with the cookie 1 and does nothing else, so tests never ask the desktop to
// keep the display awake.
class NoInhibitor : public DisplaySleepInhibitor {
 public:
  std::optional<uint32_t> inhibit(const QString&, const QString&) override { return 1; }
  void uninhibit(uint32_t) override {}
};

// The process-wide services the play state uses, set up for one test: a
// fresh PlayInfo, no display-sleep inhibitor, statistics recorded into
// `records` on `clock`, and the log and report lines kept in `lines`.
class PlaybackServices {
 public:
  // Replaces process-wide objects, so only one instance should live at a time. The clock and the
  // records are kept by pointer and reference and must outlive it.
  PlaybackServices(jv::rx::Scheduler& clock, QList<QVariantMap>& records) {
    PlayInfo::reset();
    SystemDormancy::resetShard(std::make_unique<SystemDormancy>(std::make_unique<NoInhibitor>()));
    auto services = DataStaticManager::defaultServices();
    services.scheduler = &clock;
    // Returns true so that the statistics code takes the record as delivered.
    services.track = [&records](const QVariantMap& r) {
      records.append(r);
      return true;
    };
    DataStaticManager::resetShared(std::make_unique<DataStaticManager>(services));
    lines = LineSink::install();
    // Opens hand the play state to the screen monitor: this one listens on
    // no bus.
    ScreenMonitor::resetShard(
        std::make_unique<ScreenMonitor>(QDBusConnection(QStringLiteral("jv-no-bus")),
                                        QDBusConnection(QStringLiteral("jv-no-bus"))));
  }
  // Takes the shared objects down in the reverse of the order in which they were installed.
  // PlayInfo is not reset here; the next constructor does that.
  ~PlaybackServices() {
    ScreenMonitor::resetShard();
    LocalEventsRecord::setShared(nullptr);
    DataStaticManager::resetShared();
    SystemDormancy::resetShard();
  }
  // A copy would run the destructor a second time and remove shared services still in use.
  PlaybackServices(const PlaybackServices&) = delete;
  PlaybackServices& operator=(const PlaybackServices&) = delete;
  // The list LineSink fills. It is shared, so a copy of the pointer stays readable after the
  // destructor has removed the sink.
  std::shared_ptr<QStringList> lines;
};

// Whether `records` hold a report of the event `attribution` whose "button"
// is `button`.
inline bool reportedButton(const QList<QVariantMap>& records, const QString& attribution,
                           const QString& button) {
  // Both conditions must hold within one record. A record without extra data reads as having no
  // button text, so it does not match a named button.
  for (const QVariantMap& r : records) {
    if (r.value("QJTrackEventAttribution").toString() == attribution &&
        r.value("QJTrackEventExtraData").toMap().value("button").toString() == button) {
      return true;
    }
  }
  return false;
}

}  // namespace jv::testing
