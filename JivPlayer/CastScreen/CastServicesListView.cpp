#include "CastScreen/CastServicesListView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "CastScreen/CastRowCells.h"
#include "JVBasicService/LocalizableManager.h"
#include "Main/DataStaticManager.h"

namespace {
QString text(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
}  // namespace

CastServicesListView::CastServicesListView(std::shared_ptr<CastDeviceListModel> model, jv::rx::Scheduler& scheduler,
                                           QWidget* parent)
    : QWidget(parent), model_(std::move(model)), scheduler_(scheduler) {
  setObjectName(QStringLiteral("CastServicesListView"));
  titleLabel = new QLabel(text("cast_list_title"), this);
  titleLabel->setObjectName(QStringLiteral("titleLabel"));
  refreshButton = new QPushButton(QStringLiteral("⟳"), this);
  refreshButton->setObjectName(QStringLiteral("refreshButton"));
  refreshButton->setFlat(true);
  progressIndicator = new QLabel(QStringLiteral("…"), this);
  progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
  progressIndicator->hide();
  auto* header = new QHBoxLayout;
  header->addWidget(titleLabel, 1);
  header->addWidget(progressIndicator);
  header->addWidget(refreshButton);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("castDevicesScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  listView = new QWidget;
  listView->setObjectName(QStringLiteral("castDevicesList"));
  auto* rows = new QVBoxLayout(listView);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  scroll_->setWidget(listView);
  helpButton = new QPushButton(text("cast_more_help"), this);
  helpButton->setObjectName(QStringLiteral("helpButton"));
  helpButton->setFlat(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(26, 16, 26, 16);
  layout->addLayout(header);
  layout->addWidget(scroll_, 1);
  layout->addWidget(helpButton, 0, Qt::AlignLeft);
  connect(refreshButton, &QPushButton::clicked, this, [this] { model_->refreshCastDeviceList(); });
  connect(helpButton, &QPushButton::clicked, this,
          [] { DataStaticManager::shared().castDeviceStartLinkClick(false, 3); });
  model_->onReload = [this] { reload(); };
  model_->onSearching = [this](bool s) { setSearching(s); };
  reload();
}

void CastServicesListView::setSearching(bool searching) {
  refreshButton->setHidden(searching);
  progressIndicator->setVisible(searching);
}

void CastServicesListView::reload() {
  auto* layout = static_cast<QVBoxLayout*>(listView->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  for (const CastRowItemPtr& row : model_->rows()) {
    if (CastBaseCellView* cell = makeCastCell(row, scheduler_, listView)) layout->addWidget(cell);
  }
  layout->addStretch(1);
}
