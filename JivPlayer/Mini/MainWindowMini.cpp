/*
 * Moves one player widget between the main window's stack and a floating mini window. The switch
 * object decides when each stage happens and calls back through its ports, which first make the
 * controller and then run `enterMiniWindow`. The way back is `takePlayerViewBack`, after which the
 * controller may be dropped. This order is the rule to keep: Qt deletes child widgets with their
 * parent, so the player view must have left the mini window before that window is destroyed.
 */
#include "Mini/MainWindowMini.h"

#include <QLayout>
#include <QStackedWidget>

#include "Mini/PipSwitch.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Mini/MiniWindowController.h"

namespace {

const QString kFunctionClick = QStringLiteral("wyv_player_function_click");

// HexArgb keeps the colour's alpha, which the plain name would lose.
QString playerBackground() {
  const QColor background = ThemeColorManager::color(EnumUiObject(1), EnumShowState::normal);
  return QStringLiteral("background: %1").arg(background.name(QColor::HexArgb));
}

}  // namespace

MainWindowMini::MainWindowMini(MiniWindowHost host, std::unique_ptr<MiniWindowOwner> owner,
                               jv::rx::Scheduler& scheduler)
    : host_(std::move(host)), scheduler_(scheduler), owner_(std::move(owner)) {
  pipSwitch_ = std::make_unique<PipSwitch>(
      scheduler_, switchComplete_,
      PipSwitch::Ports{host_.isCastting, host_.isFullScreen, host_.leaveFullScreen,
                       host_.isInMiniMode, host_.setInMiniMode, [this] { clickCloseAnimation(); },
                       [this] {
                         host_.playerView->setStyleSheet(playerBackground());
                         // A controller that still exists is reused. It is built on a reference to
                         // `owner_`, which is declared before it and so is destroyed after it.
                         if (!controller_)
                           controller_ =
                               std::make_unique<MiniWindowController>(*owner_, scheduler_);
                       },
                       [this] { enterMiniWindow(); },
                       [](const QString& action) {
                         DataStaticManager::shared().playAction(action, kFunctionClick);
                       },
                       host_.updateMiniButtonState});
}

MainWindowMini::~MainWindowMini() {
  // Has to precede the reset, which would otherwise delete the player view along with the mini
  // window.
  takePlayerViewBack();
  controller_.reset();
}

void MainWindowMini::clickPipAction() { pipSwitch_->clickPipAction(); }

void MainWindowMini::enterMiniWindow() {
  if (!controller_) return;
  QStackedWidget* container = host_.container;
  QWidget* playerView = host_.playerView;
  const QRect target = controller_->openMiniWindowUpdateToLastFrame();
  // Made once and then left in the stack, which owns it; later switches only refresh its colour.
  if (!background_) {
    background_ = new QWidget(container);
    background_->setObjectName(QStringLiteral("miniBgCustomView"));
    container->addWidget(background_);
  }
  background_->setStyleSheet(playerBackground());
  // Read before removeWidget, since removing the current page makes the stack choose another one.
  const bool showingPicture = container->currentWidget() == playerView;
  container->removeWidget(playerView);
  // If another page, such as the start screen, was in front, it stays there.
  if (showingPicture) container->setCurrentWidget(background_);
  playerView->setParent(controller_->customView);
  controller_->customView->layout()->addWidget(playerView);
  // Changing the parent hides a widget in Qt, so it has to be shown again.
  playerView->show();
  // The buttons are placed from the window's current size, so the final size is set first.
  // `animateIn` then starts from the main window's frame.
  controller_->resize(target.size());
  controller_->addControlButton();
  controller_->animateIn(host_.windowGeometry(), target);
}

void MainWindowMini::takePlayerViewBack() {
  QStackedWidget* container = host_.container;
  QWidget* playerView = host_.playerView;
  // Does nothing when the view is already home, so both the closing notice and the destructor may
  // call it.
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
  // Releasing empties `controller_` at once, so calls such as `updatePlayButton` do nothing while
  // the old window waits for its deletion.
  if (controller_) controller_.release()->deleteLater();
}

void MainWindowMini::updatePlayButton() {
  if (controller_) controller_->updateButton();
}
