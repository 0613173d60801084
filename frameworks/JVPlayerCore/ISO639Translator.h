// Language tags of tracks and interface languages ("en", "eng", "zh-Hant",
// "pt_BR") turned into a language record with English and native names and
// a display name. The display name tells simplified from traditional
// Chinese, Brazilian from European Portuguese and Latin-American from
// European Spanish by a hint text (the track's title or a locale id).
//
// Lookup: a tag of at least three characters is tried by its first three,
// then by its first two; a two-character tag as it stands; shorter tags
// give nothing. Keys are lower case and compared exactly, so callers pass
// lower-case tags.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct ISO639Language {
  QString code;          // the key that matched
  QStringList isoName;   // English names
  QStringList selfName;  // native names, main name first
  QString zubrekName;    // the display name
  bool operator==(const ISO639Language& other) const = default;
};

class ISO639Translator {
 public:
  ISO639Translator() = delete;
  static std::optional<ISO639Language> language(
      const QString& tag, const std::optional<QString>& original = std::nullopt);
  // The row whose key equals `key`, with an empty display name.
  static std::optional<ISO639Language> lookup(const QString& key);
  // The display name from the first native name, the key and the hint.
  static QString displayName(const QString& firstSelfName, const QString& key,
                             const std::optional<QString>& original);
};
