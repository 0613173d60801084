#include "Main/MainMenuController.h"

#include <QAction>

int MainMenuController::windowFrontTitle() const {
  if (!windowFrontMenu) return 0;
  const QList<QAction*> items = windowFrontMenu->actions();
  if (items.size() <= 1) return 0;
  for (int i = 0; i < items.size() && i < 3; ++i) {
    if (items[i]->isChecked()) return i;
  }
  return 0;
}
