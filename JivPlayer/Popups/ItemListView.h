// The pop-up lists of the control bar (clarity, speed, window size): one
// vertical list of checkable rows. Rows are made on demand, kept for the
// list's life and reused; a row reads its text, checkmark and closures from
// its item, and the list only forwards the pointer to them.
#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Popups/PopupItems.h"
#include "platform/NotificationCenter.h"

// One row: a checkmark and a name, white at half alpha under the pointer.
class EventViewVC : public QWidget {
 public:
  static constexpr int kHeight = 32;
  explicit EventViewVC(QWidget* parent = nullptr);
  ~EventViewVC() override;

  // Drops the highlight and takes text, checkmark and closures from `item`.
  void configure(const PrivilegeEvent& item);
  void updateTheme();
  bool highlighted() const { return highlighted_; }

  QLabel* checkImgView;
  QLabel* nameLabel;
  ItemAction mouseDownHandler;
  ItemAction mouseEnteredHandler;
  ItemAction mouseExitedHandler;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool highlighted_ = false;
  jv::NotificationCenter::Token themeToken_ = 0;
};

class ItemListViewController : public QWidget {
 public:
  explicit ItemListViewController(QWidget* parent = nullptr);
  ~ItemListViewController() override;

  // Shows exactly `items`, in order; the items must outlive the next call.
  void setItems(const std::vector<const PrivilegeEvent*>& items);
  void updateTheme();

  // The rows in the list now, top to bottom.
  std::vector<EventViewVC*> shownRows() const;
  std::vector<EventViewVC*> eventViews;
  QVBoxLayout* stackView;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  jv::NotificationCenter::Token themeToken_ = 0;
};
