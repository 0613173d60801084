// The row of an ordinary DLNA renderer in the cast device list: its name,
// the status of the running cast when it is the renderer in use, and the
// cast button that shows under the pointer.
#pragma once

#include "CastScreen/CastDeviceCell.h"

class CastOtherServiceCell : public CastDeviceCell {
 public:
  explicit CastOtherServiceCell(QWidget* parent = nullptr);

  void configure(const CastRowItemPtr& row) override;
  void updateTheme() override;
  // The cast button: the row's click action.
  void castBtnAction();

  QLabel* deviceName = nullptr;
  QLabel* descriptionLabel = nullptr;
  QPushButton* castBtn = nullptr;
  QLabel* statuIcon = nullptr;
};
