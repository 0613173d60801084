/*
 * Builds a header cell from a title label, which takes the spare width, and a flat button beside
 * it. The constructor creates both before the first updateTheme(), which needs the label's
 * palette. configure() passes the row to the base class at once but changes the widgets in a task
 * on the main queue.
 */
#include "CastScreen/CastServiceSectionItem.h"

#include <QHBoxLayout>
#include <QPointer>

#include "CastScreen/QjCastColor.h"
#include "JVBasicService/LocalizedString.h"
#include "platform/MainQueue.h"

CastServiceSectionItem::CastServiceSectionItem(QWidget* parent) : CastBaseCellView(parent) {
  setObjectName(QStringLiteral("CastServiceSectionItem"));
  headerTitle = new QLabel(this);
  headerTitle->setObjectName(QStringLiteral("headerTitle"));
  headerTitle->setTextFormat(Qt::PlainText);
  InstallationTutorialButton =
      new QPushButton(LocalizedString::cast_button_installation_tutorial(), this);
  InstallationTutorialButton->setObjectName(QStringLiteral("InstallationTutorialButton"));
  InstallationTutorialButton->setFlat(true);
  connect(InstallationTutorialButton, &QPushButton::clicked, this,
          [this] { InstallationTutorialButtonAction(); });
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(headerTitle, 1, Qt::AlignBottom);
  layout->addWidget(InstallationTutorialButton, 0, Qt::AlignBottom);
  observeTheme();
  InstallationTutorialButton->setHidden(true);
  updateTheme();
}

void CastServiceSectionItem::configure(const CastRowItemPtr& row) {
  CastBaseCellView::configure(row);
  QPointer<CastServiceSectionItem> self(this);
  jv::MainQueue::shared().async([self, row] {
    // The cell may be deleted before this task runs, which empties the QPointer. A null row leaves
    // the former title and button as they were.
    if (!self || !row) return;
    self->headerTitle->setText(row->friendlyName);
    // Both must hold: the title equals the localized recommended heading, and the row asks for the
    // button.
    const bool tutorial = row->friendlyName == LocalizedString::cast_section_recommend() &&
                          row->showInstallationTutorialButton;
    self->InstallationTutorialButton->setHidden(!tutorial);
  });
}

void CastServiceSectionItem::updateTheme() {
  QPalette palette = headerTitle->palette();
  palette.setColor(QPalette::WindowText,
                   QjCastColor::dark() ? QColor(202, 202, 202) : QColor(85, 85, 85));
  headerTitle->setPalette(palette);
}
