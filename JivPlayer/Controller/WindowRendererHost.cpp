/*
 * Carries out the renderer choice's requests on the real window: it finds the video menu and its
 * renderer submenu, ticks items, raises the window and asks the GPU question. Menus are looked up
 * again on each call and not cached, so a menu built later is still found and a missing one is
 * tolerated.
 */
#include "Controller/WindowRendererHost.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "Controller/RendererMenu.h"
#include "JVPublic/DeviceInfo.h"

namespace {

struct Machine : DeviceInfo<Machine> {};

QMenu* videoMenuOf(QMainWindow& window) {
  // Only a menu bar that exists: asking for it would make an empty one.
  QMenuBar* bar = window.menuWidget() ? window.menuBar() : nullptr;
  return bar ? bar->findChild<QMenu*>(QString::fromLatin1(RendererMenu::videoMenuName)) : nullptr;
}

}  // namespace

// The window is kept by reference and has to outlive this host.
WindowRendererHost::WindowRendererHost(QMainWindow& window, std::function<bool()> screenShotPending,
                                       std::function<void(VRMode)> selectPanorama)
    : window_(window),
      screenShotPending_(std::move(screenShotPending)),
      selectPanorama_(std::move(selectPanorama)) {}

bool WindowRendererHost::machineHasGpu() { return Machine::isMetalEnable(); }
bool WindowRendererHost::gpuSuggested() const { return Machine::isMetalSuggest(); }

void WindowRendererHost::hideVideoMenu() {
  if (QMenu* video = videoMenuOf(window_)) video->menuAction()->setVisible(false);
}

QMenu* WindowRendererHost::rendererMenu() const {
  QMenu* video = videoMenuOf(window_);
  return video ? video->findChild<QMenu*>(QString::fromLatin1(RendererMenu::rendererMenuName))
               : nullptr;
}

// Makes the item at `index` the one ticked entry; an index outside the list clears them all and
// still returns true. False means only that the submenu was not found.
bool WindowRendererHost::checkRendererItem(int index) {
  QMenu* menu = rendererMenu();
  if (!menu) return false;
  const QList<QAction*> items = menu->actions();
  for (int i = 0; i < items.size(); ++i) {
    items[i]->setCheckable(true);
    items[i]->setChecked(i == index);
  }
  return true;
}

bool WindowRendererHost::mainWindowVisible() const { return window_.isVisible(); }

void WindowRendererHost::bringWindowToFront() {
  window_.show();
  window_.raise();
  window_.activateWindow();
}

// Returns at once; `answer` runs later, when the box closes.
void WindowRendererHost::askToUseGpu(std::function<void(bool useGpu)> answer) {
  auto* alert = new QMessageBox(
      QMessageBox::Warning, QString(),
      QStringLiteral(
          "您当前的系统版本或硬件配置较低，是否确定要使用Metal渲染（可能导致播放不流畅）？"),
      QMessageBox::NoButton, &window_);
  alert->setInformativeText(
      QStringLiteral("Metal技术可以提升图形渲染的速度和性能，但对系统版本和硬件配置有一定要求，建议"
                     "升级系统版本后再尝试"));
  QPushButton* keep = alert->addButton(QStringLiteral("暂不修改设置"), QMessageBox::RejectRole);
  QPushButton* use = alert->addButton(QStringLiteral("使用Metal"), QMessageBox::AcceptRole);
  alert->setDefaultButton(keep);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  // The result number is ignored because the buttons are custom ones. Closing the box without
  // pressing `use` answers false. Delete-on-close is deferred to the event loop, so `alert` is
  // still valid in this handler.
  QObject::connect(
      alert, &QMessageBox::finished, alert,
      [alert, use, answer = std::move(answer)](int) { answer(alert->clickedButton() == use); });
  alert->open();
}
