// Where the Touch Bar strip has room: a Mac shows the bar on its own screen,
// here it takes a row of the window under the control bar, so it shows only
// while the window is at least this large (smaller windows keep the room for
// the video) and is TouchBarStripHeight high, as the bar is.
#pragma once

#include <QSize>

inline constexpr QSize kTouchBarStripMinimumWindowSize(800, 500);
inline constexpr int kTouchBarStripHeight = 30;
