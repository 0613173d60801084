/*
 * Shows the rows made by the builder in a small tool window with a one-column table.
 * `updateMediaInfo` sets the header and stores the new rows at once, but leaves filling the table
 * and sizing the window to the next pass of the event loop. `reloadTable` works from the stored
 * rows alone, so a theme change can rebuild the cells without new media facts. The theme observer
 * lives exactly as long as the window: the constructor adds it and the destructor removes it.
 */
#include "MediaInfo/MediaInfoWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"

namespace {

// The result is a snapshot of the image, so a label does not follow a later theme change by
// itself; its cell has to be rebuilt.
QPixmap themed(EnumImage image) {
  return QPixmap::fromImage(ThemeColorManager::image(image, EnumShowState::normal));
}

}  // namespace

// The labels are children of the cell and go with it.
MedioInfoCellView::MedioInfoCellView(QWidget* parent) : QWidget(parent) {
  setObjectName(identifier);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->setSpacing(6);
  stateImageView = new QLabel(this);
  stateImageView->setObjectName(QStringLiteral("mediaInfoCheck"));
  stateImageView->setFixedSize(16, 16);
  // An image of another size is scaled to fill the 16 by 16 label.
  stateImageView->setScaledContents(true);
  iconImageView = new QLabel(this);
  iconImageView->setObjectName(QStringLiteral("mediaInfoIcon"));
  iconImageView->setFixedSize(16, 16);
  iconImageView->setScaledContents(true);
  nameTextField = new QLabel(this);
  nameTextField->setObjectName(QStringLiteral("mediaInfoText"));
  nameTextField->setTextInteractionFlags(Qt::NoTextInteraction);
  layout->addWidget(stateImageView);
  layout->addWidget(iconImageView);
  // The stretch factor gives the text all the width the two images leave.
  layout->addWidget(nameTextField, 1);
  stateImageView->setPixmap(themed(EnumImage::mediaInfoSelect));
}

MediaInfoWindowController::MediaInfoWindowController(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint) {
  // The close button stays; no zoom or minimise button.
  setObjectName(QStringLiteral("mediaInfoWindow"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  fileNameTextField = new QLabel(this);
  fileNameTextField->setObjectName(QStringLiteral("mediaInfoFileName"));
  fileNameTextField->setTextInteractionFlags(Qt::NoTextInteraction);
  layout->addWidget(fileNameTextField);
  tableView = new QTableWidget(this);
  tableView->setObjectName(QStringLiteral("mediaInfoTable"));
  tableView->setColumnCount(1);
  tableView->horizontalHeader()->hide();
  tableView->horizontalHeader()->setStretchLastSection(true);
  tableView->verticalHeader()->hide();
  tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The same constant is set again for each row in `reloadTable`; windowHeight counts on 30 per
  // row as well, so the two must change together.
  tableView->verticalHeader()->setDefaultSectionSize(tableRowHeight);
  tableView->setSelectionMode(QAbstractItemView::NoSelection);
  tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView->setFocusPolicy(Qt::NoFocus);
  tableView->setShowGrid(false);
  tableView->setFrameShape(QFrame::NoFrame);
  layout->addWidget(tableView, 1);
  // The height for an empty table, 132, until `resizeToRows` knows the row count.
  resize(420, main_menu::MediaInfoBuilder::windowHeight(0));
  // The handler holds a plain `this`, so it is valid only until the destructor removes the token.
  themeToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification, [this](const jv::Notification& n) {
        // A notification without a sender is accepted; one with a sender counts only if it is the
        // shared theme manager.
        if (!n.object.isValid() ||
            n.object.value<ThemeColorManager*>() == &ThemeColorManager::shard()) {
          themeChangedNotify();
        }
      });
  // Gives the window its first colours. It also reloads the table, so it has to come after
  // `tableView` is made.
  themeChangedNotify();
}

MediaInfoWindowController::~MediaInfoWindowController() {
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
}

void MediaInfoWindowController::themeChangedNotify() {
  const AppTheme theme = ThemeColorManager::shard().appTheme;
  // A theme other than these two keeps the style sheet set last, yet the rows are still rebuilt
  // below.
  if (theme == AppTheme::dark || theme == AppTheme::light) {
    const bool dark = theme == AppTheme::dark;
    const QColor back = dark ? QColor(0x26, 0x26, 0x26) : QColor(0xF2, 0xF2, 0xF2);
    const QColor text = dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(0x22, 0x22, 0x22);
    // The selector relies on the object name given in the constructor; renaming the window there
    // would lose its background.
    setStyleSheet(
        QStringLiteral("QWidget#mediaInfoWindow, QTableWidget { background: %1; color: %2 }"
                       " QLabel { color: %2; background: transparent }")
            .arg(back.name(), text.name()));
    setProperty("appearance",
                dark ? QStringLiteral("vibrantDark") : QStringLiteral("vibrantLight"));
  }
  reloadTable();
}

void MediaInfoWindowController::updateMediaInfo(const main_menu::MediaFacts& facts) {
  setWindowTitle(LocalizableManager::string(QStringLiteral("menu_item_title_media_info")));
  mediaInfoDatas.clear();
  // Without a file name both the header and its tooltip are empty.
  const QString name = facts.fileName.value_or(QString());
  fileNameTextField->setText(name);
  fileNameTextField->setToolTip(name);
  mediaInfoDatas = builder.rows(facts);
  // After the menu action has returned.
  QPointer<MediaInfoWindowController> self(this);
  // With `this` as the context object, Qt drops the call if the window is destroyed first. Until
  // it runs, `mediaInfoDatas` may already be newer than the table.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->reloadTable();
    self->resizeToRows();
  });
}

// Null when the row does not exist or holds no cell.
MedioInfoCellView* MediaInfoWindowController::cellView(int row) const {
  return dynamic_cast<MedioInfoCellView*>(tableView->cellWidget(row, 0));
}

void MediaInfoWindowController::reloadTable() {
  tableView->clearContents();
  tableView->setRowCount(static_cast<int>(mediaInfoDatas.size()));
  for (int row = 0; row < tableView->rowCount(); ++row) {
    // A table row and its index in `mediaInfoDatas` are the same number, because the row count was
    // just set from the vector's size.
    const main_menu::MediaInfoModel& m = mediaInfoDatas[static_cast<size_t>(row)];
    auto* cell = new MedioInfoCellView;
    switch (m.type) {
      case main_menu::mediaInfoType::fileInfo:
      case main_menu::mediaInfoType::qualityInfo:
      case main_menu::mediaInfoType::mediaInfo:
        // These kinds describe the media as a whole, so they carry no check even if `isSelect`
        // were set.
        cell->stateImageView->setVisible(false);
        cell->iconImageView->setPixmap(themed(EnumImage::mediaInfoFile));
        break;
      case main_menu::mediaInfoType::trackInfo:
        cell->stateImageView->setVisible(m.isSelect);
        cell->iconImageView->setPixmap(themed(EnumImage::mediaInfoTrack));
        break;
      case main_menu::mediaInfoType::subtitleInfo:
        cell->stateImageView->setVisible(m.isSelect);
        cell->iconImageView->setPixmap(themed(EnumImage::mediaInfoSubtitle));
        break;
      case main_menu::mediaInfoType::none:
        break;
    }
    // Hidden check images keep their room, so the texts line up.
    QSizePolicy keep = cell->stateImageView->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    cell->stateImageView->setSizePolicy(keep);
    cell->stateImageView->setPixmap(themed(EnumImage::mediaInfoSelect));
    cell->nameTextField->setText(m.name);
    cell->nameTextField->setToolTip(m.name);
    // The table takes ownership of the cell, so nothing here deletes it.
    tableView->setCellWidget(row, 0, cell);
    tableView->setRowHeight(row, tableRowHeight);
  }
}

void MediaInfoWindowController::resizeToRows() {
  // Past the capped height the table scrolls, as the window grows no further.
  const int h = main_menu::MediaInfoBuilder::windowHeight(static_cast<int>(mediaInfoDatas.size()));
  resize(width(), h);
  // Without a screen the window is still resized but stays where it is.
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    const QRect area = s->availableGeometry();
    // Centres in the area left by panels: 1920 wide with a 420 wide window gives an offset of 750.
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - h) / 2);
  }
}
