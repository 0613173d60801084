// The row of the maker's TV application in the cast device list, in three
// kinds: an invitation to install it (`unkown`), one found now (`normal`,
// with the status of the running cast) and one used before that is not
// found now (`astray`); with its tags.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "CastScreen/CastDeviceCell.h"

class CastQJTVServiceItem : public CastDeviceCell {
 public:
  // The tags when the server configuration has none.
  static QStringList builtInTags();

  explicit CastQJTVServiceItem(QWidget* parent = nullptr);

  void configure(const CastRowItemPtr& row) override;
  void updateTheme() override;
  // The status button: the row's click action, only on a `normal` row.
  void castStatusButtonAction();
  // Rebuilds the tags from the server configuration.
  void buildTags();

  QLabel* tipsLabel = nullptr;
  QLabel* deviceName = nullptr;
  QLabel* castStatusLabel = nullptr;
  QLabel* deviceNameTipsIcon = nullptr;
  QPushButton* castStatusButton = nullptr;
  QWidget* bottomBackgroundView = nullptr;
  QWidget* customTagsView = nullptr;
  QLabel* castStatusImage = nullptr;

 private:
  void setButtonImage(const QString& name);
};
