// The mode picker's entries and cell looks, without widgets. The grid shows
// the six entries in the picker's order, two per row; the current mode is
// framed (look 2), the cell under the mouse framed thinly (look 1); the
// placeholder cell (no name) never changes its look and cannot be pressed.
//
// Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "Panorama/PanoramaMode.h"

class PanoramaPicker {
 public:
  enum Look { normalLook = 0, hoverLook = 1, selectedLook = 2 };

  // Rebuilds the entries from `storedMode`. A stored mode that matches no
  // entry leaves the grid as it was; returns whether the grid is reloaded.
  bool initData(VRMode storedMode);
  // Frames the cell of `mode`; the entries' choice flags stay.
  void showSelection(VRMode mode);
  // Mouse over cell `index`, leaving it, a press on it.
  void mouseEntered(int index);
  void mouseExited();
  void mouseDown(int index);

  // Distance of the title from the panel's top.
  static int titleTop(bool fullScreen) { return fullScreen ? 55 : 32; }
  static constexpr int kColumns = 2;

  std::vector<PanoramaModel> datas;
  std::vector<int> looks;
  // What a press calls with the entry's engine number (set by the window
  // when the picker first slides in).
  std::function<void(VRMode)> selectPanorama;
  // The statistics of a press.
  std::function<void(PanoramaMode)> track = trackPanoramaModeEvent;

 private:
  bool hasName(std::size_t i) const { return datas[i].mode != PanoramaMode::none; }
};
