// The rules by which the player draws the engine's subtitle items: which of
// the three text fields (top, middle, bottom) a place code goes to, the text
// per place when several items share one, the font size for the player
// view's height, the line height per font and where the bottom field stands
// for the position setting. No widgets: the subtitle manager applies them.
//
// Heights and y values are the player view's, origin at the bottom left.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <Qt>

#include "platform/orbplayer/OrbPlayerTypes.h"

namespace subtitle_layout {

enum class Field { none, top, middle, bottom };

// 1-3 the bottom field, 4-6 the middle one, 7-9 the top one; none else.
Field fieldOf(int code);

// The most UTF-16 units of text shown at one place. A cue of a broken or
// hostile subtitle file may hold megabytes on one line; laying that out
// would stall the window for seconds, and no screen shows more than a few
// hundred characters of subtitle anyway.
inline constexpr qsizetype kMaxPlaceText = 1000;

// `text` when it fits in `limit` units; else its first units, never
// splitting a surrogate pair, followed by an ellipsis, `limit` in all.
QString boundedText(const QString& text, qsizetype limit = kMaxPlaceText);

// The text per place code (its decimal text), in list order: items without
// text are skipped; a second text at the same place follows the first after
// a carriage return and a line feed. Codes outside 1-9 are kept (and shown
// nowhere). Each place's text is bounded as boundedText says.
QMap<QString, QString> positionTable(const QList<OrbSubtitle>& items);

// viewHeight x size / 1000: the size setting runs from 50 to 150.
double fontPointSize(double viewHeight, double size);

// The line-height multiple of the subtitle font, by its exact name.
double lineHeightMultiple(const QString& fontName);

// (viewHeight - fieldHeight) x (100 - position) / 100: position 0 puts the
// field's top on the view's top edge, 100 the field on the bottom edge.
double bottomFieldY(double viewHeight, double fieldHeight, double position);
// The bottom field's y kept clear of the `inset` points at the bottom of
// the view that the shown control bar covers, as far as the view's height
// allows.
double bottomFieldYClear(double y, double viewHeight, double fieldHeight, double inset);

// The text alignment of a place code's style: left for 1, 4, 7, right for
// 3, 6, 9, centred otherwise.
Qt::Alignment alignmentOf(int code);

// The size slider (0-100) for a stored "fontsize" text, written as the size
// (50-150, often with a fraction): the text read as a number s gives s - 50
// within 0-100; a text that is not a number gives 0.
double sizeSliderForStoredText(const QString& stored);

// The position (0-100) for a stored "subtitlePositionKey" text: "100" when
// empty; a text that is not a number counts as 100 too; kept within 0-100.
double positionForStoredText(const QString& stored);

}  // namespace subtitle_layout
