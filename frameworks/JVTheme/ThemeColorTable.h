// The themed colour table: a user-interface object of the player and a
// control state give a colour of the dark or the light theme.
//
// Cells that the table leaves undefined for a state give the fallback colour
// (opaque black in the dark theme, opaque white in the light one). Rows 0 to
// 2 are clear in both themes. Row 13 is opaque only on a main screen whose
// scale factor is exactly 1, and fully transparent on any other screen or
// without one. Colours keep their exact channel bytes. Nothing is cached.
#pragma once

#include <QColor>
#include <optional>

#include "JVTheme/AppTheme.h"
#include "JVTheme/ThemeEnums.h"

// Keys of the colour table (raw values 0 to 71). Rows the player looks up
// carry the name of their role; the others are named by their raw value.
enum class EnumUiObject : int {
  object0 = 0,
  playerBackground = 1,
  titleBarBackground = 2,
  controlBarBackground = 3,
  object4,
  object5,
  object6,
  object7,
  itemHoverText = 8,
  object9,
  object10,
  timeText = 11,
  object12,
  object13,
  object14,
  object15,
  object16,
  object17,
  object18,
  object19,
  object20,
  object21,
  object22,
  object23,
  object24,
  object25,
  accentButtonTitle = 26,
  object27,
  object28,
  object29,
  object30,
  object31,
  object32,
  object33,
  subtitleListBackground = 34,
  popupButtonHoverFill = 35,
  object36,
  popoverBackground = 37,
  object38,
  object39,
  positionInfoBackground = 40,
  popupButtonFill = 41,
  scaleMajorTick = 42,
  scaleMinorTick = 43,
  object44,
  itemText = 45,
  object46,
  object47,
  object48,
  panoramaItemText = 49,
  object50,
  object51,
  object52,
  object53,
  object54,
  recentItemText = 55,
  recentItemBackground = 56,
  object57,
  object58,
  object59,
  object60,
  switchOffBackground = 61,
  object62,
  object63,
  switchOnBackground = 64,
  object65,
  object66,
  popupWindowBorder = 67,
  popupWindowBackground = 68,
  castHelpText = 69,
  object70,
  playlistMask = 71,
};
std::optional<EnumUiObject> enumUiObjectFromRawValue(int rawValue);

class ThemeColorTable {
 public:
  static constexpr int rowCount = 72;

  // `mainScreenScale` is the main screen's scale factor, none without a
  // screen. An object or state outside the enumerations' ranges gives the
  // fallback colour.
  static QColor color(EnumUiObject object, EnumShowState state, AppTheme theme,
                      std::optional<qreal> mainScreenScale);
};

// A colour from red, green and blue in 0 to 255 and an alpha in 0 to 1.
QColor getColor(qreal r, qreal g, qreal b, qreal a);
