// The player's few image operations, on QImage: resizing by redrawing,
// loading by name, turning about the centre, mirroring the rows, JPEG
// encoding at a quality, drawing a caption line into a copy, and taking the
// frame the player core hands over as an image. The still and animated
// captures and the thumbnail cache use them; each call draws on the calling
// thread and makes a new image, nothing is cached.
//
// QImage rows run top-down, so the image is its own "cgImage" and a frame of
// the player core needs no re-ordering; `flipped()` still mirrors the rows
// for the callers that turn a bottom-up picture upright.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

struct NSImage {
  // The image itself; none for a null image.
  static std::optional<QImage> cgImage(const QImage& image);
  // A new image of `size` (aspect not kept), drawn with smooth scaling.
  static QImage resizeTo(const QImage& image, QSizeF size);
  // The application's image of that name (NamedImage), none when missing.
  static std::optional<QImage> imageWithName(const QString& name);
  // A new w x h image with the source drawn over a clear canvas.
  static QImage resizeImageWithW(const QImage& image, double w, double h);
  // A new image of the same size, turned counterclockwise by `degrees` about
  // its centre; corners that leave the canvas are cut off.
  static QImage rotated(const QImage& image, double degrees);
  // A new image of the same size, mirrored top to bottom.
  static QImage flipped(const QImage& image);
  // JPEG bytes at `compression` (0 worst .. 1 best); none for a null image
  // or when encoding fails.
  static std::optional<QByteArray> jpegData(const QImage& image, float compression);

  // Where a caption goes: what the window knows at the moment of the call.
  // `playerViewHeight` is none without a main window or player view.
  struct CaptionContext {
    double bottomCenterTextFieldY = 10;  // the subtitle manager's bottom line
    std::optional<double> playerViewHeight;
  };
  struct CaptionLayout {
    QFont font;
    qreal pointSize = 0;
    // The text's rectangle in image coordinates (origin bottom left, as the
    // position codes measure) and in the image's own top-down rows.
    QRectF rectFromBottom;
    QRectF rect;
  };
  // The caption's font and rectangle on an image of `size`, or none when the
  // position needs the player view and there is none.
  static std::optional<CaptionLayout> captionLayout(QSizeF size, const QString& text,
                                                    const QString& fontName, int position,
                                                    double fontScale,
                                                    const CaptionContext& context);
  // A copy of the image with `text` drawn centred in the caption rectangle
  // (position codes 2 bottom line, 5 middle, 8 top, others 10 above the
  // bottom edge). Without the player view, codes 5 and 8 give the plain copy.
  static QImage drawingCaption(const QImage& image, const QString& text, const QString& fontName,
                               const QColor& color, int position, double fontScale,
                               const CaptionContext& context);

  // The player core's frame as an image in device RGB; none without a frame.
  static std::optional<QImage> fromTexture(const std::optional<QImage>& frame);
};
