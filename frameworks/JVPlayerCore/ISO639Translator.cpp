/*
 * Finds the table row of a language tag and picks a display name for it. language() chooses the
 * key, lookup() copies the row's names, and displayName() refines the name by the hint for
 * Chinese, Portuguese and Spanish. The key index is built once on first use and only read
 * afterwards.
 */
#include "JVPlayerCore/ISO639Translator.h"

#include <QHash>

#include "JVPlayerCore/ISO639Data.h"

namespace {

QStringList texts(const std::vector<const char*>& items) {
  QStringList out;
  for (const char* item : items) out << QString::fromUtf8(item);
  return out;
}

// Key -> row index; the first row holding a key wins.
const QHash<QString, int>& keyIndex() {
  static const QHash<QString, int> index = [] {
    QHash<QString, int> map;
    for (int i = 0; i < static_cast<int>(iso639_data::kTranslatorRows.size()); ++i) {
      for (const char* key : iso639_data::kTranslatorRows[i].keys) {
        if (!map.contains(QLatin1String(key))) map.insert(QString::fromLatin1(key), i);
      }
    }
    return map;
  }();
  return index;
}

// Needles are read as UTF-8 because some of them are Chinese words. They must be given in lower
// case, as the text has been lowered by the caller.
bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
  for (const char* needle : needles) {
    if (text.contains(QString::fromUtf8(needle))) return true;
  }
  return false;
}

}  // namespace

std::optional<ISO639Language> ISO639Translator::lookup(const QString& key) {
  const auto it = keyIndex().constFind(key);
  if (it == keyIndex().constEnd()) return std::nullopt;
  const auto& row = iso639_data::kTranslatorRows[*it];
  return ISO639Language{key, texts(row.isoName), texts(row.selfName), QString()};
}

std::optional<ISO639Language> ISO639Translator::language(const QString& tag,
                                                         const std::optional<QString>& original) {
  // Counts code points, not UTF-16 units, so one character stored as a surrogate pair has length 1
  // and is refused.
  const int length = static_cast<int>(tag.toUcs4().size());
  if (length < 2) return std::nullopt;
  std::optional<ISO639Language> found;
  QString key;
  if (length >= 3) {
    key = tag.left(3);
    found = lookup(key);
    // The longer key goes first so that "eng" reports "eng" as its code. "en-US" fails with "en-"
    // and then matches "en"; likewise "fro" falls back to "fr".
    if (!found) {
      key = tag.left(2);
      found = lookup(key);
    }
  } else {
    key = tag;
    found = lookup(key);
  }
  // The emptiness check must come before first(), which needs at least one native name.
  if (!found || found->selfName.isEmpty()) return std::nullopt;
  // Passes the key that matched, not the whole tag, since displayName() compares it with whole
  // codes.
  found->zubrekName = displayName(found->selfName.first(), key, original);
  return found;
}

QString ISO639Translator::displayName(const QString& firstSelfName, const QString& key,
                                      const std::optional<QString>& original) {
  if (!original) return firstSelfName;
  const QString hint = original->toLower();
  if (hint.isEmpty()) return firstSelfName;
  if (key == QLatin1String("zh") || key == QLatin1String("zho") || key == QLatin1String("chi")) {
    // Simplified is tested first, so a hint naming both scripts, such as "zh-Hans / zh-Hant",
    // gives the simplified name.
    if (containsAny(hint, {"simplified", "hans", "简体"})) return QStringLiteral("简体中文");
    if (containsAny(hint, {"traditional", "hant", "繁體"})) return QStringLiteral("繁體中文");
  } else if (key == QLatin1String("pt") || key == QLatin1String("por")) {
    if (hint.contains(QLatin1String("brazil"))) return QStringLiteral("Português(BR)");
    if (hint.contains(QLatin1String("portugal"))) return QStringLiteral("Português(PT)");
  } else if (key == QLatin1String("es") || key == QLatin1String("spa")) {
    if (containsAny(hint, {"latin", "america"})) return QStringLiteral("Español(latin america)");
    if (hint.contains(QLatin1String("spain"))) return QStringLiteral("Español(spain)");
  }
  // Reached for other languages and for hints without a known marker, for example "Commentary"
  // with Portuguese.
  return firstSelfName;
}
