// A plain lookup from an ISO 639-1 or ISO 639-2 code (bibliographic or
// terminology) to the English name of the ISO 639-2 list, alternative names
// joined by single blanks ("ca" -> "Catalan Valencian"). The range reserved
// for local use has no entry.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class ISO639Helper {
 public:
  struct Language {
    QString code;
    QStringList name;  // one entry
    bool operator==(const Language& other) const = default;
  };

  ISO639Helper() = delete;
  // None unless `code` equals a code of the table exactly.
  static std::optional<Language> queryLanguages(const QString& code);
  static int dictionarySize();
};
