// The main window's subtitles over the video and its subtitle cover mode,
// handed to its cover side (MainWindowCover).
#include "Controller/MainWindowCover.h"
#include "Controller/QJMainWindowController.h"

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

bool QJMainWindowController::isSubtitleCoverMode() const {
  return cover_ && cover_->isSubtitleCoverMode();
}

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

CoverViewController* QJMainWindowController::coverViewController() const {
  return cover_ ? cover_->coverViewController() : nullptr;
}

QWidget* QJMainWindowController::subtitleCoverView() const {
  return cover_ ? cover_->subtitleCoverView() : nullptr;
}

int QJMainWindowController::blurValue() const { return cover_ ? cover_->blurValue() : 0; }
