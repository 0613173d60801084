// The request record of a cast to the maker's TV application, the media
// kind that decides which address it is sent, the resolution read from a
// media name and the query appended to the address.
#pragma once

#include <QString>
#include <map>
#include <optional>

#include "Main/HostTypes.h"

enum class BrenoxTVCastMediaType : int {
  default_ = 0,
  cloudFileAndSameAcount = 1,
  cloudFileAndDiffAccount = 2,
  vorl = 3,
  tvVORL = 4,
  localFile = 5,
  onlineLink = 6,
};
std::optional<BrenoxTVCastMediaType> brenoxTVCastMediaTypeFromRaw(int raw);

// A media name's resolution number (the name is upper-cased first): 4000,
// 2000, 1080, 720, 480, 360, 240, or 0.
int resolutionDefinition(const QString& mediaName);

// Removes one trailing "&", then appends each entry with a non-empty value
// as "?key=value" or "&key=value" (as given, no percent-encoding).
QString appendingQuery(const std::map<QString, QString>& query, const QString& url);
// The request's query table: "dlna_play_qj_param" with the empty value.
std::map<QString, QString> brenoxTVQuery();

struct BrenoxTVCastUrlParam {
  // What the record is built from; `fromShell` reads the host-command
  // delegate's current file and user, the play record's file name and the
  // application's version and build number.
  struct Inputs {
    std::optional<FileKind> file;
    std::optional<DriveUserInfo> user;
    QString fileName;
    QString appVersion;
    QString buildNumber;
    static Inputs fromShell();
  };

  QString pkg_name;
  QString app_ver_name;
  QString app_ver_code;
  QString cast_guid;
  std::optional<QString> user_id;
  std::optional<QString> file_id;
  std::optional<QString> start_position;
  std::optional<QString> gcid;
  std::optional<QString> scene;
  std::optional<QString> cast_type;
  QString cast_source;
  std::optional<QString> cast_vip;
  std::optional<QString> cast_url;
  std::optional<QString> cast_login;
  std::optional<QString> cast_vip_type;
  std::optional<QString> video_name;
  std::optional<int> definition;
  std::optional<bool> is_origin;
  BrenoxTVCastMediaType media_type = BrenoxTVCastMediaType::default_;
  std::optional<QString> token;

  BrenoxTVCastUrlParam(qint64 startPosition, bool sameAccount, const QString& tvAppVersionCode,
                       const Inputs& inputs);
};
