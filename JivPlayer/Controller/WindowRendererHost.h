// The renderer choice's host in the application: the machine's render
// node, the main menu's video > renderer submenu (RendererMenu, found by
// its object names in the window's menu bar), the window and the GPU
// question as a window-modal message box.
#pragma once

#include <QPointer>
#include <functional>

#include "Controller/RendererChoice.h"

class QMainWindow;
class QMenu;

class WindowRendererHost : public RendererHost {
 public:
  // `screenShotPending` and `selectPanorama` are the window's.
  WindowRendererHost(QMainWindow& window, std::function<bool()> screenShotPending,
                     std::function<void(VRMode)> selectPanorama);

  bool gpuEnabled() const override { return machineHasGpu(); }
  bool gpuSuggested() const override;
  // The machine has a GPU render node (what gpuEnabled answers, before any
  // window exists).
  static bool machineHasGpu();
  void hideVideoMenu() override;
  bool checkRendererItem(int index) override;
  bool mainWindowVisible() const override;
  void bringWindowToFront() override;
  void askToUseGpu(std::function<void(bool useGpu)> answer) override;
  bool screenShotPending() const override { return screenShotPending_(); }
  void selectPanorama(VRMode mode) override { selectPanorama_(mode); }

  // The renderer submenu; none when the menu bar has none.
  QMenu* rendererMenu() const;

 private:
  QMainWindow& window_;
  std::function<bool()> screenShotPending_;
  std::function<void(VRMode)> selectPanorama_;
};
