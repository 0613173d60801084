// The hover box over the progress bar: the preview image with its time in a
// 16-point band at the bottom, 90 points wide.
#pragma once

#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>

class ThumbnailViewController : public QWidget {
 public:
  static constexpr int kWidth = 90;
  static constexpr int kBand = 16;

  explicit ThumbnailViewController(QWidget* parent);
  ~ThumbnailViewController() override;

  // The preview and its time; the image `imageHeight` high above the band.
  void fill(const QImage& image, const QString& timeText, double imageHeight);
  // Colours of the current theme: border (UI object 50), band (51), text (11).
  void applyStyle();

  QLabel* imageView;
  QWidget* textBgView;
  QLabel* timeTextField;

 private:
  std::uint64_t themeToken_ = 0;
};
