// The part of the main menu that the main window reads so far: the
// window-front submenu with its three choices (never, always, while
// playing). The rest of the menu comes with the menu's own code.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>

class MainMenuController {
 public:
  // The window-front submenu, when the menu has one.
  QPointer<QMenu> windowFrontMenu;
  // The control style: 0 the floating bar, 1 the bottom bar (any other
  // value reads as the floating bar).
  int controlstyle = 0;
  // The "precise seek" choice of the playback menu.
  bool getIsaccurateSeek() const { return isAccurateSeek; }
  bool isAccurateSeek = false;

  // The WindowFrontType of the ticked item of the window-front submenu: 0
  // when the submenu is missing, has at most one item or none is ticked.
  int windowFrontTitle() const;
  void makeMenuItems() {}
  // The window-size, window-front and speed items of the menu come
  // with the menu's own code; until then what the window asks of them does
  // nothing.
  void applyDefaultWindowSize() {}
  void applyLongSideWindowSize() {}
  void applyWidthWindowSize() {}
  void clickWindowFrontAction(QAction*) {}
  void checkSpeedMenuItemState() {}
};
