// The colours every cast view uses, for the theme in force at the moment
// of each call. Each is a replaceable action; views ask a fresh set, so only
// the default actions matter.
#pragma once

#include <QColor>
#include <functional>

class QjCastColor {
 public:
  using Provider = std::function<QColor()>;

  QjCastColor();

  Provider titleColor;
  Provider headLineColor;
  Provider secondaryColor;
  Provider describeColor;
  Provider brandColor;
  Provider cellBGColor;
  Provider imageBGColor;
  Provider enableImageBGColor;

  // True when the theme in force is dark.
  static bool dark();
};
