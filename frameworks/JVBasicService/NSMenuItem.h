// Menu items drawn by the application instead of the style, so that a menu
// follows the player's colours: a background for the whole menu, a rounded
// highlight that follows the pointer, chosen title font and colours, and
// separators of a chosen colour and inset.
//
// A caller copies Configuration::defaultConfiguration(), changes the fields
// it wants and calls setConfig() on each QWidgetAction of the menu before
// the menu is first shown. The item's view (a MenuItemView) takes the
// pointer highlight from the view's mouse tracker and triggers the item
// itself, 0.15 s after a press, then closes the menu.
#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QWidgetAction>

struct NSMenuItem {
  struct Configuration {
    // The defaults: white background, the desktop's highlight colour for the
    // hover highlight, items at least 160 x 30, the system font at 14
    // pixels, the desktop's text and disabled-text colours, separators in
    // the desktop's mid colour, 1 thick, inset 20 at the sides and 3 at the
    // top and bottom. Built once, on first use; each call returns a copy.
    static Configuration defaultConfiguration();

    QColor backgroundColor;
    QColor hoverColor;
    QSizeF minimumItemSize;
    QFont titleFont;
    QColor titleColor;
    QColor disabledTitleColor;
    QColor separatorColor;
    qreal separatorThickness = 1;
    qreal separatorHorizontalPadding = 20;
    qreal separatorVerticlaPadding = 3;
  };

  // Gives `item` a MenuItemView drawn with `config`. When the item already
  // has one, only its configuration is replaced: the hover colours are read
  // anew at the next entry or exit of the pointer; nothing else changes.
  // Clicking the view triggers the item (if it still exists and is enabled)
  // and closes the menu; a disabled item does nothing and the menu stays.
  // A separator action becomes a disabled plain action whose view draws the
  // separator line (a menu would otherwise draw its own line instead).
  static void setConfig(QWidgetAction* item, const Configuration& config);
};
