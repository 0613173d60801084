#include "Controller/ThemeImages.h"

#include <QtCore/qglobal.h>

// Outside any namespace: the macro declares the resource's initialiser.
static void loadThemeImages() { Q_INIT_RESOURCE(jv_theme_images); }

void ensureThemeImages() {
  static const bool loaded = (loadThemeImages(), true);
  (void)loaded;
}
