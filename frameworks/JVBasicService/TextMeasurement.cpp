/*
 * Measures text by laying it out line by line with Qt's text layout and keeping the widest line
 * and the lowest bottom edge. The measuring methods differ in the bounds, wrap rule and spacing
 * they pass to one shared routine, and in which side of the result they return. File name
 * truncation is decided elsewhere and is lent a height measurement as a callback.
 */
#include "JVBasicService/TextMeasurement.h"

#include <QTextLayout>
#include <algorithm>
#include <limits>

#include "JVBasicService/FileNameTruncation.h"

namespace {

// The layout engine keeps positions in fixed point; wider bounds than this
// mean "no bound" in practice and are clamped so they stay representable.
constexpr qreal kUnbounded = 1.0e6;

QSizeF layOut(const QString& text, const QFont& font, qreal width, qreal heightBound,
              QTextOption::WrapMode wrap, qreal lineSpacing, bool clipToWidth) {
  if (text.isEmpty()) return {0, 0};
  QString paragraphs = text;
  // QTextLayout breaks a line at the separator character but not at a line feed.
  paragraphs.replace(QLatin1Char('\n'), QChar::LineSeparator);
  const qreal lineWidth = std::clamp<qreal>(width, 0, kUnbounded);

  QTextLayout layout(paragraphs, font);
  QTextOption option;
  option.setWrapMode(wrap);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal bottom = 0;
  qreal widest = 0;
  for (int lines = 0;; ++lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLeadingIncluded(true);
    line.setLineWidth(wrap == QTextOption::NoWrap ? kUnbounded : lineWidth);
    const qreal top = lines == 0 ? 0 : bottom + lineSpacing;
    // Stops before bottom and widest change, so a bound lower than the first line gives 0 x 0.
    if (top + line.height() > heightBound) break;
    line.setPosition(QPointF(0, top));
    bottom = top + line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  // Unwrapped lines are laid out at kUnbounded and may exceed the asked width; clipToWidth cuts
  // the result back.
  return {clipToWidth ? std::min(widest, lineWidth) : widest, bottom};
}

QTextOption::WrapMode wrapModeFor(NSLineBreakMode mode) {
  switch (mode) {
    case NSLineBreakMode::byWordWrapping:
      return QTextOption::WrapAtWordBoundaryOrAnywhere;
    case NSLineBreakMode::byCharWrapping:
      return QTextOption::WrapAnywhere;
    default:
      return QTextOption::NoWrap;
  }
}

}  // namespace

qreal TextMeasurement::widthWith(const QString& text, const QFont& font) {
  return layOut(text, font, kUnbounded, std::numeric_limits<qreal>::infinity(), QTextOption::NoWrap,
                0, false)
      .width();
}

qreal TextMeasurement::heightWith(const QString& text, qreal width, qreal lineSpacing,
                                  const QFont& font) {
  return layOut(text, font, width, std::numeric_limits<float>::max(),
                QTextOption::WrapAtWordBoundaryOrAnywhere, lineSpacing, false)
      .height();
}

qreal TextMeasurement::widthHeight(const QString& text, QSizeF size, const QFont& font) {
  // Qualified because the parameter size hides the method.
  return TextMeasurement::size(text, font, size, NSLineBreakMode::byWordWrapping).height();
}

QSizeF TextMeasurement::size(const QString& text, const QFont& font, QSizeF size,
                             NSLineBreakMode mode) {
  const QTextOption::WrapMode wrap = wrapModeFor(mode);
  return layOut(text, font, size.width(), size.height(), wrap, 0, wrap == QTextOption::NoWrap);
}

QString TextMeasurement::truncatedFileNameText(const QString& name, qreal width, const QFont& font,
                                               int numberOfLines, int tailLengthAfterDot) {
  // The callback borrows the font by reference, so it is valid only during this call.
  return FileNameTruncation::truncatedFileNameText(
      name, width, numberOfLines, tailLengthAfterDot, [&font](const QString& text, qreal w) {
        return size(text, font, QSizeF(w, std::numeric_limits<qreal>::max()),
                    NSLineBreakMode::byCharWrapping)
            .height();
      });
}
