// The main window's playlist strip: created once at start-up, expanded and
// collapsed through PlaylistStrip, filled from the history list.
#include <QPointer>

#include "Controller/QJMainWindowController.h"

void QJMainWindowController::initPlaylistView() {
  if (playlistView) return;
  playlistView = new PlaylistView(centralWidget());
  playlistView->hide();
  stripHost_ = std::make_unique<WindowStripHost>(*this, *centralWidget()->layout(), *playlistView, [this](bool shown) {
    if (controlFloatingView->playlistShow == shown) return;
    controlFloatingView->playlistShow = shown;
    updateControlFloatingViewPosition();
  });
  playlistStrip = std::make_unique<PlaylistStrip>(*stripHost_);
  QPointer<QJMainWindowController> self(this);
  historyStrip_ = std::make_unique<WindowPlayHistoryStrip>(
      *playlistView, [self] { if (self) self->showPlaylist(); },
      [self] { if (self) self->updatePlaylistLayout(); });
  playlistView->topBarAction = [self](bool expand) {
    if (!self) return;
    if (expand) {
      self->showPlaylist();
    } else {
      self->hiddenPlaylist();
    }
  };
  playlistView->playAction = [self](const QString& path) {
    if (self) self->playback->selectFileToPlay(path);
  };
}

void QJMainWindowController::showPlaylist() {
  if (playlistStrip) playlistStrip->showPlaylist();
}

void QJMainWindowController::hiddenPlaylist() {
  if (playlistStrip) playlistStrip->hiddenPlaylist();
}

void QJMainWindowController::updatePlaylists(const QStringList& paths, bool needPlay, const QString& path) {
  if (playlistView) playlistView->updatePlaylists(paths, needPlay, path);
}

void QJMainWindowController::updatePlaylistLayout() {
  // After the current event: the list it brought is in place by then.
  scheduler_->schedule(0, [self = QPointer<QJMainWindowController>(this)] {
    if (!self || !self->playlistView) return;
    self->playlistStrip->updatePlaylistLayout(!self->playlistView->isHidden());
    self->playlistView->show();
  });
}

void QJMainWindowController::playlistEntered() {
  if (!playlistView) return;
  playlistView->topView->show();
  playlistView->maskView->hide();
}

void QJMainWindowController::playlistExited() {
  if (!playlistView) return;
  playlistView->topView->hide();
  playlistView->maskView->show();
}

int QJMainWindowController::playlistCount() const {
  return playlistView ? static_cast<int>(playlistView->datas().size()) : 0;
}
