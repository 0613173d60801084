// The small record a media or subtitle file carries in its extended
// attribute "user.com.zubrek.extend": compact UTF-8 JSON whose "gcid" member
// keeps the file's content id, so that an id computed or learned once is not
// computed again. A present "gcid" is trusted as it is.
//
// A file system that refuses extended attributes (or a file without one)
// reads as "no attribute", and writes to it are dropped: the id is then
// simply computed again next time.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

struct FileExtendAttribute {
  static constexpr const char* kName = "user.com.zubrek.extend";

  std::optional<quint32> checked;  // written as 0 when the player creates the record
  std::optional<quint32> duration;
  std::optional<quint32> position;
  std::optional<QString> storeId;
  std::optional<QString> gcid;
  std::optional<std::pair<double, double>> videoSize;  // [width, height]
  std::optional<QString> mimeType;

  bool operator==(const FileExtendAttribute&) const = default;

  // The record in `json`; none when it is not such a record (a member of the
  // wrong type, such as a numeric "gcid", spoils the whole record).
  static std::optional<FileExtendAttribute> decode(const QByteArray& json);
  // Compact JSON; absent members are left out.
  QByteArray encode() const;

  // The record of the file at `path` (links followed); none when it has no
  // attribute or the attribute cannot be read or decoded.
  static std::optional<FileExtendAttribute> read(const QString& path);
  // Sets the record's "gcid" to `gcid`, keeping the other members read from
  // the file, or starting from {"checked":0} when there is none. Failures
  // are dropped.
  static void storeGCID(const QString& gcid, const QString& path);
};
