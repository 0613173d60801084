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
  host.widgets.window = this;
  host.widgets.content = centralWidget();
  host.widgets.container = containterView;
  host.widgets.playerView = playerView;
  host.widgets.titleToolbar = titleToolbarView;
  host.widgets.playPositionInfo = playPositionInfoView;
  host.widgets.buttonGroup = piptoolbarControlView;
  host.widgets.castButton = castButton;
  host.frames.hasFrameSource = [this] { return bool(captureFrameSource); };
  host.frames.frameSource = [this] { return captureFrameSource(); };
  host.frames.framePictureArea = [this] {
    return capturePictureArea ? capturePictureArea() : std::nullopt;
  };
  host.media.engineState = [this] { return engine_->state(); };
  host.media.getConfig = [this](qint64 id) { return engine_->getConfig(id); };
  host.media.setConfig = [this](qint64 id, const QString& value) { engine_->setConfig(id, value); };
  host.media.position = [this] { return engine_->position(); };
  host.media.seekPrecisely = [this](qint64 position) { engine_->setPosition(position, true); };
  host.media.videoWidth = [this] { return engine_->videoWidth(); };
  host.media.videoHeight = [this] { return engine_->videoHeight(); };
  host.media.clickPlay = [this] { playback->clickPlay(true); };
  host.state.isGifMode = [this] { return playback->isGifMode; };
  host.state.setGifMode = [this](bool on) { playback->isGifMode = on; };
  host.state.isInMiniMode = [this] { return playback->isInMiniMode; };
  host.state.urlFromValue = [this] { return playback->urlFromValue; };
  host.state.isVORLSuccess = [this] { return playback->isVORLSuccess(); };
  host.menus.screenShotFrameRate = [this] {
    return menuController() ? menuController()->screenShotFrameRate() : 0.1;
  };
  host.menus.changeMenuState = [this](bool disable) {
    if (menuController()) menuController()->changeMenuState(disable);
  };
  host.menus.checkScreenShotMenuState = [this] {
    if (menuController()) menuController()->checkScreenShotMenuState();
  };
  host.menus.setTouchBarItemsEnabled = [this](bool enabled) {
    if (touchBarHost_) touchBarHost_->setCaptureItemsEnabled(enabled);
  };
  host.menus.restoreTouchBarPlayItem = [this](qint64 state) {
    if (touchBarHost_) touchBarHost_->restorePlayItem(state);
  };
  host.window.hideSettings = [this] { updateSettingWithIsHidden(true, false); };
  host.window.hideControls = [this] { hideControlView(); };
  host.window.hideSidePanels = [this] { hiddenAllSideView(); };
  host.window.updateControlViewState = [this] { updateControlViewState(); };
  host.window.showControlView = [this] { showControlView(); };
  host.window.checkResignFirstResponder = [this] { checkResignFirstResponder(); };
  host.window.returnToMiniWindow = [this] { clickPipAction(); };
  host.window.closeMiniWindow = [this] { closeMiniWindow(); };
  host.window.showAlert = [this](const QString& message, const QString& informativeText,
                                 const QString& button) {
    showAlert(message, informativeText, button);
  };
  host.window.aspectRatio = [this] { return currentAspectRatio(); };
  host.window.removePanoramaGuide = [this] {
    if (QPointer<PanoramaGestureView> view = panoramaGestureView()) view->removeUserGuide();
  };
  host.state.rendererSwitchWaiting = [this] { return bisRenderMetal; };
  host.state.endRendererSwitch = [this] { bisRenderMetal = false; };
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
