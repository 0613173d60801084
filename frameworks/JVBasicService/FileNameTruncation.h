// Shortening a file name for display so that it fits a number of lines at a
// width, keeping its extension and the last few characters before the
// extension visible; the cut is marked by "..." (three full stops).
//
// The name is percent-decoded first (kept as it is when it does not decode).
// A name that fits is returned as it is. Otherwise "..." goes in
// `tailLengthAfterDot` code units before the dot of the extension (at the
// end when the name has no dot), and code units are removed one at a time
// just before the last "..." of the text, measuring after each removal, until
// the text fits or fewer than two code units are left before the mark; that
// shortest form is returned even when it does not fit. A name whose dot lies
// within `tailLengthAfterDot` units of its start is returned unshortened.
// Positions count UTF-16 code units. The measurer is asked for the probe
// (`numberOfLines` lines of one letter each), the name, and each shortened
// form, in that order; a text fits when its height is at most the probe's.
//
// A negative `numberOfLines` counts as 0 (an empty probe, so nothing but the
// empty text fits) and a negative `tailLengthAfterDot` as 0 (the mark right
// before the dot), so the mark never lands inside the extension or beyond
// the end of the name.
#pragma once

#include <QString>
#include <functional>

// The height of `text` laid out at `width` with lines breaking between any
// two characters; 0 for the empty text.
using TextHeightMeasurer = std::function<qreal(const QString& text, qreal width)>;

struct FileNameTruncation {
  static QString truncatedFileNameText(const QString& name, qreal width, int numberOfLines,
                                       int tailLengthAfterDot,
                                       const TextHeightMeasurer& measureHeight);
};
