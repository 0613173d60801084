/*
 * Moves the player view between the window's stacked widget and the mini window, and gives the
 * mini window its access to playback, keys and engine. A button press goes to PipSwitch, whose
 * callbacks report the window's state, make the controller and call enterMiniWindow(), which does
 * nothing without that controller. A background page then stands in for the player view until
 * takePlayerViewBack() reverses the move.
 */
#include "Controller/MainWindowMini.h"

#include <QLayout>
#include <QStackedWidget>

#include "Controller/MainWindowButtons.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/KeyControl.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlayerEngine.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Mini/MiniWindowController.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

const QString kFunctionClick = QStringLiteral("wyv_player_function_click");

QString playerBackground() {
  const QColor background = ThemeColorManager::color(EnumUiObject(1), EnumShowState::normal);
  return QStringLiteral("background: %1").arg(background.name(QColor::HexArgb));
}

// The mini window's way back to the play state, the keys and the engine.
class MiniPorts : public MiniWindowOwner {
 public:
  explicit MiniPorts(QJMainWindowController& w) : w_(w) {}
  void clickPlay() override { w_.playback->clickPlay(true); }
  void keyPressAdjustProgress(bool forward) override { w_.keys->keyPressAdjustProgress(forward); }
  // The release carries no direction, so the left key is reported for both.
  void keyPressAdjustProgressUp() override { w_.keys->keyUp(KeyControl::Key{KeyControl::kLeft}); }
  void adjustVolume(int step) override { w_.keys->adjustVolume(step); }
  qint64 engineState() override { return w_.engine_->state(); }
  bool isLiveStream() override { return w_.engine_->isLiveStream(); }
  void setEngineConfig(qint64 id, const QString& value) override {
    w_.engine_->setConfig(id, value);
  }
  // Qt still counts a minimised window as visible, so both states are tested.
  bool mainWindowVisible() const override { return w_.isVisible() && !w_.isMinimized(); }
  QRect mainContentOnScreen() const override {
    QWidget* content = w_.centralWidget();
    return QRect(content->mapToGlobal(QPoint(0, 0)), content->size());
  }
  // Gives 0 when no ratio is known: no media loaded, or neither a configured ratio nor a picture
  // size. A configured ratio above 0 wins; text that is not a number converts to 0 and falls
  // through to the picture, where 1920 by 1080 gives about 1.78.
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

}  // namespace

MainWindowMini::MainWindowMini(QJMainWindowController& w, jv::rx::Scheduler& scheduler)
    : w_(w), scheduler_(scheduler), ports_(std::make_unique<MiniPorts>(w)) {
  pipSwitch_ = std::make_unique<PipSwitch>(
      scheduler_, w_.bisEnterMiniModeComplete,
      PipSwitch::Ports{
          [this] { return w_.playback->isCastting; }, [this] { return w_.isInFullScreenMode(); },
          [this] { w_.clickEnterFullScreen(); }, [this] { return w_.playback->isInMiniMode; },
          [this](bool mini) { w_.playback->isInMiniMode = mini; },
          [this] { clickCloseAnimation(); },
          [this] {
            w_.playerView->setStyleSheet(playerBackground());
            // An existing controller is kept, as it may already hold the player view.
            if (!controller_)
              controller_ = std::make_unique<MiniWindowController>(*ports_, scheduler_);
          },
          [this] { enterMiniWindow(); },
          [](const QString& action) {
            DataStaticManager::shared().playAction(action, kFunctionClick);
          },
          [this] { w_.updateMiniButtonState(); }});
}

MainWindowMini::~MainWindowMini() {
  takePlayerViewBack();
  controller_.reset();
}

void MainWindowMini::clickPipAction() { pipSwitch_->clickPipAction(); }

void MainWindowMini::enterMiniWindow() {
  if (!controller_) return;
  QStackedWidget* container = w_.containterView;
  QWidget* playerView = w_.playerView;
  const QRect target = controller_->openMiniWindowUpdateToLastFrame();
  // Made on the first entry and reused after that. The style is set again on each entry, so the
  // page follows the current theme.
  if (!background_) {
    background_ = new QWidget(container);
    background_->setObjectName(QStringLiteral("miniBgCustomView"));
    container->addWidget(background_);
  }
  background_->setStyleSheet(playerBackground());
  // Noted before removeWidget(), after which the stack shows another page. The background comes up
  // only if the picture was showing, so another page that was current stays.
  const bool showingPicture = container->currentWidget() == playerView;
  container->removeWidget(playerView);
  if (showingPicture) container->setCurrentWidget(background_);
  // removeWidget() leaves the stack as the view's parent, so the view is moved by hand. Changing
  // the parent hides a widget, hence the show() below. customView must already have a layout.
  playerView->setParent(controller_->customView);
  controller_->customView->layout()->addWidget(playerView);
  playerView->show();
  controller_->resize(target.size());
  controller_->addControlButton();
  controller_->animateIn(w_.geometry(), target);
}

void MainWindowMini::takePlayerViewBack() {
  QStackedWidget* container = w_.containterView;
  QWidget* playerView = w_.playerView;
  // The parent tells where the view is: one already in the container needs nothing, so both the
  // closing notice and the destructor may call this.
  if (!playerView || playerView->parentWidget() == container) return;
  const bool showingPicture = container->currentWidget() == background_;
  playerView->setParent(container);
  container->addWidget(playerView);
  // The start screen stays while nothing is open.
  if (showingPicture) container->setCurrentWidget(playerView);
  playerView->show();
}

void MainWindowMini::closeMiniWindow() {
  if (controller_) controller_->closeMiniWindow();
}

void MainWindowMini::clickCloseAnimation() {
  if (controller_) controller_->clickCloseAnimation();
}

void MainWindowMini::miniWindowClosed() {
  takePlayerViewBack();
  // release() empties controller_ at once, so the next switch can make a new controller while the
  // old one still waits for the event loop to delete it.
  if (controller_) controller_.release()->deleteLater();
}

void MainWindowMini::updatePlayButton() {
  if (controller_) controller_->updateButton();
}
