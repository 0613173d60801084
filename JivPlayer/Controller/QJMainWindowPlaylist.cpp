// The main window's playlist strip: created once at start-up, expanded and
// collapsed through PlaylistStrip, filled from the history list.
#include <QPointer>

#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "Controller/PlaybackController.h"
#include "PlayList/PlaylistStrip.h"
#include "PlayList/PlaylistView.h"
#include "PlayList/WindowStripHost.h"
#include "PlayList/WindowPlayHistoryStrip.h"
#include "Controller/PlayerEngine.h"

// Builds the window's playlist strip and passes the window's playlist calls on to it.
// initPlaylistView makes the view, its host, the strip and the history strip, and wires their
// callbacks back to the window. Until it has run, this getter gives null, playlistCount gives 0
// and the forwarding calls do nothing. Layout updates are put on the scheduler rather than done in
// the caller's turn.
PlayHistoryStrip* QJMainWindowController::playHistoryStrip() { return historyStrip_.get(); }

void QJMainWindowController::initPlaylistView() {
  // A second call must stop here, or a second view would be added beside the first and the strips
  // rebuilt on it.
  if (playlistView) return;
  // Turns null once the window is destroyed, so the stored callbacks can test it before touching
  // the window.
  QPointer<QJMainWindowController> self(this);
  PlaylistModel::Services services = PlaylistModel::defaultServices();
  // The loop mode's steps at the end of a media, also once the end closed it.
  services.pause = [self] {
    if (self) self->playback->takeLoopStep(end_of_clip::Ask::pause);
  };
  services.playFromBegin = [self] {
    if (self) self->playback->takeLoopStep(end_of_clip::Ask::playFromBegin);
  };
  services.showStrip = [self] {
    if (self) self->showPlaylist();
  };
  playlistView = new PlaylistView(centralWidget(), scheduler_, std::move(services));
  playlistView->hide();
  // The order matters: the host takes the finished view, and the strip below takes the host.
  stripHost_ = std::make_unique<WindowStripHost>(*this, *centralWidget()->layout(), *playlistView,
                                                 [this](bool shown) {
                                                   // A repeated report of the same state stops here, so
                                                   // the floating controls are placed again just on a
                                                   // change.
                                                   if (controlFloatingView->playlistShow == shown)
                                                     return;
                                                   controlFloatingView->playlistShow = shown;
                                                   updateControlFloatingViewPosition();
                                                 });
  playlistStrip = std::make_unique<PlaylistStrip>(*stripHost_);
  historyStrip_ = std::make_unique<WindowPlayHistoryStrip>(
      *playlistView,
      [self] {
        if (self) self->showPlaylist();
      },
      [self] {
        if (self) self->updatePlaylistLayout();
      });
  playlistView->topBarAction = [self](bool expand) {
    if (!self) return;
    if (expand) {
      self->showPlaylist();
    } else {
      self->hiddenPlaylist();
    }
  };
  playlistView->updateSkipButtons = [self](const playlist::SkipButtons& buttons) {
    if (!self) return;
    self->backwardButton->setEnabled(buttons.backwardEnabled);
    self->forwardButton->setEnabled(buttons.forwardEnabled);
  };
}

void QJMainWindowController::showPlaylist() {
  if (playlistStrip) playlistStrip->showPlaylist();
}

void QJMainWindowController::hiddenPlaylist() {
  if (playlistStrip) playlistStrip->hiddenPlaylist();
}

void QJMainWindowController::updatePlaylists(const QStringList& paths, bool needPlay,
                                             const QString& path) {
  if (playlistView) playlistView->updatePlaylists(paths, needPlay, path);
}

void QJMainWindowController::updatePlaylistLayout() {
  // After the current event: the list it brought is in place by then.
  scheduler_->schedule(0, [self = QPointer<QJMainWindowController>(this)] {
    // The window may be gone by the time this runs. Testing the view covers the strip too, as
    // initPlaylistView makes both.
    if (!self || !self->playlistView) return;
    // isHidden() has to be read before show() clears it. After start-up the view is hidden, so the
    // first update passes false; with the view already shown it passes true.
    self->playlistStrip->updatePlaylistLayout(!self->playlistView->isHidden());
    self->playlistView->show();
  });
}

void QJMainWindowController::playlistEntered() {
  if (!playlistView) return;
  // Top bar and mask are swapped as a pair: entering shows the bar, leaving shows the mask.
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

void QJMainWindowController::autoPlayNextHandle() {
  if (playlistView) playlistView->autoPlayNextHandle();
}

void QJMainWindowController::playlistPlayAdjacent(bool forward) {
  if (!playlistView) return;
  if (forward) {
    // playNext goes forward; playLast is its backward counterpart.
    playlistView->playNext();
  } else {
    playlistView->playLast();
  }
}

void QJMainWindowController::reloadPlaylist() {
  if (playlistView) playlistView->reloadData();
}
