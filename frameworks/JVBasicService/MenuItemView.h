// The view of a menu item set up by NSMenuItem::setConfig(): the item's
// background, its title in a rounded highlight inset 10 from each side (the
// title 8 inside the highlight), or for a separator item a line inset by the
// separator paddings.
//
// Set-up runs once, when the view is first shown: the enclosing item's
// enabled state then decides the title colour and whether the highlight
// follows the pointer (disabled items never highlight); later changes of the
// item's state are not looked at again. The highlight reads the hover and
// background colours of `config` at each entry and exit of the pointer.
//
// A press on the view is kept from the menu and runs mouseDownloadHandler
// 0.15 s later, unless the view is gone by then.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "JVBasicService/NSMenuItem.h"

class MenuItemView : public QWidget {
  Q_OBJECT

 public:
  // The delay between a press and the handler.
  static constexpr int kHandlerDelayMs = 150;

  // The view is minimumItemSize.width wide (or as wide as its menu) and
  // minimumItemSize.height high, or 8 high for a separator item.
  MenuItemView(const QString& title, bool isSeparatorItem, const NSMenuItem::Configuration& config);
  ~MenuItemView() override;

  NSMenuItem::Configuration config;
  std::function<void()> mouseDownloadHandler;

  const QString& title() const { return title_; }
  bool isSeparatorItem() const { return isSeparatorItem_; }
  bool didSetup() const { return didSetup_; }
  // The item whose view this is, once setConfig() has installed it.
  QWidgetAction* menuItem() const { return menuItem_; }
  void setMenuItem(QWidgetAction* item) { menuItem_ = item; }

  // The title label, created on first use.
  QLabel* titleLabel();
  // The rounded highlight around the title; null before set-up and for
  // separator items.
  QWidget* highlight() const;
  // The highlight's current fill (clear while the pointer is elsewhere).
  QColor highlightColor() const;
  // The separator line's rectangle; empty before set-up and for title items.
  QRectF separatorRect() const { return separator_; }

  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Colours the menu window that shows this view, if no item view of that
  // menu has done it yet.
  void setMenuBackgroundColor();
  void setup();
  void setupSeparatorItem();

  const QString title_;
  const bool isSeparatorItem_;
  QColor background_;  // fixed when the view is made
  QPointer<QWidgetAction> menuItem_;
  QLabel* titleLabel_ = nullptr;
  class Highlight;
  Highlight* highlight_ = nullptr;
  QRectF separator_;
  QColor separatorColor_;
  bool didSetup_ = false;
};
