// The player's own theme images (PNG, 1x and 2x, drawn by
// scripts/draw-theme-images.cpp) live in the controls' library as Qt
// resources under ":/images". A static library's resources load only when
// asked: every control that shows theme images calls this first.
#pragma once

void ensureThemeImages();
