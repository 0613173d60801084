/*
 * Makes and binds the cells of the device list, and implements the searching cell and the
 * network-error cell. makeCastCell() chooses the class by the row's reuse identifier. The
 * searching cell leaves texts and timing to its CastSearchProgress, which reports back through
 * onLook; the network-error cell has fixed texts and reacts to the pointer and its button. Both
 * build their views first and then call updateTheme(), which uses them.
 */
#include "CastScreen/CastRowCells.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <limits>

#include "CastScreen/CastDeviceListModel.h"
#include "CastScreen/CastOtherServiceCell.h"
#include "CastScreen/CastQJTVServiceItem.h"
#include "CastScreen/CastServiceSectionItem.h"
#include "CastScreen/CastViewLooks.h"
#include "CastScreen/QjCastColor.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/MouseTracker.h"
#include "JVBasicService/ViewLayer.h"

namespace {
QString text(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
}  // namespace

CastProgressViewItem::CastProgressViewItem(jv::rx::Scheduler& scheduler, QWidget* parent)
    : CastBaseCellView(parent), progress(scheduler, cast_progress::systemDraw()) {
  setObjectName(QStringLiteral("CastProgressViewItem"));
  backgroundImage = new CastPictureLabel(this);
  backgroundImage->setObjectName(QStringLiteral("backgroundImage"));
  tipsLabel = new QLabel(backgroundImage);
  tipsLabel->setObjectName(QStringLiteral("tipsLabel"));
  tipsLabel->setTextFormat(Qt::PlainText);
  tipsLabel->setAlignment(Qt::AlignCenter);
  cast_picture::setTextColor(tipsLabel, Qt::black);
  auto* inner = new QVBoxLayout(backgroundImage);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(tipsLabel, 0, Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(backgroundImage);
  // Capturing this is sound here because progress is a member: it is destroyed, and its timer
  // disposed, before the QWidget base deletes the label. The height follows the text, 36 for two
  // lines and 18 for one.
  progress.onLook = [this](const cast_progress::Look& look) {
    tipsLabel->setText(look.text);
    tipsLabel->setFixedHeight(look.labelHeight);
  };
  observeTheme();
  updateTheme();
}

// The text is black in both themes; only the picture behind it changes.
void CastProgressViewItem::updateTheme() {
  cast_picture::setTextColor(tipsLabel, Qt::black);
  backgroundImage->setPicture(
      cast_looks::themed(QStringLiteral("cast_link_statu_background"), QjCastColor::dark()));
}

// A null row is passed on as well, which stops a running timer.
void CastProgressViewItem::configure(const CastRowItemPtr& row) {
  CastBaseCellView::configure(row);
  progress.configure(row);
}

CastNetworkErrorCell::CastNetworkErrorCell(QWidget* parent) : CastBaseCellView(parent) {
  setObjectName(QStringLiteral("CastNetworkErrorCell"));
  // Needed for the Window colour set in updateTheme(): a child widget does not fill its background
  // with it by default.
  setAutoFillBackground(true);
  wifiIcon = new QLabel(this);
  wifiIcon->setObjectName(QStringLiteral("wifiIcon"));
  wifiIcon->setFixedSize(24, 24);
  tvIcon = new QLabel(this);
  tvIcon->setObjectName(QStringLiteral("tvIcon"));
  tvIcon->setFixedSize(24, 24);
  makesureNetwork = new QLabel(text("cast_network_make_sure"), this);
  makesureNetwork->setObjectName(QStringLiteral("makesureNetwork"));
  makesureNetwork->setWordWrap(true);
  tipsLabel = new QLabel(text("cast_network_tips"), this);
  tipsLabel->setObjectName(QStringLiteral("tipsLabel"));
  tipsLabel->setWordWrap(true);
  checkNetworkBtn = new CastPictureButton(text("cast_network_check_button"), this);
  checkNetworkBtn->setObjectName(QStringLiteral("checkNetworkBtn"));
  checkNetworkBtn->setCursor(Qt::PointingHandCursor);
  connect(checkNetworkBtn, &QPushButton::clicked, this, [this] { checkNetworkSetting(); });
  auto* wifiRow = new QHBoxLayout;
  wifiRow->addWidget(wifiIcon);
  wifiRow->addWidget(makesureNetwork, 1);
  auto* tvRow = new QHBoxLayout;
  tvRow->addWidget(tvIcon);
  tvRow->addWidget(tipsLabel, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(wifiRow);
  layout->addLayout(tvRow);
  layout->addWidget(checkNetworkBtn, 0, Qt::AlignLeft);
  ViewLayer::of(this).setCornerRadius(4);
  // The same border as the device rows under the pointer.
  hovers_.on(this, [this](bool inside) {
    ViewLayer& layer = ViewLayer::of(this);
    if (inside) {
      layer.setCornerRadius(4);
      layer.setBorderColor(QjCastColor().brandColor());
      layer.setBorderWidth(1);
    } else {
      // For a double, min() is the smallest positive normal value, about 2.2e-308, not the most
      // negative one. The width thus stays above zero but far below a pixel.
      layer.setBorderWidth(std::numeric_limits<double>::min());
    }
  });
  // The state is kept in overButton_ so that updateTheme() can choose the right title colour while
  // the pointer rests on the button.
  hovers_.on(checkNetworkBtn, [this](bool inside) {
    overButton_ = inside;
    checkNetworkBtn->setTitleColor(inside ? QjCastColor().brandColor() : QColor(Qt::black));
  });
  observeTheme();
  updateTheme();
}

void CastNetworkErrorCell::updateTheme() {
  const QjCastColor colours;
  const bool dark = QjCastColor::dark();
  // The this-> is required, since the local variable hides the method of the same name.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colours.cellBGColor());
  setPalette(palette);
  QFont font(QStringLiteral("PingFang SC"));
  font.setPixelSize(12);
  for (QLabel* label : {tipsLabel, makesureNetwork}) {
    label->setFont(font);
    cast_picture::setTextColor(label, colours.describeColor());
  }
  cast_picture::setLabelPicture(tvIcon,
                                cast_looks::themed(QStringLiteral("cast_solution_tv"), dark));
  cast_picture::setLabelPicture(wifiIcon,
                                cast_looks::themed(QStringLiteral("cast_solution_wifi"), dark));
  // A theme change under the pointer must not drop the highlight, so this makes the same choice as
  // the hover callback.
  checkNetworkBtn->setTitleColor(overButton_ ? colours.brandColor() : QColor(Qt::black));
}

// The result of open() is dropped; the cell looks the same whether or not the settings program
// started.
void CastNetworkErrorCell::checkNetworkSetting() { settings.open(); }

// The caller must expect null for an unknown kind. A cell with a parent is deleted by that parent;
// without one it belongs to the caller.
CastBaseCellView* makeCastCell(const CastRowItemPtr& row, jv::rx::Scheduler& scheduler,
                               QWidget* parent) {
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
  // Must come before configure(), because the TV application's row reads width() and height()
  // there to place its bottom part. The cast cuts off fractions, so 40.5 becomes 40.
  cell->setFixedSize(228, int(row->rowHeight));
  cell->configure(row);
  return cell;
}
