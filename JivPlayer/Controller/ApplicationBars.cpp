#include "Controller/ApplicationBars.h"

#include <QMenuBar>

#include "Controller/QJMainWindowController.h"
#include "Controller/TopBar.h"
#include "Main/MainController.h"

namespace application_bars {

namespace {
QJMainWindowController* controller() {
  return dynamic_cast<QJMainWindowController*>(mainController());
}
}  // namespace

QWidget* titleBar() {
  QJMainWindowController* c = controller();
  return c ? c->titlebarView : nullptr;
}

double menuBarHeight() {
  QJMainWindowController* c = controller();
  if (!c) return 0;
  // A main window only has a menu bar once one was asked for.
  auto* bar = c->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  return bar ? bar->height() : 0;
}

}  // namespace application_bars
