// The searching row and the network-error row of the cast device list, and
// the making of a cell for a row by its reuse identifier.
#pragma once

#include "JVBasicService/MouseTracker.h"

#include <QLabel>
#include <QPushButton>
#include <memory>

#include "CastScreen/CastBaseCellView.h"
#include "CastScreen/CastNetworkSettings.h"
#include "CastScreen/CastPictureViews.h"
#include "CastScreen/CastSearchProgress.h"

class CastProgressViewItem : public CastBaseCellView {
 public:
  explicit CastProgressViewItem(jv::rx::Scheduler& scheduler, QWidget* parent = nullptr);
  void configure(const CastRowItemPtr& row) override;
  void updateTheme() override;

  CastPictureLabel* backgroundImage = nullptr;
  QLabel* tipsLabel = nullptr;
  CastSearchProgress progress;
};

class CastNetworkErrorCell : public CastBaseCellView {
 public:
  explicit CastNetworkErrorCell(QWidget* parent = nullptr);
  void checkNetworkSetting();
  void updateTheme() override;

  QLabel* wifiIcon = nullptr;
  QLabel* tvIcon = nullptr;
  QLabel* makesureNetwork = nullptr;
  QLabel* tipsLabel = nullptr;
  CastPictureButton* checkNetworkBtn = nullptr;
  CastNetworkSettings settings;

 private:
  bool overButton_ = false;

 private:
  // Last: its subscriptions end first.
  HoverWatches hovers_;
};

// A cell for `row` by its reuse identifier, configured; none for an
// unknown kind.
CastBaseCellView* makeCastCell(const CastRowItemPtr& row, jv::rx::Scheduler& scheduler,
                               QWidget* parent);
