#include "JVBasicService/NSImage.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QTextOption>
#include <cmath>

#include "JVBasicService/NamedImage.h"

namespace {

QSize pixelSize(QSizeF size) {
  return QSize(std::max(0, static_cast<int>(std::lround(size.width()))),
               std::max(0, static_cast<int>(std::lround(size.height()))));
}

QImage clearCanvas(QSize size) {
  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  return canvas;
}

}  // namespace

std::optional<QImage> NSImage::cgImage(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  return image;
}

QImage NSImage::resizeTo(const QImage& image, QSizeF size) {
  QImage canvas = clearCanvas(pixelSize(size));
  if (canvas.isNull() || image.isNull()) return canvas;
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setCompositionMode(QPainter::CompositionMode_Source);  // copy
  painter.drawImage(QRectF(QPointF(0, 0), size), image, QRectF(image.rect()));
  painter.end();
  return canvas;
}

std::optional<QImage> NSImage::imageWithName(const QString& name) {
  QImage image = NamedImage::named(name);
  if (image.isNull()) return std::nullopt;
  return image;
}

QImage NSImage::resizeImageWithW(const QImage& image, double w, double h) {
  // A QImage holds a single bitmap already, so the redrawn canvas is the
  // result; no round trip through an encoding is needed to drop others.
  QImage canvas = clearCanvas(pixelSize(QSizeF(w, h)));
  if (canvas.isNull() || image.isNull()) return canvas;
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(0, 0, w, h), image, QRectF(image.rect()));
  painter.end();
  return canvas;
}

QImage NSImage::rotated(const QImage& image, double degrees) {
  QImage canvas = clearCanvas(image.size());
  if (canvas.isNull()) return canvas;
  const double w = image.width(), h = image.height();
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.translate(w / 2, h / 2);
  painter.rotate(-degrees);  // rows run down: a negative turn is counterclockwise on screen
  painter.translate(-w / 2, -h / 2);
  painter.drawImage(QRectF(0, 0, w, h), image, QRectF(image.rect()));
  painter.end();
  return canvas;
}

QImage NSImage::flipped(const QImage& image) {
  if (image.isNull()) return QImage();
  return image.mirrored(false, true);
}

std::optional<QByteArray> NSImage::jpegData(const QImage& image, float compression) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(std::clamp(static_cast<int>(std::lround(compression * 100.0f)), 0, 100));
  // JPEG has no alpha: a translucent image is put over black, as the
  // platform encoder does.
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32)) || bytes.isEmpty())
    return std::nullopt;
  return bytes;
}

std::optional<NSImage::CaptionLayout> NSImage::captionLayout(QSizeF size, const QString& text,
                                                             const QString& fontName, int position,
                                                             double fontScale,
                                                             const CaptionContext& context) {
  const double w = size.width(), h = size.height();
  if ((position == 5 || position == 8) && !context.playerViewHeight) return std::nullopt;
  CaptionLayout layout;
  layout.pointSize = fontScale > 0 ? h / 10.0 / (100.0 / fontScale) : 0;
  // A font the desktop lacks falls back to the default family, so the
  // caption still shows; sizes are image pixels.
  layout.font = QFontDatabase::families().contains(fontName) ? QFont(fontName) : QFont();
  layout.font.setPixelSize(std::max(1, static_cast<int>(std::lround(layout.pointSize))));
  const QFontMetricsF metrics(layout.font);
  const double t =
      text.isEmpty()
          ? 0
          : metrics.boundingRect(QRectF(0, 0, w, 1000), Qt::AlignHCenter | Qt::TextWordWrap, text)
                .height();
  double y = 10;
  switch (position) {
    case 2:
      y = context.bottomCenterTextFieldY;
      break;
    case 5:
      y = (*context.playerViewHeight - t) * 0.5;
      break;
    case 8:
      y = *context.playerViewHeight - t;
      break;
    default:
      break;
  }
  layout.rectFromBottom = QRectF(10, y, w - 20, t);
  layout.rect = QRectF(10, h - y - t, w - 20, t);
  return layout;
}

QImage NSImage::drawingCaption(const QImage& image, const QString& text, const QString& fontName,
                               const QColor& color, int position, double fontScale,
                               const CaptionContext& context) {
  QImage canvas = clearCanvas(image.size());
  if (canvas.isNull()) return canvas;
  QPainter painter(&canvas);
  painter.drawImage(0, 0, image);
  const auto layout =
      captionLayout(QSizeF(image.size()), text, fontName, position, fontScale, context);
  if (!layout) {
    painter.end();
    return canvas;
  }
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(layout->font);
  painter.setPen(color);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WordWrap);
  painter.drawText(layout->rect, text, option);
  painter.end();
  return canvas;
}

std::optional<QImage> NSImage::fromTexture(const std::optional<QImage>& frame) {
  if (!frame || frame->isNull()) return std::nullopt;
  QImage image = frame->convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  return image;
}
