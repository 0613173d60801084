#include "JVBasicService/NSAlert.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>

#include "JVBasicService/NamedImage.h"

namespace {

constexpr char kAccessoryProperty[] = "qj_accessoryView";
constexpr char kAddedButtonsProperty[] = "qj_addedButtons";

QWidget* accessoryOf(const QMessageBox& alert) {
  return qobject_cast<QWidget*>(alert.property(kAccessoryProperty).value<QObject*>());
}

void takeAccessory(QMessageBox& alert) {
  if (QWidget* old = accessoryOf(alert)) {
    if (old->parent() == &alert) {
      alert.layout()->removeWidget(old);
      old->hide();
      old->setParent(nullptr);
    }
  }
  alert.setProperty(kAccessoryProperty, QVariant());
}

// Places `view` between the texts and the buttons.
void placeAccessory(QMessageBox& alert, QWidget* view) {
  auto* grid = qobject_cast<QGridLayout*>(alert.layout());
  auto* buttonBox = alert.findChild<QDialogButtonBox*>();
  if (!grid || !buttonBox) {
    alert.layout()->addWidget(view);
  } else {
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(buttonBox), &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttonBox);
    grid->addWidget(view, row, 0, 1, grid->columnCount());
    grid->addWidget(buttonBox, row + 1, column, rowSpan, columnSpan);
  }
  view->show();
  alert.setProperty(kAccessoryProperty, QVariant::fromValue<QObject*>(view));
}

}  // namespace

int NSAlert::show(QMessageBox& alert, const QString& message, const QString& text,
                  const std::optional<QStringList>& buttons, QWidget* accessoryView) {
  alert.setText(message);
  alert.setInformativeText(text);
  if (accessoryOf(alert) != accessoryView) {
    takeAccessory(alert);
    if (accessoryView) placeAccessory(alert, accessoryView);
  }
  const QImage icon = NamedImage::named(QStringLiteral("iSkarvel"));
  if (!icon.isNull()) alert.setIconPixmap(QPixmap::fromImage(icon));

  QList<QObject*> added = alert.property(kAddedButtonsProperty).value<QList<QObject*>>();
  for (const QString& title : buttons.value_or(QStringList())) {
    QPushButton* button = alert.addButton(title, QMessageBox::ActionRole);
    if (added.isEmpty()) alert.setDefaultButton(button);
    added.append(button);
  }
  alert.setProperty(kAddedButtonsProperty, QVariant::fromValue(added));

  alert.exec();
  QAbstractButton* clicked = alert.clickedButton();
  if (!clicked) return cancelResponse;
  // Without buttons of its own the alert shows its standard OK button.
  const qsizetype index = added.isEmpty() ? 0 : added.indexOf(clicked);
  return index < 0 ? cancelResponse : firstButtonReturn + static_cast<int>(index);
}

int NSAlert::showsAlert(const QString& message, const QString& text,
                        const std::optional<QStringList>& buttons, QWidget* accessoryView) {
  QMessageBox alert;
  const int response = show(alert, message, text, buttons, accessoryView);
  takeAccessory(alert);
  return response;
}
