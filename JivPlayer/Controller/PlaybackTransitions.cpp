// The play state machine: play and pause, volume and mute, the control-bar
// check and the return to the start screen.
#include "Controller/PlaybackController.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"
#include "JVPublic/SystemDormancy.h"
#include "Main/BundleManager.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {
void enablePowerSave(bool enable) { SystemDormancy::shard().enablePowerSave(enable); }
}  // namespace

void PlaybackController::pauseChangeToplay() {
  pausedSinceOpen_ = false;
  view_.setPlayerButton(
      9, LocalizableManager::string(QStringLiteral("player_control_tool_tip_pause")));
  view_.setPlayerButtonEnabled(true);
  if (isCastting) {
    const int result = engine_.pause();
    Common::log(QStringLiteral("[QJMainWindowController orbPlayerPause when castting] result = %1")
                    .arg(result));
  } else {
    const int result = engine_.play();
    Common::log(
        QStringLiteral("[QJMainWindowController pauseChangeToplay] result = %1").arg(result));
  }
  checkSlience();
  if (!view_.pointerInsideWindow() || view_.isFullScreen())
    after(2000, [this] { hiddenTheButtomView(); });
  enablePowerSave(false);
}

void PlaybackController::playChangeToPause() {
  pausedSinceOpen_ = true;
  reportCloudFileProgressEventWithFinish(false);
  view_.setPlayerButton(10,
                        LocalizableManager::string(QStringLiteral("player_control_tool_tip_play")));
  const int result = engine_.pause();
  Common::log(QStringLiteral("[QJMainWindowController playChangeToPause] result =%1").arg(result));
  showTheButtomView();
  enablePowerSave(true);
}

void PlaybackController::clickPlayFromPauseAndClose() {
  int result = engine_.pause();
  Common::log(QStringLiteral("[[OrbPlayerManager shard] orbPlayerPause] result = %1").arg(result));
  result = engine_.close();
  Common::log(QStringLiteral("[[OrbPlayerManager shard] orbPlayerClose] result = %1").arg(result));
}

void PlaybackController::checkSlience() {
  const QString muted = getVoiceMuteState() ? QStringLiteral("1") : QStringLiteral("0");
  after(100, [this, muted] {
    const int result = engine_.setConfig(OrbConfigId::mute, muted);
    Common::log(QStringLiteral("[QJMainWindowController checkSlience] result = %1").arg(result));
    if (muted == QLatin1String("0"))
      engine_.setConfig(OrbConfigId::volume, QString::asprintf("%f", lastVoiceProgress / 100));
  });
}

void PlaybackController::updateVolumeValue() {
  later("setLeftTopLabelShow");
  setLeftTopLabelShow(true, 1);
  const int v = view_.voiceSliderValue();
  if (!bisSliecne) {
    const QString value = QString::asprintf("%f", v / 100.0);
    engine_.setConfig(OrbConfigId::volume, value);
    Common::log(
        QStringLiteral("[QJMainWindowController CONFIGID_AUDIO_VOLUME value] = %1").arg(value));
  }
  if ((v <= 0 && !bisSliecne) || (v > 0 && bisSliecne)) {
    // Unmuting sends the remembered volume: it must be the slider's new one,
    // not the 0 the slider was muted at.
    if (v > 0) lastVoiceProgress = v;
    clickVoiceButtonAction();
    bisSliecne = v <= 0;
  }
  jv::DefaultsStore& defaults = jv::DefaultsStore::standard();
  defaults.set(QStringLiteral("playerVolume"), static_cast<double>(v));
  defaults.synchronize();
  lastVoiceProgress = v;
}

bool PlaybackController::shouldHideControls(const HideInputs& in) {
  // Paused media keeps its controls; so does a pointer resting in the top
  // 25 points of the main screen, in the controls, or a control being used.
  if (in.engineState == 2 || in.engineState == 3) return false;
  const double limit = in.screenHeight - 25;
  return limit > in.pointerY && isMediaLoaded(in.engineState) && !in.pointerInsideControls &&
         !in.barDragging && !in.barPressed && !in.liveResize && !in.sheetOpen &&
         !in.windowlessMouseMove;
}

void PlaybackController::checkTimerToHidnView() {
  HideInputs in;
  // The screen's vertical position counts from its bottom, as the system's
  // pointer location does.
  in.pointerY = view_.mainScreenHeight() - view_.pointerScreenY();
  in.screenHeight = view_.mainScreenHeight();
  in.engineState = engine_.state();
  if (in.engineState == 2 || in.engineState == 3) return;
  Common::log(QStringLiteral("checkTimerToHidnView "));
  in.pointerInsideControls = view_.pointerInsideControls();
  in.barDragging = bisDragging;
  in.barPressed = isMouseClick;
  in.liveResize = bisStartLiveResize;
  in.sheetOpen = isSheetDialogOpen;
  in.windowlessMouseMove = view_.currentEventIsWindowlessMouseMove();
  if (!shouldHideControls(in)) return;
  hiddenTheButtomView();
  view_.hidePointerUntilMouseMoves();
}

void PlaybackController::hiddenTheButtomView() {
  if (needShowControlView || isGifMode) return;
  if (isMediaLoaded(engine_.state()) && !bisDragging && !isMouseClick && !bisStartLiveResize) {
    view_.setControlBarVisible(false);
    hideControlView();
    playlistExited();
    // The preview belongs to the bar's progress line.
    view_.hideProgressPreview();
  }
}

void PlaybackController::showTheButtomView() {
  if (isGifMode) return;
  playlistEntered();
  if (isMediaLoaded(engine_.state())) {
    view_.setControlBarVisible(true);
    showControlView();
    later("checkToResetTimer");
  }
}

void PlaybackController::playFinishUpdateUIWithError(const std::optional<QString>& message) {
  // 1. A running cast ends with the media, on the renderer as well.
  if (isCastting) {
    isCastting = false;
    if (castManager) castManager->stopCast();
    updateCastControlPanelViewWithIsHidden(true);
  }
  // 2.
  if (message && !isOpenNewVideoFile && view_.isWindowVisible()) {
    reportCloudFileProgressEventWithFinish(true);
    // The progress tick already took the loop mode's step near the end.
    if (clipEnd_ != end_of_clip::ClipEnd::taken) autoPlayNextHandle();
  }
  // 3-5.
  touchBarPlayImage(false);
  touchBarProgress(0, false);
  setTouchbarButtonState(false);
  bisEverOpenSuccess = false;
  bisSliderBarDrag = false;
  isSeekCompleted = true;
  loadPlayerTime = 0;
  view_.setSettingEnabled(false);
  view_.setProgress(0);
  view_.setProgressEnabled(false);
  view_.setTimeTexts(QStringLiteral("00:00:00"), QStringLiteral("00:00:00"));
  view_.setTimeVisible(false);
  view_.setPlayerButton(10,
                        LocalizableManager::string(QStringLiteral("player_control_tool_tip_play")));
  // 6. A new open keeps its loading state.
  if (!isChangingRenderer && !isOpenNewVideoFile) {
    view_.setOpenLabel(false, QString());
    view_.setOpenBufferVisible(false);
    // Another resolution of the file being cast was chosen: the cast starts
    // again on the device it went to.
    if (castManager && castManager->needReCastByResolutionSwitch()) reStartCast();
  }
  // 7.
  view_.setPlayPositionInfo(false, QString());
  changeTitleBarColor(false);
  showTheButtomView();
  enablePowerSave(true);
  view_.redraw();
  engine_.removeAllFilter();
  // 8. The media is really gone, not replaced: back to the start screen.
  const qint64 state = engine_.state();
  if ((state == PlayerContext::State::ready || state == PlayerContext::State::closing) &&
      !isOpenNewVideoFile) {
    hiddenLogoBgViewAndQuitCastPanelControl(message);
    playTimeinterval = 0;
    allTimeinterval = 0;
    if (view_.isFullScreen()) {
      view_.leaveFullScreen();
      after(0, [this] { view_.updateWindowToDefault(); });
    } else {
      view_.updateWindowToDefault();
    }
    view_.setWindowResizable(false);
    hideControlView();
    hiddenAllSideView();
    view_.setTitle(QString());
    view_.setRenameButtonVisible(false);
    view_.setFilmReviewVisible(true);
    updateLogoBackgroudViewFrame();
    later("doSetWindowLevel");
  }
  // 9.
  updateWindowSizeButton(false);
  checkMenuItems();
  BundleManager::shared().setFileClose();
  view_.hideSubtitle(true, true);
  exitSubtitleCoverMode();
}

void PlaybackController::hiddenLogoBgViewAndQuitCastPanelControl(
    const std::optional<QString>& message) {
  view_.setStartScreenVisible(true);
  if (isCastting) quitCastPanelControl();
  if (message) view_.showTip(0, *message);
}
