// The main window's captures, handed to its capture side
// (MainWindowCapture).
#include "Controller/MainWindowCapture.h"
#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"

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
