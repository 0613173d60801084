// A button that shows only an image: no border, no bezel, no title. While it
// is held down it shows its alternate image (the same image unless changed).
#pragma once

#include <QAbstractButton>
#include <QImage>

class ImageButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ImageButton(QWidget* parent = nullptr);

  QImage image() const { return image_; }
  void setImage(const QImage& image);
  QImage alternateImage() const { return alternateImage_; }
  void setAlternateImage(const QImage& image);

  QSize sizeHint() const override;

 protected:
  // Draws the image scaled into the button, keeping its aspect ratio,
  // centred. A null image draws nothing.
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  QImage alternateImage_;
};
