/*
 * Keeps the registered main window controller as a plain, unowned pointer.
 */
#include "Main/MainController.h"

namespace {
MainWindowController* gController = nullptr;
}

MainWindowController* mainController() { return gController; }
void setMainController(MainWindowController* controller) { gController = controller; }
