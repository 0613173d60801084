// The part of the main menu that the main window reads so far: the
// window-front submenu with its three choices (never, always, while
// playing). The rest of the menu comes with the menu's own code.
#pragma once

#include <QMenu>
#include <QPointer>

class MainMenuController {
 public:
  // The window-front submenu, when the menu has one.
  QPointer<QMenu> windowFrontMenu;

  // The WindowFrontType of the ticked item of the window-front submenu: 0
  // when the submenu is missing, has at most one item or none is ticked.
  int windowFrontTitle() const;
  void makeMenuItems() {}
};
