/*
 * Decides what the picture items of the main menu show and do, from stored settings and current
 * values passed in as arguments; it touches no widget and writes no setting itself. The item
 * tables are function-local statics built on first use and returned by reference, so those
 * references stay valid. For the style filters, filterTick settles which name is ticked and what
 * has to be stored, while filterForClick and filterAtOpen both look a name up through onlyEntry
 * before they build a FilterChoice.
 */
#include "Main/MainMenuPicture.h"

namespace main_menu {

const std::vector<PanoramaItem>& panoramaItems() {
  static const std::vector<PanoramaItem> items = {
      {0, "panoramaNormalItem", "panorama_mode_normal"},
      {4, "panorama2dItem", "panorama_mode_2d"},
      {3, "panoramaHalfSideBySideItem", "panorama_mode_lr_half_3d"},
      {5, "panoramaSideBySideItem", "panorama_mode_lr_full_3d"},
      {6, "panoramaTopBottomItem", "panorama_mode_ud_full_3d"},
  };
  return items;
}

std::optional<std::size_t> panoramaTick(qint64 stored) {
  const auto& items = panoramaItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The answer is a place in the list, not the raw value: stored 3 gives index 2, because raw 4
    // stands before it.
    if (items[i].raw == stored) return i;
  }
  return std::nullopt;
}

bool panoramaClickActs(int clickedRaw, qint64 stored) { return clickedRaw != stored; }

QString originalFilterName() { return QStringLiteral("原画质"); }

FilterOption filterOption(const QJsonValue& stored) {
  // An explicit null counts as absent too, so it also asks for the default to be stored.
  if (stored.isUndefined() || stored.isNull()) return {true, true};
  if (!stored.isBool()) return {true, false};
  return {stored.toBool(), false};
}

FilterTick filterTick(bool optionOn, const std::optional<QString>& storedName,
                      const QString& currentName) {
  FilterTick t;
  if (optionOn) {
    if (storedName && !storedName->isEmpty()) {
      t.name = *storedName;
      t.currentName = *storedName;
    } else {
      t.name = currentName;
    }
  } else {
    t.name = currentName;
    // currentName stays unset here, so a different stored name is replaced by the current one
    // instead of being adopted.
    t.storeName = currentName;
  }
  return t;
}

namespace {
// The one entry with `name`; none when there are none or several.
const FilterEntry* onlyEntry(const QString& name, const std::vector<FilterEntry>& list) {
  const FilterEntry* found = nullptr;
  for (const FilterEntry& e : list) {
    if (e.name != name) continue;
    // A name shared by two entries can't tell which resource is meant, so the second match gives
    // up.
    if (found) return nullptr;
    found = &e;
  }
  return found;
}
}  // namespace

std::optional<FilterChoice> filterForClick(const QString& clickedName, int index,
                                           const QString& currentName,
                                           const std::vector<FilterEntry>& list) {
  if (clickedName == currentName) return std::nullopt;
  const FilterEntry* e = onlyEntry(clickedName, list);
  if (!e) return std::nullopt;
  return FilterChoice{index, e->name, e->color};
}

std::optional<FilterChoice> filterAtOpen(bool optionOn, const std::optional<QString>& storedName,
                                         const std::vector<FilterEntry>& list,
                                         const QStringList& menuNames) {
  if (!optionOn || !storedName || storedName->isEmpty()) return std::nullopt;
  const FilterEntry* e = onlyEntry(*storedName, list);
  if (!e) return std::nullopt;
  // Only opening a file has this test; a click on the unfiltered picture still returns a choice,
  // which is how a filter gets switched off.
  if (e->color.isEmpty() || e->name == originalFilterName()) return std::nullopt;
  const int index = static_cast<int>(menuNames.indexOf(*storedName));
  return FilterChoice{index < 0 ? 0 : index, e->name, e->color};
}

const std::vector<const char*>& aspectRatioTitleKeys() {
  static const std::vector<const char*> keys = {
      "menu_item_title_aspect_ratio_default", "menu_item_title_aspect_ratio_4_3",
      "menu_item_title_aspect_ratio_16_9",    "menu_item_title_aspect_ratio_166",
      "menu_item_title_aspect_ratio_185",     "menu_item_title_aspect_ratio_235",
      "menu_item_title_aspect_ratio_239",     "menu_item_title_aspect_ratio_143",
      "menu_item_title_aspect_ratio_189",
  };
  return keys;
}

// This leaves tag 0 alone, groups tags 1 and 2, and puts 3 to 8 in the last group.
bool separatorBeforeRatio(int tag) { return tag == 1 || tag == 3; }

const std::vector<RotationItem>& rotationItems() {
  static const std::vector<RotationItem> items = {
      {0, "rotateLeftItem", "menu_item_title_translate_left"},
      {1, "rotateRightItem", "menu_item_title_translate_right"},
      {2, "flipHorizonalItem", "menu_item_title_translate_horizontal"},
      {3, "flipVerticalItem", "menu_item_title_translate_vertical"},
  };
  return items;
}

}  // namespace main_menu
