/*
 * Connects the Touch Bar model to the main window, in both directions. Item presses arrive through
 * the TouchBarWindow overrides and are passed on to the playback, the keyboard rules or the
 * window's own callbacks. Window events come in through an event filter and update the strip's
 * visibility and the full-screen items. The constructor builds the bar, then the strip that shows
 * it, and only then starts listening to the window.
 */
#include "Controller/WindowTouchBarHost.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QToolBar>

#include "Controller/KeyControl.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlayerEngine.h"
#include "Controller/TouchBarStrip.h"
#include "Controller/TouchBarStripSize.h"
#include "JVPlayerCore/PlayerContext.h"
#include "JVPublic/Common.h"
#include "TouchBar/TouchBarIdentifiers.h"
#include "Thumbnail/ThumbnailManager.h"

// host_ is declared before window_, so it is already filled when window_ is bound from it. The
// window, playback and engine pointers are used without a check and must be set; the window must
// outlive this object, as the destructor still calls it.
WindowTouchBarHost::WindowTouchBarHost(TouchBarWindowHost host)
    : host_(std::move(host)),
      window_(*host_.window),
      manager_(std::make_shared<TouchBarManager>(*this)) {
  manager_->thumbnails = [] { return ThumbnailManager::shard().thumbnailArray(); };
  manager_->thumbnailCount = [] { return ThumbnailManager::shard().thumbnailCount(); };
  // Set-up: the bar is built now, with the escape button in the escape
  // key's place; the three main items start disabled.
  const auto bar = manager_->touchBar();
  bar->escapeKeyReplacementItemIdentifier = touchbar::kEscButton;
  for (const QString& id :
       {touchbar::kProgressButton, touchbar::kFullScreenButton, touchbar::kSettingButton}) {
    manager_->setTouchbarItemEnableState(id, false);
  }
  row_ = new QToolBar(&window_);
  row_->setObjectName(QStringLiteral("touchBarRow"));
  row_->setMovable(false);
  row_->setFloatable(false);
  // Hides the row's entry in the main window's toolbar context menu, so the user can't switch the
  // row off there and upset the size rule.
  row_->toggleViewAction()->setVisible(false);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setStyleSheet(QStringLiteral(
      "QToolBar { border: 0; padding: 0; margin: 0; spacing: 0; background: black; }"));
  strip_ = new TouchBarStrip(*manager_, row_);
  row_->addWidget(strip_);
  window_.addToolBar(Qt::BottomToolBarArea, row_);
  // Each new preview redraws the filmstrip (the thumbnail service posts it
  // to the main queue).
  ThumbnailManager& thumbnails = ThumbnailManager::shard();
  // Chains to the callback that was there before, so its owner keeps getting new images. The strip
  // pointer also guards `this`: the destructor deletes the strip, the pointer turns null, and a
  // later image no longer touches the manager.
  thumbnails.onNewImage = [previous = thumbnails.onNewImage,
                           strip = QPointer<TouchBarStrip>(strip_), this] {
    if (previous) previous();
    if (strip) manager_->refreshProgressBar(touchbar::kProgressButton);
  };
  host_.playback->touchBar = manager_;
  window_.installEventFilter(this);
  // Takes the present state as the starting point, so that only a real change from here on updates
  // the items.
  wasFullScreen_ = window_.isFullScreen();
  updateStripVisibility();
}

WindowTouchBarHost::~WindowTouchBarHost() {
  window_.removeEventFilter(this);
  // The strip refers to the manager, so it has to go before the manager does. The check covers a
  // strip that the window's widgets have already deleted.
  if (strip_) delete strip_.data();
}

// Both sides must reach the minimum, and a size exactly at it counts as room.
void WindowTouchBarHost::updateStripVisibility() {
  if (!row_) return;
  const QSize size = window_.size();
  const bool room = size.width() >= kTouchBarStripMinimumWindowSize.width() &&
                    size.height() >= kTouchBarStripMinimumWindowSize.height();
  // isVisibleTo ignores whether the window itself is shown, so the test also works before the
  // first show. Returning here spares a layout pass on each resize that doesn't cross the limit.
  if (row_->isVisibleTo(&window_) == room) return;
  row_->setVisible(room);
  // Lay the window out at once: the window places its control bars from
  // the content's height right after this (the size check runs first).
  if (QLayout* layout = window_.layout()) layout->activate();
}

void WindowTouchBarHost::setCaptureItemsEnabled(bool enabled) {
  manager_->setTouchbarItemEnableState(touchbar::kFullScreenButton, enabled);
  manager_->setTouchbarItemEnableState(touchbar::kSettingButton, enabled);
  manager_->setTouchbarItemEnableState(touchbar::kProgressButton, enabled);
  // The play item comes back through its title and image on leaving.
  if (!enabled) manager_->setTouchbarItemEnableState(touchbar::kPlayButton, false);
}

// The image shows what a press would do next, not the present state, which is why a paused engine
// gets the play image.
void WindowTouchBarHost::restorePlayItem(qint64 state) {
  if (state == PlayerContext::State::pausing || state == PlayerContext::State::paused) {
    manager_->updateTouchBarItemTitleWithIdentifier(touchbar::kPlayButton, QString(),
                                                    touchbar::kImagePlay);
  } else if (state == PlayerContext::State::playing || state == PlayerContext::State::play) {
    manager_->updateTouchBarItemTitleWithIdentifier(touchbar::kPlayButton, QString(),
                                                    touchbar::kImagePause);
  }
}

void WindowTouchBarHost::setCoverItemsEnabled(bool enabled) {
  for (const QString& id : {touchbar::kSettingButton, touchbar::kFullScreenButton,
                            touchbar::kLastVideoButton, touchbar::kNextVideoButton}) {
    manager_->setTouchbarItemEnableState(id, enabled);
  }
}

// Only observes: it returns false in every case, so the window still handles the event itself.
bool WindowTouchBarHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) updateStripVisibility();
    if (event->type() == QEvent::WindowStateChange) {
      const bool full = window_.isFullScreen();
      // Minimising and maximising send the same event type, so the remembered state filters out
      // changes that don't concern full screen.
      if (full != wasFullScreen_) fullScreenChanged(full);
      wasFullScreen_ = full;
    }
  }
  return false;
}

void WindowTouchBarHost::fullScreenChanged(bool fullScreen) {
  // In full screen the system's escape key (which leaves it) shows instead
  // of the escape button.
  manager_->updateTouchBarItemTitleWithIdentifier(
      touchbar::kFullScreenButton, QString(),
      fullScreen ? touchbar::kImageExitFullScreen : touchbar::kImageEnterFullScreen);
  const auto bar = manager_->touchBar();
  bar->escapeKeyReplacementItemIdentifier =
      fullScreen ? std::nullopt : std::optional<QString>(touchbar::kEscButton);
  // Rebuilt last, so that the strip is made from the escape item set just above.
  if (strip_) strip_->rebuild();
}

qint64 WindowTouchBarHost::playState() const { return host_.engine->state(); }
bool WindowTouchBarHost::isGifMode() const { return host_.playback->isGifMode; }
bool WindowTouchBarHost::getIsFullScreen() const { return window_.isFullScreen(); }
void WindowTouchBarHost::clickPlay() { host_.playback->clickPlay(true); }
// These callbacks are called without a check, and an empty std::function throws
// std::bad_function_call, so all of them must be filled in beforehand.
void WindowTouchBarHost::clickEnterFullScreen() { host_.clickEnterFullScreen(); }
void WindowTouchBarHost::clickSettingAction() { host_.clickSettingAction(); }
void WindowTouchBarHost::clickOpenLocalFolderAction() { host_.clickOpenLocalFolderAction(); }
// The escape button closes the capture panel while capture mode is on.
void WindowTouchBarHost::clickCloseAction() { host_.closeCapturePanel(); }
void WindowTouchBarHost::keyPressPlayForward(bool forward, qint64 stepMs) {
  // Asked for anew on each press, because the rules may be made after this host; until then the
  // press does nothing.
  if (KeyControl* keys = host_.keys()) keys->keyPressPlayForward(forward, stepMs);
}
void WindowTouchBarHost::keyPressAdjustProgressUp() {
  if (KeyControl* keys = host_.keys()) keys->keyPressAdjustProgressUp();
}
void WindowTouchBarHost::playNextFile(bool next) { host_.playback->playNextFile(next); }
// The history panel is not there yet.
void WindowTouchBarHost::doExpandHistory() { trace(QStringLiteral("doExpandHistory")); }
void WindowTouchBarHost::moveProgressBarByTouchBar(int phase, double value) {
  host_.playback->moveProgressBarByTouchBar(phase, value);
}
double WindowTouchBarHost::getCurrentVolume() const { return host_.playback->getCurrentVolume(); }
void WindowTouchBarHost::setCurrentVolume(double volume) {
  host_.playback->setCurrentVolume(volume);
}
bool WindowTouchBarHost::getVoiceMuteState() const { return host_.playback->getVoiceMuteState(); }
void WindowTouchBarHost::updateVoiceMute() { host_.playback->updateVoiceMute(); }
void WindowTouchBarHost::trace(const QString& line) { Common::log(line); }
