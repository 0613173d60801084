// The play state machine: the play, volume and progress controls, the seek
// path they end in, the audio-only view and the history thumbnails.
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "Controller/PlaybackController.h"
#include "Setting/PlayerHelpers.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "Main/BundleManager.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/NotificationCenter.h"
#include "platform/orbplayer/MediaInfo.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {
const QString kFunctionClick = QStringLiteral("wyv_player_function_click");
QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

}  // namespace

// Turns a config string into a multiplier. Text with no number in front gives 1, which leaves a
// product unchanged: "1.5" gives 1.5, "2x" gives 2 and "abc" gives 1.
double PlaybackController::volumeFactor(const QString& text) {
  // strtod skips leading white space by itself, so " 1.5" would otherwise read as 1.5; here it
  // counts as unreadable and gives 1.
  if (text.isEmpty() || text.front().isSpace()) return 1;
  const QByteArray bytes = text.toLatin1();
  // strtod follows the process locale; the factor is written with a point.
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  // uselocale changes the calling thread only, so other threads keep their locale. The old one
  // must be back in place before freelocale, since a locale still in use may not be freed.
  locale_t old = uselocale(c);
  char* end = nullptr;
  const double value = std::strtod(bytes.constData(), &end);
  uselocale(old);
  freelocale(c);
  // end stays at the start of the buffer when nothing was converted; that tells "no number" apart
  // from a real 0.
  return end == bytes.constData() ? 1 : value;
}

void PlaybackController::report(const char* action) const {
  DataStaticManager::shared().playAction(QString::fromLatin1(action), kFunctionClick);
}

// ---------------------------------------------------------------------------
// Play and pause

void PlaybackController::clickPlay(bool fromUser) {
  hiddenAllSideView();
  if (isCastting) {
    // The TV plays; the local engine stays paused underneath.
    if (castManager) {
      // Only the two states tested below send the TV a command and switch the button; in any other
      // state the click just pauses the local engine.
      const qint64 castState = castManager->currentCastState();
      if (castState == 30001) {
        castManager->mediaPlay();
        DataStaticManager::shared().castPanelPageClickTrack(0, castManager->deviceIsQJTV(),
                                                            QString());
        pauseChangeToplay();
      } else if (castState == 10001) {
        castManager->mediaPause();
        playChangeToPause();
      }
    }
    engine_.pause();
    return;
  }
  view_.startOpenBufferAnimation();
  const qint64 state = engine_.state();
  if (state == PlayerContext::State::ready) {
    // Nothing open: only the last local file opens again.
    if (!strVideoURL.isEmpty() && PlayInfo::urlFrom == URLOpenFrom::local) {
      view_.setStartScreenVisible(false);
      startPlayerTime = scheduler_.nowMs();
      initVideoFile();
      report("play");
    }
  } else {
    // A player that is still pausing is treated as paused, so a click at that moment resumes it. A
    // state that matches neither branch changes no play state and only refreshes the button and
    // window level below.
    if (isPlayingState(state)) {
      touchBarPlayImage(false);
      playChangeToPause();
      report("pause");
      // Only a pause by the user opens an interval here. The pause that clickProgressAction makes
      // during a drag passes false and leaves the start time alone.
      if (fromUser) PlayInfo::invalidPlayStartTime = now();
    } else if (state == PlayerContext::State::pausing || state == PlayerContext::State::paused) {
      touchBarPlayImage(true);
      pauseChangeToplay();
      report("play");
      // Any resume closes the open interval, whoever asked for it: paused at 10 s and resumed at
      // 14 s adds 4000 ms. The reset keeps the same pause from being added again at the next
      // resume.
      if (PlayInfo::invalidPlayStartTime) {
        PlayInfo::invalidPlayDuration += PlayInfo::invalidPlayStartTime->msecsTo(now());
        PlayInfo::invalidPlayStartTime.reset();
      }
    }
    later("updateButton");
    view_.updateMiniPlayButton();
    later("doSetWindowLevel");
  }
  view_.checkToResetTimer();
}

// ---------------------------------------------------------------------------
// Volume and mute

void PlaybackController::voiceSliderAction() {
  hiddenAllSideView();
  // getCurrentVoiceVolume multiplies the slider by this setting, so putting it back to 1.0 makes
  // the slider's own value the volume again when not casting.
  engine_.setConfig(OrbConfigId::volumeFactor, QStringLiteral("1.0"));
  updateVolumeValue();
  touchBarVolume(view_.voiceSliderValue());
  if (isCastting && castManager)
    castManager->setMediaVolume(QString::asprintf("%.f", double(view_.voiceSliderValue())));
  // Slider moves come in numbers; the flag lets one report stand for all of them until it is
  // cleared.
  if (!hasUpdateVolume) {
    hasUpdateVolume = true;
    report("updateVolume");
  }
}

void PlaybackController::clickVoiceButtonAction() {
  hiddenAllSideView();
  // bisSliecne holds the state before the click, so true means this click unmutes. It is flipped
  // near the end of each branch.
  if (bisSliecne) {
    report("unmute");
    view_.setVoiceButton(11, L("player_control_tool_tip_mute"));
    // The engine's silence is lifted even while casting, so a mute set before the cast began does
    // not outlast it.
    const int result = engine_.setConfig(OrbConfigId::mute, QStringLiteral("0"));
    Common::log(QStringLiteral(
                    "[QJMainWindowController+Event orbPlayerSetConfig CONFIGID_AUDIO_SILENCE] = %1")
                    .arg(result));
    if (isCastting && castManager) {
      castManager->backMediaVolume();
    } else {
      // lastVoiceProgress is on the slider's scale of 100 while the engine gets a fraction: 50 is
      // sent as "0.500000".
      engine_.setConfig(OrbConfigId::volume, QString::asprintf("%f", lastVoiceProgress / 100));
    }
    setLeftTopLabelShow(true, 1, L("menu_item_title_audio_mute_cancel"));
    bisSliecne = false;
    touchBarVolume(lastVoiceProgress);
  } else {
    report("mute");
    if (isCastting && castManager) {
      // The TV mutes; the engine's own silence setting stays as it is.
      castManager->setMediaVolume(QStringLiteral("0"));
    } else {
      const int result = engine_.setConfig(OrbConfigId::mute, QStringLiteral("1"));
      Common::log(
          QStringLiteral(
              "[QJMainWindowController+Event orbPlayerSetConfig CONFIGID_AUDIO_SILENCE] = %1")
              .arg(result));
    }
    view_.setVoiceButton(12, L("player_control_tool_tip_mute_cancel"));
    setLeftTopLabelShow(true, 1, L("menu_item_title_audio_mute"));
    bisSliecne = true;
    // Only the display drops to 0. lastVoiceProgress keeps the old level, which the unmute branch
    // needs to restore it.
    touchBarVolume(0);
  }
}

void PlaybackController::setCurrentVolume(double volume) {
  // The exact level is kept here, while the slider takes the truncated one: 55.7 is remembered as
  // 55.7 and shown as 55.
  lastVoiceProgress = volume;
  view_.setVoiceSliderValue(static_cast<int>(volume));
  updateVolumeValue();
}

double PlaybackController::getCurrentVoiceVolume() {
  QString factorText = engine_.getConfig(OrbConfigId::volumeFactor);
  if (isCastting && castManager) {
    if (const auto tv = castManager->mediaVolume()) factorText = *tv;
  }
  // The result is rounded to a whole number, halves away from zero: slider 50 with a factor of
  // "1.25" makes 62.5 and returns 63.
  const double factor = volumeFactor(factorText);
  const double value = view_.voiceSliderValue() * factor;
  Common::log(QStringLiteral("currentValue = %1").arg(value));
  return std::round(value);
}

void PlaybackController::setLeftTopLabelShow(bool gated, int type, const QString& text) {
  // Gated tips are dropped, not queued, while the buffer state is on.
  if (gated && BundleManager::shared().getIsBufferState()) return;
  // The text is captured by value because the caller's string may be gone when the tip is shown.
  after(0, [this, type, text] { view_.showTip(type, text); });
}

// ---------------------------------------------------------------------------
// The progress slider

void PlaybackController::clickProgressAction(int eventType) {
  const double value = view_.progressValue();
  if (isCastting) {
    if (!castManager) return;
    double duration = castManager->mediaTrackDuration();
    // With no duration from the TV, the engine's milliseconds stand in, cut to whole seconds:
    // 90500 becomes 90, and a slider at 50 then seeks the TV to 45.
    if (duration == 0) duration = static_cast<double>(engine_.duration() / 1000);
    castManager->mediaSeek(static_cast<qint64>(value * duration / 100));
    return;
  }
  // A disabled slider snaps back to 0. Clearing the drag flag also keeps
  // progressBarMouseExitNotify from seeking to a position that was never accepted.
  if (!view_.isProgressEnabled()) {
    view_.setProgress(0);
    bisSliderBarDrag = false;
    return;
  }
  updatePlayerCtrlBarlInfo();
  // Events closer together than a tenth of a second are dropped.
  if (lastPostDate.isValid() && lastPostDate.msecsTo(now()) < 100) return;
  Common::log(QStringLiteral("NSEventType = %1").arg(eventType));
  switch (eventType) {
    case leftMouseDown:
      progressBarMouseDownNotify();
      break;
    case leftMouseDragged:
      jv::NotificationCenter::defaultCenter().post(
          QString::fromLatin1(ShellNotifications::progressBarChanged), value);
      [[fallthrough]];
    case pressure:
      // Playback is held while the slider is pressed or dragged. isProgressBarClick records that
      // the slider caused the pause, so progressBarMouseExitNotify knows it has to resume. Once
      // paused, further drag events skip this block, so clickPlay does not toggle back.
      if (isPlayingState(engine_.state())) {
        clickPlay(false);
        isProgressBarClick = true;
      }
      break;
    default:
      break;
  }
  // Only handled events move the stamp, so a steady stream still gets through: of events at 0, 60
  // and 120 ms, the one at 60 is dropped and the one at 120 is handled.
  lastPostDate = now();
  if (!hasUpdateProgress) {
    hasUpdateProgress = true;
    report("progress");
  }
}

void PlaybackController::moveProgressBarByTouchBar(int phase, double value) {
  view_.setProgress(value);
  if (phase == 1) {
    // Phase 1 only resets the seek flags; the seeking itself starts with the phase 2 values.
    progressBarMouseDownNotify();
  } else if (phase == 2) {
    // The ends count as a release there, not as a drag.
    if (value != 0 && value != 100) {
      progressBarDragNotify(value);
    } else {
      // This route ends in progressBarDragNotify too, but hands the call to after instead of
      // seeking at once.
      progressBarMouseUpNotify(value);
    }
  }
}

void PlaybackController::playNextFile(bool next) {
  hiddenAllSideView();
  later(next ? "playNext" : "playLast");
  view_.playlistPlayAdjacent(next);
}

// ---------------------------------------------------------------------------
// The seek path

void PlaybackController::progressBarMouseDownNotify() {
  bisSliderBarDrag = false;
  // Stays false through the drag until progressBarMouseExitNotify marks the seek as completed.
  isSeekCompleted = false;
}

void PlaybackController::orbPlayerSetPosition(double positionMs, main_menu::EventKind kind) {
  // The kind of event that asked for the seek decides whether it is precise; the position is in
  // milliseconds and loses its fraction below.
  const bool precise = accurateSeek(kind);
  const int result = engine_.setPosition(static_cast<qint64>(positionMs), precise);
  Common::log(
      QStringLiteral("[QJMainWindowController+Event orbPlayerSetPosition] = %1 bisPrecise= %2")
          .arg(result)
          .arg(precise ? 1 : 0));
}

void PlaybackController::progressBarDragNotify(double value, main_menu::EventKind kind) {
  hiddenAllSideView();
  // The bar stays while dragging in full screen.
  if (view_.isFullScreen()) view_.stopCheckTimer();
  bisSliderBarDrag = true;
  const double f = value / 100;
  // The preview follows the pointer over the slider; a seek from the keys
  // or the menu has no pointer there and leaves none behind.
  if (kind == main_menu::EventKind::mouse) {
    view_.showProgressPreview(f);
  } else {
    view_.hideProgressPreview();
  }
  // The tip is built from the duration already stored; the engine's current duration replaces it
  // only further down, where the play time is worked out again.
  playTimeinterval = allTimeinterval * f;
  setLeftTopLabelShow(true, 2, updateTime(allTimeinterval, playTimeinterval));
  touchBarProgress(f * 100, true);
  const double d = static_cast<double>(engine_.duration());
  // Both values are in milliseconds: at 25 on the slider with a duration of 200000, the play time
  // becomes 50000.
  playTimeinterval = f * d;
  allTimeinterval = d;
  // The end is the duration itself, not a product that may fall short.
  orbPlayerSetPosition(value == 100 ? d : f * d, kind);
  // The seek has been sent, so the flag goes down again; left up, it would make
  // progressBarMouseExitNotify seek a second time.
  bisSliderBarDrag = false;
}

void PlaybackController::progressBarMouseUpNotify(double position, main_menu::EventKind kind) {
  after(0, [this, position, kind] { progressBarDragNotify(position, kind); });
}

void PlaybackController::progressBarMouseExitNotify(double value) {
  Common::log(QStringLiteral("progressBarMouseExitNotify"));
  // Makes up for the timer that progressBarDragNotify stops in full screen; without it the bar's
  // check would not run again after a drag there.
  view_.ensureCheckTimer();
  view_.hideProgressPreview();
  isSeekCompleted = true;
  reportCloudFileProgressEventWithFinish(false);
  // A drag still marked as open gets its final seek here, to the value the slider was left at.
  if (bisSliderBarDrag) {
    const double position = static_cast<double>(engine_.duration()) * (value / 100);
    const int result = engine_.setPosition(static_cast<qint64>(position),
                                           accurateSeek(main_menu::EventKind::mouse));
    Common::log(QStringLiteral("[QJMainWindowController+Event progressBarMouseExitNotify] = %1")
                    .arg(result));
    isSeekCompleted = true;
    bisSliderBarDrag = false;
  }
  const qint64 state = engine_.state();
  // Resumes only what the slider or a touch paused; a video the user had paused before stays
  // paused. The pausing state counts as well, since the engine may not have finished stopping.
  if ((state == PlayerContext::State::pausing || state == PlayerContext::State::paused) &&
      isProgressBarClick) {
    clickPlay(false);
    isProgressBarClick = false;
  }
}

void PlaybackController::touchbarTouchbeginNotify() {
  // Cleared first, so a flag left from an earlier touch cannot start a video that was already
  // paused when this one began.
  isProgressBarClick = false;
  if (isPlayingState(engine_.state())) {
    // Unlike a slider drag, this pause is passed as the user's, so its length is added to
    // invalidPlayDuration on resume.
    clickPlay(true);
    isProgressBarClick = true;
  }
}

// ---------------------------------------------------------------------------
// Audio-only media, history thumbnails, the filter panel

void PlaybackController::musicImageHandle() {
  // __func__ is the method's own name, so renaming the method also changes the string handed to
  // later.
  later(__func__);
  // One missing dimension is enough: media without a usable width or height is shown in the audio
  // view.
  const bool audioOnly = engine_.videoWidth() == 0 || engine_.videoHeight() == 0;
  if (audioOnly) {
    view_.setAudioContainerVisible(true);
    view_.setPipEnabled(false);
    if (isInMiniMode) view_.closeMiniWindow();
    view_.setPictureControlsVisible(false);
    if (view_.isAudioContainerVisible())
      view_.loadAudioInfo(PlayInfo::fileName.value_or(QString()), PlayInfo::fileSize);
    // The engine may have reported playing before the background showed.
    audioAnimationRule(std::nullopt);
  } else {
    view_.setPictureControlsVisible(true);
    view_.setAudioContainerVisible(false);
    view_.setPipEnabled(true);
  }
}

void PlaybackController::saveHistoryThumImage() {
  // A single entry has no strip to show the picture in.
  if (strVideoURL.isEmpty() || playlistCount() < 2) return;
  // The first preview only: making every picture would hold them all.
  const QImage first = ThumbnailManager::shard().firstPicture();
  if (first.isNull()) return;
  // The picture is stored under the current URL together with the play time and duration, and the
  // playlist is reloaded afterwards so that it can show the new entry.
  Common::shared().saveLastPlayInfoForLocalFile(strVideoURL, playTimeinterval, allTimeinterval,
                                                first);
  later("reloadPlaylist");
  view_.reloadPlaylist();
}

void PlaybackController::getThumbailHandle() {
  later(__func__);
  ThumbnailManager& thumbs = ThumbnailManager::shard();
  // A copy, because strVideoURL may name another file by the time the background read ends; the
  // two are compared then.
  const QString url = strVideoURL;
  if (PlayInfo::urlFrom != URLOpenFrom::local) {
    thumbs.getThumbnail(url);
    return;
  }
  thumbs.removeAll();
  // With both settings at "1", only a frame rate above 35 rules the file out; otherwise decode id
  // 2 does so too. A file at 30 frames with id 2 therefore goes on in the first case and stops in
  // the second, while one at 60 stops in both.
  const bool bothSet =
      engine_.getConfig(OrbConfigId::hardwareDecoderInUse) == QStringLiteral("1") &&
      engine_.getConfig(OrbConfigId::hardwareDecoding) == QStringLiteral("1");
  const bool manyFrames = engine_.getConfig(OrbConfigId::frameRate).toLongLong() > 35;
  const bool hevc = OrbPlayerManager::shard().orbplayerGetDecodeId() == 2;
  // Those media take the window's single-frame route instead.
  if (bothSet ? manyFrames : (manyFrames || hevc)) return;
  // The cache read touches the disk: off the main thread; what follows
  // comes back to it.
  std::weak_ptr<int> alive = alive_;
  // Becomes null when the application object is destroyed, so a task that finishes during shutdown
  // posts nothing.
  QPointer<QCoreApplication> app(QCoreApplication::instance());
  QThreadPool::globalInstance()->start([this, alive, app, url] {
    const bool cached = ThumbnailManager::shard().readFromFile(url);
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [this, alive, url, cached] {
          // The call is bound to the application, not to this controller, so the controller may be
          // gone by now. The alive test has to come first, before any member is read.
          if (alive.expired() || strVideoURL != url) return;
          if (cached) {
            saveHistoryThumImage();
          } else {
            // Nothing cached for this file, so the previews have to be made now.
            ThumbnailManager::shard().getThumbnail(url);
          }
        },
        Qt::QueuedConnection);
  });
}

void PlaybackController::getThumByAVURLAsset(const QString& path, double seconds) {
  std::weak_ptr<int> alive = alive_;
  thumbnailFromVideo(
      path, static_cast<qint64>(seconds), [this, alive](const std::optional<QImage>& image) {
        // The picture is decoded from path but saved under strVideoURL, so there must be a current
        // file, and as in saveHistoryThumImage a playlist of at least two entries. A failed decode
        // saves nothing.
        if (alive.expired() || !image || strVideoURL.isEmpty() || playlistCount() < 2) return;
        Common::shared().saveLastPlayInfoForLocalFile(strVideoURL, playTimeinterval,
                                                      allTimeinterval, *image);
        later("reloadPlaylist");
        view_.reloadPlaylist();
      });
}

void PlaybackController::thumbnailFromVideo(
    const QString& path, qint64 seconds, std::function<void(const std::optional<QImage>&)> done) {
  // One frame, decoded here on the GUI thread by the shared player helper.
  done(player_helpers::getThumbnailFromVideo(path, static_cast<double>(seconds)));
}

std::optional<QImage> PlaybackController::getThumImageByPosition() const {
  // Without a known duration there is no position to work out, and the division below would be by
  // zero.
  if (allTimeinterval <= 0) return std::nullopt;
  // The index is the play time as a rounded percentage: 30000 of 120000 ms gives 25.
  const int index = static_cast<int>(std::round(playTimeinterval / allTimeinterval * 100));
  ThumbnailManager& thumbs = ThumbnailManager::shard();
  // Previews and the play time are both in milliseconds.
  if (auto image = thumbs.getImageByTime(index, playTimeinterval)) return image;
  // Second try with the same index but a time of 0; the caller gets its result, which may be
  // empty.
  return thumbs.getImageByTime(index, 0);
}

void PlaybackController::initFilterViewController() {
  // Later calls end here, so the report below is sent once for as long as the flag stays set.
  if (filterViewCreated) return;
  filterViewCreated = true;
  // Made once at start-up, so this counts launches.
  report("filter");
}
