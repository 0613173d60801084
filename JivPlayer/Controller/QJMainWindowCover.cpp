// The main window's subtitles over the video and its subtitle cover mode,
// handed to its cover side (MainWindowCover).
#include "Cover/MainWindowCover.h"
#include "Mini/MainWindowMini.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlayerEngine.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/WindowTouchBarHost.h"
#include "Main/MainMenuController.h"

// Builds the cover side of the window and passes the window's subtitle and cover calls on to it.
// makeCover fills a host with the widgets and with callbacks into the window, playback, engine,
// menu, mini window and touch bar; calls go in through cover_ and come back through those
// callbacks. makeCover has to run before the methods that use cover_ unchecked, while the checked
// queries also answer without a cover.
void QJMainWindowController::makeCover() {
  CoverWindowHost host;
  host.window = this;
  host.content = centralWidget();
  // The views are taken as they are at this moment, so they must be set before this runs; a view
  // replaced later would not reach the host.
  host.container = containterView;
  host.playerView = playerView;
  // The callbacks capture the window itself and read its members when called, so they give current
  // values but must not be called after the window is gone.
  host.aspectRatio = [this] { return currentAspectRatio(); };
  host.hideControls = [this] {
    hideControlView();
    hiddenAllSideView();
  };
  host.setTouchBarCoverItemsEnabled = [this](bool enabled) {
    // Tested on each call, as is mini_ below: without the object the request is simply dropped.
    if (touchBarHost_) touchBarHost_->setCoverItemsEnabled(enabled);
  };
  host.isInMiniMode = [this] { return playback->isInMiniMode; };
  host.closeMiniWindow = [this] {
    if (mini_) mini_->clickCloseAnimation();
  };
  host.engineState = [this] { return engine_->state(); };
  host.clickPlay = [this] { playback->clickPlay(true); };
  host.blurArea = [this](const QList<double>& fractions, int radius) {
    engine_->blurArea(fractions, radius);
  };
  host.removeBlur = [this] { engine_->removeBlur(); };
  host.delLogo = [this](const QList<double>& fractions) { engine_->delLogo(fractions); };
  host.removeFilter = [this](int filterId) { engine_->removeFilter(filterId); };
  host.setMenuCoverMode = [this](bool disable) { menuController_->changeMenuState(disable); };
  host.checkScreenShotMenuState = [this] { menuController_->checkScreenShotMenuState(); };
  host.coverMenuItem = [this] { return menuController_->item("subtitleCoverItem"); };
  host.resetCoverMenuItem = [this] { menuController_->resetSubtitleCoverItemState(); };
  // On a repeated call the new cover is constructed before the old one is destroyed.
  cover_ = std::make_unique<MainWindowCover>(std::move(host));
}

void QJMainWindowController::initSubtitleViews() { cover_->initSubtitleViews(); }

void QJMainWindowController::showSubtitleArray(const QList<OrbSubtitle>& items) {
  cover_->showSubtitleArray(items);
}

void QJMainWindowController::hideSubtitle(bool hide, bool clear) {
  cover_->hideSubtitle(hide, clear);
}

QRectF QJMainWindowController::playerViewFrameInWindow() const {
  return cover_->playerViewFrameInWindow();
}

// Without a cover there is no cover mode, so callers may ask before makeCover.
bool QJMainWindowController::isSubtitleCoverMode() const {
  return cover_ && cover_->isSubtitleCoverMode();
}

// Here a missing cover answers true, the opposite of the query above, since nothing is on screen.
bool QJMainWindowController::isCoverViewHidden() const {
  return !cover_ || cover_->isCoverViewHidden();
}

void QJMainWindowController::enterSubtitleCoverMode() { cover_->enterSubtitleCoverMode(); }

void QJMainWindowController::exitSubtitleCoverMode() { cover_->exitSubtitleCoverMode(); }

void QJMainWindowController::doSelectRectCover() { cover_->doSelectRectCover(); }

void QJMainWindowController::showHideCoverView() { cover_->showHideCoverView(); }

void QJMainWindowController::setCoverViewHiddenState(bool hidden) {
  cover_->setCoverViewHiddenState(hidden);
}

void QJMainWindowController::leaveSubtitleCoverAtClose() { cover_->leaveSubtitleCoverAtClose(); }

// Callers must expect null until the cover exists.
CoverViewController* QJMainWindowController::coverViewController() const {
  return cover_ ? cover_->coverViewController() : nullptr;
}

QWidget* QJMainWindowController::subtitleCoverView() const {
  return cover_ ? cover_->subtitleCoverView() : nullptr;
}

int QJMainWindowController::blurValue() const { return cover_ ? cover_->blurValue() : 0; }
