/*
 * Turns the menu choice and engine state into level 0 or 2, and maps that level to and from the
 * window's stays-on-top flag.
 */
#include "Main/WindowLevelRule.h"

#include <QWidget>

#include "Main/MainController.h"
#include "Main/MainMenuController.h"

std::optional<int> WindowLevelRule::frontChoiceOfTheMenu() {
  MainWindowController* c = mainController();
  if (!c || !c->menuController()) return std::nullopt;
  return c->menuController()->windowFrontTitle();
}

// Choice 2 gives 2 in state 4 but 0 in state 3; an unknown choice such as 7 falls through to 0.
int WindowLevelRule::level(std::optional<int> frontChoice, qint64 engineState) {
  if (!frontChoice) return 0;
  if (*frontChoice == 1) return 2;
  if (*frontChoice == 2 && (engineState == 4 || engineState == 5)) return 2;
  return 0;
}

void WindowLevelRule::apply(QWidget* window, int level) {
  if (!window) return;
  const bool onTop = level == 2;
  // Leaving early spares an unchanged window from being hidden and shown again.
  if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  // Changing a window's flags hides it; a shown window is shown again.
  const bool visible = window->isVisible();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (visible) window->show();
}

int WindowLevelRule::levelOf(const QWidget* window) {
  return window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? 2 : 0;
}
