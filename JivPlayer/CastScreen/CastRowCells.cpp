#include "CastScreen/CastRowCells.h"

#include <QVBoxLayout>

#include "CastScreen/CastDeviceListModel.h"
#include "CastScreen/CastOtherServiceCell.h"
#include "CastScreen/CastQJTVServiceItem.h"
#include "CastScreen/CastServiceSectionItem.h"
#include "JVBasicService/LocalizableManager.h"

namespace {
QString text(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
}  // namespace

CastProgressViewItem::CastProgressViewItem(jv::rx::Scheduler& scheduler, QWidget* parent)
    : CastBaseCellView(parent), progress(scheduler, cast_progress::systemDraw()) {
  setObjectName(QStringLiteral("CastProgressViewItem"));
  backgroundImage = new QLabel(this);
  backgroundImage->setObjectName(QStringLiteral("backgroundImage"));
  tipsLabel = new QLabel(this);
  tipsLabel->setObjectName(QStringLiteral("tipsLabel"));
  tipsLabel->setTextFormat(Qt::PlainText);
  tipsLabel->setAlignment(Qt::AlignCenter);
  tipsLabel->setStyleSheet(QStringLiteral("color: black; background: #e8e8e8; border-radius: 4px;"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tipsLabel);
  progress.onLook = [this](const cast_progress::Look& look) {
    tipsLabel->setText(look.text);
    tipsLabel->setFixedHeight(look.labelHeight + 8);
  };
}

void CastProgressViewItem::configure(const CastRowItemPtr& row) {
  CastBaseCellView::configure(row);
  progress.configure(row);
}

CastNetworkErrorCell::CastNetworkErrorCell(QWidget* parent) : CastBaseCellView(parent) {
  setObjectName(QStringLiteral("CastNetworkErrorCell"));
  makesureNetwork = new QLabel(text("cast_network_make_sure"), this);
  makesureNetwork->setObjectName(QStringLiteral("makesureNetwork"));
  makesureNetwork->setWordWrap(true);
  tipsLabel = new QLabel(text("cast_network_tips"), this);
  tipsLabel->setObjectName(QStringLiteral("tipsLabel"));
  tipsLabel->setWordWrap(true);
  checkNetworkBtn = new QPushButton(text("cast_network_check_button"), this);
  checkNetworkBtn->setObjectName(QStringLiteral("checkNetworkBtn"));
  checkNetworkBtn->setCursor(Qt::PointingHandCursor);
  checkNetworkBtn->setFlat(true);
  connect(checkNetworkBtn, &QPushButton::clicked, this, [this] { checkNetworkSetting(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(makesureNetwork);
  layout->addWidget(tipsLabel);
  layout->addWidget(checkNetworkBtn, 0, Qt::AlignLeft);
}

void CastNetworkErrorCell::checkNetworkSetting() { settings.open(); }

CastBaseCellView* makeCastCell(const CastRowItemPtr& row, jv::rx::Scheduler& scheduler, QWidget* parent) {
  CastBaseCellView* cell = nullptr;
  if (cast_rows::is(row, cast_rows::kSearching)) {
    cell = new CastProgressViewItem(scheduler, parent);
  } else if (cast_rows::is(row, cast_rows::kSection)) {
    cell = new CastServiceSectionItem(parent);
  } else if (cast_rows::is(row, cast_rows::kQJTV)) {
    cell = new CastQJTVServiceItem(parent);
  } else if (cast_rows::is(row, cast_rows::kOther)) {
    cell = new CastOtherServiceCell(parent);
  } else if (cast_rows::is(row, cast_rows::kNetworkError)) {
    cell = new CastNetworkErrorCell(parent);
  }
  if (!cell) return nullptr;
  cell->setFixedSize(228, int(row->rowHeight));
  cell->configure(row);
  return cell;
}
