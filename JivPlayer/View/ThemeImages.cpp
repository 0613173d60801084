/*
 * Registers the image resource on first request and builds image names from a base and the current
 * theme; a name obtained earlier does not follow a later theme change.
 */
#include "View/ThemeImages.h"

#include <QtCore/qglobal.h>

#include "JVTheme/ThemeColorManager.h"

// Outside any namespace: the macro declares the resource's initialiser.
static void loadThemeImages() { Q_INIT_RESOURCE(jv_theme_images); }

void ensureThemeImages() {
  // The comma expression ties the load to the static's initialisation, which C++ performs once
  // even when first calls coincide.
  static const bool loaded = (loadThemeImages(), true);
  (void)loaded;
}

namespace {
bool dark() { return ThemeColorManager::shard().appTheme == AppTheme::dark; }
}  // namespace

QString themeImageName(const QString& base) { return base + (dark() ? "_dark" : "_light"); }

QString themeHoverImageName(const QString& base) {
  return base + (dark() ? "_dark_hover" : "_light_hover");
}
