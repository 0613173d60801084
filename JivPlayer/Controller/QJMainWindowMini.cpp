// The main window's full-screen, settings, mini-window and animated-image
// buttons, and the hand-over of the player view to the mini window and
// back. The engine keeps rendering into the same player view, so playback
// goes on across the switch without a new open.
#include <QLayout>

#include "Controller/QJMainWindowController.h"
#include "Controller/SubtitleTabPage.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Setting/SettingService.h"
#include "platform/MainQueue.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {
QString localized(const QString& key) { return LocalizableManager::string(key); }
const QString kFunctionClick = QStringLiteral("wyv_player_function_click");
}  // namespace

class QJMainWindowController::MiniPorts : public MiniWindowOwner {
 public:
  explicit MiniPorts(QJMainWindowController& w) : w_(w) {}
  void clickPlay() override { w_.playback->clickPlay(true); }
  void keyPressAdjustProgress(bool forward) override { w_.keys->keyPressAdjustProgress(forward); }
  void keyPressAdjustProgressUp() override { w_.keys->keyUp(KeyControl::Key{KeyControl::kLeft}); }
  void adjustVolume(int step) override { w_.keys->adjustVolume(step); }
  qint64 engineState() override { return w_.engine_->state(); }
  bool isLiveStream() override { return w_.engine_->isLiveStream(); }
  void setEngineConfig(qint64 id, const QString& value) override {
    w_.engine_->setConfig(id, value);
  }
  bool mainWindowVisible() const override { return w_.isVisible() && !w_.isMinimized(); }
  QRect mainContentOnScreen() const override {
    QWidget* content = w_.centralWidget();
    return QRect(content->mapToGlobal(QPoint(0, 0)), content->size());
  }
  double aspectRatio() const override {
    if (!PlaybackController::isMediaLoaded(w_.engine_->state())) return 0;
    const double configured = w_.engine_->getConfig(OrbConfigId::pictureAspectRatio).toDouble();
    if (configured > 0) return configured;
    const int width = w_.engine_->videoWidth(), height = w_.engine_->videoHeight();
    return width > 0 && height > 0 ? double(width) / double(height) : 0;
  }
  bool panoramaActive() const override { return SettingService::panoramaMode() != 0; }

 private:
  QJMainWindowController& w_;
};

void QJMainWindowController::updateMiniPlayButton() {
  if (miniController) miniController->updateButton();
}

void QJMainWindowController::makeMiniWindowSwitch() {
  miniPorts_ = std::make_unique<MiniPorts>(*this);
  pipSwitch = std::make_unique<PipSwitch>(
      *scheduler_, bisEnterMiniModeComplete,
      PipSwitch::Ports{
          [this] { return playback->isCastting; }, [this] { return isInFullScreenMode(); },
          [this] { clickEnterFullScreen(); }, [this] { return playback->isInMiniMode; },
          [this](bool mini) { playback->isInMiniMode = mini; },
          [this] {
            if (miniController) miniController->clickCloseAnimation();
          },
          [this] {
            const QColor background =
                ThemeColorManager::color(EnumUiObject(1), EnumShowState::normal);
            playerView->setStyleSheet(
                QStringLiteral("background: %1").arg(background.name(QColor::HexArgb)));
            if (!miniController)
              miniController = std::make_unique<MiniWindowController>(*miniPorts_, *scheduler_);
          },
          [this] { enterMiniWindow(); },
          [](const QString& action) {
            DataStaticManager::shared().playAction(action, kFunctionClick);
          },
          [this] { updateMiniButtonState(); }});
}

void QJMainWindowController::clickPipAction() {
  if (pipSwitch) pipSwitch->clickPipAction();
}

void QJMainWindowController::enterMiniWindow() {
  if (!miniController) return;
  const QRect target = miniController->openMiniWindowUpdateToLastFrame();
  if (!miniBgCustomView) {
    miniBgCustomView = new QWidget(containterView);
    miniBgCustomView->setObjectName(QStringLiteral("miniBgCustomView"));
    containterView->addWidget(miniBgCustomView);
  }
  const QColor background = ThemeColorManager::color(EnumUiObject(1), EnumShowState::normal);
  miniBgCustomView->setStyleSheet(
      QStringLiteral("background: %1").arg(background.name(QColor::HexArgb)));
  const bool showingPicture = containterView->currentWidget() == playerView;
  containterView->removeWidget(playerView);
  if (showingPicture) containterView->setCurrentWidget(miniBgCustomView);
  playerView->setParent(miniController->customView);
  miniController->customView->layout()->addWidget(playerView);
  playerView->show();
  miniController->resize(target.size());
  miniController->addControlButton();
  miniController->animateIn(geometry(), target);
}

void QJMainWindowController::takePlayerViewBack() {
  if (!playerView || playerView->parentWidget() == containterView) return;
  const bool showingPicture = containterView->currentWidget() == miniBgCustomView;
  playerView->setParent(containterView);
  containterView->addWidget(playerView);
  // The start screen stays while nothing is open.
  if (showingPicture) containterView->setCurrentWidget(playerView);
  playerView->show();
}

void QJMainWindowController::closeMiniWindow() {
  if (miniController) miniController->closeMiniWindow();
}

void QJMainWindowController::closeMiniWindow(const jv::Notification&) {
  takePlayerViewBack();
  // The mini window is dropped on the next turn: this runs inside its own
  // close notice.
  if (miniController) miniController.release()->deleteLater();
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
  if (settingPress(false, sidePanels->isSettingVisible()) == SettingPress::closePanel) {
    DataStaticManager::shared().playAction(QStringLiteral("existSetting"), kFunctionClick);
  } else {
    DataStaticManager::shared().playAction(QStringLiteral("setting"), kFunctionClick);
    if (SubtitleTabPage* subtitles = sidePanels->settingController->subtitleViewController()) {
      subtitles->reportSubtitleSidebarShow();
    }
  }
  doExpandSetting();
}
