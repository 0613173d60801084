#include "JVTheme/ThemeEnums.h"

std::optional<SystemTheme> systemThemeFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 1) return std::nullopt;
  return static_cast<SystemTheme>(rawValue);
}

std::optional<UserSelectTheme> userSelectThemeFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 2) return std::nullopt;
  return static_cast<UserSelectTheme>(rawValue);
}

QString storedForm(UserSelectTheme theme) {
  switch (theme) {
    case UserSelectTheme::dark:
      return QStringLiteral("darkappearance");
    case UserSelectTheme::light:
      return QStringLiteral("lightappearance");
    case UserSelectTheme::system:
      break;
  }
  return QStringLiteral("systemappearance");
}

std::optional<UserSelectTheme> userSelectThemeFromStoredForm(const QString& text) {
  for (UserSelectTheme theme :
       {UserSelectTheme::system, UserSelectTheme::dark, UserSelectTheme::light}) {
    if (text == storedForm(theme)) return theme;
  }
  return std::nullopt;
}

std::optional<EnumShowState> enumShowStateFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<EnumShowState>(rawValue);
}

QString suffix(EnumShowState state) {
  switch (state) {
    case EnumShowState::press:
      return QStringLiteral("press");
    case EnumShowState::disable:
      return QStringLiteral("disable");
    case EnumShowState::hover:
      return QStringLiteral("hover");
    case EnumShowState::normal:
      break;
  }
  return QStringLiteral("normal");
}
