#include "JVBasicService/NSButton.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

namespace {

TEST(NSButtonTest, ImageButtonShowsOnlyItsImageAlsoWhenPressed) {
  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(Qt::red);
  std::unique_ptr<ImageButton> button(NSButton::makeButton(image, QSize(20, 20)));
  EXPECT_EQ(button->geometry(), QRect(0, 0, 20, 20));
  EXPECT_EQ(button->image(), image);
  EXPECT_EQ(button->alternateImage(), image);
  EXPECT_TRUE(button->text().isEmpty());

  const QImage drawn = button->grab().toImage();
  EXPECT_EQ(drawn.pixelColor(10, 10), QColor(Qt::red));
  button->setDown(true);
  EXPECT_EQ(button->grab().toImage().pixelColor(10, 10), QColor(Qt::red));

  QImage pressed = image;
  pressed.fill(Qt::blue);
  button->setAlternateImage(pressed);
  EXPECT_EQ(button->grab().toImage().pixelColor(10, 10), QColor(Qt::blue));

  // Without an image the button draws nothing.
  std::unique_ptr<ImageButton> empty(NSButton::makeButton(QImage(), QSize(20, 20)));
  EXPECT_EQ(empty->geometry(), QRect(0, 0, 20, 20));
}

TEST(NSButtonTest, TitleChangesKeepWhatTheyDoNotSet) {
  QPushButton button("Old");
  QFont bold = button.font();
  bold.setBold(true);

  NSButton::setTitleColor(&button, Qt::red, bold);
  NSButton::updateTitle(&button, "New");
  EXPECT_EQ(button.text(), "New");
  EXPECT_TRUE(button.font().bold());
  EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::red));

  NSButton::setTitleColor(&button, Qt::green);
  EXPECT_EQ(button.text(), "New");
  EXPECT_TRUE(button.font().bold());
  EXPECT_EQ(button.palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::green));

  QFont plain = bold;
  plain.setBold(false);
  NSButton::setTitleColor(&button, "Whole", Qt::blue, plain);
  EXPECT_EQ(button.text(), "Whole");
  EXPECT_FALSE(button.font().bold());
  EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::blue));
}

}  // namespace
