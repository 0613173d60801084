// The main window's pop-up lists (speed, window size), the cast-device
// list's hand-over, the always-on-top button and the toast's frame. The
// rules are WindowSizeList's and popup's; here they are applied to the
// widgets.
//
// A list closes when its window stops being the active one: a click
// elsewhere deactivates it, and Escape closes the focused list through the
// same step.
#include <QEvent>
#include <QFontMetricsF>

#include "Popups/ItemListView.h"
#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "Controller/ToastTimer.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "View/HoverButton.h"
#include "Popups/PopupItems.h"
#include "Controller/WindowLevel.h"
#include "Controller/WindowSizeList.h"
#include "Popups/CastServicesList.h"
#include "Controller/PlayerEngine.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/TextMeasurement.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {
// A plain function, so that it can be handed to WindowSizeList::rows and
// WindowFrontToggle::targetItem as their text lookup.
QString localized(const QString& key) { return LocalizableManager::string(key); }

// No known file kind counts as local; a CloudFile is the one kind that does not.
bool currentFileIsLocal() {
  const std::optional<FileKind>& kind = VipPrivilegeManager::shared().currentFileKind();
  return !kind || !std::holds_alternative<CloudFile>(*kind);
}

// The result borrows from the events and keeps their order. The vector of owners must outlive its
// use, which is why the callers keep their rows in members.
template <typename Event>
std::vector<const PrivilegeEvent*> rawItems(const std::vector<std::unique_ptr<Event>>& events) {
  std::vector<const PrivilegeEvent*> out;
  for (const auto& e : events) out.push_back(e.get());
  return out;
}

// The lists are windows of their own, so they are placed in screen coordinates and not in those of
// the main window.
QRect onScreen(const QWidget* widget) {
  return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Closes its pop-up when the pop-up stops being the active window.
class ResignKeyFilter : public QObject {
 public:
  // The pop-up is passed as parent, so the filter is deleted along with it.
  ResignKeyFilter(QJMainWindowController* owner, QObject* parent)
      : QObject(parent), owner_(owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowDeactivate && owner_) {
      // The cast holds because makePopupLists installs this filter on pop-up windows and on
      // nothing else.
      owner_->windowDidResignKey(static_cast<QWidget*>(watched));
    }
    // False lets the pop-up handle the event itself as well.
    return false;
  }

 private:
  QPointer<QJMainWindowController> owner_;
};
}  // namespace

// Gives null for an index out of range, and so for any index before makePopupLists has filled the
// vector.
QJBorderlessWindow* QJMainWindowController::popupWindow(std::size_t index) const {
  return index < popupWindows.size() ? popupWindows[index].get() : nullptr;
}

void QJMainWindowController::makePopupLists() {
  while (popupWindows.size() < 4) popupWindows.push_back(std::make_unique<QJBorderlessWindow>());
  // These follow the index order of popupWindows: entry 0 is named clarityWindow, entry 3
  // castDevicesWindow.
  const char* names[] = {"clarityWindow", "videoSpeedWindow", "windowSizeWindow",
                         "castDevicesWindow"};
  for (std::size_t i = 0; i < popupWindows.size() && i < 4; ++i) {
    popupWindows[i]->setObjectName(QString::fromLatin1(names[i]));
    popupWindows[i]->installEventFilter(new ResignKeyFilter(this, popupWindows[i].get()));
    // A list window is exactly a row of 32 per item high.
    if (ItemListViewController* list = popupWindows[i]->listController)
      list->stackView->setContentsMargins(0, 0, 0, 0);
  }
  castDevicesListVC = std::make_unique<CastServicesListViewController>();
  QPointer<QJMainWindowController> self(this);
  // The list decides and the ports act: the first closes the pop-up, the second resizes through
  // the menu's routines, the third draws the button. Each tests the window pointer before using
  // it.
  windowSizeList = std::make_unique<WindowSizeList>(
      []() -> jv::DefaultsStore& { return jv::DefaultsStore::standard(); },
      WindowSizeList::Ports{[self] {
                              // Closing through windowDidResignKey also clears
                              // needShowControlView, which a bare hide() would leave set.
                              if (self && self->windowSizeWindow())
                                self->windowDidResignKey(self->windowSizeWindow());
                            },
                            [self](WindowSizeType type) {
                              if (!self) return;
                              MainMenuController* menu = self->menuController_.get();
                              switch (type) {
                                case WindowSizeType::defaultSize:
                                  menu->applyDefaultWindowSize();
                                  break;
                                case WindowSizeType::longSide:
                                  menu->applyLongSideWindowSize();
                                  break;
                                case WindowSizeType::width:
                                  menu->applyWidthWindowSize();
                                  break;
                              }
                            },
                            [self](int id, int state) {
                              if (self) self->windowSizeButton->setThemeImage(id, state);
                            }});
  // Has to come after windowSizeList is made, since the update does nothing without it.
  updateWindowSizeButton(0);
  updateWindowFrontButton();
}

// ---------------------------------------------------------------------------
// Window size and always on top

void QJMainWindowController::showWindowSize() {
  QJBorderlessWindow* window = windowSizeWindow();
  if (!window || !window->listController || !windowSizeList) return;
  // The button works as a toggle: pressed while the list is open, it closes it.
  if (window->isVisible()) {
    window->hide();
    return;
  }
  QPointer<QJMainWindowController> self(this);
  // The rows stay in this member because the list controller is given bare pointers to them.
  windowSizeItems_ = windowSizeList->rows(localized, [self](const WindowSizeEvent& row) {
    if (self) self->changeWindowSizeWith(&row);
  });
  const std::vector<const PrivilegeEvent*> items = rawItems(windowSizeItems_);
  window->listController->setItems(items);
  // The height follows from the row count: three rows of 32 make a list 96 high.
  window->setGeometry(WindowSizeList::listFrame(onScreen(windowSizeButton), int(items.size())));
  window->show();
  window->raise();
  // Activation is what lets the list close later: a window that was never active gets no
  // WindowDeactivate.
  window->activateWindow();
  // Set for as long as the list is open; windowDidResignKey clears it.
  playback->needShowControlView = true;
}

void QJMainWindowController::changeWindowSizeWith(const WindowSizeEvent* item) {
  if (windowSizeList) windowSizeList->changeWindowSizeWith(item);
}

void QJMainWindowController::updateWindowSizeButton(int state) {
  if (windowSizeList) windowSizeList->updateWindowSizeButton(state);
}

void QJMainWindowController::updateWindowFrontButton() {
  frontButton->setThemeImage(WindowFrontToggle::imageOf(playback->isFrontAlways), 0);
}

void QJMainWindowController::windowFrontToggle() {
  // Flipped first, because the menu item is looked up by the new value.
  playback->isFrontAlways = !playback->isFrontAlways;
  QAction* item = WindowFrontToggle::targetItem(menuController_->windowFrontMenu,
                                                playback->isFrontAlways, localized);
  // Without the item nothing is applied, stored or refreshed.
  if (item) menuController_->clickWindowFrontAction(item);
}

// ---------------------------------------------------------------------------
// The speed list

void QJMainWindowController::showVideoSpeedView() {
  QJBorderlessWindow* window = videoSpeedWindow();
  if (!window || !window->listController) return;
  if (window->isVisible()) {
    // Goes through the common closing step, so the button's look is reset along with the hiding.
    windowDidResignKey(window);
    return;
  }
  // The engine is asked just when a media is loaded; otherwise the list opens at normal speed.
  // Speeds are percentages as text: "125" is 1.25x.
  const QString speed = PlaybackController::isMediaLoaded(engine_->state())
                            ? engine_->getConfig(OrbConfigId::speed)
                            : QStringLiteral("100");
  QPointer<QJMainWindowController> self(this);
  // Read once at opening: the rows and the later choice both use this value, even if the playing
  // file changes in between.
  const bool local = currentFileIsLocal();
  speedItems_ = popup::speedRows(speed, local, [self, local](VideoSpeedType type) {
    if (!self) return;
    // The list is closed before the speed is applied. chooseSpeed then gets its effects as
    // callbacks: statistics, engine setting, menu check mark and button title.
    self->windowDidResignKey(self->videoSpeedWindow());
    popup::chooseSpeed(
        type, {[local](double v) {
                 DataStaticManager::shared().clickVideoSpeedButtionWithTargetSpeedVal(v, !local);
               },
               [self](const QString& text) {
                 if (self) self->engine_->setConfig(OrbConfigId::speed, text);
               },
               [] {
                 DataStaticManager::shared().playAction(QStringLiteral("speed"),
                                                        QStringLiteral("wyv_player_setting_click"));
               },
               [self] {
                 if (self) self->menuController_->checkSpeedMenuItemState();
               },
               [self](const QString& title) {
                 if (!self) return;
                 self->videoSpeedButton->setText(title);
                 self->videoSpeedButton->updateAppearance(false);
               }});
  });
  const std::vector<const PrivilegeEvent*> items = rawItems(speedItems_);
  window->listController->setItems(items);
  // The list is placed against the control bar in use: style 1 has the bottom bar, any other value
  // the floating one.
  QWidget* bar = menuController_->controlstyle == 1 ? static_cast<QWidget*>(bottomControlView)
                                                    : static_cast<QWidget*>(controlFloatingView);
  window->setGeometry(popup::listFrame(onScreen(videoSpeedButton), onScreen(bar), int(items.size()),
                                       popup::kSpeedOffset));
  window->show();
  window->raise();
  window->activateWindow();
  playback->needShowControlView = true;
  // Shows the button as pressed while its list is open; windowDidResignKey turns this off again.
  videoSpeedButton->updateAppearance(true);
}

// The common closing step of the four lists, reached from the deactivation filter, a second press
// of the speed button or a choice. Hiding an active list can itself bring a deactivation and so a
// second call; that is harmless, as the steps set fixed values.
void QJMainWindowController::windowDidResignKey(QWidget* window) {
  // A list still open while this window goes away deactivates as it is
  // destroyed: nothing is left to restore.
  if (!playback) return;
  std::optional<popup::Kind> kind;
  if (window && window == clarityWindow()) kind = popup::Kind::clarity;
  if (window && window == videoSpeedWindow()) kind = popup::Kind::speed;
  if (window && window == windowSizeWindow()) kind = popup::Kind::windowSize;
  if (window && window == castDevicesWindow()) kind = popup::Kind::castDevices;
  // Null or a window that is not one of the four lists changes nothing.
  if (!kind) return;
  window->hide();
  playback->needShowControlView = false;
  if (popup::closeSteps(*kind).resetButton) {
    // Just the clarity and speed lists have a button to reset here; the other kinds give null and
    // are passed over.
    JVHoverButton* button = *kind == popup::Kind::clarity ? clarityButton
                            : *kind == popup::Kind::speed ? videoSpeedButton
                                                          : nullptr;
    if (button) button->updateAppearance(false);
  }
}

// ---------------------------------------------------------------------------
// The cast-device list

void QJMainWindowController::showCastDevicesListView() {
  // The device list is the cast side panel: it slides in (or out, when it
  // is open), then the list learns what to cast and looks for devices
  // while it knows none.
  doExpandCast(false);
  // By now the panel has been toggled, with or without a list to prepare.
  if (!castDevicesListVC) return;
  popup::prepareCastList(*castDevicesListVC, playback->strVideoURL, currentFileIsLocal());
}

// Hands over the current address without toggling the panel or asking for a device search.
void QJMainWindowController::clickCastDeviceUpdatePlayUrl() {
  if (castDevicesListVC) castDevicesListVC->setPlayUrl(playback->strVideoURL, currentFileIsLocal());
}

// ---------------------------------------------------------------------------
// The toast's frame

QRectF QJMainWindowController::getToastViewFrameWith(QWidget* view, const QString& text,
                                                     const QFont& font) const {
  // Without a view the frame is empty. Otherwise the view's rectangle is taken in the central
  // widget's coordinates, not the screen's.
  if (!view) return {};
  const QRectF r(view->mapTo(centralWidget(), QPoint(0, 0)), QSizeF(view->size()));
  // measureTextWidth, when set, takes the place of the real font measurement.
  const double width =
      measureTextWidth ? measureTextWidth(text, font) : TextMeasurement::widthWith(text, font);
  const double height = TextMeasurement::heightWith(text, width + 46, 1.5, font);
  return popup::toastFrame(r, width, height);
}
