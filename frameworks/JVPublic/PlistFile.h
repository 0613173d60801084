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
#include <optional>

class PlistFile {
 public:
  // The XML form of `root`; none when some value has no property-list form.
  static std::optional<QByteArray> serialize(const QVariant& root);
  // The root value of an XML property list; none when it does not parse.
  static std::optional<QVariant> parse(const QByteArray& xml);

  // The root value of the file at `path`; none when it is missing,
  // unreadable or malformed.
  static std::optional<QVariant> read(const QString& path);
  // Writes `root` to a temporary file beside `path` and renames it over
  // `path`, so readers see the old or the new file, never a part. The
  // parent folder must exist. False (and the old file unchanged) on failure.
  static bool writeAtomically(const QVariant& root, const QString& path);
};
