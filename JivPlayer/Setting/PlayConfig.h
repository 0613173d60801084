// The per-file play configuration: the audio channel and track chosen for a
// media, put back when it opens again within 15 days; and PlaySetting, the
// snapshot of the playing state kept across a renderer change.
//
// Records live in "config.archive" (folder "com.jivcloud.jivplayer/
// HistoryConfig" of the application-support folder), an XML property list
// whose root dictionary holds the records, oldest update first, under
// "PlayConfigModels". Each record is a dictionary with the keys
// "audioTrack" (an AudioTrackModel dictionary), "audioChannel.id" (integer,
// 0 when none), "date", "gcid" and "name", marked "$class" =
// "PlayConfigModel". The file is replaced through a temporary file and a
// rename: a failed or interrupted write leaves the old archive whole.
//
// Everything runs on the main thread.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "Setting/AudioTrackModel.h"
#include "Setting/SettingTypes.h"
#include "platform/orbplayer/OrbPlayerTypes.h"

struct PlayConfigModel {
  std::optional<AudioTrackModel> audioTrack;
  std::optional<AudioChannel> audioChannel;
  std::optional<QDateTime> date;
  std::optional<QString> gcid;  // the media's key (SettingService::md5)
  std::optional<QString> name;  // informative only

  QVariantMap encode() const;
  // None without a non-empty "gcid" text or a "date".
  static std::optional<PlayConfigModel> decode(const QVariant& entry);
};

// Sets an engine config (id, text).
using EngineConfigSetter = std::function<void(qint64 configId, const QString& value)>;
void setEngineConfig(qint64 configId, const QString& value);

namespace PlayConfigArchive {
QString path();
// The records; none when the file is missing or unreadable or holds no list
// of records. A record that does not decode is left out.
std::optional<QList<PlayConfigModel>> load();
// The records of an archive's text, by the same rules.
std::optional<QList<PlayConfigModel>> decode(const QByteArray& xml);
// Replaces the file with `records`; false (logged, the old file whole) when
// the write failed.
bool save(const QList<PlayConfigModel>& records);
// Keeps the records younger than 15 days (one dated in the future stays)
// and writes them back; nothing when no records can be loaded.
void prune(const QDateTime& now = QDateTime::currentDateTimeUtc());
}  // namespace PlayConfigArchive

// Remember a choice for the current media (SettingService::md5); nothing
// without one.
void rememberAudioChannel(AudioChannel channel,
                          const QDateTime& now = QDateTime::currentDateTimeUtc());
void rememberAudioTrack(const AudioTrackModel& track,
                        const QDateTime& now = QDateTime::currentDateTimeUtc());
// Applies the one record of the current media: its channel to the settings
// and engine config 423, its track to engine config 403.
void restoreAutoConfig(const EngineConfigSetter& setConfig = setEngineConfig);

// The playing state kept across a renderer change. Not archived.
struct PlaySetting {
  QString filter;
  double audioOffset = 0;
  double subtitleOffset = 0;
  QString speed = QStringLiteral("100");  // engine config 104, a percentage
  int rotation = 0;
  double ratioValue = 0;
  VRMode panoramaMode = 0;
  std::optional<FilterModel> filterEntity;
  std::optional<AudioChannel> audioChannel;

  // The present state; `speed` read from engine config 104.
  static PlaySetting current(const std::function<QString()>& readSpeed = {});
  // Writes the snapshot back into the settings store.
  void apply() const;
};
