// The main window's panorama operations, handed to its panorama view
// (MainWindowPanorama).
#include <QPointF>

#include "Controller/MainWindowPanorama.h"
#include "Controller/QJMainWindowController.h"

void QJMainWindowController::initPanorama() {
  if (panorama_) panorama_->initPanorama();
}

void QJMainWindowController::initPanoramaListViewController() {
  if (panorama_) panorama_->initPanoramaListViewController();
}

void QJMainWindowController::showPanoramaListView(bool hide) {
  if (panorama_) panorama_->showPanoramaListView(hide);
}

void QJMainWindowController::selectPanorama(VRMode mode) {
  if (panorama_) panorama_->selectPanorama(mode);
}

void QJMainWindowController::updataPanoramaData() {
  if (panorama_) panorama_->updataPanoramaData();
}

bool QJMainWindowController::isCursorArrow(const QPointF& point) const {
  return panorama_ && panorama_->isCursorArrow(point);
}

PanoramaListViewController* QJMainWindowController::panoramaViewController() const {
  return panorama_ ? panorama_->picker() : nullptr;
}

QPointer<PanoramaGestureView> QJMainWindowController::panoramaGestureView() const {
  return panorama_ ? panorama_->gestureView() : QPointer<PanoramaGestureView>();
}

PanoramaWindow* QJMainWindowController::panoramaWindow() const {
  return panorama_ ? panorama_->panoramaWindow() : nullptr;
}
