#include "ShellMainWindow.h"

#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "Main/VipPrivilegeManager.h"

ShellMainWindow::ShellMainWindow() {
  setWindowTitle(QStringLiteral("JivPlayer"));
  resize(960, 540);
  setMainController(this);
  auto& center = jv::NotificationCenter::defaultCenter();
  tokens_.push_back(center.addObserver(ShellNotifications::showWindow, [this](const jv::Notification&) {
    show();
    raise();
    activateWindow();
  }));
  tokens_.push_back(
      center.addObserver(ShellNotifications::applicationExit, [this](const jv::Notification&) { onExit(); }));
}

ShellMainWindow::~ShellMainWindow() {
  for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
  if (mainController() == this) setMainController(nullptr);
}

void ShellMainWindow::onExit() {
  VipPrivilegeManager::shared().appWillTerminalNotify();
  DataStaticManager& stats = DataStaticManager::shared();
  stats.dataStatic_exitApp(QStringLiteral("quit"));
  stats.dataStatic_online_time();
  if (isVisible()) stats.dataStatic_window_show_endTime();
}
