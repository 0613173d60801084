/*
 * Lays out a fixed-size row and switches it between idle, running-cast and last-used looks. The
 * constructor builds the child views and hands the status ones to the base class; configure then
 * picks the look from CastFacts and the device's state, and a click on the button runs the row's
 * handler.
 */
#include "CastScreen/CastOtherServiceCell.h"

#include "CastScreen/CastFacts.h"
#include "CastScreen/QjCastColor.h"
#include "JVBasicService/LocalizedString.h"
#include "JVBasicService/ViewLayer.h"

namespace {

// Labels draw with WindowText and buttons with ButtonText, so setting both serves either kind.
void setTextColor(QWidget* view, const QColor& color) {
  QPalette palette = view->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  view->setPalette(palette);
}

}  // namespace

CastOtherServiceCell::CastOtherServiceCell(QWidget* parent)
    : CastDeviceCell(cast_cell::Cell::other, parent) {
  setObjectName(QStringLiteral("CastOtherServiceCell"));
  resize(228, 40);
  deviceName = new QLabel(this);
  deviceName->setObjectName(QStringLiteral("deviceName"));
  deviceName->setTextFormat(Qt::PlainText);
  deviceName->setGeometry(12, 10, 150, 20);
  descriptionLabel = new QLabel(this);
  descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
  descriptionLabel->setTextFormat(Qt::PlainText);
  // Spans x 170 to 226 and so overlaps castBtn at 172 to 220: the two share one place in the row.
  descriptionLabel->setGeometry(170, 12, 56, 16);
  castBtn = new QPushButton(LocalizedString::cast_button_cast(), this);
  castBtn->setObjectName(QStringLiteral("castBtn"));
  castBtn->setGeometry(172, 8, 48, 24);
  connect(castBtn, &QPushButton::clicked, this, [this] { castBtnAction(); });
  ViewLayer::of(this).setCornerRadius(4);
  ViewLayer::of(descriptionLabel).setCornerRadius(4);
  statuIcon = new QLabel(this);
  statuIcon->setObjectName(QStringLiteral("statuIcon"));
  statuIcon->setGeometry(200, 1, 14, 14);
  setImage(statuIcon, QStringLiteral("cast_panel_statu_transitioning"));
  descriptionLabel->setHidden(true);
  statuIcon->setHidden(true);
  castBtn->setHidden(true);
  setStatusViews(statuIcon, descriptionLabel, castBtn);
  observeTheme();
  // Needs the labels to exist already, since it colours them; in a constructor the call runs this
  // class's version even for a subclass.
  updateTheme();
}

void CastOtherServiceCell::configure(const CastRowItemPtr& row) {
  CastDeviceCell::configure(row);
  if (!row) return;
  deviceName->setText(row->friendlyName);
  deviceName->setToolTip(plainToolTip(row->friendlyName));
  // A row without device info is not looked up and counts as not connected.
  if (!row->deviceInfo || !CastFacts::shared().isCurrentConnect(row->deviceInfo)) {
    showIdle();
    return;
  }
  if (applyStateLook(row->deviceInfo->state())) return;
  // A state outside the table: idle, or "last used" on a remembered row.
  statuIcon->setHidden(true);
  if (row->qjtvType == DeviceStatu::astray) {
    showStatus(false, LocalizedString::cast_status_last_used(), QString());
  } else {
    showIdle();
  }
}

void CastOtherServiceCell::updateTheme() {
  const QjCastColor colors;
  ViewLayer::of(this).setBackgroundColor(colors.cellBGColor());
  setTextColor(deviceName, colors.titleColor());
  setTextColor(descriptionLabel, colors.secondaryColor());
}

void CastOtherServiceCell::castBtnAction() {
  // Without a view model or a handler the click does nothing.
  if (viewModel_ && viewModel_->mouseDownHandler) viewModel_->mouseDownHandler();
}
