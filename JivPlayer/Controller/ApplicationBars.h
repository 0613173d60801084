// The application's two bars as the rest of the player asks for them
// through the main window controller: the title bar (the top bar in the
// main window that holds what the window's own title bar would) and the
// height of the main window's menu bar. Main thread only.
#pragma once

class QLabel;
class QWidget;

namespace application_bars {

// None before the main window exists or while it has no top bar.
QWidget* titleBar();
// 0 without a main window or without a menu bar.
double menuBarHeight();
// An image view's own animation: the player's image views have none, so
// this does nothing.
inline void runAnimation(QLabel*) {}

}  // namespace application_bars
