// What the audio menu's output submenus decide: the device items (titles
// "<uid> [<name>]", the default device ticked) and the eight speaker-layout
// items, filled once while a media is open.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace main_menu {

struct OutputDevice {
  quint32 id = 0;
  std::optional<QString> uid;
  std::optional<QString> name;
  bool isDefault = false;
};

struct DeviceItem {
  QString title;
  bool checked = false;
};
// One item per device of `all`, in its order. The first device of `all`
// with the id of the first default device is ticked (the devices' own
// default marks count too).
std::vector<DeviceItem> outputDeviceItems(std::vector<OutputDevice> all,
                                          const std::vector<OutputDevice>& defaults);
// "<uid> [<name>]": an absent uid is empty, an absent name "unknown".
QString outputDeviceTitle(const OutputDevice& device);

// A speaker layout: its fixed text (what the sound-output service matches)
// and the key of the title the menu shows.
struct LayoutRow {
  const char* text;
  const char* titleKey;
};
const std::vector<LayoutRow>& speakerLayoutRows();
// The layout ticked when the list is built and after each open.
QString recommendedLayout();

// What the layout submenu does when it is about to show: without media one
// disabled "none" item; with media it is filled unless it holds more than
// one item already.
enum class LayoutFill { none, keep, fill };
LayoutFill layoutFill(bool hasMedia, int itemCount);

}  // namespace main_menu
