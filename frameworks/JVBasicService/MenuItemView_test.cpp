#include "JVBasicService/MenuItemView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

// A menu of configured items, shown as a popup; the pointer starts outside
// every window.
class MenuItemViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QCursor::setPos(QPoint(5000, 5000));
    config_ = NSMenuItem::Configuration::defaultConfiguration();
    config_.backgroundColor = QColor(0x31, 0x31, 0x31);
    config_.hoverColor = QColor(0x45, 0x7C, 0xFF);
    config_.titleColor = Qt::white;
    config_.disabledTitleColor = Qt::gray;
    config_.separatorColor = Qt::red;
  }

  QWidgetAction* addItem(const QString& title, bool enabled = true) {
    auto* item = new QWidgetAction(&menu_);
    item->setText(title);
    item->setEnabled(enabled);
    NSMenuItem::setConfig(item, config_);
    menu_.addAction(item);
    return item;
  }

  QWidgetAction* addSeparator() {
    auto* item = new QWidgetAction(&menu_);
    item->setSeparator(true);
    NSMenuItem::setConfig(item, config_);
    menu_.addAction(item);
    return item;
  }

  static MenuItemView* viewOf(QWidgetAction* item) {
    return qobject_cast<MenuItemView*>(item->defaultWidget());
  }

  void open() {
    menu_.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu_));
    QCoreApplication::processEvents();
  }

  void pointTo(QWidget* view) {
    QTest::mouseMove(&menu_, view->geometry().center());
    QCoreApplication::processEvents();
  }

  void pointAway() {
    QTest::mouseMove(&menu_, QPoint(-50, -50));
    QCoreApplication::processEvents();
  }

  static QColor titleColour(MenuItemView* view) {
    return view->titleLabel()->palette().color(QPalette::WindowText);
  }

  NSMenuItem::Configuration config_;
  QMenu menu_;
};

TEST_F(MenuItemViewTest, SeparatorsAreEightHighWhateverTheMinimumHeight) {
  config_.minimumItemSize = QSizeF(200, 40);
  MenuItemView* title = viewOf(addItem("Title"));
  MenuItemView* separator = viewOf(addSeparator());
  open();
  EXPECT_EQ(title->height(), 40);
  EXPECT_EQ(separator->height(), 8);
  EXPECT_EQ(separator->width(), 200);
  EXPECT_TRUE(separator->isSeparatorItem());
  EXPECT_TRUE(separator->isVisible());
  EXPECT_EQ(separator->highlight(), nullptr);
  // The line lies within the side and top paddings: 160 x 2 from (20, 3).
  EXPECT_EQ(separator->separatorRect(), QRectF(20, 3, 160, 2));
}

TEST_F(MenuItemViewTest, HighlightFollowsThePointer) {
  QWidgetAction* item = addItem("Open");
  MenuItemView* view = viewOf(item);
  MenuItemView* other = viewOf(addItem("Close"));
  open();
  ASSERT_TRUE(view->didSetup());
  EXPECT_EQ(view->highlight()->geometry(), view->rect().adjusted(10, 0, -10, 0));
  EXPECT_EQ(view->titleLabel()->mapTo(view->highlight(), QPoint(0, 0)).x(), 8);
  EXPECT_EQ(titleColour(view), QColor(Qt::white));

  // Reported outside at first: the highlight takes the background colour.
  EXPECT_EQ(view->highlightColor(), config_.backgroundColor);
  pointTo(view);
  EXPECT_EQ(view->highlightColor(), config_.hoverColor);
  EXPECT_EQ(other->highlightColor(), config_.backgroundColor);
  pointTo(other);
  EXPECT_EQ(view->highlightColor(), config_.backgroundColor);
  EXPECT_EQ(other->highlightColor(), config_.hoverColor);
}

TEST_F(MenuItemViewTest, DisabledItemNeverHighlightsEvenWhenEnabledLater) {
  QWidgetAction* item = addItem("Unavailable", false);
  MenuItemView* view = viewOf(item);
  open();
  EXPECT_EQ(titleColour(view), QColor(Qt::gray));
  pointTo(view);
  EXPECT_EQ(view->highlightColor().alpha(), 0);

  pointAway();
  item->setEnabled(true);
  pointTo(view);
  EXPECT_EQ(view->highlightColor().alpha(), 0);
  EXPECT_EQ(titleColour(view), QColor(Qt::gray));
}

TEST_F(MenuItemViewTest, SecondConfigurationChangesOnlyTheHoverColours) {
  QWidgetAction* item = addItem("Open");
  MenuItemView* view = viewOf(item);
  open();

  NSMenuItem::Configuration changed = config_;
  changed.hoverColor = Qt::green;
  changed.backgroundColor = Qt::yellow;
  changed.titleColor = Qt::red;
  NSMenuItem::setConfig(item, changed);
  EXPECT_EQ(viewOf(item), view);
  pointTo(view);
  EXPECT_EQ(view->highlightColor(), QColor(Qt::green));
  pointAway();
  EXPECT_EQ(view->highlightColor(), QColor(Qt::yellow));
  EXPECT_EQ(titleColour(view), QColor(Qt::white));
}

TEST_F(MenuItemViewTest, ClickTriggersTheItemLaterAndClosesTheMenu) {
  QWidgetAction* item = addItem("Open");
  QSignalSpy triggered(item, &QAction::triggered);
  QSignalSpy menuTriggered(&menu_, &QMenu::triggered);
  open();
  MenuItemView* view = viewOf(item);

  QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
  EXPECT_EQ(triggered.count(), 0);  // not at once
  EXPECT_TRUE(menu_.isVisible());
  ASSERT_TRUE(triggered.wait(5000));
  EXPECT_EQ(triggered.count(), 1);
  EXPECT_EQ(menuTriggered.count(), 1);
  EXPECT_FALSE(menu_.isVisible());
}

TEST_F(MenuItemViewTest, ClickOnADisabledItemDoesNothing) {
  QWidgetAction* item = addItem("Unavailable", false);
  QSignalSpy triggered(item, &QAction::triggered);
  open();
  MenuItemView* view = viewOf(item);

  // A disabled item's view takes no clicks; its handler would do nothing.
  QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
  QCoreApplication::processEvents();
  view->mouseDownloadHandler();
  EXPECT_EQ(triggered.count(), 0);
  EXPECT_TRUE(menu_.isVisible());
}

TEST_F(MenuItemViewTest, HandlerOfAnItemThatHasGoneDoesNothing) {
  QWidgetAction* item = addItem("Open");
  open();
  const std::function<void()> handler = viewOf(item)->mouseDownloadHandler;
  delete item;  // takes its view with it
  handler();
  EXPECT_TRUE(menu_.isVisible());
}

TEST_F(MenuItemViewTest, FirstItemViewColoursTheMenu) {
  addItem("First");
  config_.backgroundColor = Qt::yellow;
  addItem("Second");
  open();
  EXPECT_EQ(menu_.palette().color(QPalette::Window), QColor(0x31, 0x31, 0x31));
}

TEST_F(MenuItemViewTest, OutsideAMenuTheViewStillDrawsItself) {
  config_.minimumItemSize = QSizeF(160, 30);
  MenuItemView view("Alone", false, config_);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(view.didSetup());
  EXPECT_EQ(view.grab().toImage().pixelColor(2, 2), config_.backgroundColor);
  // Without an item it counts as disabled.
  EXPECT_EQ(titleColour(&view), QColor(Qt::gray));
}

}  // namespace
