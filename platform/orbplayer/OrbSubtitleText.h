// The due subtitle items as libmpv tells them in "sub-text-ass": the events
// on screen one per line, each with its own override tags. The player draws
// them itself, so the engine hands over one item per line with its place on
// screen and its plain text.
#pragma once

#include <QList>
#include <QString>

#include "platform/orbplayer/OrbPlayerTypes.h"

namespace orb_subtitle_text {

// One item per line of `assText`, in order: `aligment` from a leading
// "{\anN}" (N 1-9; the first override block of the line), 2 otherwise;
// every "{...}" block removed; "\N" a line break and "\h" a no-break space.
// Lines left without text give no item. The times stay 0.
QList<OrbSubtitle> itemsFromAss(const QString& assText);

}  // namespace orb_subtitle_text
