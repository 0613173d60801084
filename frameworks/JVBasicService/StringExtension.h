// Text operations the player uses on paths, links and user-visible texts.
// The class only names the operations; no object exists, nothing is kept.
//
// Offsets and counts are user-perceived characters (extended grapheme
// clusters): "e" followed by a combining accent is one character, so is a
// flag or an emoji joined with zero-width joiners. Characters compare by
// canonical equivalence ("é" as one code point equals "e" + U+0301). A
// location and length pair counts UTF-16 code units, as QString does, and a
// returned position (index()) is a UTF-16 position into the text.
//
// Offsets must lie in the bounds each operation states; offsets outside are
// clamped into the text, and a range that runs backwards gives the empty
// text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

struct StringExtension {
  // Splitting at every `separator` (one character), empty pieces dropped:
  // the first or last piece; the text itself when there is none ("///").
  static QString firstWithSplist(const QString& text, const QString& separator);
  static QString lastWithSplist(const QString& text, const QString& separator);

  // The slice at `location` of `length` UTF-16 units; none when it does not
  // lie inside the text or cuts a surrogate pair.
  static std::optional<QString> substring(const QString& text, qsizetype location,
                                          qsizetype length);

  // Characters a to b-1; 0 <= a <= b <= count.
  static QString slice(const QString& text, qsizetype a, qsizetype b);
  // Characters a to b; 0 <= a <= b < count.
  static QString sliceThrough(const QString& text, qsizetype a, qsizetype b);
  // Characters a to the last; 0 <= a < count.
  static QString sliceFrom(const QString& text, qsizetype a);
  // Characters 0 to b; 0 <= b < count.
  static QString slicePrefixThrough(const QString& text, qsizetype b);
  // Characters 0 to b-1; 0 <= b <= count.
  static QString slicePrefixUpTo(const QString& text, qsizetype b);
  // Characters a to b-1, or the empty text when a or b exceeds the count.
  static QString sliceOrEmpty(const QString& text, qsizetype a, qsizetype b);
  // The character at `offset`, counting from the end when negative (-1 is
  // the last); none when offset >= count or offset < -count.
  static std::optional<QString> character(const QString& text, qsizetype offset);
  // The UTF-16 position `offset` characters after the start, or before the
  // end when negative.
  static qsizetype index(const QString& text, qsizetype offset);
  // The first character offset at which the texts differ; a proper prefix
  // gives its own length; equal texts give none.
  static std::optional<qsizetype> firstIndex(const QString& text, const QString& different);
  // The number of characters.
  static qsizetype characterCount(const QString& text);

  // Paths, with the usual rules: repeated "/" count as one and a trailing
  // "/" is ignored.
  static QString pathFileName(const QString& path);           // "/a/b.mp4" -> "b.mp4"
  static QString fileExtension(const QString& path);          // "/a/b.mp4" -> "mp4"
  static QString deletingPathExtension(const QString& path);  // "/a/b.mp4" -> "/a/b"
  static QString directory(const QString& path);              // "/a/b.mp4" -> "/a"
  // The last non-empty "/"-separated piece of the percent-decoded text; the
  // text itself when decoding fails or leaves no such piece.
  static QString urlFileName(const QString& text);
  // True only when something that is not a folder exists at the path.
  static bool isFileExists(const QString& path);
  // Removes the file, link or folder (with its contents) at the path.
  static bool deleteItem(const QString& path);

  // Percent-encoding of UTF-8 bytes with upper-case hex digits. urlEncode()
  // keeps the 78 characters A-Z a-z 0-9 and ! $ & ' ( ) * + , . / : = @ _ ~
  // (a hyphen is encoded); encodeString() keeps only A-Z a-z 0-9 - . _ ~.
  // A text that is not valid UTF-16 is returned unchanged.
  static QString urlEncode(const QString& text);
  static QString encodeString(const QString& text);
  // Percent-decoding; the text unchanged when an escape is malformed or the
  // bytes are not UTF-8.
  static QString decodeURL(const QString& text);

  // URL-safe Base64 of the UTF-8 bytes without "=" padding, and back. The
  // decoders accept a length of 4k, 4k+2 or 4k+3 and reject any character
  // outside the alphabet (white space included).
  static std::optional<QString> noPaddingBase64EncodeString(const QString& text);
  static std::optional<QByteArray> noPaddingBase64DecodeData(const QString& text);
  static std::optional<QString> noPaddingBase64DecodeString(const QString& text);

  // Appends the entries with a non-empty value as "key=value", in the given
  // order, after "?" for the first when the text holds none, else "&"; one
  // trailing "&" of the text is dropped first. Keys and values go in as they
  // are: callers encode them.
  using QueryParams = QList<QPair<QString, QString>>;
  static QString appendUrlQuery(const QString& text, const QueryParams& param);

  // True when the text is one decimal integer with an optional sign,
  // surrounded by nothing but white space.
  static bool isPurnInt(const QString& text);

  // The text as a byte count, as "1.5 MB" (see NSByteCountFormatter).
  static QString fileSize_1024(const QString& text);
};
