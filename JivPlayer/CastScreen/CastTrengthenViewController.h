// The enhanced-cast panel: the normal and the enhanced cast rows and the
// tips card, shown from the enhanced-cast model.
#pragma once

#include "JVBasicService/MouseTracker.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "CastScreen/CastPictureViews.h"
#include "CastScreen/CastTrengthenModel.h"

class CastTrengthenCell : public QWidget {
 public:
  explicit CastTrengthenCell(QWidget* parent = nullptr);
  void configure(const CastRowItemPtr& row);
  void updateTheme();

  QLabel* selectedIcon = nullptr;
  QLabel* titleLabel = nullptr;
  QLabel* describeLabel = nullptr;
  QLabel* tipsIcon = nullptr;
  QLabel* tipsLabel = nullptr;
  QPushButton* openSkarvelApp = nullptr;
  QWidget* shadeView = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CastRowItemPtr row_;

 private:
  // Last: its subscriptions end first.
  HoverWatches hovers_;
};

class CastTrengthenViewController : public QWidget {
 public:
  CastTrengthenViewController(std::shared_ptr<CastTrengthenModel> model, QWidget* parent = nullptr);
  void reload();
  void updateTheme();

  QLabel* titleLabel = nullptr;
  CastTrengthenCell* normalCell = nullptr;
  CastTrengthenCell* trengthenCell = nullptr;
  CastPictureLabel* tipsCell = nullptr;  // its background picture
  CastPictureButton* installBtn = nullptr;
  CastPictureButton* closeBtn = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::shared_ptr<CastTrengthenModel> model_;
  bool overInstall_ = false;

 private:
  // Last: its subscriptions end first.
  HoverWatches hovers_;
};
