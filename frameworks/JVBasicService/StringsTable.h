// A strings table: the `"key" = "value";` files that hold the player's UI
// texts, one per localisation folder.
//
// Syntax: entries `key = value;` where key and value are double-quoted texts
// (or bare words of letters, digits and _ . - / : $), an entry `key;` that
// maps a key to itself, and comments /* ... */ and // ... to the end of the
// line. Quoted texts know the escapes \" \' \\ \n \t \r \0 and \uXXXX or
// \UXXXX (a UTF-16 unit; surrogate pairs as two escapes). A later entry of a
// key replaces an earlier one.
//
// Encoding: UTF-16 when the file starts with a byte-order mark (either byte
// order), otherwise UTF-8 (a UTF-8 mark is skipped).
//
// A file with a syntax error yields no table at all, so that a damaged file
// shows keys rather than half of its texts.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

class StringsTable {
 public:
  // The table in `bytes`; none when they do not parse.
  static std::optional<StringsTable> parse(const QByteArray& bytes);
  // The table in the file at `path`; none when it cannot be read or parsed.
  static std::optional<StringsTable> load(const QString& path);

  // The text of `key`; none when the table lacks it.
  std::optional<QString> value(const QString& key) const;
  const QHash<QString, QString>& entries() const { return entries_; }

 private:
  QHash<QString, QString> entries_;
};
