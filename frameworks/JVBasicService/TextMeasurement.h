// Measuring text as the player lays it out, and the display truncation of
// file names measured with a real font.
//
// A measurement lays the text out with the font (its leading included in
// each line's height) at a width, breaking lines by the given rule, and
// returns the size of the lines that fit within the height bound: the width
// of the widest line and the height from the top of the first line to the
// bottom of the last. Line feeds always start a new line. Nothing is
// rounded. The empty text measures 0 x 0.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

// Where lines break. Word wrapping breaks at word boundaries (a word longer
// than the width anywhere), character wrapping between any two characters;
// the other modes keep each paragraph on one line, no wider than the width.
enum class NSLineBreakMode : int {
  byWordWrapping = 0,
  byCharWrapping = 1,
  byClipping = 2,
  byTruncatingHead = 3,
  byTruncatingTail = 4,
  byTruncatingMiddle = 5,
};

struct TextMeasurement {
  // The width of the text in one line per paragraph.
  static qreal widthWith(const QString& text, const QFont& font);
  // The height at `width` without a height bound, word-wrapped, with
  // `lineSpacing` added between lines.
  static qreal heightWith(const QString& text, qreal width, qreal lineSpacing, const QFont& font);
  // The height within `size`, word-wrapped.
  static qreal widthHeight(const QString& text, QSizeF size, const QFont& font);
  // The size within `size` with the line-break rule `mode`.
  static QSizeF size(const QString& text, const QFont& font, QSizeF size, NSLineBreakMode mode);

  // FileNameTruncation::truncatedFileNameText measured with `font`, lines
  // breaking between any two characters.
  static QString truncatedFileNameText(const QString& name, qreal width, const QFont& font,
                                       int numberOfLines, int tailLengthAfterDot);
};
