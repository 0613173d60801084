// The section header of the cast device list: its title, and the
// installation tutorial button of the recommended section when the row asks
// for it.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "CastScreen/CastBaseCellView.h"

class CastServiceSectionItem : public CastBaseCellView {
 public:
  explicit CastServiceSectionItem(QWidget* parent = nullptr);

  void configure(const CastRowItemPtr& row) override;
  void updateTheme() override;
  // The tutorial button: no effect.
  void InstallationTutorialButtonAction() {}

  QLabel* headerTitle = nullptr;
  QPushButton* InstallationTutorialButton = nullptr;
};
