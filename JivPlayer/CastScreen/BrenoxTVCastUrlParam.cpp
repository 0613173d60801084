/*
 * Builds the record sent along with a cast. The inputs are gathered from the shell's shared
 * objects first, and the constructor then works from those values alone, which lets tests supply
 * their own. It fills the fields common to all casts, then branches on no file, local file or
 * cloud file. The helpers rate a media name's resolution and append query entries to an address.
 */
#include "CastScreen/BrenoxTVCastUrlParam.h"

#include <array>
#include <utility>

#include "JVPublic/Common.h"
#include "JVPlayInfo/PlayInfo.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/BuildInfo.h"

std::optional<BrenoxTVCastMediaType> brenoxTVCastMediaTypeFromRaw(int raw) {
  // The cast below is unchecked, so this range has to match the enumerators, 0 to 6.
  if (raw < 0 || raw > 6) return std::nullopt;
  return static_cast<BrenoxTVCastMediaType>(raw);
}

int resolutionDefinition(const QString& mediaName) {
  static const std::array<std::pair<const char*, int>, 10> table = {{{"4K", 4000},
                                                                     {"2K", 2000},
                                                                     {"2160", 4000},
                                                                     {"1440", 2000},
                                                                     {"1080", 1080},
                                                                     {"720", 720},
                                                                     {"480", 480},
                                                                     {"360", 360},
                                                                     {"240", 240},
                                                                     {"HDR", 0}}};
  const QString upper = mediaName.toUpper();
  // The first matching row wins and matching is by substring, so row order matters: "1080P HDR"
  // gives 1080 because "HDR" comes last, and "clip 14400" gives 2000 through "1440".
  for (const auto& [part, definition] : table) {
    if (upper.contains(QLatin1String(part))) return definition;
  }
  return 0;
}

QString appendingQuery(const std::map<QString, QString>& query, const QString& url) {
  QString result = url;
  if (!result.isEmpty() && result.endsWith(QLatin1Char('&'))) result.chop(1);
  for (const auto& [key, value] : query) {
    if (value.isEmpty()) continue;
    // The separator is chosen from the address built so far, so the first entry may add "?" and
    // later ones then get "&".
    result += (result.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + key +
              QLatin1Char('=') + value;
  }
  return result;
}

std::map<QString, QString> brenoxTVQuery() {
  return {{QStringLiteral("dlna_play_qj_param"), QString()}};
}

BrenoxTVCastUrlParam::Inputs BrenoxTVCastUrlParam::Inputs::fromShell() {
  Inputs inputs;
  VipPrivilegeManager& vip = VipPrivilegeManager::shared();
  inputs.file = vip.currentFileKindLocked();
  inputs.user = vip.currentUserInfo();
  inputs.fileName = PlayInfo::fileName.value_or(QString());
  inputs.appVersion = Common::shared().getAppVersion();
  inputs.buildNumber = jv::BuildInfo::shared().buildNumber.value_or(QString());
  return inputs;
}

BrenoxTVCastUrlParam::BrenoxTVCastUrlParam(qint64 startPosition, bool sameAccount,
                                           const QString& tvAppVersionCode, const Inputs& in) {
  pkg_name = QStringLiteral("mac_jivplayer");
  app_ver_name = in.appVersion;
  app_ver_code = in.buildNumber;
  cast_guid = QString();
  cast_source = QStringLiteral("mac");
  // A missing user and a user without an id both end as an empty string, which sets cast_login to
  // "0". user_id is still set, not left as nullopt.
  const QString userId = in.user && in.user->userId ? *in.user->userId : QString();
  user_id = userId;
  cast_login = userId.isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
  cast_vip = in.user && in.user->isVip.value_or(false) ? QStringLiteral("1") : QStringLiteral("0");
  start_position = QString::number(startPosition);
  video_name = in.fileName;
  // From here each kind of file returns with only its own fields set; the cloud fields stay
  // nullopt for the first two.
  if (!in.file) {
    media_type = BrenoxTVCastMediaType::default_;
    return;
  }
  if (std::holds_alternative<LocalFile>(*in.file)) {
    media_type = BrenoxTVCastMediaType::localFile;
    scene = QStringLiteral("dl_done");
    cast_type = QStringLiteral("long_connect_play");
    return;
  }
  const CloudFile& cloud = std::get<CloudFile>(*in.file);
  file_id = cloud.file.id.value_or(QString());
  // A present resource id wins over the file's hash.
  gcid = cloud.resId ? *cloud.resId : cloud.file.hash.value_or(QString());
  const std::optional<DriveFileMedia> media = cloud.file.media(cloud.resId);
  if (media) {
    if (media->link) {
      cast_url = media->link->url;
      token = media->link->token;
    }
    is_origin = media->is_origin;
  }
  // Without a matching media the definition is still set, to 0, while cast_url, token and
  // is_origin stay nullopt.
  definition = resolutionDefinition(media ? media->media_name.value_or(QString()) : QString());
  scene = QStringLiteral("ruved");
  cast_type = QStringLiteral("url_play");
  // The TV application's version code is compared as text, as it was sent.
  const bool newer = QStringLiteral("14100") < tvAppVersionCode;
  // All three conditions are needed: a user id, the same account and a version code that sorts
  // after "14100". Anything less is treated as a different account.
  media_type = !userId.isEmpty() && sameAccount && newer
                   ? BrenoxTVCastMediaType::cloudFileAndSameAcount
                   : BrenoxTVCastMediaType::cloudFileAndDiffAccount;
}
