// The level a player window gets from the window-front choice.
//
// Level 2 (one below floating) when the choice is 1 (always), or 2 (while
// playing) and the engine state is 4 or 5 (playing); level 0 otherwise, and
// also when there is no choice at all (no main window controller, no menu,
// no window-front submenu). The main window and the plug-ins' windows follow
// the same rule. On Linux level 2 is Qt::WindowStaysOnTopHint.
//
// Main thread only.
#pragma once

#include <QtGlobal>
#include <optional>

class QWidget;

struct WindowLevelRule {
  // The choice ticked in the main window's menu (MainMenuController::
  // windowFrontTitle); none without a main window controller or menu.
  static std::optional<int> frontChoiceOfTheMenu();
  static int level(std::optional<int> frontChoice, qint64 engineState);
  // Gives `window` the level, keeping it shown when it was; nothing for
  // null or when it has the level already.
  static void apply(QWidget* window, int level);
  // 2 for a window that stays on top, 0 otherwise (and for null).
  static int levelOf(const QWidget* window);
};
