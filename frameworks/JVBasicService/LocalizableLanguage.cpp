/*
 * Answers every question about a language from one constant table with a row per enum value. The
 * accessors index the table by the enum's number, while fromRawValue() searches it the other way,
 * from text to enum. Rows must therefore stand in the order of the enum, or the accessors would
 * describe the wrong language.
 */
#include "JVBasicService/LocalizableLanguage.h"

namespace localizable_language {

namespace {

struct Row {
  LocalizableLanguage language;
  const char* rawValue;
  const char* lproj;
  const char* name;  // UTF-8
  const char* acceptLanguage;
  const char* accountLanguage;
};

// Declaration order; row i describes the language with value i.
constexpr Row kRows[] = {
    {LocalizableLanguage::follow, "follow", "", "跟随", "", "en"},
    {LocalizableLanguage::en, "en", "en.lproj", "English", "en-US", "en"},
    {LocalizableLanguage::zh_Hans, "zh_Hans", "zh-Hans.lproj", "简体中文", "zh-CN", "zh-hans"},
    {LocalizableLanguage::zh_Hant, "zh_Hant", "zh-Hant.lproj", "繁體中文", "zh-TW", "zh-hant"},
    {LocalizableLanguage::zh_Hant_HK, "zh_Hant_HK", "zh-HK.lproj", "繁體中文", "zh-TW", "zh-hant"},
    {LocalizableLanguage::zh_Hant_TW, "zh_Hant_TW", "zh-Hant-TW.lproj", "繁體中文", "zh-TW",
     "zh-hant"},
    {LocalizableLanguage::fr, "fr", "fr.lproj", "unknow", "unknow", "en"},
    {LocalizableLanguage::de, "de", "de.lproj", "unknow", "unknow", "en"},
    {LocalizableLanguage::it, "it", "it.lproj", "unknow", "unknow", "en"},
    {LocalizableLanguage::ja, "ja", "ja.lproj", "日本語", "ja", "ja"},
    {LocalizableLanguage::ko, "ko", "ko.lproj", "한국어", "ko", "ko"},
    {LocalizableLanguage::pt, "pt", "pt-PT.lproj", "Português", "pt", "pt"},
    {LocalizableLanguage::ru, "ru", "ru.lproj", "русский", "ru", "ru"},
    {LocalizableLanguage::uk, "uk", "uk.lproj", "Українська", "uk", "uk"},
    {LocalizableLanguage::es, "es", "es.lproj", "Español", "es", "es"},
    {LocalizableLanguage::nl, "nl", "nl.lproj", "unknow", "unknow", "en"},
    {LocalizableLanguage::th, "th", "th.lproj", "unknow", "unknow", "en"},
    {LocalizableLanguage::ar, "ar", "ar-001.lproj", "unknow", "unknow", "en"},
    {LocalizableLanguage::id, "id", "id.lproj", "Bahasa Indonesia", "id", "id"},
    {LocalizableLanguage::ms, "ms", "ms.lproj", "Bahasa Melayu", "ms", "ms"},
};

// Ties the number of rows to the 20 that allCases() is declared with; it does not look at their
// order.
static_assert(std::size(kRows) == 20);

// zh_Hans has the value 2 and so reads kRows[2]. There is no range check, so only declared
// enumerators may be passed.
const Row& row(LocalizableLanguage language) { return kRows[static_cast<std::size_t>(language)]; }

}  // namespace

const std::array<LocalizableLanguage, 20>& allCases() {
  // Built once, on the first call, and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::array<LocalizableLanguage, 20> cases = [] {
    std::array<LocalizableLanguage, 20> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = kRows[i].language;
    return all;
  }();
  return cases;
}

std::optional<LocalizableLanguage> fromRawValue(const QString& rawValue) {
  for (const Row& r : kRows) {
    if (rawValue == QLatin1String(r.rawValue)) return r.language;
  }
  return std::nullopt;
}

QString rawValue(LocalizableLanguage language) {
  return QString::fromLatin1(row(language).rawValue);
}
// The names hold non-Latin scripts and need decoding as UTF-8; the other columns are plain ASCII,
// for which Latin-1 is enough.
QString name(LocalizableLanguage language) { return QString::fromUtf8(row(language).name); }
QString accept_language(LocalizableLanguage language) {
  return QString::fromLatin1(row(language).acceptLanguage);
}
QString account_language(LocalizableLanguage language) {
  return QString::fromLatin1(row(language).accountLanguage);
}
QString lproj(LocalizableLanguage language) { return QString::fromLatin1(row(language).lproj); }

}  // namespace localizable_language
