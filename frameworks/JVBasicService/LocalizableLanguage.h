// The twenty UI languages of the player, `follow` (follow the system) first.
//
// The raw value of a language is its case name ("zh_Hans"); the part before
// the first underscore is its ISO 639-1 code. Six languages (fr, de, it, nl,
// th, ar) have no display name and no Accept-Language value yet: both read
// "unknow".
#pragma once

#include <QString>
#include <array>
#include <optional>

enum class LocalizableLanguage {
  follow,
  en,
  zh_Hans,
  zh_Hant,
  zh_Hant_HK,
  zh_Hant_TW,
  fr,
  de,
  it,
  ja,
  ko,
  pt,
  ru,
  uk,
  es,
  nl,
  th,
  ar,
  id,
  ms,
};

// The name of the strings table that holds the UI texts.
inline constexpr const char* LanguageTableName = "JVLanguage";

namespace localizable_language {

// Every language in declaration order.
const std::array<LocalizableLanguage, 20>& allCases();

// The language whose raw value is exactly `rawValue` (case-sensitive).
std::optional<LocalizableLanguage> fromRawValue(const QString& rawValue);

QString rawValue(LocalizableLanguage language);
// The display name in the language's own script ("跟随" for follow).
QString name(LocalizableLanguage language);
// The Accept-Language value; empty for follow.
QString accept_language(LocalizableLanguage language);
// The account service's language code; "en" for follow and unnamed ones.
QString account_language(LocalizableLanguage language);
// The localisation folder, "en.lproj"; empty for follow.
QString lproj(LocalizableLanguage language);

}  // namespace localizable_language
