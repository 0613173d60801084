#include "Controller/ApplicationBars.h"

#include <QMainWindow>
#include <QMenuBar>

#include "Main/MainController.h"

namespace application_bars {

QWidget* titleBar() {
  MainWindowController* c = mainController();
  return c ? c->titleBar() : nullptr;
}

double menuBarHeight() {
  auto* window = dynamic_cast<QMainWindow*>(mainController());
  if (!window) return 0;
  // A main window only has a menu bar once one was asked for.
  auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  return bar ? bar->height() : 0;
}

}  // namespace application_bars
