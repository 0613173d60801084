// The play state machine: open success, resume at the stored position and
// the 0.5-second info timer with the progress display.
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Controller/PlaybackController.h"
#include "Controller/TipsService.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "Main/BundleManager.h"
#include "Main/DataStaticManager.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {
// The resume notice shown, or its "play from the beginning" pressed, named
// with the media's content id.
void trackResumeNotice(const char* attribution) {
  DataStaticManager::shared().dataStatic_Track_Event(
      QVariantMap{{QStringLiteral("QJTrackEventName"), QStringLiteral("play")},
                  {QStringLiteral("QJTrackEventAttribution"), QString::fromLatin1(attribution)},
                  {QStringLiteral("QJTrackEventExtraData"),
                   QVariantMap{{QStringLiteral("gcid"), PlayInfo::gcid}}}});
}
}  // namespace

// Runs once the engine reports the media open. playBeginUpdateUI goes first because it zeroes
// playTimeinterval, which the resume step below may set again. The restore step comes after both:
// for a renderer switch on media without picture it clears isChangingRenderer, and both of them
// still have to read that flag.
void PlaybackController::openSuccessStartToPlay() {
  playBeginUpdateUI();
  view_.takeKeyboard();
  touchBarOpened();
  QString p = strVideoURL;
  const auto from = PlayInfo::urlFrom;
  if (from != URLOpenFrom::local) {
    const Common& common = Common::shared();
    // Decoded twice, with each '+' left after the first pass turned into a space, so an address
    // that was percent-encoded twice still ends up as plain text.
    p = common.decodeString(strVideoURL).replace(QLatin1Char('+'), QLatin1Char(' '));
    p = common.decodeString(p);
    const QStringList parts = p.split(QStringLiteral("//"));
    if (parts.size() > 2) {
      strLocalVideoURL =
          parts[2].startsWith(QLatin1Char('/')) ? parts[2] : QStringLiteral("/") + parts[2];
    }
    if (from == URLOpenFrom::cloudFile) seekToCloudFileLastPosition();
    const QString last = QFileInfo(p).fileName();
    // A name already known for the media wins. Otherwise the last path component is used if it
    // contains a dot, and failing that the whole decoded address.
    strFileName =
        PlayInfo::fileName ? *PlayInfo::fileName : (last.contains(QLatin1Char('.')) ? last : p);
    view_.setTitle(strFileName);
    view_.setRenameButtonVisible(false);
    if (from == URLOpenFrom::playWhileDownloading) startPlayerSeekToLastPosition(p);
  } else {
    bisEverOpenSuccess = true;
    strLocalVideoURL = strVideoURL;
    startPlayerSeekToLastPosition(p);
    view_.setRenameButtonVisible(true);
  }
  // The key under which the file's own audio track and channel are kept.
  SettingService::setMd5(Common::shared().decodeString(p));
  // For a local file p has not been decoded at this point, so "/m/a%20b.mkv" gives the name
  // "a%20b.mkv" while the key set just above is "/m/a b.mkv".
  SettingService::setName(QFileInfo(p).fileName());
  // Paused once its first frames were out, the media stays paused and is
  // shown paused, as the pause left it: the start does not play it again.
  const bool keepPaused = pausedSinceOpen_;
  // playBeginUpdateUI has just shown button 9, the pause button, so a media that stays paused
  // needs button 10 and the Touch Bar image set again here.
  if (keepPaused) {
    view_.setPlayerButton(
        10, LocalizableManager::string(QStringLiteral("player_control_tool_tip_play")));
    touchBarPlayImage(false);
  }
  const int result = keepPaused ? 0 : engine_.play();
  statPlayCall();
  Common::log(QStringLiteral("[QJMainWindowController orbPlayerPlay] result = %1%2")
                  .arg(result)
                  .arg(keepPaused ? QStringLiteral(" (kept paused)") : QString()));
  checkSlience();
  screenMonitorInit();
  // Statistics of the start of play.
  PlayInfo::filePath = p;
  if (!PlayInfo::fileName) PlayInfo::fileName = QFileInfo(p).fileName();
  // The division is done on whole milliseconds before the cast, so 61,999 ms is stored as 61
  // seconds.
  PlayInfo::duration = static_cast<double>(engine_.duration() / 1000);
  DataStaticManager::shared().dataStatic_Play_startPlayWithPlayId(
      PlayInfo::playId, PlayInfo::loadDuration, engine_.getConfig(OrbConfigId::surroundSound));
  hasUpdateVolume = false;
  hasUpdateProgress = false;
  restoreSettingAtOpenSuccess();
  checkMenuItems();
  getThumbailHandle();
  setFilterAtOpenVideo();
}

void PlaybackController::statPlayCall() {
  markStage(QStringLiteral("onPlayCalled"), PlayInfo::onPlayCalled);
}

// Brings the window and the play flags from the opening state to the playing state. The info
// timer's ticks do nothing while isOpenNewVideoFile is set or isSeekCompleted is false, so the two
// assignments below are what lets the progress display run again.
void PlaybackController::playBeginUpdateUI() {
  engine_.setConfig(OrbConfigId::playToCompletion, QStringLiteral("1"));
  Common::log(QStringLiteral("playBeginUpdateUI"));
  // During a renderer switch the loading display stays up. It is taken down at the first frame, or
  // at open success when the media has no picture.
  if (!isChangingRenderer) {
    view_.setOpenBufferVisible(false);
    view_.setOpenLabel(false, QString());
  }
  view_.setTimeVisible(true);
  isOpenNewVideoFile = false;
  isSeekCompleted = true;
  bisSliderBarDrag = false;
  view_.setFilmReviewVisible(false);
  playTimeinterval = 0;
  changeTitleBarColor(true);
  navigationRightButtonsEnable(true);
  setTouchbarButtonState(true);
  if (PlayInfo::urlFrom == URLOpenFrom::playWhileDownloading ||
      PlayInfo::urlFrom == URLOpenFrom::cloudFile) {
    BundleManager::shared().setBufferProgress(100);
  }
  view_.setPlayerButton(
      9, LocalizableManager::string(QStringLiteral("player_control_tool_tip_pause")));
  view_.setPlayerButtonEnabled(true);
  view_.setWindowResizable(true);
  view_.setProgressEnabled(true);
  view_.setSettingEnabled(true);
  view_.setStartScreenVisible(false);
  musicImageHandle();
  updateWindowFrontButton();
  updateWindowSizeButton(false);
  checkMenuItems();
  // True only when the engine reports the hardware decoder in use and the hardware decoding
  // setting is on as well; either one alone is not enough.
  PlayInfo::isHardwareAccelerate =
      engine_.getConfig(OrbConfigId::hardwareDecoderInUse) == QLatin1String("1") &&
      engine_.getConfig(OrbConfigId::hardwareDecoding) == QLatin1String("1");
  after(2000, [this] {
    if (!view_.pointerInsideWindow()) hiddenTheButtomView();
  });
  // Put off to a later scheduler turn, so it runs after the rest of the open success handling and
  // reads urlFrom and strVideoURL as they are by then.
  after(0, [this] {
    if (PlayInfo::urlFrom == URLOpenFrom::local) view_.setTitle(QFileInfo(strVideoURL).fileName());
    updateTitleTextFieldFrame();
    setupControlView();
  });
}

// Seeks a local file to its stored position when resuming is worthwhile. Positions and durations
// are in milliseconds. PlayInfo::startPosition and allTimeinterval are set even when no seek
// follows.
void PlaybackController::startPlayerSeekToLastPosition(const QString& path) {
  if (!isLocalPath(path)) return;
  const double pos = storedPlayPosition(path);
  PlayInfo::startPosition = static_cast<qint64>(pos);
  const double dur = static_cast<double>(engine_.duration());
  allTimeinterval = dur;
  const double percent = pos / dur * 100;
  // A stored position of 0 over a duration of 0 gives NaN, which would otherwise reach the
  // progress bar during a renderer switch.
  if (std::isnan(percent)) return;
  // With a 1,200,000 ms film, a stored 300,000 ms is 25 percent and resumes, while 30,000 ms is
  // 2.5 percent and starts from the beginning. Media under 60 seconds never resume by this rule. A
  // renderer switch skips all these limits, since the user was already watching at that point.
  const bool resume = (percent > 5 && percent < 90 && dur / 1000 >= 60) || isChangingRenderer;
  if (!resume) return;
  playTimeinterval = pos;
  const QString text =
      fillFormat(LocalizableManager::string(QStringLiteral("player_play_position_title")),
                 Common::shared().formatTimeInterval(pos / 1000));
  // The notice is kept hidden during a renderer switch, where the jump only continues what was on
  // screen.
  view_.setPlayPositionInfo(!isChangingRenderer, text);
  hidePlayPositionInfoView();
  view_.setProgress(percent);
  const int result = engine_.setPosition(static_cast<qint64>(pos), false);
  Common::log(
      QStringLiteral("[QJMainWindowController orbPlayerSetPosition] result = %1").arg(result));
  trackResumeNotice("jivplayer_play_continue_show");
}

void PlaybackController::hidePlayPositionInfoView() {
  // Without this, the timer of an earlier notice could hide a newer one before its five seconds
  // are over.
  if (replayViewTimer_) replayViewTimer_->dispose();
  replayViewTimer_ = after(5000, [this] {
    replayViewTimer_.reset();
    replayViewTimerBody();
  });
}

void PlaybackController::replayViewTimerBody() { view_.setPlayPositionInfo(false, QString()); }

// Goes back to position 0 and hides the resume notice. The engine's result is returned because
// takeLoopStep also uses this method and must know whether the seek was refused.
int PlaybackController::clickPlayFromBegin() {
  playTimeinterval = 0;
  view_.setPlayPositionInfo(false, QString());
  const int result = engine_.setPosition(0, false);
  Common::log(
      QStringLiteral("[QJMainWindowController orbPlayerSetPosition] result = %1").arg(result));
  view_.setProgress(0);
  trackResumeNotice("jivplayer_play_continue_click");
  return result;
}

// Starts the half-second info timer afresh. Any pending tick is dropped first, so two chains never
// run side by side, and the zeroed counter makes the first playing tick report cloud progress at
// once.
void PlaybackController::updatePlayerCtrlBarlInfo() {
  if (infoTimer_) infoTimer_->dispose();
  infoTimer_.reset();
  reportCloudFileInterval = 0;
  // A repeating tick: each one schedules the next while the timer stands.
  auto tick = std::make_shared<std::function<void()>>();
  *tick = [this, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
    // The function holds only a weak pointer to itself, as a strong one would be a cycle that is
    // never freed. The pending callback owns it, and this local copy keeps it alive while the tick
    // runs, even if the tick disposes the timer.
    auto self = weakTick.lock();
    // The next tick is scheduled before the work. updatePlayerInfoTimer can then end the chain by
    // disposing infoTimer_; in the reverse order the chain would start again right after being
    // stopped.
    infoTimer_ = after(500, [self] { (*self)(); });
    updatePlayerInfoTimer();
  };
  infoTimer_ = after(500, [tick] { (*tick)(); });
}

void PlaybackController::updatePlayerInfoTimer() {
  // Such a tick is only skipped; the next one is already scheduled. The ready and closing states
  // below end the chain instead.
  if (isCastting || isOpenNewVideoFile || !isSeekCompleted) return;
  const qint64 state = engine_.state();
  if (state == PlayerContext::State::ready || state == PlayerContext::State::closing) {
    if (infoTimer_) infoTimer_->dispose();
    infoTimer_.reset();
    return;
  }
  const double d = static_cast<double>(engine_.duration());
  const double e = static_cast<double>(engine_.position());
  if (isPlayingState(state)) {
    // At two ticks a second this reports every five seconds of play: on the playing ticks 1, 11,
    // 21 and so on. The argument marks the media as finished past 95 percent, so 96,000 of 100,000
    // ms counts and 94,000 does not.
    if (reportCloudFileInterval % 10 == 0) {
      reportCloudFileProgressEventWithFinish(e > 0.95 * d);
      reportCloudFileInterval = 0;
    }
    reportCloudFileInterval += 1;
  }
  if (isSeekCompleted) {
    // Without a known duration there is no percentage, and the tick also ends before any near-end
    // step could be taken.
    if (d == 0 || std::isnan(e / d)) return;
    view_.setProgress(e / d * 100);
    touchBarProgress(e / d * 100, true);
    updateTime(d, e);
    touchBarTimes(d, e);
  }
  // The media opened again for a pause at its end: the step is taken here,
  // and the tick's own near-end step is not taken twice.
  const bool pauseAtEnd = pauseAtEndOf_ && isPlayingState(state) &&
                          *std::exchange(pauseAtEndOf_, std::nullopt) == strVideoURL;
  // The exchange above uses up the request on the first playing tick, so a request left over from
  // another address is dropped rather than applied later.
  if (pauseAtEnd) {
    // The lower bound of 0 serves clips shorter than kLastPictureMs, for which the subtraction
    // would be negative.
    const int result = engine_.setPosition(
        std::max<qint64>(0, static_cast<qint64>(d - end_of_clip::kLastPictureMs)), true);
    Common::log(
        QStringLiteral("[QJMainWindowController orbPlayerSetPosition] result = %1").arg(result));
    engine_.pause();
    loopStep_.tick(d, d);
    return;
  }
  if (loopStep_.tick(d, e)) autoPlayNextHandle();
}

// Carries out what to do at the end of a clip. stepFor picks the step from the request, from
// whether the media is still loaded and from whether the end is still owed a step. A loaded media
// is rewound or paused in place; every other step opens it again.
void PlaybackController::takeLoopStep(end_of_clip::Ask ask) {
  const end_of_clip::Step step = end_of_clip::stepFor(ask, isMediaLoaded(engine_.state()),
                                                      clipEnd_ == end_of_clip::ClipEnd::owed);
  if (step == end_of_clip::Step::seekToStart || step == end_of_clip::Step::pause) {
    // Refused by an engine already at the end: the end is owed the step.
    const int result =
        step == end_of_clip::Step::seekToStart ? clickPlayFromBegin() : engine_.pause();
    if (result != 0) loopStep_.stepFailed();
    return;
  }
  // The end closed the media: the same item opens again, with what is known
  // of it (its name, its cloud file), and the window keeps its loading state
  // instead of going back to the start screen.
  if (step == end_of_clip::Step::reopenPausedAtEnd) pauseAtEndOf_ = strVideoURL;
  playTimeinterval = 0;
  // Keeps the info timer's ticks from acting on the old media until playBeginUpdateUI clears the
  // flag at the next open success.
  isOpenNewVideoFile = true;
  openFilesInProgress();
  reOpenFile(strVideoURL, 0);
}

// Takes the duration first and the position second, both in milliseconds, and hands the formatter
// seconds. Both values are also kept in allTimeinterval and playTimeinterval, so a call changes
// the play state as well as the texts.
QString PlaybackController::updateTime(double a, double b) {
  const Common& common = Common::shared();
  QString position, duration;
  if (a / 1000 == 3.4028234663852886e38) {
    position = QStringLiteral("00:00");
    duration = QStringLiteral("00:00:00");
  } else {
    position = common.formatTimeInterval(b / 1000);
    duration = common.formatTimeInterval(a / 1000);
  }
  view_.setTimeTexts(position, duration);
  playTimeinterval = b;
  allTimeinterval = a;
  return position + QStringLiteral(" / ") + duration;
}

void PlaybackController::navigationRightButtonsEnable(bool enable) {
  view_.setNavigationButtonsEnabled(enable);
}
