#include "JVBasicService/SystemLocale.h"

namespace system_locale {

namespace {

using L = LocalizableLanguage;

bool isScript(const QString& subtag) { return subtag.size() == 4 && subtag.front().isLetter(); }

// Regions whose Chinese is written in Traditional characters.
bool traditionalRegion(const QString& region) {
  const QString r = region.toUpper();
  return r == QLatin1String("TW") || r == QLatin1String("HK") || r == QLatin1String("MO");
}

L chineseOf(const QStringList& subtags) {
  for (const QString& subtag : subtags.mid(1)) {
    if (subtag.compare(QLatin1String("Hant"), Qt::CaseInsensitive) == 0) return L::zh_Hant;
    if (subtag.compare(QLatin1String("Hans"), Qt::CaseInsensitive) == 0) return L::zh_Hans;
  }
  for (const QString& subtag : subtags.mid(1)) {
    if (traditionalRegion(subtag)) return L::zh_Hant;
  }
  return L::zh_Hans;
}

}  // namespace

std::optional<QString> tagOfLocaleName(const QString& name) {
  const QString base = name.section('.', 0, 0).section('@', 0, 0).trimmed();
  if (base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX")) {
    return std::nullopt;
  }
  QStringList subtags = QString(base).replace('_', '-').split('-', Qt::SkipEmptyParts);
  if (subtags.isEmpty()) return std::nullopt;
  subtags.front() = subtags.front().toLower();
  if (subtags.front() == QLatin1String("zh") && (subtags.size() < 2 || !isScript(subtags[1]))) {
    const QString region = subtags.size() > 1 ? subtags[1] : QString();
    subtags.insert(1, traditionalRegion(region) ? QStringLiteral("Hant") : QStringLiteral("Hans"));
  }
  return subtags.join('-');
}

LocalizableLanguage languageOfSystemTags(const QStringList& tags) {
  struct Table {
    const char* language;
    L table;
  };
  static const Table kTables[] = {
      {"en", L::en}, {"fr", L::fr}, {"de", L::de}, {"it", L::it}, {"ja", L::ja},
      {"ko", L::ko}, {"pt", L::pt}, {"ru", L::ru}, {"uk", L::uk}, {"es", L::es},
      {"nl", L::nl}, {"th", L::th}, {"ar", L::ar}, {"id", L::id}, {"ms", L::ms},
  };
  for (const QString& tag : tags) {
    const QStringList subtags = QString(tag).replace('_', '-').split('-', Qt::SkipEmptyParts);
    if (subtags.isEmpty()) continue;
    const QString language = subtags.front().toLower();
    if (language == QLatin1String("zh")) return chineseOf(subtags);
    for (const Table& t : kTables) {
      if (language == QLatin1String(t.language)) return t.table;
    }
  }
  return L::en;
}

}  // namespace system_locale
