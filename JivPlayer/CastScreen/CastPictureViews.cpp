/*
 * Loads named images, paints them in labels and buttons, and ties widgets to theme changes. The
 * picture setters of the two widget classes store the image and ask for a repaint; painting uses
 * only what was stored, so no image is looked up then.
 */
#include "CastScreen/CastPictureViews.h"

#include <QPainter>

#include "JVBasicService/NamedImage.h"
#include "JVTheme/ThemeColorManager.h"
#include "platform/NotificationCenter.h"

namespace cast_picture {

QString nameOf(const QWidget* view) { return view->property("imageName").toString(); }

// Scales to the label's size at this moment, so set the geometry first; a later resize does not
// rescale. A 28 by 14 image in a 14 by 14 label becomes 14 by 7. A null image clears the picture.
void setLabelPicture(QLabel* label, const QString& name) {
  label->setProperty("imageName", name);
  const QImage image = NamedImage::named(name);
  label->setPixmap(image.isNull()
                       ? QPixmap()
                       : QPixmap::fromImage(image).scaled(label->size(), Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
}

void observeTheme(QWidget* view, std::function<void()> apply) {
  jv::NotificationCenter& center = jv::NotificationCenter::defaultCenter();
  const auto token =
      center.addObserver(ThemeColorManager::themeChangedNotification,
                         [apply = std::move(apply)](const jv::Notification&) { apply(); });
  // The centre holds the callback independently of the view; without this removal `apply` would
  // still run after the widget is gone.
  QObject::connect(view, &QObject::destroyed,
                   [token] { jv::NotificationCenter::defaultCenter().removeObserver(token); });
}

void setTextColor(QWidget* view, const QColor& color) {
  QPalette palette = view->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  view->setPalette(palette);
}

}  // namespace cast_picture

namespace {
// The named images come at 1x and 2x: the 2x one when the screen wants it.
QImage pictureFor(const QWidget* view, const QString& name) {
  if (name.isEmpty()) return {};
  // A ratio such as 1.25 already tries the 2x image; when that is missing the 1x one serves.
  if (view->devicePixelRatioF() > 1.0) {
    QImage sharp = NamedImage::named(name + QStringLiteral("@2x"));
    if (!sharp.isNull()) {
      sharp.setDevicePixelRatio(2.0);
      return sharp;
    }
  }
  return NamedImage::named(name);
}
}  // namespace

CastPictureLabel::CastPictureLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAttribute(Qt::WA_TranslucentBackground);
}

// The 1x or 2x image is chosen for the pixel ratio at this call; moving to another screen does not
// choose again.
void CastPictureLabel::setPicture(const QString& name) {
  setProperty("imageName", name);
  picture_ = pictureFor(this, name);
  update();
}

void CastPictureLabel::paintEvent(QPaintEvent* event) {
  if (!picture_.isNull()) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the whole widget without keeping proportions, and drawn before the base class
    // so that text lies on top.
    p.drawImage(QRectF(rect()), picture_);
  }
  QLabel::paintEvent(event);
}

CastPictureButton::CastPictureButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void CastPictureButton::setBackgroundPicture(const QString& name) {
  backgroundName_ = name;
  setProperty("imageName", name);
  background_ = pictureFor(this, name);
  update();
}

void CastPictureButton::setIconPicture(const QString& name) {
  setProperty("iconName", name);
  icon_ = pictureFor(this, name);
  // The icon counts in sizeHint, so the layout must be told; the background does not and needs
  // only a repaint.
  updateGeometry();
  update();
}

void CastPictureButton::setTitleColor(const QColor& color) {
  titleColor_ = color;
  update();
}

void CastPictureButton::setUnderline(bool underline) {
  underline_ = underline;
  update();
}

// A 28 by 28 pixel icon at ratio 2 counts as 14 wide; with text 40 wide the width is 14 + 4 + 40 +
// 12 = 70. The gap of 4 applies only when both icon and text are there.
QSize CastPictureButton::sizeHint() const {
  const QSize iconSize = icon_.isNull() ? QSize() : (icon_.size() / icon_.devicePixelRatio());
  const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text());
  const int gap = iconSize.isEmpty() || textWidth == 0 ? 0 : 4;
  return QSize(iconSize.width() + gap + textWidth + (textWidth ? 12 : 0),
               std::max(iconSize.height(), text().isEmpty() ? 0 : fontMetrics().height() + 8));
}

void CastPictureButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so it dims background, icon and title alike.
  if (!isEnabled()) p.setOpacity(0.5);
  if (!background_.isNull()) p.drawImage(QRectF(rect()), background_);
  const QSizeF iconSize =
      icon_.isNull() ? QSizeF() : QSizeF(icon_.size()) / icon_.devicePixelRatio();
  QFont f = font();
  f.setUnderline(underline_);
  p.setFont(f);
  const QFontMetrics metrics(f);
  const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  const qreal gap = iconSize.isEmpty() || textWidth == 0 ? 0 : 4;
  // Centres icon, gap and text as one block: at width 100, with an icon 14 wide and text 40 wide,
  // x starts at (100 - 58) / 2 = 21 and the text at 39.
  qreal x = (width() - (iconSize.width() + gap + textWidth)) / 2.0;
  if (!iconSize.isEmpty()) {
    p.drawImage(QRectF(QPointF(x, (height() - iconSize.height()) / 2.0), iconSize), icon_);
    x += iconSize.width() + gap;
  }
  if (textWidth > 0) {
    p.setPen(titleColor_);
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
}
