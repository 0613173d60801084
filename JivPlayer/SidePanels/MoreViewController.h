// The settings panel's More tab: the loop-mode list (one row marked) and
// the hardware-decoding switch with its title and explanation. Its
// decisions are MoreTabModel's; this widget shows them and forwards the
// user's clicks.
//
// Main thread only.
#pragma once

#include <QWidget>

#include "Setting/MoreTabModel.h"

class QLabel;
class QListWidget;
class QPushButton;

class MoreViewController : public QWidget {
 public:
  explicit MoreViewController(QWidget* parent = nullptr, MoreTabModel::Hooks hooks = {});

  // The main menu's loop-mode items call this with their row.
  void changeLoopMode(int index);
  void applyLanguage();
  // 0 dark, 1 light: the check mark.
  void applyTheme(int theme);

  MoreTabModel& model() { return model_; }
  QListWidget* tableView() const { return tableView_; }
  QPushButton* hardwareSwitch() const { return hardwareSwitch_; }

 private:
  void reloadRows();
  int theme_ = 0;

  MoreTabModel model_;
  QLabel* playLoopModeLabel_ = nullptr;
  QListWidget* tableView_ = nullptr;
  QLabel* hardwareTitleLabel_ = nullptr;
  QLabel* hardwareDescLabel_ = nullptr;
  QPushButton* hardwareSwitch_ = nullptr;
};
