/*
 * Builds the tool window with an empty form; updateMediaInfo then gives it its title and its rows,
 * so it has to run before there is anything to show.
 */
#include "Main/MediaInfoWindow.h"

#include <QFormLayout>
#include <QLabel>

#include "JVBasicService/LocalizableManager.h"

MediaInfoWindowController::MediaInfoWindowController(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setObjectName(QStringLiteral("mediaInfoWindow"));
  form_ = new QFormLayout(this);
  form_->setLabelAlignment(Qt::AlignRight);
  setMinimumWidth(360);
}

// removeRow also deletes the row's widgets, so no pointer to a value label outlives a refill.
void MediaInfoWindowController::updateMediaInfo(const main_menu::MediaFacts& facts) {
  setWindowTitle(LocalizableManager::string(QStringLiteral("menu_item_title_media_info")));
  while (form_->rowCount() > 0) form_->removeRow(0);
  for (const main_menu::InfoRow& row : main_menu::mediaInfoRows(facts)) {
    auto* value = new QLabel(row.value, this);
    // The key names the value label whatever the language.
    value->setObjectName(QString::fromLatin1(row.labelKey));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    form_->addRow(LocalizableManager::string(QString::fromLatin1(row.labelKey)), value);
  }
  adjustSize();
}
