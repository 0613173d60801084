// The cast toast's look by kind: kind 0 is the normal bubble with a left
// icon, any other kind the light bubble without one.
#pragma once

#include <QString>

struct CastToastLook {
  bool leftIconShown = true;
  QString leftIcon;
  QString background;
  QString downArrow;
  int downArrowConstant = 60;

  static CastToastLook forKind(int type, const QString& imageName);
};
