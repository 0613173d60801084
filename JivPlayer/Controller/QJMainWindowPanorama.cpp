// The main window's panorama operations, handed to its panorama view
// (MainWindowPanorama).
#include <QPointF>

#include "ScreenShot/GifViewController.h"
#include "Controller/LoadingView.h"
#include "Panorama/MainWindowPanorama.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlayerEngine.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/TopBar.h"
#include "View/ControlWidgets.h"
#include "platform/orbplayer/OrbConfigId.h"

// Hands the window's panorama part what it needs from the window as a set of ports, then forwards
// the window's panorama calls to it. Widgets assigned directly are taken as they stand when
// makePanorama runs, while the lambdas look theirs up at each call. Until makePanorama has run,
// the void calls do nothing and the getters give null or false.
void QJMainWindowController::makePanorama() {
  PanoramaWindowPorts ports;
  ports.window = this;
  ports.content = centralWidget();
  ports.underView = loadingView;
  ports.bottomBar = bottomControlView;
  ports.floatingBar = controlFloatingView;
  ports.titleBar = [this]() -> QWidget* { return titlebarView; };
  ports.capturePanel = [this]() -> QWidget* { return gifViewController(); };
  ports.sidePanels = [this] { return sidePanels(); };
  ports.setWindowRatio = [this](double ratio) { windowRatio_ = ratio; };
  ports.isChangingRenderer = [this] { return playback->isChangingRenderer; };
  ports.setDisplayRatioConfig = [this](const QString& value) {
    engine_->setConfig(OrbConfigId::displayAspectRatio, value);
  };
  ports.engineState = [this] { return engine_->state(); };
  ports.checkResignFirstResponder = [this] { checkResignFirstResponder(); };
  // A mode chosen inside the panorama part comes back through the window's own method, which
  // forwards it to panorama_. While the first part is still being constructed panorama_ is null,
  // so such a call would do nothing.
  ports.selectPanorama = [this](VRMode mode) { selectPanorama(mode); };
  ports.showPanoramaListView = [this](bool hide) { showPanoramaListView(hide); };
  panorama_ = std::make_unique<MainWindowPanorama>(std::move(ports), *scheduler_);
}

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
  // False also when there is no panorama part yet, so false alone does not prove that a panorama
  // mode is on.
  return panorama_ && panorama_->isCursorArrow(point);
}

PanoramaListViewController* QJMainWindowController::panoramaViewController() const {
  return panorama_ ? panorama_->picker() : nullptr;
}

QPointer<PanoramaGestureView> QJMainWindowController::panoramaGestureView() const {
  // A QPointer because a mode switch can delete the view: going from mode 4 to 5 replaces it, and
  // a pointer kept from before then reads null.
  return panorama_ ? panorama_->gestureView() : QPointer<PanoramaGestureView>();
}

PanoramaWindow* QJMainWindowController::panoramaWindow() const {
  return panorama_ ? panorama_->panoramaWindow() : nullptr;
}
