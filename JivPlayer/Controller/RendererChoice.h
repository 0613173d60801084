// The renderer choice: which renderer the engine draws with, and what the
// window must offer the play state machine to switch it.
//
// Renderer 0 draws on the GPU ("Metal" in the menu and the settings), 1 in
// software ("OpenGL"); the engine takes it as the text of config 901. The
// user's preference is the renderer configuration: 0 automatic (the GPU when
// the machine suggests it), 1 software, 2 GPU.
//
// The decisions are plain functions here so that they are tested as tables;
// PlaybackController runs the switch itself (PlaybackRenderer.cpp), over a
// RendererHost that the window implements.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/orbplayer/OrbPlayerTypes.h"

namespace renderer_choice {
// The menu titles of the three configurations.
inline constexpr const char* autoTitle = "智能选择";
inline constexpr const char* openGLTitle = "OpenGL";
inline constexpr const char* metalTitle = "Metal";

// The renderer a configuration stands for on this machine.
int rendererFor(int config, bool gpuSuggested);
// The configuration of a renderer menu item's title; none for any other.
std::optional<int> configForTitle(const QString& title);
// The engine's rotation code (config 41) of a rotation in degrees: 1 for a
// quarter turn back (270), 3 for a half turn, 2 for a quarter turn, 0
// otherwise.
int rotationCode(int degrees);
// True when the engine state is none of play, playing, pausing, paused.
bool isPlayerInactive(qint64 engineState);
// A number as the engine's offset and ratio configs take it: the shortest
// text that reads back as the same value, with ".0" on a whole number
// (500.0 for half a second in milliseconds).
QString doubleText(double value);
}  // namespace renderer_choice

// What the renderer switch needs from the machine, the menu and the window.
class RendererHost {
 public:
  virtual ~RendererHost() = default;
  // The machine has a GPU render node at all.
  virtual bool gpuEnabled() const = 0;
  // GPU rendering is recommended on this machine.
  virtual bool gpuSuggested() const = 0;
  // Hides the main menu's video menu (no renderer to choose).
  virtual void hideVideoMenu() = 0;
  // Ticks only the item at `index` of the renderer submenu; false when the
  // menu has no such submenu.
  virtual bool checkRendererItem(int index) = 0;
  // The application's main window exists and is on screen.
  virtual bool mainWindowVisible() const = 0;
  virtual void bringWindowToFront() = 0;
  // Asks whether to use the GPU although the machine is not recommended
  // for it; `answer(true)` when the user chose to use it. The question
  // must not block: it answers later, on the GUI thread.
  virtual void askToUseGpu(std::function<void(bool useGpu)> answer) = 0;
  // A screenshot is pending or under way: no renderer tip then.
  virtual bool screenShotPending() const = 0;
  // The panorama mode of the picture.
  virtual void selectPanorama(VRMode mode) = 0;
};
