/*
 * Looks up English language names in a hash built from the fixed table on first use and kept for
 * the rest of the run. A result repeats the code asked for and holds its name as a single list
 * entry.
 */
#include "JVPlayerCore/ISO639Helper.h"

#include <QHash>

#include "JVPlayerCore/ISO639Data.h"

namespace {

const QHash<QString, QString>& dictionary() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> out;
    for (const auto& entry : iso639_data::kDictionary) {
      out.insert(QString::fromLatin1(entry.code), QString::fromUtf8(entry.name));
    }
    return out;
  }();
  return map;
}

}  // namespace

std::optional<ISO639Helper::Language> ISO639Helper::queryLanguages(const QString& code) {
  const auto it = dictionary().constFind(code);
  if (it == dictionary().constEnd()) return std::nullopt;
  return Language{code, QStringList{*it}};
}

int ISO639Helper::dictionarySize() { return static_cast<int>(dictionary().size()); }
