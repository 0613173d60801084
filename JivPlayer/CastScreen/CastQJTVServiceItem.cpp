/*
 * Builds the TV application's row and fills it for its three kinds. The constructor creates the
 * child views once, and configure() then sets their texts and visibility by the row's qjtvType.
 * For a found application the status comes from the device itself, but only while it is the one
 * CastFacts names as connected. updateTheme() recolours the views, runs configure() again on the
 * bound row and rebuilds the tags, so a theme change takes the same path as a new binding.
 */
#include "CastScreen/CastQJTVServiceItem.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include "CastScreen/CastFacts.h"
#include "CastScreen/QjCastColor.h"
#include "JVBasicService/LocalizedString.h"
#include "JVBasicService/NamedImage.h"
#include "JVBasicService/ViewLayer.h"
#include "JVConfigService/AppConfigService.h"

namespace {

// Copies the palette, changes one role and sets it back, so the other colours stay. WindowText is
// the role a QLabel draws its text with; a button uses ButtonText, so this suits labels only.
void setTextColor(QWidget* view, const QColor& color) {
  QPalette palette = view->palette();
  palette.setColor(QPalette::WindowText, color);
  view->setPalette(palette);
}

QFont systemFont(qreal points) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(points);
  return font;
}

// Asks for the family first, because a QFont made with a missing name silently gets a substitute.
// Without it the system font is used at the same 10 points.
QFont tagFont() {
  if (QFontDatabase::families().contains(QStringLiteral("PingFang SC"))) {
    QFont font(QStringLiteral("PingFang SC"));
    font.setPointSizeF(10);
    return font;
  }
  return systemFont(10);
}

// Plain text is set because a QLabel otherwise guesses the format, and a device name that looks
// like markup would be shown as rich text.
QLabel* textLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

QStringList CastQJTVServiceItem::builtInTags() {
  return {LocalizedString::cast_tag_official(), LocalizedString::cast_tag_smooth(),
          LocalizedString::cast_tag_online_subtitles()};
}

// The order matters: setStatusViews() and updateTheme() use the child views through their
// pointers, so all of them must exist by then. The call to updateTheme() runs this class's own
// version, as overrides of a subclass are not reached from a constructor.
CastQJTVServiceItem::CastQJTVServiceItem(QWidget* parent)
    : CastDeviceCell(cast_cell::Cell::qjtv, parent) {
  setObjectName(QStringLiteral("CastQJTVServiceItem"));
  // A starting size only; makeCastCell() fixes the size to the row's height before it binds the
  // row.
  resize(228, 68);
  deviceName = textLabel(this, "deviceName");
  deviceName->setGeometry(12, 8, 150, 20);
  deviceNameTipsIcon = new QLabel(this);
  deviceNameTipsIcon->setObjectName(QStringLiteral("deviceNameTipsIcon"));
  deviceNameTipsIcon->setGeometry(164, 11, 14, 14);
  customTagsView = new QWidget(this);
  customTagsView->setObjectName(QStringLiteral("customTagsView"));
  customTagsView->setGeometry(12, 32, 204, 18);
  castStatusLabel = textLabel(this, "castStatusLabel");
  castStatusLabel->setGeometry(170, 10, 56, 16);
  castStatusButton = new QPushButton(this);
  castStatusButton->setObjectName(QStringLiteral("castStatusButton"));
  castStatusButton->setGeometry(172, 8, 48, 24);
  castStatusButton->setFlat(true);
  connect(castStatusButton, &QPushButton::clicked, this, [this] { castStatusButtonAction(); });
  bottomBackgroundView = new QWidget(this);
  bottomBackgroundView->setObjectName(QStringLiteral("bottomBackgroundView"));
  // Reaches down to 106, past the starting height of 68. configure() fits it to the row later: a
  // height of 106 gives 50, and the model's default of 40 gives 0 instead of -16.
  bottomBackgroundView->setGeometry(0, 56, 228, 50);
  tipsLabel = textLabel(bottomBackgroundView, "tipsLabel");
  tipsLabel->setWordWrap(true);
  tipsLabel->setGeometry(12, 4, 204, 42);
  ViewLayer::of(this).setCornerRadius(4);
  castStatusImage = new QLabel(this);
  castStatusImage->setObjectName(QStringLiteral("castStatusImage"));
  castStatusImage->setGeometry(200, 1, 14, 14);
  setImage(castStatusImage, QStringLiteral("cast_panel_statu_transitioning"));
  ViewLayer::of(bottomBackgroundView);
  setStatusViews(castStatusImage, castStatusLabel, castStatusButton);
  updateTheme();
  observeTheme();
  buildTags();
}

// The name is recorded even if no picture is found. In that case the icon is cleared, so the one
// of an earlier row does not stay.
void CastQJTVServiceItem::setButtonImage(const QString& name) {
  castStatusButton->setProperty("imageName", name);
  const QImage image = NamedImage::named(name);
  castStatusButton->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

// Can be called again with a row of another kind, so each case sets the visibility of the same six
// views; a case that left one out would show what the previous row left there. A null row reaches
// the base class but changes none of the views here.
void CastQJTVServiceItem::configure(const CastRowItemPtr& row) {
  CastDeviceCell::configure(row);
  if (!row) return;
  tipsLabel->setFont(systemFont(12));
  castStatusButton->setText(QString());
  // The row's height decides where the bottom part sits.
  bottomBackgroundView->setGeometry(0, 56, width(), std::max(0, height() - 56));
  switch (row->qjtvType) {
    case DeviceStatu::unkown:
      deviceName->setText(LocalizedString::cast_qjtv_name());
      deviceName->setToolTip(QString());
      tipsLabel->setHidden(false);
      tipsLabel->setText(LocalizedString::cast_qjtv_install_tips());
      castStatusImage->setHidden(true);
      castStatusLabel->setHidden(true);
      castStatusButton->setHidden(false);
      setButtonImage(QStringLiteral("cast_instalTutoria_btn"));
      bottomBackgroundView->setHidden(false);
      deviceNameTipsIcon->setHidden(true);
      break;
    case DeviceStatu::normal: {
      deviceName->setText(row->friendlyName);
      deviceName->setToolTip(plainToolTip(row->friendlyName));
      tipsLabel->setHidden(true);
      castStatusImage->setHidden(false);
      castStatusLabel->setHidden(false);
      castStatusButton->setHidden(true);
      setButtonImage(QStringLiteral("cast_statu_unknow"));
      bottomBackgroundView->setHidden(true);
      deviceNameTipsIcon->setHidden(true);
      // Only the connected device reports its own state; another one found in the network counts
      // as 0. The pointer is tested first, so state() is not called on a null device.
      const qint64 state = row->deviceInfo && CastFacts::shared().isCurrentConnect(row->deviceInfo)
                               ? row->deviceInfo->state()
                               : 0;
      // Comes after the views were shown above, so that the hiding for an unlisted state has the
      // last word.
      if (!applyStateLook(state)) {
        // A state outside the table: nothing of the status shows.
        castStatusImage->setHidden(true);
        castStatusLabel->setHidden(true);
        castStatusLabel->setText(QStringLiteral("default"));
      }
      break;
    }
    case DeviceStatu::astray:
      deviceName->setText(row->friendlyName);
      deviceName->setToolTip(plainToolTip(row->friendlyName));
      tipsLabel->setHidden(false);
      tipsLabel->setText(LocalizedString::cast_qjtv_astray_tips());
      castStatusImage->setHidden(true);
      castStatusLabel->setHidden(false);
      // Without showLastUsing the label stays visible but empty, which also removes a status text
      // from an earlier binding.
      castStatusLabel->setText(row->showLastUsing ? LocalizedString::cast_status_last_used()
                                                  : QString());
      castStatusButton->setHidden(true);
      bottomBackgroundView->setHidden(false);
      deviceNameTipsIcon->setHidden(false);
      deviceNameTipsIcon->setToolTip(
          plainToolTip(LocalizedString::cast_qjtv_not_detected() + row->friendlyName));
      break;
  }
}

void CastQJTVServiceItem::buildTags() {
  // Direct children only: deleting a tag also deletes the label inside it, so a recursive list
  // would hold pointers to labels already gone. The deletion is immediate, so old and new tags are
  // not shown together.
  for (QWidget* child :
       customTagsView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    delete child;
  const auto configured = AppConfigService::config().cast.qjtv_tags;
  const QStringList tags = configured && !configured->isEmpty() ? *configured : builtInTags();
  const QFont font = tagFont();
  const QFontMetricsF metrics(font);
  const QjCastColor colors;
  QColor background = Qt::white;
  if (QjCastColor::dark()) background.setAlphaF(0.15f);
  // Measured with the same font the labels get below; with another one the frames would not fit
  // their texts.
  const auto frames = cast_cell::tagFrames(
      tags, [&](const QString& text) { return metrics.horizontalAdvance(text); });
  for (size_t i = 0; i < frames.size(); ++i) {
    auto* tag = new QWidget(customTagsView);
    tag->setObjectName(QStringLiteral("castTag"));
    tag->setGeometry(frames[i].toRect());
    ViewLayer& layer = ViewLayer::of(tag);
    layer.setCornerRadius(4);
    layer.setBackgroundColor(background);
    auto* label = new QLabel(tags[int(i)], tag);
    label->setObjectName(QStringLiteral("castTagLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAutoFillBackground(false);
    label->setGeometry(QRectF(2, 1.5, frames[i].width(), 18).toRect());
    setTextColor(label, colors.secondaryColor());
    // A child added to a parent that is already visible stays hidden until shown, which is the
    // case when the tags are rebuilt on a theme change.
    tag->show();
  }
}

// With no row bound, as during construction, only the colours and tags are set.
void CastQJTVServiceItem::updateTheme() {
  const QjCastColor colors;
  ViewLayer::of(this).setBackgroundColor(colors.cellBGColor());
  ViewLayer::of(bottomBackgroundView).setBackgroundColor(colors.cellBGColor());
  setTextColor(deviceName, colors.titleColor());
  setTextColor(tipsLabel,
               QjCastColor::dark() ? QColor(Qt::white) : QColor::fromRgbF(0.4f, 0.4f, 0.4f));
  setTextColor(castStatusLabel, colors.secondaryColor());
  if (viewModel_) configure(viewModel_);
  buildTags();
}

// Tests the row at the time of the click, not when it was bound. The handler is tested too,
// because calling an empty std::function throws.
void CastQJTVServiceItem::castStatusButtonAction() {
  if (viewModel_ && viewModel_->qjtvType == DeviceStatu::normal && viewModel_->mouseDownHandler) {
    viewModel_->mouseDownHandler();
  }
}
