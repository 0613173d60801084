// The main menu as data: every menu, submenu and item of the bar in its
// order, each row with its outlet name, the key of its title, its key
// equivalent, the action it runs, the state groups it reflects and the
// engine configuration it reads or sets. MainMenuController builds the bar
// from these rows (MainMenuTable.cpp holds them) and its checks enable or
// disable an item through the groups its row names.
#pragma once

#include <optional>

#include "platform/orbplayer/OrbConfigId.h"

class MainMenuController;
class QAction;
class QMenu;

namespace main_menu {

enum class RowKind {
  menu,       // a menu of the bar; the rows up to its `end` are its items
  submenu,    // a submenu; the rows up to its `end` are its items
  end,        // closes the menu or submenu above
  item,       // an item
  check,      // an item with a tick
  label,      // a title line, never enabled
  list,       // items another table gives: `fill` adds them
  separator,  // a separator line
};

// The state groups an item reflects: the checks enable or disable every
// item of a group at once. A mask of these.
namespace group {
enum : unsigned {
  none = 0,
  playback = 1u << 0,     // off while the play menu's group is off
  playSteps = 1u << 1,    // the steps of a media that can seek
  liveStream = 1u << 2,   // off for a live stream
  speedSteps = 1u << 3,   // the speed changes
  windowSizes = 1u << 4,  // the window sizes that follow the picture
  capture = 1u << 5,      // the capture items
  mediaFile = 1u << 6,    // the file menu's items about the open media
  audioOffset = 1u << 7,  // the audio offset steps
  picture = 1u << 8,      // the picture's ratio, turns and mirrors
};
}  // namespace group

struct MenuRow {
  RowKind kind = RowKind::item;
  // The outlet name: the object name of the item, or of the menu.
  const char* name = nullptr;
  // The key of the title in the language tables.
  const char* titleKey = nullptr;
  // The key equivalent, in QKeySequence's portable text; none when null.
  const char* shortcut = nullptr;
  // An item's action, run when it is triggered.
  void (*action)(MainMenuController& menu, QAction* item) = nullptr;
  // The groups (a mask of `group`) whose state the item, or a submenu's
  // item, reflects.
  unsigned reflects = group::none;
  // The engine configuration the item reads or sets.
  std::optional<OrbConfigId> config;
  // A menu's or submenu's check, run each time it opens.
  void (*onShow)(MainMenuController& menu, QMenu* shown) = nullptr;
  // A submenu's items made once it exists, or a list's items added.
  void (*fill)(MainMenuController& menu, QMenu* into) = nullptr;
  // A submenu's item outlet name, when it is not the menu's name + "Item".
  const char* itemName = nullptr;
};

}  // namespace main_menu
