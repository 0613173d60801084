// The panel shown in place of the device list while a cast runs: the
// renderer's name, the status line, the help, end, change-device and
// reconnect buttons, the TV-application card and the enhanced-cast button
// with its tip. Every button is reported through one action; the panel
// itself only writes 20000 to the framework on reconnect.
//
// Main thread only.
#pragma once

#include "JVBasicService/MouseTracker.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "CastScreen/CastDlna.h"
#include "CastScreen/CastPanelStatus.h"
#include "CastScreen/CastPictureViews.h"
#include "CastScreen/CastViewLooks.h"

class CastControlPanelViewController : public QWidget {
 public:
  CastControlPanelViewController(CastDlna& dlna,
                                 std::function<std::optional<FileKind>()> currentFile,
                                 QWidget* parent = nullptr);

  std::function<void(cast_panel::PanelType)> panelViewControllerButtonAction;

  void updateDeviceStatu();
  void updateTrengthenCastButton();
  void setQJTVCardHidden(bool hidden);
  void viewWillAppear();
  // The status colour and the help picture of the theme in force.
  void updateTheme();
  // The pointer entered (`inside`) or left one of the panel's buttons.
  void hoverChanged(cast_looks::PanelButton button, bool inside);

  QLabel* castStatuLabel = nullptr;
  QLabel* castStatuIcon = nullptr;
  QLabel* deviceNameLabel = nullptr;
  CastPictureButton* castHelpButton = nullptr;
  CastPictureButton* stopCastButton = nullptr;
  CastPictureButton* changeCastButton = nullptr;
  CastPictureButton* refreshButton = nullptr;
  CastPictureLabel* qjtvCard = nullptr;  // its background picture
  QLabel* qjtvCardIconImg = nullptr;
  QLabel* qjtvCardNameLabel = nullptr;
  CastPictureButton* qjtvCardInstallBtn = nullptr;
  QLabel* qjtvCardDecsLabel = nullptr;
  CastPictureButton* trengthenCastBtn = nullptr;
  CastPictureLabel* trengthenCastTipsView = nullptr;
  CastPictureButton* trengthenCastTipsViewCloseBtn = nullptr;
  int statusTextOffset = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void report(cast_panel::PanelType type);

  CastDlna& dlna_;
  std::function<std::optional<FileKind>()> currentFile_;

 private:
  // Last: its subscriptions end first.
  HoverWatches hovers_;
};
