// The enhanced-cast panel: the normal and the enhanced cast rows and the
// tips card, shown from the enhanced-cast model.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "CastScreen/CastTrengthenModel.h"

class CastTrengthenCell : public QWidget {
 public:
  explicit CastTrengthenCell(QWidget* parent = nullptr);
  void configure(const CastRowItemPtr& row);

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
};

class CastTrengthenViewController : public QWidget {
 public:
  CastTrengthenViewController(std::shared_ptr<CastTrengthenModel> model, QWidget* parent = nullptr);
  void reload();

  QLabel* titleLabel = nullptr;
  CastTrengthenCell* normalCell = nullptr;
  CastTrengthenCell* trengthenCell = nullptr;
  QWidget* tipsCell = nullptr;
  QPushButton* installBtn = nullptr;
  QPushButton* closeBtn = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::shared_ptr<CastTrengthenModel> model_;
};
