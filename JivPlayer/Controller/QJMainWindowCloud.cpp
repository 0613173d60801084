// The main window's cloud-file buttons: the resolution ("clarity") button
// with its list, and the speed button's text. The rules are
// CloudFileControls'; here they are applied to the widgets.
#include <QFont>

#include "Popups/ItemListView.h"
#include "Popups/PopupLists.h"
#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "View/HoverButton.h"
#include "Popups/PopupItems.h"
#include "Controller/WindowLevel.h"
#include "Controller/PlayerEngine.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/VipPrivilegeManager.h"
#include "Setting/PlayConfig.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {
QString localized(const QString& key) { return LocalizableManager::string(key); }
}  // namespace

QJBorderlessWindow* QJMainWindowController::clarityWindow() const {
  return popupWindows.empty() ? nullptr : popupWindows.front().get();
}

ItemListViewController* QJMainWindowController::clarityListVC() const {
  QJBorderlessWindow* window = clarityWindow();
  return window ? window->listController : nullptr;
}

void QJMainWindowController::renderClarityAndSpeedButton() {
  // The size the buttons were drawn for: 13 points of a 1x screen.
  QFont font = this->font();
  font.setPixelSize(13);
  const QColor text = ThemeColorManager::color(EnumUiObject(67), EnumShowState::normal);
  const QColor hover = ThemeColorManager::shard().appTheme.buttonActivedBackgroundColor();
  for (JVHoverButton* button : {clarityButton, videoSpeedButton}) {
    button->renderWithTextColor(text, font, QColor(Qt::transparent), hover, QColor(Qt::transparent),
                                QColor(Qt::transparent));
  }
}

void QJMainWindowController::updatePrivilegeView() {
  renderClarityAndSpeedButton();
  const CloudFileControls::ClarityButton clarity =
      CloudFileControls::clarityButton(VipPrivilegeManager::shared().currentFileKind(), localized);
  clarityButton->setText(clarity.title);
  clarityButton->setEnabled(clarity.enabled);
  clarityButton->updateAppearance(clarityButton->buttonState != JVHoverButton::State::normal);
  // The engine's speed setting, read only while a media is open.
  showEngineSpeed(PlaybackController::isMediaLoaded(engine_->state())
                      ? engine_->getConfig(OrbConfigId::speed)
                      : QStringLiteral("100"));
}

int QJMainWindowController::setEngineConfig(qint64 id, const QString& value) {
  const int result = engine_->setConfig(id, value);
  // The control bar's speed button shows the speed whichever control set it.
  if (id == orbConfigNumber(OrbConfigId::speed))
    showEngineSpeed(engine_->getConfig(OrbConfigId::speed));
  return result;
}

void QJMainWindowController::showEngineSpeed(const QString& enginePercent) {
  videoSpeedButton->setText(CloudFileControls::speedButtonText(enginePercent));
  videoSpeedButton->updateAppearance(videoSpeedButton->buttonState != JVHoverButton::State::normal);
}

void QJMainWindowController::showClarityView() {
  QJBorderlessWindow* window = clarityWindow();
  ItemListViewController* list = clarityListVC();
  if (!window || !list) return;
  // The button toggles the list.
  if (window->isVisible()) {
    windowDidResignKey(window);
    return;
  }
  const std::optional<FileKind>& kind = VipPrivilegeManager::shared().currentFileKind();
  const CloudFile* cloud = kind ? std::get_if<CloudFile>(&*kind) : nullptr;
  if (!cloud) return;
  const DriveFileEntity entity = cloud->file;
  clarityItems_.clear();
  std::vector<const PrivilegeEvent*> items;
  QPointer<QJMainWindowController> self(this);
  for (const CloudFileControls::ClarityRow& row : CloudFileControls::clarityRows(kind, localized)) {
    auto item = std::make_unique<ClarityEvent>(row.clarity);
    item->isSelected = row.isSelected;
    item->mouseDownHandler = [self, media = row.media, entity] {
      if (!self) return;
      if (QJBorderlessWindow* w = self->clarityWindow()) self->windowDidResignKey(w);
      CastManager* cast = self->playback->isCastting ? self->playback->castManager : nullptr;
      CloudFileControls::chooseMedia(media, entity, cast);
    };
    items.push_back(item.get());
    clarityItems_.push_back(std::move(item));
  }
  list->setItems(items);
  // Standing on the control bar in use, 72 left of the button's centre.
  QWidget* bar = menuController_->controlstyle == 1 ? static_cast<QWidget*>(bottomControlView)
                                                    : static_cast<QWidget*>(controlFloatingView);
  window->setGeometry(
      popup::listFrame(QRect(clarityButton->mapToGlobal(QPoint(0, 0)), clarityButton->size()),
                       QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()), int(items.size()),
                       popup::kClarityOffset));
  window->show();
  window->raise();
  window->activateWindow();
  playback->needShowControlView = true;
}
