// The small enumerations of the theme framework. Each carries an integer raw
// value; construction from a raw value gives none outside the listed range.
#pragma once

#include <QString>
#include <optional>

// The desktop's appearance as last determined.
enum class SystemTheme : int { dark = 0, light = 1 };
std::optional<SystemTheme> systemThemeFromRawValue(int rawValue);

// The user's choice in the Appearance menu.
enum class UserSelectTheme : int { system = 0, dark = 1, light = 2 };
std::optional<UserSelectTheme> userSelectThemeFromRawValue(int rawValue);
// The form stored under "appearanceKey": "systemappearance",
// "darkappearance", "lightappearance".
QString storedForm(UserSelectTheme theme);
// None for any other text (the comparison is exact).
std::optional<UserSelectTheme> userSelectThemeFromStoredForm(const QString& text);

// The control states that key the colour and image tables.
enum class EnumShowState : int { normal = 0, press = 1, disable = 2, hover = 3 };
std::optional<EnumShowState> enumShowStateFromRawValue(int rawValue);
// "normal", "press", "disable", "hover".
QString suffix(EnumShowState state);
