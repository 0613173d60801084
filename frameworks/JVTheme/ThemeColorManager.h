// The player's theme: the appearance the user chose (follow the desktop,
// dark or light), the appearance the desktop currently prefers, and the
// theme that every colour and image lookup applies.
//
// One shared manager exists (shard()). Creating it reads the desktop's
// choice, starts listening for its changes and posts
// "ThemeChangedNotification" on the default notification centre, all before
// shard() returns. The notice (object: the manager, no user info) is posted
// after every computation of the theme: creation, initTheme(),
// userSelectTheme() and each change of the desktop's choice; it is posted
// synchronously on the changing thread, so its observers have run when the
// operation returns. Direct writes of the fields post nothing.
//
// Every computation sets appTheme from the user's choice: light or dark as
// chosen; when following the desktop, light only where the desktop states
// that it prefers light, the player's own dark look otherwise (a desktop
// with no preference included). A caller may still write appTheme itself;
// that lasts until the next computation.
//
// The manager is used on the GUI thread; creating it is safe from any
// thread, and an observer of the first notice may call shard() again.
#pragma once

#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <memory>

#include "JVTheme/AppTheme.h"
#include "JVTheme/SystemAppearance.h"
#include "JVTheme/ThemeColorTable.h"
#include "JVTheme/ThemeEnums.h"
#include "JVTheme/ThemeImageTable.h"

class ThemeColorManager {
 public:
  static inline const QString themeChangedNotification = QStringLiteral("ThemeChangedNotification");
  // The user-defaults key of the user's choice, in its stored form.
  static inline const QString appearanceKey = QStringLiteral("appearanceKey");

  // The shared manager, created on first use; only tests drop it (it is
  // listed among the shared instances the test programs drop).
  static ThemeColorManager& shard();
  // Tests: drops the shared manager and makes `appearance` the desktop's
  // choice for the managers created afterwards (the portal on the session
  // bus when none). Must not run while anything uses the manager.
  static void resetShared(std::shared_ptr<SystemAppearance> appearance = nullptr);

  // True when the desktop currently prefers a dark appearance.
  static bool isDarkMode();

  // Shortcuts for shard().getColorById() and shard().getImageById().
  static QColor color(EnumUiObject object, EnumShowState state);
  static QImage image(EnumImage image, EnumShowState state);

  ThemeColorManager(const ThemeColorManager&) = delete;
  ThemeColorManager& operator=(const ThemeColorManager&) = delete;

  SystemTheme systemTheme = SystemTheme::dark;
  AppTheme appTheme = AppTheme::dark;
  UserSelectTheme userTheme = UserSelectTheme::system;

  // Takes the user's choice from "appearanceKey" in the standard user
  // defaults (absent: system; a text that is none of the three stored forms
  // leaves userTheme as it is), applies the theme and posts.
  void initTheme();
  // Takes the choice in its stored form (any other text: system), applies
  // the theme and posts. The caller stores the choice itself.
  void userSelectTheme(const QString& storedForm);

  // The colour of `object` in `state` in the current appTheme, read at the
  // call. Never null.
  QColor getColorById(EnumUiObject object, EnumShowState state) const;
  // The named image of `image` in `state` in the current appTheme; a null
  // image where the table has none or the application lacks the image.
  QImage getImageById(EnumImage image, EnumShowState state) const;

 private:
  explicit ThemeColorManager(std::shared_ptr<SystemAppearance> appearance);
  ~ThemeColorManager();

  void startUp();
  // Listens for changes of the desktop's choice for the manager's lifetime.
  void observerSystemAppearance();
  // Reads the desktop's choice into systemTheme, applies the theme, posts.
  void currentSystemTheme();
  void applyAndPost();

  std::shared_ptr<SystemAppearance> appearance_;
  bool desktopPrefersLight_ = false;
};

Q_DECLARE_METATYPE(ThemeColorManager*)
