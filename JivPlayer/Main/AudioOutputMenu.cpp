/*
 * Supplies the data behind the audio menu's output submenus and touches no menu itself.
 * outputDeviceItems marks the default device before it builds the items, so each tick goes with
 * its title, while layoutFill decides from the item count alone whether the layout list is built.
 */
#include "Main/AudioOutputMenu.h"

namespace main_menu {

QString outputDeviceTitle(const OutputDevice& device) {
  return device.uid.value_or(QString()) + QStringLiteral(" [") +
         device.name.value_or(QStringLiteral("unknown")) + QStringLiteral("]");
}

std::vector<DeviceItem> outputDeviceItems(std::vector<OutputDevice> all,
                                          const std::vector<OutputDevice>& defaults) {
  if (!defaults.empty()) {
    for (OutputDevice& d : all) {
      // Ids can repeat, so the break keeps the added tick to one item: ids 1, 2, 3, 2 with default
      // 2 tick only the second.
      if (d.id == defaults.front().id) {
        d.isDefault = true;
        break;
      }
    }
  }
  std::vector<DeviceItem> items;
  items.reserve(all.size());
  for (const OutputDevice& d : all) items.push_back({outputDeviceTitle(d), d.isDefault});
  return items;
}

const std::vector<LayoutRow>& speakerLayoutRows() {
  static const std::vector<LayoutRow> rows = {
      {"1/0/0 - 1.0 单声道", "menu_item_title_audio_layout_10"},
      {"2/0/0 - 2.0 立体声(推荐)", "menu_item_title_audio_layout_20"},
      {"3/0/2 - 5.0 声道", "menu_item_title_audio_layout_50"},
      {"3/2/2 - 7.0 声道", "menu_item_title_audio_layout_70"},
      {"1/0/0+LFE - 1.1 单声道", "menu_item_title_audio_layout_11"},
      {"2/0/0+LFE - 2.1 立体声", "menu_item_title_audio_layout_21"},
      {"3/0/2+LFE - 5.1 声道", "menu_item_title_audio_layout_51"},
      {"3/2/2+LFE - 7.1 声道", "menu_item_title_audio_layout_71"},
  };
  return rows;
}

QString recommendedLayout() { return QStringLiteral("2/0/0 - 2.0 立体声(推荐)"); }

LayoutFill layoutFill(bool hasMedia, int itemCount) {
  if (!hasMedia) return LayoutFill::none;
  // A count of 1 may be the lone "none" item left from a time without media, so it is filled
  // again.
  return itemCount > 1 ? LayoutFill::keep : LayoutFill::fill;
}

}  // namespace main_menu
