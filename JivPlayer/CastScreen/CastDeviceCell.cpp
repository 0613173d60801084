/*
 * Draws the cast status of a device row and reacts to the pointer over it. The decisions come from
 * the cast_cell functions, which return flags; the methods here apply those flags to the icon,
 * label and button. setStatusViews must run before any status or hover call, since the three views
 * are null until then. Both the look of a cast state and the idle look are drawn through
 * showStatus.
 */
#include "CastScreen/CastDeviceCell.h"

#include <QPixmap>
#include <QTextDocument>
#include <cmath>
#include <limits>

#include "CastScreen/CastFacts.h"
#include "CastScreen/QjCastColor.h"
#include "JVBasicService/MouseTracker.h"
#include "JVBasicService/NSView.h"
#include "JVBasicService/NamedImage.h"
#include "JVBasicService/ViewLayer.h"

CastDeviceCell::CastDeviceCell(cast_cell::Cell kind, QWidget* parent)
    : CastBaseCellView(parent), kind_(kind) {}

// Hover events go to the virtual handlers, so an override in a subclass receives them.
void CastDeviceCell::setStatusViews(QLabel* icon, QLabel* label, QPushButton* button) {
  icon_ = icon;
  label_ = label;
  button_ = button;
  hovers_.on(this, [this](bool inside) { inside ? mouseEntered() : mouseExited(); });
}

// Text that Qt would not take for markup is returned unchanged. Other text is escaped and wrapped
// as preformatted, which keeps its spaces and line breaks.
QString CastDeviceCell::plainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

QString CastDeviceCell::imageNameOf(const QWidget* view) {
  return view->property("imageName").toString();
}

// The name is stored before the picture is loaded, so imageNameOf reports it even when no picture
// is found. The picture is scaled to the icon's present size, so the icon needs its geometry
// first.
void CastDeviceCell::setImage(QLabel* icon, const QString& name) {
  icon->setProperty("imageName", name);
  const QImage image = name.isEmpty() ? QImage() : NamedImage::named(name);
  icon->setPixmap(image.isNull()
                      ? QPixmap()
                      : QPixmap::fromImage(image).scaled(icon->size(), Qt::KeepAspectRatio,
                                                         Qt::SmoothTransformation));
}

void CastDeviceCell::showStatus(bool idle, const QString& text, const QString& image) {
  // Without a bound row the cell counts as not last used and as 40 high.
  const bool last = viewModel_ && viewModel_->isLastCastDevice();
  const double height = viewModel_ ? viewModel_->rowHeight : 40;
  const cast_cell::Status s = cast_cell::status(idle, text, image, last, height);
  button_->setHidden(s.buttonHidden);
  icon_->setHidden(s.iconHidden);
  label_->setHidden(s.labelHidden);
  setImage(icon_, s.image);
  label_->setText(s.text);
  // A binding stops what an earlier one started before it starts anew, so
  // that a cell never turns twice as fast.
  NSView::stopRefreshAnimation(icon_);
  if (s.rotate) NSView::startRefreshAnimation(icon_, 1.0, true, false, -2 * M_PI);
}

bool CastDeviceCell::isCurrent() const {
  return viewModel_ && viewModel_->deviceInfo &&
         CastFacts::shared().isCurrentConnect(viewModel_->deviceInfo);
}

qint64 CastDeviceCell::deviceState() const {
  return viewModel_ && viewModel_->deviceInfo ? viewModel_->deviceInfo->state() : 0;
}

bool CastDeviceCell::applyStateLook(qint64 state) {
  const cast_cell::StateLook look = cast_cell::stateLook(kind_, state);
  switch (look.kind) {
    case cast_cell::StateLook::idle:
      showIdle();
      return true;
    case cast_cell::StateLook::shown: {
      // In a cell of the other kind that is 40 high, y is 40 / 2 - 7 = 13, which centres the 14
      // high icon. In a TV cell 68 high it is 68 - 27 = 41.
      const int y = kind_ == cast_cell::Cell::other ? height() / 2 - 7 : height() - 27;
      icon_->setGeometry(width() - look.iconOffset, y, 14, 14);
      showStatus(false, look.text, look.image);
      return true;
    }
    case cast_cell::StateLook::unknown:
      return false;
  }
  return false;
}

void CastDeviceCell::mouseEntered() {
  ViewLayer& layer = ViewLayer::of(this);
  layer.setCornerRadius(4);
  layer.setBorderColor(QjCastColor().brandColor());
  layer.setBorderWidth(1);
  // A TV row whose type is not normal gets only the border.
  if (kind_ == cast_cell::Cell::qjtv &&
      (!viewModel_ || viewModel_->qjtvType != DeviceStatu::normal))
    return;
  const CastFacts& facts = CastFacts::shared();
  const cast_cell::Hover hover =
      cast_cell::entered(facts.castPanelHidden(), facts.isCastting(), isCurrent(), deviceState());
  // showIdle sets the visibility of all three views, so it must come before the flags that change
  // the button or the icon.
  if (hover.idleFirst) showIdle();
  if (hover.showButton) button_->setHidden(false);
  if (hover.hideIcon) icon_->setHidden(true);
}

void CastDeviceCell::mouseExited() {
  // This is the smallest positive double, not zero. The corner radius and border colour stay set.
  ViewLayer::of(this).setBorderWidth(std::numeric_limits<double>::min());
  if (kind_ == cast_cell::Cell::qjtv &&
      (!viewModel_ || viewModel_->qjtvType != DeviceStatu::normal))
    return;
  const cast_cell::Hover hover = cast_cell::exited(CastFacts::shared().isCastting());
  if (hover.idleFirst) showIdle();
  if (hover.hideButton) button_->setHidden(true);
  // The label is read after showIdle, so the icon follows the state just drawn.
  if (hover.iconFollowsLabel) icon_->setHidden(label_->isHidden());
}
