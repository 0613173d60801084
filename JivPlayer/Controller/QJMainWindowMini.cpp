// The main window's settings button, and its mini-window button and
// notices handed to the window's mini window (MainWindowMini).

#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "SidePanels/SidePanels.h"
#include "Controller/ToastTimer.h"
#include "Controller/PlaybackController.h"
#include "Controller/MainWindowButtons.h"
#include "Mini/MainWindowMini.h"
#include "SidePanels/SubtitleTabPage.h"
#include "Controller/KeyControl.h"
#include "Controller/PlayerEngine.h"
#include "JVBasicService/LocalizableManager.h"
#include "Main/DataStaticManager.h"
#include "Mini/MiniWindowController.h"
#include "Setting/SettingService.h"
#include "platform/MainQueue.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {
QString localized(const QString& key) { return LocalizableManager::string(key); }
const QString kFunctionClick = QStringLiteral("wyv_player_function_click");

}  // namespace

// The mini window's way back to the play state, the keys and the engine.
class QJMainWindowController::MiniPorts : public MiniWindowOwner {
 public:
  // Keeps a reference to the window without owning it. The ports are handed to mini_, which the
  // window itself holds, so they must not be passed on to anything that outlives the window.
  explicit MiniPorts(QJMainWindowController& w) : w_(w) {}
  void clickPlay() override { w_.playback->clickPlay(true); }
  void keyPressAdjustProgress(bool forward) override { w_.keys->keyPressAdjustProgress(forward); }
  // Carries no direction, so the release is reported as the left key after a forward step too.
  void keyPressAdjustProgressUp() override { w_.keys->keyUp(KeyControl::Key{KeyControl::kLeft}); }
  void adjustVolume(int step) override { w_.keys->adjustVolume(step); }
  qint64 engineState() override { return w_.engine_->state(); }
  bool isLiveStream() override { return w_.engine_->isLiveStream(); }
  void setEngineConfig(qint64 id, const QString& value) override {
    w_.engine_->setConfig(id, value);
  }
  // Qt still reports a minimized window as visible, hence the second check.
  bool mainWindowVisible() const override { return w_.isVisible() && !w_.isMinimized(); }
  // The central widget's area in global coordinates, without the window's frame.
  QRect mainContentOnScreen() const override {
    QWidget* content = w_.centralWidget();
    return QRect(content->mapToGlobal(QPoint(0, 0)), content->size());
  }
  // Width over height, or 0 when no ratio is known: no media loaded, or a size that is not
  // positive. A configured ratio wins over the video's own size; empty or unreadable text converts
  // to 0 and falls through to it.
  double aspectRatio() const override {
    if (!PlaybackController::isMediaLoaded(w_.engine_->state())) return 0;
    const double configured = w_.engine_->getConfig(OrbConfigId::pictureAspectRatio).toDouble();
    if (configured > 0) return configured;
    const int width = w_.engine_->videoWidth(), height = w_.engine_->videoHeight();
    // The casts keep the fraction: 640 by 480 gives 1.333, where integer division would give 1.
    return width > 0 && height > 0 ? double(width) / double(height) : 0;
  }
  bool panoramaActive() const override { return SettingService::panoramaMode() != 0; }

 private:
  QJMainWindowController& w_;
};

// Wires the mini window to this window through callbacks that capture this, so they are valid only
// while the window lives. Until this has run mini_ is null, which the forwarding methods below
// check for.
void QJMainWindowController::makeMini() {
  MiniWindowHost host;
  host.container = containterView;
  host.playerView = playerView;
  host.windowGeometry = [this] { return geometry(); };
  host.isCastting = [this] { return playback->isCastting; };
  host.isFullScreen = [this] { return isInFullScreenMode(); };
  // The same call also enters full screen, so it leaves only when isFullScreen holds.
  host.leaveFullScreen = [this] { clickEnterFullScreen(); };
  host.isInMiniMode = [this] { return playback->isInMiniMode; };
  host.setInMiniMode = [this](bool mini) { playback->isInMiniMode = mini; };
  host.updateMiniButtonState = [this] { updateMiniButtonState(); };
  mini_ = std::make_unique<MainWindowMini>(std::move(host), std::make_unique<MiniPorts>(*this),
                                           *scheduler_);
}

// With no mini window made there is no switch to wait for, so the answer is true.
bool QJMainWindowController::isMiniSwitchComplete() const {
  return !mini_ || mini_->switchComplete();
}

void QJMainWindowController::updateMiniPlayButton() {
  if (mini_) mini_->updatePlayButton();
}

void QJMainWindowController::clickPipAction() {
  if (mini_) mini_->clickPipAction();
}

void QJMainWindowController::enterMiniWindow() {
  if (mini_) mini_->enterMiniWindow();
}

// Can be null even after makeMini(), once the mini window has closed; callers check before use.
MiniWindowController* QJMainWindowController::miniController() const {
  return mini_ ? mini_->controller() : nullptr;
}

QWidget* QJMainWindowController::miniBgCustomView() const {
  return mini_ ? mini_->backgroundView() : nullptr;
}

void QJMainWindowController::closeMiniWindow() {
  if (mini_) mini_->closeMiniWindow();
}

void QJMainWindowController::closeMiniWindow(const jv::Notification&) {
  // The mini window is dropped on the next turn: this runs inside its own
  // close notice.
  if (mini_) mini_->miniWindowClosed();
  // Cleared at once, not in the queued call, so showMainWindowNotify already finds the window out
  // of mini mode.
  playback->isInMiniMode = false;
  // The window may be destroyed before the queued call runs; the QPointer then reads null and the
  // call does nothing.
  QPointer<QJMainWindowController> self(this);
  jv::MainQueue::shared().async([self] {
    if (!self) return;
    self->showMainWindowNotify(jv::Notification{});
  });
}

// ---------------------------------------------------------------------------
// Settings

void QJMainWindowController::clickSettingAction() {
  // While casting only the toast shows: the panel's tracks are the cast
  // receiver's.
  if (settingPress(playback->isCastting, false) == SettingPress::toastOnly) {
    // Without a cast manager the device flag is passed as false.
    DataStaticManager::shared().castPanelPageClickTrack(
        1, playback->castManager && playback->castManager->deviceIsQJTV(), QString());
    showToastOnView(settingButton, localized(QStringLiteral("player_toast_setting_while_casting")));
    return;
  }
  // Must come before the sidePanels() uses below. The casting check above passes false for the
  // panel's visibility and so needs no panels.
  initSidePanels();
  if (settingPress(false, sidePanels()->isSettingVisible()) == SettingPress::closePanel) {
    DataStaticManager::shared().playAction(QStringLiteral("existSetting"), kFunctionClick);
  } else {
    DataStaticManager::shared().playAction(QStringLiteral("setting"), kFunctionClick);
    if (SubtitleTabPage* subtitles = sidePanels()->settingController->subtitleViewController()) {
      subtitles->reportSubtitleSidebarShow();
    }
  }
  // Runs last because the report above depends on whether the panel was showing before this press.
  doExpandSetting();
}
