// The base of every cast list cell: it holds the row it shows (strongly,
// until the next binding) and takes no clicks of its own; rows act through
// their buttons. configure() rebuilds every view state from the row and the
// casting framework.
#pragma once

#include <QWidget>
#include <vector>

#include "CastScreen/CastRowItem.h"
#include "platform/NotificationCenter.h"

class CastBaseCellView : public QWidget {
 public:
  explicit CastBaseCellView(QWidget* parent = nullptr);
  ~CastBaseCellView() override;

  virtual void configure(const CastRowItemPtr& row);
  const CastRowItemPtr& viewModel() const { return viewModel_; }

  // Re-applies the theme's colours ("ThemeChangedNotification").
  virtual void updateTheme() {}

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  // Observes the theme notification for the life of the cell.
  void observeTheme();

  CastRowItemPtr viewModel_;

 private:
  std::vector<jv::NotificationCenter::Token> tokens_;
};
