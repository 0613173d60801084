// The window-size list of the top bar and the always-on-top button.
//
// The list offers three ways of sizing the window to the video (default,
// long side, width). The chosen way is applied at once, remembered under
// "key.window.size.type" and applied again, without storing, when a new
// file shows its first frame. The always-on-top button switches the window
// between the front modes "always" and "never" through the menu's own
// window-front action, so the menu stays the one owner of that mode.
//
// Widget-free: the window hands in its ports; main thread only.
#pragma once

#include <QMenu>
#include <QRect>
#include <functional>
#include <memory>
#include <vector>

#include "Popups/PopupItems.h"
#include "platform/DefaultsStore.h"

class WindowSizeList {
 public:
  static constexpr const char* kTypeKey = "key.window.size.type";
  static constexpr int kListWidth = 100;
  static constexpr int kRowHeight = 32;

  struct Ports {
    // Makes the list window resign key, which closes it.
    std::function<void()> resignList;
    // The menu's window-size routine of the type.
    std::function<void(WindowSizeType)> applyWindowSize;
    // The button's theme image in a show state (0 normal, 1 hover).
    std::function<void(int imageId, int state)> setButtonImage;
  };

  // `defaults` gives the store at each use (tests replace the standard one).
  WindowSizeList(std::function<jv::DefaultsStore&()> defaults, Ports ports)
      : defaults_(std::move(defaults)), ports_(std::move(ports)) {}

  // The stored type; a missing value, another type or any other text (the
  // comparison is exact) is the default.
  WindowSizeType storedType() const;
  static int imageOf(WindowSizeType type);  // 29, 30, 31

  // The rows default, long, width; the stored type is selected; picking a
  // row calls `pick` with it.
  std::vector<std::unique_ptr<WindowSizeEvent>> rows(
      const std::function<QString(const QString&)>& localized,
      const std::function<void(const WindowSizeEvent&)>& pick) const;

  // The list's frame on screen (y down): 100 wide, a row of 32 per item,
  // centred under the button with its top edge 4 below the button's.
  static QRect listFrame(const QRect& buttonOnScreen, int rowCount);

  // Applies `item`'s type and stores it; with none (a first frame) applies
  // the stored type without storing. The list closes first.
  void changeWindowSizeWith(const WindowSizeEvent* item);
  void updateWindowSizeButton(int state);

 private:
  std::function<jv::DefaultsStore&()> defaults_;
  Ports ports_;
};

// The always-on-top button: the item of the window-front submenu the
// toggle hands to the menu's window-front action, found by its localised
// title ("menu_item_title_front_always" or "menu_item_title_front_never");
// null when the menu or the item is missing.
struct WindowFrontToggle {
  static QString targetTitleKey(bool frontAlways);
  static QAction* targetItem(const QMenu* frontMenu, bool frontAlways,
                             const std::function<QString(const QString&)>& localized);
  // The button's image: 28 when always in front, else 27.
  static int imageOf(bool frontAlways) { return frontAlways ? 28 : 27; }
};
