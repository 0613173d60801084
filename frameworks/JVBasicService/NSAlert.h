// A modal alert in one call.
//
// The alert shows `message` as its main text and `text` below it, the
// application's image "iSkarvel" as its icon when the application has it,
// the accessory view (if any) below the texts, and one button per title in
// list order, the first being the default button; without a list it shows a
// single OK button. It runs modally and returns the response of the button
// pressed: firstButtonReturn for the first button added to the alert,
// firstButtonReturn + 1 for the second, and so on; cancelResponse if it
// ends without a button.
//
// The accessory view stays the caller's: the alert shows it while it runs
// and hands it back without a parent when the view is replaced or cleared,
// or (for showsAlert) when the alert is gone; the caller deletes it.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>

struct NSAlert {
  static constexpr int firstButtonReturn = 1000;
  static constexpr int cancelResponse = 0;

  // Shows a new alert.
  static int showsAlert(const QString& message, const QString& text,
                        const std::optional<QStringList>& buttons = std::nullopt,
                        QWidget* accessoryView = nullptr);
  // The same on an existing alert: sets the texts, replaces (or with none
  // clears) its accessory view and adds the buttons to those it has.
  static int show(QMessageBox& alert, const QString& message, const QString& text,
                  const std::optional<QStringList>& buttons = std::nullopt,
                  QWidget* accessoryView = nullptr);
};
