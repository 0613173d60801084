// The player's own theme images (PNG, 1x and 2x, drawn by
// scripts/draw-theme-images.cpp) live in the controls' library as Qt
// resources under ":/images". A static library's resources load only when
// asked: every control that shows theme images calls this first.
#pragma once

void ensureThemeImages();

#include <QString>

// `base` with "_dark" or "_light" for the theme in force at the call.
QString themeImageName(const QString& base);
// `base` with "_dark_hover" or "_light_hover" likewise.
QString themeHoverImageName(const QString& base);
