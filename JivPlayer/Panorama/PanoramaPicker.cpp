/*
 * Keeps two parallel lists, the entries with their choice flag and the looks to draw, and updates
 * them on load, hover and press. Until initData has filled them, the mouse methods have nothing to
 * act on. Hover skips flagged entries, so a chosen cell keeps its frame while the mouse moves.
 */
#include "Panorama/PanoramaPicker.h"

bool PanoramaPicker::initData(VRMode storedMode) {
  std::vector<PanoramaModel> fresh;
  for (PanoramaMode mode : panorama_mode::pickerOrder()) fresh.emplace_back(mode);
  int matches = 0;
  std::size_t match = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (panorama_mode::vrMode(fresh[i].mode) == storedMode) {
      ++matches;
      match = i;
    }
  }
  datas = fresh;
  // The fresh entries are already in place, none flagged; the looks are reset here only if their
  // count differs, as on a first load.
  if (matches != 1) {
    if (looks.size() != datas.size()) looks.assign(datas.size(), normalLook);
    return false;
  }
  datas[match].isSelected = true;
  looks.assign(datas.size(), normalLook);
  showSelection(storedMode);
  return true;
}

void PanoramaPicker::showSelection(VRMode mode) {
  for (std::size_t i = 0; i < datas.size() && i < looks.size(); ++i) {
    if (panorama_mode::vrMode(datas[i].mode) == mode)
      looks[i] = selectedLook;
    else if (hasName(i))
      looks[i] = normalLook;
  }
}

void PanoramaPicker::mouseEntered(int index) {
  for (std::size_t i = 0; i < datas.size() && i < looks.size(); ++i) {
    if (datas[i].isSelected) continue;
    if (static_cast<int>(i) == index) {
      if (hasName(i)) looks[i] = hoverLook;
    } else if (hasName(i)) {
      looks[i] = normalLook;
    }
  }
}

void PanoramaPicker::mouseExited() {
  for (std::size_t i = 0; i < datas.size() && i < looks.size(); ++i) {
    if (!datas[i].isSelected && hasName(i)) looks[i] = normalLook;
  }
}

void PanoramaPicker::mouseDown(int index) {
  // The range tests come first because hasName indexes `datas` unchecked.
  if (index < 0 || index >= static_cast<int>(datas.size()) || !hasName(index)) return;
  for (std::size_t i = 0; i < datas.size() && i < looks.size(); ++i) {
    if (static_cast<int>(i) == index) {
      datas[i].isSelected = true;
      looks[i] = selectedLook;
      // The handler runs inside the loop and datas[i] is read again after it, so it must not
      // remove entries. Pressing the chosen cell calls it again.
      if (selectPanorama) selectPanorama(panorama_mode::vrMode(datas[i].mode));
      if (track) track(datas[i].mode);
    } else {
      datas[i].isSelected = false;
      if (hasName(i)) looks[i] = normalLook;
    }
  }
}
