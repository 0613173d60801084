/*
 * Builds the hover box from an image label and a time band, and places and colours them. The
 * constructor styles the box once and then again on each theme change, for as long as the observer
 * token is held. The caller sizes the box before fill, which lays out both parts from the current
 * height and shows the box.
 */
#include "Thumbnail/ThumbnailViewController.h"

#include <QPixmap>
#include <cmath>

#include "JVTheme/ThemeColorManager.h"
#include "platform/NotificationCenter.h"

namespace {
// Alpha is written on the 0 to 255 scale, like the other three channels.
QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}
QColor themeColor(int object) {
  return ThemeColorManager::color(static_cast<EnumUiObject>(object), EnumShowState::normal);
}
}  // namespace

ThumbnailViewController::ThumbnailViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("thumbnailBox"));
  setAttribute(Qt::WA_StyledBackground, true);
  imageView = new QLabel(this);
  imageView->setScaledContents(true);
  textBgView = new QWidget(this);
  textBgView->setObjectName(QStringLiteral("thumbnailBand"));
  textBgView->setAttribute(Qt::WA_StyledBackground, true);
  timeTextField = new QLabel(textBgView);
  timeTextField->setAlignment(Qt::AlignCenter);
  // Fixed once, relative to the band, so the text moves along when fill moves the band.
  timeTextField->setGeometry(0, 0, kWidth, kBand);
  QFont font = timeTextField->font();
  font.setPixelSize(10);
  timeTextField->setFont(font);
  applyStyle();
  // Recoloured at once, shown or hidden.
  themeToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [this](const jv::Notification&) { applyStyle(); });
}

ThumbnailViewController::~ThumbnailViewController() {
  // The observer captures this, so it must not stay registered after the box is gone.
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
}

void ThumbnailViewController::fill(const QImage& image, const QString& timeText,
                                   double imageHeight) {
  timeTextField->setText(timeText);
  // Rounded to whole pixels and never negative: 50.625 becomes 51. In a box 67 high the band then
  // starts at 51 and the image at 67 - 16 - 51 = 0.
  const int h = std::max(0, static_cast<int>(std::lround(imageHeight)));
  // Qt counts from the top: the band is the box's bottom 16 points.
  const int boxHeight = height();
  textBgView->setGeometry(0, boxHeight - kBand, kWidth, kBand);
  imageView->setGeometry(0, boxHeight - kBand - h, kWidth, h);
  imageView->setPixmap(QPixmap::fromImage(image));
  show();
  // Puts the box above its sibling widgets in the window.
  raise();
  update();
}

void ThumbnailViewController::applyStyle() {
  setStyleSheet(
      QStringLiteral(
          "#thumbnailBox { background: transparent; border: 0px solid %1; border-radius: 4px; }"
          "#thumbnailBand { background: %2; border: 0px; border-radius: 0px; }")
          .arg(rgba(themeColor(50)), rgba(themeColor(51))));
  timeTextField->setStyleSheet(
      QStringLiteral("color: %1; background: transparent").arg(rgba(themeColor(11))));
}
