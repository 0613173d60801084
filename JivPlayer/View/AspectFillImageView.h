// An image view that fills its bounds with the image, keeping the image's
// aspect ratio and cutting off what overflows on both sides equally.
#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

class AspectFillImageView : public QWidget {
 public:
  explicit AspectFillImageView(QWidget* parent = nullptr);

  QImage image() const { return image_; }
  void setImage(const QImage& image);

  // Where an image of `imageSize` is drawn to fill `bounds`.
  static QRectF fillRect(QSizeF imageSize, QRectF bounds);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

// A plain view whose origin is its top left. Qt's widgets all are; the
// class names the panels' container views.
class FlippedView : public QWidget {
 public:
  using QWidget::QWidget;
  static constexpr bool isFlipped() { return true; }
};
