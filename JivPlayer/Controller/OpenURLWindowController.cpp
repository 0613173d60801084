#include "Controller/OpenURLWindowController.h"

#include <QHBoxLayout>

OpenURLWindowController::OpenURLWindowController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("openURLVc"));
  urlTextField = new QLineEdit(this);
  urlTextField->setObjectName(QStringLiteral("urlTextField"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(urlTextField);
  connect(urlTextField, &QLineEdit::returnPressed, this, [this] { submit(); });
}

void OpenURLWindowController::submit() {
  // QString::trimmed drops blanks and line breaks (and other white space).
  const QString text = urlTextField->text().trimmed();
  if (text.isEmpty()) return;
  urlTextField->clear();
  if (parseURL) parseURL(text, true, false);
}
