// The panel shown in place of the device list while a cast runs: the
// renderer's name, the status line, the help, end, change-device and
// reconnect buttons, the TV-application card and the enhanced-cast button
// with its tip. Every button is reported through one action; the panel
// itself only writes 20000 to the framework on reconnect.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "CastScreen/CastDlna.h"
#include "CastScreen/CastPanelStatus.h"

class CastControlPanelViewController : public QWidget {
 public:
  CastControlPanelViewController(CastDlna& dlna, std::function<std::optional<FileKind>()> currentFile,
                                 QWidget* parent = nullptr);

  std::function<void(cast_panel::PanelType)> panelViewControllerButtonAction;

  void updateDeviceStatu();
  void updateTrengthenCastButton();
  void setQJTVCardHidden(bool hidden);
  void viewWillAppear();

  QLabel* castStatuLabel = nullptr;
  QLabel* castStatuIcon = nullptr;
  QLabel* deviceNameLabel = nullptr;
  QPushButton* castHelpButton = nullptr;
  QPushButton* stopCastButton = nullptr;
  QPushButton* changeCastButton = nullptr;
  QPushButton* refreshButton = nullptr;
  QWidget* qjtvCard = nullptr;
  QPushButton* qjtvCardInstallBtn = nullptr;
  QLabel* qjtvCardDecsLabel = nullptr;
  QPushButton* trengthenCastBtn = nullptr;
  QLabel* trengthenCastTipsView = nullptr;
  QPushButton* trengthenCastTipsViewCloseBtn = nullptr;
  int statusTextOffset = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void report(cast_panel::PanelType type);

  CastDlna& dlna_;
  std::function<std::optional<FileKind>()> currentFile_;
};
