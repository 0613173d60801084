#include "CastScreen/CastToastLook.h"

CastToastLook CastToastLook::forKind(int type, const QString& imageName) {
  if (type == 0) {
    return {true, imageName, QStringLiteral("cast_toast_background"),
            QStringLiteral("cast_toast_background_index"), 60};
  }
  return {false, imageName, QStringLiteral("cast_toast_background_light"),
          QStringLiteral("cast_toast_background_light_index"), 30};
}
