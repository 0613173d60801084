// Button conveniences: an image-only button, and restyling a button's
// title. A button's title has one font and one colour for its whole text
// (its font and the ButtonText colour of its palette, in every state), so
// "keeping the title's attributes" means keeping those.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>

#include "JVBasicService/ImageButton.h"

struct NSButton {
  // A borderless image-only button at (0, 0) of `size`, showing `image` also
  // while pressed. A null image gives a button that draws nothing.
  static ImageButton* makeButton(const QImage& image, QSize size, QWidget* parent = nullptr);

  // Replaces the title's text; font and colour stay.
  static void updateTitle(QAbstractButton* button, const QString& title);
  // Sets the title's colour; text and font stay.
  static void setTitleColor(QAbstractButton* button, const QColor& color);
  // Sets the title's colour and font; the text stays.
  static void setTitleColor(QAbstractButton* button, const QColor& color, const QFont& font);
  // Sets text, colour and font at once (the title stays centred).
  static void setTitleColor(QAbstractButton* button, const QString& title, const QColor& color,
                            const QFont& font);
};
