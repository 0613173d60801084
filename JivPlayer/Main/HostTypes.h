// The host drive client's records as the application shell reads them: the
// signed-in user, a cloud file with its media variants, the file to play,
// and the event kinds exchanged with the host. Only the fields the shell
// reads are here; the bridge decodes them from the host's JSON.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>
#include <variant>
#include <vector>

struct DriveUserInfo {
  std::optional<QString> userId;
  std::optional<bool> isVip;
};

struct DriveFileLink {
  std::optional<QString> url;
  std::optional<QString> token;
};

struct DriveFileMedia {
  std::optional<QString> media_id;
  std::optional<QString> media_name;
  std::optional<DriveFileLink> link;
  bool is_default = false;
  bool is_origin = false;
  bool is_visible = true;
};

struct DriveFileEntity {
  std::optional<QString> id;
  std::optional<QString> name;
  std::optional<QString> hash;
  std::optional<std::vector<DriveFileMedia>> medias;
  std::optional<QString> parent_id;  // the folder holding the file
  std::optional<QString> thumbnail_link;

  // The media with id `mediaId` (visible or not); without an id, or when no
  // media has it, the first default media; none when there is none.
  std::optional<DriveFileMedia> media(const std::optional<QString>& mediaId) const;
};

// Equality of file kinds is the playlist strip's: two local files with the
// same path, or two cloud files whose entities have the same id (two absent
// ids count as the same). A local and a cloud file are never equal.
struct LocalFile {
  QString path;
  bool operator==(const LocalFile& other) const { return path == other.path; }
};
struct CloudFile {
  DriveFileEntity file;
  std::optional<QString> resId;
  bool operator==(const CloudFile& other) const { return file.id == other.file.id; }
};
// local(path:) or cloud(file:resId:).
using FileKind = std::variant<LocalFile, CloudFile>;
// Two local kinds with equal paths, or two cloud kinds with equal file ids
// (two absent ids are equal); a local and a cloud kind never are.
bool sameFileKind(const FileKind& a, const FileKind& b);

// A cloud file's play position as reported to the host (seconds).
struct DrivePlayRecord {
  std::optional<QString> fileId;
  std::optional<QString> file_name;
  std::optional<double> play_seconds;
  std::optional<double> play_duration;
  bool operator==(const DrivePlayRecord&) const = default;
};

enum class DriveEventType : int {
  unknown = 0,
  login = 1,
  logout = 2,
  close = 3,
  changeLanguage = 4,
  changeTheme = 5,
  playerLogOpen = 6,
  playerLogClose = 7
};

enum class PlayerEventType : int { close = 0, open = 1 };
