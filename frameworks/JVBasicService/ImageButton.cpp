/*
 * Paints one of two images in a button, chosen by its pressed state and repainted whenever either
 * is replaced.
 */
#include "JVBasicService/ImageButton.h"

#include <QPainter>

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {}

void ImageButton::setImage(const QImage& image) {
  image_ = image;
  update();
}

void ImageButton::setAlternateImage(const QImage& image) {
  alternateImage_ = image;
  update();
}

QSize ImageButton::sizeHint() const { return size(); }

void ImageButton::paintEvent(QPaintEvent*) {
  const QImage& shown = isDown() ? alternateImage_ : image_;
  if (shown.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A 100x50 image in a 40x40 button scales to 40x20, and moveCenter() then puts its top edge at y
  // = 10.
  QSizeF target = QSizeF(shown.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  QRectF area(QPointF(0, 0), target);
  area.moveCenter(QRectF(rect()).center());
  painter.drawImage(area, shown);
}
