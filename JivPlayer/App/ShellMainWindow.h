// The least main window of the player: an empty window that stands for the
// main window controller until the real one is built. It registers itself
// as the application's main controller, comes to the front on
// JIVPLAYER_SHOWWINDOW_NOTIFICATION and, on
// JIVPLAYER_APPLICATION_EXIT_NOTIFICATION, sends the exit notice to the
// host and records the exit statistics.
#pragma once

#include <QMainWindow>

#include "Main/MainController.h"
#include "platform/NotificationCenter.h"

class ShellMainWindow : public QMainWindow, public MainWindowController {
 public:
  ShellMainWindow();
  ~ShellMainWindow() override;

  QWidget* window() const override { return const_cast<ShellMainWindow*>(this); }

 private:
  void onExit();
  std::vector<jv::NotificationCenter::Token> tokens_;
};
