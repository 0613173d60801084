// Property lists in their XML form, read and written by the player itself.
//
// Values are QVariants: QString <string>, double <real>, integers
// <integer>, bool <true/>/<false/>, QByteArray <data> (base64), QDateTime
// <date> (UTC, whole seconds), QVariantList <array>, QVariantMap <dict>.
// The output is what other property-list readers (python3 plistlib among
// them) take.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>

class PlistFile {
 public:
  // Deepest nesting of arrays and dictionaries read. Reading never recurses
  // deeper than this, so a hostile file cannot exhaust a thread's stack; a
  // deeper document is malformed.
  static constexpr int kMaxDepth = 128;
  // Largest document read. The play history keeps every entry with its
  // thumbnail, so the bound is what the reader can hold rather than what a
  // settings file needs; what makes any document read in linear time is
  // the bound on attributes per element and on nesting (see xml_bounds.h),
  // beyond which a document is refused as well.
  static constexpr qsizetype kMaxBytes = qsizetype(512) << 20;

  // The XML form of `root`; none when some value has no property-list form.
  static std::optional<QByteArray> serialize(const QVariant& root);
  // The root value of an XML property list; none when it does not parse.
  static std::optional<QVariant> parse(const QByteArray& xml);
  // The root array of an XML property list whose elements are independent
  // records: an element without a property-list form (an unknown tag, a bad
  // number or date) is left out and counted in `skipped`, the rest is kept.
  // None when the document does not parse or its root is not an array.
  static std::optional<QVariantList> parseList(const QByteArray& xml, int* skipped = nullptr);

  // The root value of the file at `path`; none when it is missing,
  // unreadable or malformed.
  static std::optional<QVariant> read(const QString& path);
  // parseList of the file at `path`; none also when it is missing or
  // unreadable.
  static std::optional<QVariantList> readList(const QString& path, int* skipped = nullptr);
  // Writes `root` to a temporary file beside `path` and renames it over
  // `path`, so readers see the old or the new file, never a part. The
  // parent folder must exist. With `privateFile` the file is readable and
  // writable by its owner only (0600), else it keeps the old file's mode (or
  // gets the default one). False (and the old file unchanged) on failure.
  // A file that holds the same text already (and, when private, no more
  // than the owner's mode) is not written again.
  static bool writeAtomically(const QVariant& root, const QString& path, bool privateFile = false);

  // Tests: called with the final path once the temporary file holds the
  // whole text and before it is renamed over the file.
  static inline std::function<void(const QString& path)> beforeRename;
};
