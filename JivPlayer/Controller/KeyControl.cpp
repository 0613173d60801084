#include "Controller/KeyControl.h"

#include <algorithm>
#include <cmath>

#include "Controller/CloudFileControls.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "TouchBar/TouchBarIdentifiers.h"
#include "TouchBar/TouchBarManager.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {
const QString kFunctionClick = QStringLiteral("wyv_player_function_click");
// A seek key moves the position by this much, also on a cast renderer.
constexpr qint64 kSeekStepMs = 15000;
constexpr double kCastSeekStepSeconds = 15;
}  // namespace

KeyControl::KeyControl(PlaybackController& playback, PlaybackView& view, PlayerEngine& engine,
                       Window& window, jv::rx::Scheduler& scheduler)
    : playback_(playback), view_(view), engine_(engine), window_(window), scheduler_(scheduler) {}

KeyControl::~KeyControl() = default;

bool KeyControl::keyboardBlocked() const {
  // Capture mode owns the keyboard; a text field takes its keys as text.
  return playback_.isGifMode || window_.textFieldHasFocus();
}

bool KeyControl::reachesPlayback(KeyHolder holder, int code) {
  switch (holder) {
    case KeyHolder::window:
      return true;
    case KeyHolder::popupList:
      return code == kEscape;
    case KeyHolder::menuOrDialog:
      return false;
  }
  return false;
}

void KeyControl::keyDownCustomAction(const Key& key) {
  if (keyboardBlocked() || !reachesPlayback(window_.keyHolder(), key.code)) return;
  switch (key.code) {
    case kLeft:
    case kRight: {
      if (key.option || engine_.isLiveStream()) return;
      const bool forward = key.code == kRight;
      if (key.command && engine_.state() == 3) {
        // One picture step of the paused engine, nothing else.
        engine_.setConfig(OrbConfigId::frameStep,
                          forward ? QStringLiteral("1") : QStringLiteral("-1"));
        return;
      }
      keyPressAdjustProgress(forward);
      return;
    }
    case kDown:
    case kUp:
      if (key.option || key.command) return;
      adjustVolume(key.code == kUp ? 2 : -2);
      return;
    case kZ:
      if (key.option) window_.showHideCoverView();
      return;
    case kEscape:
      // Escape never interrupts a change of full screen; it first leaves
      // full screen, then closes what has the keyboard, and only then quits.
      if (window_.isFullScreenChanging()) return;
      if (window_.isInFullScreenMode()) {
        window_.leaveFullScreen();
        return;
      }
      if (window_.closeFocusedPopup()) return;
      window_.terminate();
      return;
    default:
      return;
  }
}

void KeyControl::keyDownNotify(const Key& key) {
  if (keyboardBlocked() || !reachesPlayback(window_.keyHolder(), key.code)) return;
  if (key.code == kSpace) playback_.clickPlay(false);
}

void KeyControl::keyUp(const Key& key) {
  if (keyboardBlocked() || key.option || !reachesPlayback(window_.keyHolder(), key.code)) return;
  if (key.code != kLeft && key.code != kRight) return;
  if (engine_.isLiveStream() || key.command) return;
  keyPressAdjustProgressUp();
}

void KeyControl::keyPressAdjustProgress(bool forward) {
  keydownNeedtoPause();
  keyPressPlayForward(forward, kSeekStepMs);
  // A held key seeks at every repeat.
  if (playStateKeyDownCount > 1 || pauseStateKeyDownCount >= 2)
    keyUpAction(main_menu::EventKind::keyDown);
}

void KeyControl::keydownNeedtoPause() {
  const qint64 state = engine_.state();
  if (state == PlayerContext::State::pausing || state == PlayerContext::State::paused) {
    ++pauseStateKeyDownCount;
  } else if (PlaybackController::isPlayingState(state)) {
    ++playStateKeyDownCount;
    // The first repeat: the picture stands still while the key is held.
    if (playStateKeyDownCount == 2) playback_.clickPlay(false);
  }
}

void KeyControl::keyPressPlayForward(bool forward, qint64 stepMs) {
  const qint64 state = engine_.state();
  Common::log(QStringLiteral("keyPressPlayForward state = %1").arg(state));
  if (!isLoaded(state)) return;
  playback_.isSeekCompleted = false;
  const double position = static_cast<double>(engine_.position());
  const double duration = static_cast<double>(engine_.duration());
  double target =
      forward ? position + static_cast<double>(stepMs) : position - static_cast<double>(stepMs);
  target = std::clamp(target, 0.0, std::max(duration, 0.0));
  const double percent = duration > 0 ? target / duration * 100 : 0;
  shownPercent_ = percent;
  view_.setProgress(percent);
  Common::log(QStringLiteral("[QJMainWindowController keyPressPlayForward] playTimeinterval = %1")
                  .arg(percent, 0, 'f', 6));
  // The Touch Bar's progress follows the key at once, as the window's does.
  if (const auto bar = playback_.touchBar.lock()) {
    bar->updateTouchbarProgressValueWithValue(percent, touchbar::kProgressButton,
                                              touchbar::kProgressSlider, true);
  }
  const QString text = playback_.updateTime(duration, target);
  playback_.setLeftTopLabelShow(true, 2, text);
  if (!playback_.hasUpdateProgress) {
    playback_.hasUpdateProgress = true;
    DataStaticManager::shared().playAction(QStringLiteral("progress"), kFunctionClick);
  }
  CloudFileControls::reportCloudFileProgressEventWithFinish(engine_, false);
  if (playback_.isCastting && playback_.castManager) {
    // The renderer moves at once, by the key's own step whatever the
    // caller's, and never before its start or beyond its end.
    CastManager& cast = *playback_.castManager;
    const double castDuration = cast.mediaTrackDuration();
    double time = cast.mediaRelTime() + (forward ? kCastSeekStepSeconds : -kCastSeekStepSeconds);
    time = std::max(time, 0.0);
    if (castDuration > 0) time = std::min(time, castDuration);
    cast.setNeedRepeatGetTransportInfo(false);
    cast.setMediaRelTime(time);
    cast.mediaSeek(static_cast<qint64>(time));
    if (castDuration > 0) {
      shownPercent_ = time / castDuration * 100;
      view_.setProgress(shownPercent_);
    }
    playback_.updateTime(castDuration * 1000, time * 1000);
    cast.setNeedRepeatGetTransportInfo(true);
  }
}

void KeyControl::keyPressAdjustProgressUp() {
  keyupNeedToPlay();
  keyUpAction(main_menu::EventKind::keyUp);
}

void KeyControl::keyupNeedToPlay() {
  if (playStateKeyDownCount > 1 && engine_.state() == 3) playback_.clickPlay(false);
  playStateKeyDownCount = 0;
  pauseStateKeyDownCount = 0;
}

void KeyControl::keyUpAction(main_menu::EventKind kind) {
  // One turn later, as the slider's own release: the caller finishes first
  // (the scroll wheel clears `bisSliderBarDrag` after asking).
  std::weak_ptr<int> alive = alive_;
  scheduler_.schedule(0, [this, alive, kind] {
    if (alive.expired()) return;
    // The slider's own value is cut to a whole percent: on a long media
    // that is more than the key's step.
    const double value = shownPercent_;
    Common::log(QStringLiteral("progress = %1").arg(value, 0, 'f', 6));
    if (!isLoaded(engine_.state())) return;
    // The previous seek is still being handed over: this one is dropped.
    if (playback_.bisSliderBarDrag) return;
    playback_.bisSliderBarDrag = true;
    playback_.progressBarMouseUpNotify(value, kind);
  });
}

void KeyControl::adjustVolume(qint64 step) {
  const double volume = playback_.getCurrentVoiceVolume();
  Common::log(QStringLiteral("volumeVal= %1 ").arg(volume, 0, 'f', 6));
  step = std::clamp<qint64>(step, -5, 5);
  double next = volume + static_cast<double>(step);
  if (next >= 0 && next <= 100) {
    if (playback_.isCastting && playback_.castManager) {
      playback_.castManager->setMediaVolume(QStringLiteral("1.0"));
    } else {
      engine_.setConfig(OrbConfigId::volumeFactor, QStringLiteral("1.0"));
    }
    Common::log(QStringLiteral("CONFIGID_AUDIO_VOLUME_FACTOR = 1.0 "));
  }
  next = std::clamp(next, 0.0, 100.0);
  view_.setVoiceSliderValue(static_cast<int>(next));
  playback_.updateVolumeValue();
  if (!playback_.hasUpdateVolume) {
    playback_.hasUpdateVolume = true;
    DataStaticManager::shared().playAction(QStringLiteral("updateVolume"), kFunctionClick);
  }
}
