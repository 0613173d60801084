#include "JVBasicService/NSAlert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// Presses the button titled `title` of the alert once it runs, after
// checking what it shows.
void pressWhenShown(const QString& title, std::function<void(QMessageBox*)> check = {}) {
  QTimer::singleShot(0, [title, check] {
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(alert, nullptr);
    if (check) check(alert);
    for (QAbstractButton* button : alert->buttons()) {
      if (button->text() == title) {
        button->click();
        return;
      }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    alert->done(0);
  });
}

TEST(NSAlertTest, ResponseNamesTheButtonByItsPlaceInTheList) {
  pressWhenShown("Keep", [](QMessageBox* alert) {
    EXPECT_EQ(alert->text(), "Delete the file?");
    EXPECT_EQ(alert->informativeText(), "It cannot be undone.");
    EXPECT_EQ(alert->defaultButton()->text(), "Delete");
  });
  EXPECT_EQ(NSAlert::showsAlert("Delete the file?", "It cannot be undone.",
                                QStringList{"Delete", "Keep"}),
            NSAlert::firstButtonReturn + 1);

  pressWhenShown("Delete");
  EXPECT_EQ(NSAlert::showsAlert("Delete the file?", "", QStringList{"Delete", "Keep"}),
            NSAlert::firstButtonReturn);
}

TEST(NSAlertTest, WithoutButtonsItShowsOk) {
  pressWhenShown("OK", [](QMessageBox* alert) { EXPECT_EQ(alert->buttons().size(), 1); });
  EXPECT_EQ(NSAlert::showsAlert("Done", "All files were copied."), NSAlert::firstButtonReturn);
}

TEST(NSAlertTest, AccessoryViewIsShownAndHandedBack) {
  auto accessory = std::make_unique<QLabel>("Details");
  QPointer<QLabel> watch(accessory.get());
  pressWhenShown("OK", [&](QMessageBox* alert) {
    EXPECT_EQ(accessory->window(), alert);
    EXPECT_TRUE(accessory->isVisible());
  });
  EXPECT_EQ(NSAlert::showsAlert("Note", "", QStringList{"OK"}, accessory.get()),
            NSAlert::firstButtonReturn);
  ASSERT_FALSE(watch.isNull());
  EXPECT_EQ(accessory->parent(), nullptr);

  // An alert shown again without the view lets it go as well.
  QMessageBox alert;
  pressWhenShown("OK");
  NSAlert::show(alert, "Note", "", QStringList{"OK"}, accessory.get());
  pressWhenShown("OK", [&](QMessageBox*) { EXPECT_EQ(accessory->parent(), nullptr); });
  EXPECT_EQ(NSAlert::show(alert, "Note", "", std::nullopt, nullptr), NSAlert::firstButtonReturn);
}

}  // namespace
