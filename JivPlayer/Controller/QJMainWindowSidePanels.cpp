// The main window's side panels, handed to the window's MainWindowSidePanels,
// the looks of the title-bar buttons that open them, and the clicks on the
// video that close them: the panels' rules live in SidePanels, the click
// rules in video_click; here they meet the window's widgets.
#include <QCursor>

#include "Panorama/PanoramaListViewController.h"
#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "SidePanels/MainWindowSidePanels.h"
#include "SidePanels/SidePanels.h"
#include "Controller/PlaybackController.h"
#include "Popups/CastServicesList.h"
#include "Controller/PlayerEngine.h"
#include "Controller/VideoClick.h"
#include "Main/DataStaticManager.h"
#include "PlayList/PlaylistView.h"

namespace {
// The pointer's last event reached the button.
bool eventOnButton(const QWidget* button) { return button->underMouse(); }
// The pointer rests on the button now. No pointer rests on a button of a
// window not yet shown: asking the X server where the pointer is costs a
// round trip, which the window's build at start would wait for each time.
bool pointerOnButton(const QWidget* button) {
  return button->window()->isVisible() &&
         button->rect().contains(button->mapFromGlobal(QCursor::pos()));
}
// An empty look means the button keeps the picture it has now. The image id is passed each time
// along with the look, so the button never depends on which id it was last given.
void applyLook(QJNSZMButton* button, int image, std::optional<int> look) {
  if (button && look) button->setThemeImage(image, *look);
}

}  // namespace

// What the panels need of the window.
class QJMainWindowController::PanelsPorts : public SidePanels::Host {
 public:
  explicit PanelsPorts(QJMainWindowController& w) : w_(w) {}
  // The size of the content and not of the whole window, so the panels are laid out in the same
  // coordinates the clicks on the video use.
  QSize windowSize() const override { return w_.centralWidget()->size(); }
  void showTheButtomView() override { w_.playback->showTheButtomView(); }
  void checkResignFirstResponder() override { w_.checkResignFirstResponder(); }
  void checkToResetTimer() override { w_.checkToResetTimer(); }
  void updateSettingButtonState() override { w_.updateSettingButtonState(); }
  void updateCastListButtonState() override { w_.updateCastListButtonState(); }
  void navigationRightButtonsEnable(bool enable) override {
    w_.navigationRightButtonsEnable(enable);
  }
  // The playlist view may not exist, and then there is nothing to show.
  void showPlaylistView() override {
    if (w_.playlistView) w_.playlistView->show();
  }

 private:
  // Not owned: the window holds the panels, and they in turn receive this object through the host.
  QJMainWindowController& w_;
};

// Builds the panels once; a second call returns at once and keeps the ones in use. The central
// widget and the scheduler are read here, so both must exist before the call, while the engine and
// the playback controller are read only when one of the callbacks runs.
void QJMainWindowController::initSidePanels() {
  if (sidePanels_) return;
  SidePanelsWindowHost host;
  host.window = this;
  host.content = centralWidget();
  host.panelsHost = std::make_unique<PanelsPorts>(*this);
  // The callbacks capture the window and look up engine_ on each call, so they use whichever
  // engine the window holds at that moment. Reads go straight to the engine, but writes go through
  // the window's setEngineConfig.
  host.getConfig = [this](qint64 id) { return engine_->getConfig(id); };
  host.setConfig = [this](qint64 id, const QString& value) { return setEngineConfig(id, value); };
  host.videoWidth = [this] { return engine_->videoWidth(); };
  host.videoHeight = [this] { return engine_->videoHeight(); };
  host.openSubtitleFile = [this] { clickOpenSubtitleAction(); };
  host.isFullScreen = [this] { return isInFullScreenMode(); };
  host.showTip = [this](int type, const QString& text) {
    playback->setLeftTopLabelShow(true, type, text);
  };
  host.isSilenced = [this] { return playback->bisSliecne; };
  host.unsilence = [this] { playback->updateVoiceMute(); };
  host.isChangingRenderer = [this] { return playback->isChangingRenderer; };
  // There is one slot for this work: setting it again replaces what was there before.
  host.onRendererSwitchEnded = [this](std::function<void()> ended) {
    playback->rendererSwitchEnded = std::move(ended);
  };
  // The token joins the window's own list, so the observation is held by the window and not by the
  // panel that asked for it.
  host.keepObserver = [this](jv::NotificationCenter::Token token) { tokens_.push_back(token); };
  host.afterFirstPicture = [this](std::function<void()> work) {
    playback->afterFirstPicture(std::move(work));
  };
  // The host owns the ports object through a unique_ptr, so it can only be moved in; the local
  // host must not be used after this.
  sidePanels_ = std::make_unique<MainWindowSidePanels>(std::move(host), *scheduler_);
}

// Null until initSidePanels has run. The forwarding methods below rely on this: without panels
// they do nothing, and the questions answer null or false.
SidePanels* QJMainWindowController::sidePanels() const {
  return sidePanels_ ? &sidePanels_->panels() : nullptr;
}

void QJMainWindowController::doExpandFilter(bool hide) {
  if (SidePanels* panels = sidePanels()) panels->doExpandFilter(hide);
}

FilterViewController* QJMainWindowController::filterViewController() const {
  const SidePanels* panels = sidePanels();
  return panels ? panels->filterViewController : nullptr;
}

// Asks sidePanels_ itself and not sidePanels(), because the full screen step belongs to the object
// around the panels.
void QJMainWindowController::sidePanelsFullScreen(bool entering) {
  if (sidePanels_) sidePanels_->fullScreen(entering);
}

void QJMainWindowController::changeRenderer(const QString& title) {
  playback->orbPlayerSetPlayNeedCompleteConfig();
  playback->updateRenderer(title);
  DataStaticManager::shared().selectRenderer();
}

void QJMainWindowController::doExpandSetting() {
  if (SidePanels* panels = sidePanels()) panels->doExpandSetting();
}

void QJMainWindowController::doExpandCast(bool hide) {
  if (SidePanels* panels = sidePanels()) panels->doExpandCast(hide);
}

void QJMainWindowController::doExpandTrengthenCast(bool hide) {
  if (SidePanels* panels = sidePanels()) panels->doExpandTrengthenCast(hide);
}

void QJMainWindowController::hiddenAllSideView() {
  if (SidePanels* panels = sidePanels()) panels->hiddenAllSideView();
}

void QJMainWindowController::updateSettingWithIsHidden(bool hide, bool animated) {
  if (SidePanels* panels = sidePanels()) panels->updateSettingWithIsHidden(hide, animated);
}

bool QJMainWindowController::checkHasExpandSideView() const {
  const SidePanels* panels = sidePanels();
  return panels && panels->checkHasExpandSideView();
}

// Whether the panel counts as open comes from its x against the content's width, not from its
// hidden flag: a panel parked outside the right edge without being hidden leaves the button with
// its closed look.
void QJMainWindowController::updateSettingButtonState() {
  const SidePanels* panels = sidePanels();
  if (!panels) return;
  const bool shown =
      side_panel::showsInside(centralWidget()->width(), panels->settingController->x());
  applyLook(
      settingButton, 42,
      side_panel::buttonLook(shown, eventOnButton(settingButton), pointerOnButton(settingButton)));
}

// Needs both the panels and the cast list's controller; until both exist the button keeps its
// picture.
void QJMainWindowController::updateCastListButtonState() {
  const SidePanels* panels = sidePanels();
  if (!panels || !castDevicesListVC) return;
  const bool shown =
      side_panel::showsInside(centralWidget()->width(), panels->castDevicesListView->x());
  applyLook(castButton, 71,
            side_panel::buttonLook(shown, eventOnButton(castButton), pointerOnButton(castButton)));
}

// There is no panel behind this button: the mini mode flag of the playback controller stands in
// for the open state.
void QJMainWindowController::updateMiniButtonState() {
  applyLook(pipButton, 41,
            side_panel::buttonLook(playback->isInMiniMode, eventOnButton(pipButton),
                                   pointerOnButton(pipButton)));
}

// Unlike the three updates above, this asks only where the pointer is and not whether a panel is
// open. The front and size buttons have pictures that depend on more than the pointer, so their
// own updates choose them.
void QJMainWindowController::updateToolBarTheme() {
  applyLook(settingButton, 42, side_panel::themeLook(pointerOnButton(settingButton)));
  applyLook(pipButton, 41, side_panel::themeLook(pointerOnButton(pipButton)));
  applyLook(castButton, 71, side_panel::themeLook(pointerOnButton(castButton)));
  updateWindowFrontButton();
  updateWindowSizeButton(0);
}

// Reached from the panels through PanelsPorts: the cast control panel covers the whole content and
// turns both buttons off while it is shown.
void QJMainWindowController::navigationRightButtonsEnable(bool enable) {
  frontButton->setEnabled(enable);
  windowSizeButton->setEnabled(enable);
}

void QJMainWindowController::customviewMouseDownNotify(const jv::Notification& note) {
  // Positions are the content's (below the menu bar). The floating bar's
  // own presses carry none: they are on it.
  if (note.object.typeId() != QMetaType::QPointF) return;
  // Kept before any rule can reject the click, because doubleClickPlayerNotify falls back on this
  // point when its own note carries none.
  lastClickPoint = note.object.toPointF();
  QWidget* content = centralWidget();
  // The bar's corner is mapped into content coordinates, the same ones as the click. A hidden bar
  // gives an empty rectangle, so it shields no part of the video.
  const QRectF bar =
      controlFloatingView->isVisible()
          ? QRectF(controlFloatingView->mapTo(content, QPoint(0, 0)), controlFloatingView->size())
          : QRectF();
  // A click that does not act returns here, before any panel is closed and before the timer is
  // reset.
  if (!video_click::clickActs(lastClickPoint, content->size(), bar)) return;
  // An open panel is closed instead of toggling playback: each one found
  // open, in this order, then the panorama picker on its own.
  const double edge = centralWidget()->width() - 30;
  const bool closed = sidePanels_ && sidePanels_->closePanelsLeftOf(edge);
  // Checked even if a panel was just closed, so one click can close both. With a content 900 wide
  // the edge is 870: a picker slid in lies left of it, one parked at 900 does not count. The early
  // return keeps playback from being toggled.
  if (panoramaViewController() && edge > panoramaViewController()->x()) {
    showPanoramaListView(true);
    checkToResetTimer();
    return;
  }
  // Closing a panel uses the click up, so playback is toggled only when nothing was open; the
  // timer is reset in both cases.
  if (!closed) playback->clickPlay(true);
  checkToResetTimer();
}

void QJMainWindowController::doubleClickPlayerNotify(const jv::Notification& note) {
  const QPointF point =
      note.object.typeId() == QMetaType::QPointF ? note.object.toPointF() : lastClickPoint;
  // Both the place and the engine's state decide: with nothing loaded a double click changes
  // nothing, wherever it lands.
  if (!video_click::doubleClickActs(point, centralWidget()->size(),
                                    PlaybackController::isMediaLoaded(engine_->state()))) {
    return;
  }
  // The same call enters and leaves full screen, so a second double click brings the window back.
  clickEnterFullScreen();
}
