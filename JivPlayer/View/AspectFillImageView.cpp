/*
 * Scales the image to cover the widget, centres it and lets the painter's clip cut the rest.
 */
#include "View/AspectFillImageView.h"

#include <QPainter>
#include <algorithm>

AspectFillImageView::AspectFillImageView(QWidget* parent) : QWidget(parent) {}

void AspectFillImageView::setImage(const QImage& image) {
  image_ = image;
  update();
}

QRectF AspectFillImageView::fillRect(QSizeF imageSize, QRectF bounds) {
  // An empty image size would divide by zero below.
  if (imageSize.isEmpty() || bounds.isEmpty()) return bounds;
  // The larger ratio covers both sides: 100 x 50 in bounds of 100 x 100 gives scale 2, drawn 200 x
  // 100 from x -50.
  const double scale =
      std::max(bounds.width() / imageSize.width(), bounds.height() / imageSize.height());
  const QSizeF drawn = imageSize * scale;
  return QRectF(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                drawn.width(), drawn.height());
}

void AspectFillImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.setClipRect(rect());  // the overflow is cut off
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(fillRect(QSizeF(image_.size()), QRectF(rect())), image_);
}
