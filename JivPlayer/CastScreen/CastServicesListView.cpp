/*
 * Lays out the device list panel and keeps it in step with a shared list model. The constructor
 * builds the widgets, connects the buttons, hover watches and theme observer, and then hooks the
 * model's reload and search callbacks to this view. Each reload discards the present cells and
 * makes new ones from the model's rows. Hover changes and theme changes both end in updateTheme(),
 * which derives the looks from the current theme and the three hover flags.
 */
#include "CastScreen/CastServicesListView.h"

#include <QHBoxLayout>
#include <cmath>
#include <QVBoxLayout>

#include "CastScreen/CastRowCells.h"
#include "CastScreen/CastViewLooks.h"
#include "CastScreen/QjCastColor.h"
#include "JVBasicService/MouseTracker.h"
#include "JVBasicService/NSView.h"
#include "JVTheme/ThemeColorManager.h"
#include "JVBasicService/LocalizableManager.h"
#include "Main/DataStaticManager.h"

namespace {
QString text(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
}  // namespace

CastServicesListView::CastServicesListView(std::shared_ptr<CastDeviceListModel> model,
                                           jv::rx::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), scheduler_(scheduler) {
  setObjectName(QStringLiteral("CastServicesListView"));
  titleLabel = new QLabel(text("cast_list_title"), this);
  titleLabel->setObjectName(QStringLiteral("titleLabel"));
  askMoreButton = new CastPictureButton(QString(), this);
  askMoreButton->setObjectName(QStringLiteral("askMoreButton"));
  askMoreButton->setFixedSize(16, 16);
  refreshButton = new CastPictureButton(QString(), this);
  refreshButton->setObjectName(QStringLiteral("refreshButton"));
  refreshButton->setFixedSize(16, 16);
  progressIndicator = new QLabel(this);
  progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
  progressIndicator->setFixedSize(14, 14);
  cast_picture::setLabelPicture(progressIndicator,
                                QStringLiteral("cast_panel_statu_transitioning"));
  progressIndicator->hide();
  auto* header = new QHBoxLayout;
  header->addWidget(titleLabel);
  header->addWidget(askMoreButton);
  header->addStretch(1);
  header->addWidget(progressIndicator);
  header->addWidget(refreshButton);
  headerLine = new QWidget(this);
  headerLine->setObjectName(QStringLiteral("headerLine"));
  headerLine->setFixedHeight(1);
  headerLine->setAutoFillBackground(true);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("castDevicesScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  listView = new QWidget;
  listView->setObjectName(QStringLiteral("castDevicesList"));
  auto* rows = new QVBoxLayout(listView);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  // The scroll area takes ownership of listView here, which is why it was created without a
  // parent.
  scroll_->setWidget(listView);
  helpButton = new CastPictureButton(text("cast_more_help"), this);
  helpButton->setObjectName(QStringLiteral("helpButton"));
  QFont helpFont(QStringLiteral("PingFang SC"));
  helpFont.setPixelSize(12);
  helpButton->setFont(helpFont);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(26, 16, 26, 16);
  layout->addLayout(header);
  layout->addWidget(headerLine);
  layout->addSpacing(10);
  layout->addWidget(scroll_, 1);
  layout->addWidget(helpButton, 0, Qt::AlignLeft);
  // The click only asks the model to refresh. The icon swap and the new rows come back through
  // onSearching and onReload.
  connect(refreshButton, &QPushButton::clicked, this, [this] { model_->refreshCastDeviceList(); });
  connect(helpButton, &QPushButton::clicked, this,
          [] { DataStaticManager::shared().castDeviceStartLinkClick(false, 3); });
  // The flag is stored before updateTheme() runs, because that method picks the hover picture from
  // it. The other two watches follow the same order.
  hovers_.on(refreshButton, [this](bool inside) {
    overRefresh_ = inside;
    updateTheme();
  });
  hovers_.on(askMoreButton, [this](bool inside) {
    overAskMore_ = inside;
    updateTheme();
  });
  // Under the pointer the help title is underlined in the list's hover colour.
  hovers_.on(helpButton, [this](bool inside) {
    overHelp_ = inside;
    updateTheme();
  });
  cast_picture::observeTheme(this, [this] { updateTheme(); });
  updateTheme();
  // Hooked up after the widgets exist, since both callbacks use them. The direct reload() below
  // shows the rows the model already holds without waiting for its next callback.
  model_->onReload = [this] { reload(); };
  model_->onSearching = [this](bool s) { setSearching(s); };
  reload();
}

void CastServicesListView::setSearching(bool searching) {
  refreshButton->setHidden(searching);
  progressIndicator->setVisible(searching);
  // Stopped in both cases: when a search ends, and before a start, so that two calls with true in
  // a row begin the turn afresh. The angle of -2 * M_PI is one full turn.
  NSView::stopRefreshAnimation(progressIndicator);
  if (searching) NSView::startRefreshAnimation(progressIndicator, 1.0, true, false, -2 * M_PI);
}

void CastServicesListView::updateTheme() {
  const bool dark = QjCastColor::dark();
  const QjCastColor colours;
  cast_picture::setTextColor(titleLabel,
                             ThemeColorManager::color(EnumUiObject(48), EnumShowState(0)));
  QPalette line = headerLine->palette();
  line.setColor(QPalette::Window, colours.headLineColor());
  headerLine->setPalette(line);
  askMoreButton->setIconPicture(
      cast_looks::themed(QStringLiteral("cast_icon_cast_help"), dark, overAskMore_));
  refreshButton->setIconPicture(
      cast_looks::themed(QStringLiteral("cast_searchBtn"), dark, overRefresh_));
  helpButton->setUnderline(overHelp_);
  helpButton->setTitleColor(overHelp_ ? colours.brandColor() : QColor::fromRgbF(0.6, 0.6, 0.6));
}

void CastServicesListView::reload() {
  // The cast relies on the QVBoxLayout the constructor gives listView; another layout class there
  // would make it invalid.
  auto* layout = static_cast<QVBoxLayout*>(listView->layout());
  // takeAt(0) returns null once the layout is empty, which ends the loop. The stretch at the end
  // is taken out too, so stretches do not pile up over repeated reloads.
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Hidden at once: a replaced cell must not show until it is deleted.
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deletion waits for the event loop, so a cell whose own event handler is still on the stack
      // can return from it first.
      w->deleteLater();
    }
    // The layout item is separate from its widget. After takeAt() it belongs to the caller, and
    // deleting it leaves the widget to deleteLater().
    delete item;
  }
  for (const CastRowItemPtr& row : model_->rows()) {
    // A row for which makeCastCell() returns null is skipped and leaves no gap.
    if (CastBaseCellView* cell = makeCastCell(row, scheduler_, listView)) layout->addWidget(cell);
  }
  // Takes up the spare height, so a few cells stay at the top instead of spreading over the panel.
  layout->addStretch(1);
}
