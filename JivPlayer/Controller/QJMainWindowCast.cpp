// The main window's cast button: its blink while devices are sought; the
// window's side of its casting.
#include "Controller/QJMainWindowController.h"
#include "Controller/CastingWindowHost.h"
#include "View/ControlWidgets.h"
#include "Popups/CastServicesList.h"

#include "JVBasicService/ViewLayer.h"
#include "JVTheme/ThemeColorManager.h"

namespace {

constexpr EnumImage kCastListImage = EnumImage::castList;  // 71, "icon_castlist"

}  // namespace

void QJMainWindowController::startCastViewAnimation(QJNSZMButton* button) {
  if (!button) return;
  const QImage normal = ThemeColorManager::image(kCastListImage, EnumShowState::normal);
  const QImage hover = ThemeColorManager::image(kCastListImage, EnumShowState::press);
  button->setThemeImage(static_cast<int>(kCastListImage), 1);
  // Both fades begin with the group: for its first half the later one (hover
  // to normal) shows, for the second half the button's own hover look.
  button->addContentsAnimation(ContentsBlink({{normal, hover, 500}, {hover, normal, 500}}, 1000));
  ViewLayer::of(button);
}

void QJMainWindowController::stopViewAnimation(QWidget* view) {
  if (!view) return;
  if (ViewLayer* layer = ViewLayer::existing(view)) layer->removeAllAnimations();
  if (auto* button = dynamic_cast<QJNSZMButton*>(view)) button->removeContentsAnimations();
}

CastingWindowHost QJMainWindowController::castingHost() {
  CastingWindowHost host;
  host.engine = engine_;
  host.playback = playback.get();
  host.panels = sidePanels();
  host.logoBgVisible = [this] { return logoBgView && !logoBgView->isHidden(); };
  host.setProgress = [this](int percent) { progressSlider->setValue(percent); };
  host.setVoice = [this](int value) { voiceSlider->setValue(value); };
  host.clickCastDeviceUpdatePlayUrl = [this] { clickCastDeviceUpdatePlayUrl(); };
  host.devicesList = [this] { return castDevicesListVC.get(); };
  host.castButton = [this] { return castButton; };
  host.startCastViewAnimation = &QJMainWindowController::startCastViewAnimation;
  host.stopViewAnimation = &QJMainWindowController::stopViewAnimation;
  return host;
}
