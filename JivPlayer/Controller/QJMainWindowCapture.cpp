// The main window's captures, handed to its capture side
// (MainWindowCapture).
#include "ScreenShot/MainWindowCapture.h"
#include "Panorama/PanoramaGestureView.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlayerEngine.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/WindowTouchBarHost.h"
#include "Main/MainMenuController.h"
#include "View/ControlWidgets.h"

void QJMainWindowController::makeCapture() {
  CaptureWindowHost host;
  host.window = this;
  host.content = centralWidget();
  host.container = containterView;
  host.playerView = playerView;
  host.titleToolbar = titleToolbarView;
  host.playPositionInfo = playPositionInfoView;
  host.buttonGroup = piptoolbarControlView;
  host.castButton = castButton;
  host.hasFrameSource = [this] { return bool(captureFrameSource); };
  host.frameSource = [this] { return captureFrameSource(); };
  host.framePictureArea = [this] {
    return capturePictureArea ? capturePictureArea() : std::nullopt;
  };
  host.engineState = [this] { return engine_->state(); };
  host.getConfig = [this](qint64 id) { return engine_->getConfig(id); };
  host.setConfig = [this](qint64 id, const QString& value) { engine_->setConfig(id, value); };
  host.position = [this] { return engine_->position(); };
  host.seekPrecisely = [this](qint64 position) { engine_->setPosition(position, true); };
  host.videoWidth = [this] { return engine_->videoWidth(); };
  host.videoHeight = [this] { return engine_->videoHeight(); };
  host.clickPlay = [this] { playback->clickPlay(true); };
  host.isGifMode = [this] { return playback->isGifMode; };
  host.setGifMode = [this](bool on) { playback->isGifMode = on; };
  host.isInMiniMode = [this] { return playback->isInMiniMode; };
  host.urlFromValue = [this] { return playback->urlFromValue; };
  host.isVORLSuccess = [this] { return playback->isVORLSuccess(); };
  host.screenShotFrameRate = [this] {
    return menuController() ? menuController()->screenShotFrameRate() : 0.1;
  };
  host.changeMenuState = [this](bool disable) {
    if (menuController()) menuController()->changeMenuState(disable);
  };
  host.checkScreenShotMenuState = [this] {
    if (menuController()) menuController()->checkScreenShotMenuState();
  };
  host.setTouchBarItemsEnabled = [this](bool enabled) {
    if (touchBarHost_) touchBarHost_->setCaptureItemsEnabled(enabled);
  };
  host.restoreTouchBarPlayItem = [this](qint64 state) {
    if (touchBarHost_) touchBarHost_->restorePlayItem(state);
  };
  host.hideSettings = [this] { updateSettingWithIsHidden(true, false); };
  host.hideControls = [this] { hideControlView(); };
  host.hideSidePanels = [this] { hiddenAllSideView(); };
  host.updateControlViewState = [this] { updateControlViewState(); };
  host.showControlView = [this] { showControlView(); };
  host.checkResignFirstResponder = [this] { checkResignFirstResponder(); };
  host.returnToMiniWindow = [this] { clickPipAction(); };
  host.closeMiniWindow = [this] { closeMiniWindow(); };
  host.showAlert = [this](const QString& message, const QString& informativeText,
                          const QString& button) { showAlert(message, informativeText, button); };
  host.aspectRatio = [this] { return currentAspectRatio(); };
  host.removePanoramaGuide = [this] {
    if (QPointer<PanoramaGestureView> view = panoramaGestureView()) view->removeUserGuide();
  };
  host.rendererSwitchWaiting = [this] { return bisRenderMetal; };
  host.endRendererSwitch = [this] { bisRenderMetal = false; };
  capture_ = std::make_unique<MainWindowCapture>(std::move(host), *scheduler_);
}

void QJMainWindowController::initCapture() {
  if (capture_) capture_->initCapture();
}

void QJMainWindowController::takeStillScreenshot() {
  if (capture_) capture_->takeStillScreenshot();
}

void QJMainWindowController::clickGifButtonAction() {
  if (capture_) capture_->clickGifButtonAction();
}

void QJMainWindowController::closeCapturePanel(bool windowCloses) {
  if (capture_) capture_->closeCapturePanel(windowCloses);
}

void QJMainWindowController::updatePlayerViewFrame() {
  if (capture_) capture_->updatePlayerViewFrame();
}

GifViewController* QJMainWindowController::gifViewController() const {
  return capture_ ? capture_->panel() : nullptr;
}

QJNSZMButton* QJMainWindowController::gifButton() const {
  return capture_ ? capture_->button() : nullptr;
}

QRect QJMainWindowController::beforeEnterGifWindowFrame() const {
  return capture_ ? capture_->frameBeforeCapture() : QRect();
}
