// The main window's settings button, and its mini-window button and
// notices handed to the window's mini window (MainWindowMini).

#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "Controller/SidePanels.h"
#include "Controller/ToastTimer.h"
#include "Controller/PlaybackController.h"
#include "Controller/MainWindowButtons.h"
#include "Controller/MainWindowMini.h"
#include "Controller/SubtitleTabPage.h"
#include "JVBasicService/LocalizableManager.h"
#include "Main/DataStaticManager.h"
#include "platform/MainQueue.h"

namespace {
QString localized(const QString& key) { return LocalizableManager::string(key); }
const QString kFunctionClick = QStringLiteral("wyv_player_function_click");
}  // namespace

void QJMainWindowController::updateMiniPlayButton() {
  if (mini_) mini_->updatePlayButton();
}

void QJMainWindowController::clickPipAction() {
  if (mini_) mini_->clickPipAction();
}

void QJMainWindowController::enterMiniWindow() {
  if (mini_) mini_->enterMiniWindow();
}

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
  playback->isInMiniMode = false;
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
    DataStaticManager::shared().castPanelPageClickTrack(
        1, playback->castManager && playback->castManager->deviceIsQJTV(), QString());
    showToastOnView(settingButton, localized(QStringLiteral("player_toast_setting_while_casting")));
    return;
  }
  initSidePanels();
  if (settingPress(false, sidePanels()->isSettingVisible()) == SettingPress::closePanel) {
    DataStaticManager::shared().playAction(QStringLiteral("existSetting"), kFunctionClick);
  } else {
    DataStaticManager::shared().playAction(QStringLiteral("setting"), kFunctionClick);
    if (SubtitleTabPage* subtitles = sidePanels()->settingController->subtitleViewController()) {
      subtitles->reportSubtitleSidebarShow();
    }
  }
  doExpandSetting();
}
