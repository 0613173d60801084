// The system's locale names as the player's language choice reads them.
//
// Linux names a locale "zh_CN.UTF-8" or "pt_BR@euro" (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG); the localisation folders are named by language and,
// for Chinese, by script ("zh-Hans", "zh-Hant"). A locale name becomes a
// tag of language, script and region ("zh-Hans-CN", "pt-BR"), with the
// script Chinese users expect of their region filled in: Simplified for the
// mainland and Singapore (and for a bare "zh"), Traditional for Taiwan,
// Hong Kong and Macau.
//
// Following the system, the UI language is the first preferred language
// that has a table, judged by the tag's language alone (a region never
// stands for a language: "ca-ES" is Catalan, not Spanish, and has no
// table); when none has one, the texts are English.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "JVBasicService/LocalizableLanguage.h"

namespace system_locale {

// "zh_CN.UTF-8" -> "zh-Hans-CN", "pt_BR@euro" -> "pt-BR"; none for the C and
// POSIX locales and for an empty name.
std::optional<QString> tagOfLocaleName(const QString& name);

// The language of the first tag whose language has a table; English when
// none has one, or when there is no tag at all.
LocalizableLanguage languageOfSystemTags(const QStringList& tags);

}  // namespace system_locale
