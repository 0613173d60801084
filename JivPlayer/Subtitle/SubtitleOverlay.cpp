/*
 * Turns a snapshot of the subtitle layer into up to three centred white texts painted on a copy of
 * a captured frame. `linesOf` picks the texts by place, `fontPixelSize` scales the font to the
 * image, and `draw` measures, places and paints them. All input arrives in the arguments, so no
 * lock is needed here.
 */
#include "Subtitle/SubtitleOverlay.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace subtitle_overlay {

Lines linesOf(const Snapshot& snapshot) {
  if (snapshot.hidden || snapshot.texts.isEmpty()) return {};
  const auto& t = snapshot.texts;
  return {t.value("7") + t.value("8") + t.value("9"), t.value("4") + t.value("5") + t.value("6"),
          t.value("2")};
}

// A size of 50 on an image 720 high gives 720 * 50 / 1000 = 36 pixels.
double fontPixelSize(double imageHeight, double size) { return imageHeight * size / 1000.0; }

QImage draw(const QImage& frame, const Snapshot& snapshot) {
  const Lines lines = linesOf(snapshot);
  // With nothing to draw the frame goes back untouched, in its own pixel format.
  if (lines.top.isEmpty() && lines.middle.isEmpty() && lines.bottom.isEmpty()) return frame;
  QImage out = frame.convertToFormat(QImage::Format_RGB32);
  const double pixelSize = fontPixelSize(out.height(), snapshot.size);
  if (pixelSize <= 0) return out;
  QFont font(snapshot.fontName);
  // The fraction is dropped, and the floor of 1 is there because Qt refuses a pixel size of 0.
  font.setPixelSize(std::max(1, static_cast<int>(pixelSize)));
  QPainter painter(&out);
  painter.setFont(font);
  painter.setPen(Qt::white);
  const double width = out.width() - 20;
  // Heights in the view's points are measured from the bottom; the frame may
  // be in pixels, so the view height is what the places are worked out from.
  const double viewHeight = snapshot.viewHeight > 0 ? snapshot.viewHeight : out.height();
  const auto place = [&](const QString& text, int code) {
    if (text.isEmpty()) return;
    const QRectF box = QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1000),
                                                        Qt::AlignHCenter | Qt::TextWordWrap, text);
    const double h = box.height();
    // `yUp` is the box's lower edge counted from the bottom. With view and image both 720 high, a
    // box of 40 at the top has `yUp` 680 and is drawn from row 0.
    double yUp = code == 8 ? viewHeight - h : code == 5 ? (viewHeight - h) * 0.5 : snapshot.bottomY;
    const double yDown = out.height() - yUp - h;  // Qt counts from the top
    painter.drawText(QRectF(10, yDown, width, h), Qt::AlignHCenter | Qt::TextWordWrap, text);
  };
  place(lines.top, 8);
  place(lines.middle, 5);
  place(lines.bottom, 2);
  return out;
}

}  // namespace subtitle_overlay
