#include "JVBasicService/NSButton.h"

ImageButton* NSButton::makeButton(const QImage& image, QSize size, QWidget* parent) {
  auto* button = new ImageButton(parent);
  button->setGeometry(QRect(QPoint(0, 0), size));
  button->setImage(image);
  button->setAlternateImage(image);
  return button;
}

void NSButton::updateTitle(QAbstractButton* button, const QString& title) {
  button->setText(title);
}

void NSButton::setTitleColor(QAbstractButton* button, const QColor& color) {
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, color);
  button->setPalette(palette);
}

void NSButton::setTitleColor(QAbstractButton* button, const QColor& color, const QFont& font) {
  setTitleColor(button, color);
  button->setFont(font);
}

void NSButton::setTitleColor(QAbstractButton* button, const QString& title, const QColor& color,
                             const QFont& font) {
  button->setText(title);
  setTitleColor(button, color, font);
}
