/*
 * Keeps playback choices per media in an archive on disk and puts them back when the same media
 * opens again. The key from SettingService::md5() ties both ways together: remember() loads the
 * archive, changes the record of that key and saves the whole list, and restoreAutoConfig() looks
 * the same key up. Decoding leaves out entries without a usable key or date, so loaded records
 * have both. PlaySetting is separate from this: it copies the playing state into memory and does
 * not touch the archive.
 */
#include "Setting/PlayConfig.h"

#include <QFile>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "JVPublic/PlistFile.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

const QString kClass = QStringLiteral("$class");
const QString kClassName = QStringLiteral("PlayConfigModel");
const QString kRoot = QStringLiteral("PlayConfigModels");
constexpr qint64 kKeepSeconds = 1296000;  // 15 days

// Accepts an integer of either width, signed or not. Text such as "1" is refused, and decode()
// then takes the channel id as 0.
bool isInteger(const QVariant& v) {
  const int type = v.typeId();
  return type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong ||
         type == QMetaType::UInt;
}

// The one record of `key`; none when there is none or more than one.
std::optional<qsizetype> onlyRecordOf(const QList<PlayConfigModel>& records, const QString& key) {
  std::optional<qsizetype> found;
  for (qsizetype i = 0; i < records.size(); ++i) {
    if (records[i].gcid != key) continue;
    // A second match makes the key ambiguous, so none is chosen: for the keys a, b, a the search
    // for a gives up at index 2.
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

// Key, date and name are set before change runs, so change has just its own field to fill. What it
// leaves alone comes from the loaded record, which is how a channel chosen earlier survives a
// later choice of track.
void remember(const std::function<void(PlayConfigModel&)>& change, const QDateTime& now) {
  const std::optional<QString> key = SettingService::md5();
  if (!key) return;
  PlayConfigModel record;
  if (const auto records = PlayConfigArchive::load()) {
    // With no record of the key, or several, the blank one is used and nothing is merged.
    if (const auto index = onlyRecordOf(*records, *key)) record = (*records)[*index];
  }
  record.gcid = key;
  record.date = now;
  record.name = SettingService::name();
  change(record);
  // Drops all records of this key, duplicates included, and appends the new one. This keeps the
  // list ordered by last update: a, b, c becomes b, c, a after a change to a.
  QList<PlayConfigModel> kept;
  for (const PlayConfigModel& r : PlayConfigArchive::load().value_or(QList<PlayConfigModel>())) {
    if (r.gcid != record.gcid) kept.append(r);
  }
  kept.append(record);
  (void)PlayConfigArchive::save(kept);
}

}  // namespace

QVariantMap PlayConfigModel::encode() const {
  QVariantMap map{{kClass, kClassName}};
  if (audioTrack) map.insert(QStringLiteral("audioTrack"), audioTrack->encode());
  // Written even without a channel, as 0, which decode() reads as stereo. A record that had just a
  // track therefore comes back with a channel too.
  map.insert(QStringLiteral("audioChannel.id"), audioChannel ? audioChannelId(*audioChannel) : 0);
  if (date) map.insert(QStringLiteral("date"), *date);
  if (gcid) map.insert(QStringLiteral("gcid"), *gcid);
  if (name) map.insert(QStringLiteral("name"), *name);
  return map;
}

std::optional<PlayConfigModel> PlayConfigModel::decode(const QVariant& entry) {
  if (entry.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = entry.toMap();
  if (map.value(kClass).toString() != kClassName) return std::nullopt;
  const QVariant gcid = map.value(QStringLiteral("gcid"));
  // The type is checked first because toString() would turn the number 5 into the key "5".
  if (gcid.typeId() != QMetaType::QString || gcid.toString().isEmpty()) return std::nullopt;
  const QVariant date = map.value(QStringLiteral("date"));
  // A date held as text is refused as well, although QVariant could convert it.
  if (date.typeId() != QMetaType::QDateTime || !date.toDateTime().isValid()) return std::nullopt;
  PlayConfigModel record;
  record.gcid = gcid.toString();
  record.date = date.toDateTime();
  if (const QVariant name = map.value(QStringLiteral("name"));
      name.typeId() == QMetaType::QString) {
    record.name = name.toString();
  }
  record.audioTrack = AudioTrackModel::decode(map.value(QStringLiteral("audioTrack")));
  const QVariant channel = map.value(QStringLiteral("audioChannel.id"));
  // An id that stands for no channel, such as 7, leaves the channel unset but keeps the record.
  record.audioChannel = audioChannelFromId(isInteger(channel) ? channel.toLongLong() : 0);
  return record;
}

void setEngineConfig(qint64 configId, const QString& value) {
  (void)OrbPlayerManager::orbPlayerSetConfigShared(configId, value);
}

QString PlayConfigArchive::path() {
  return Common::shared().applicationSupportPath() +
         QStringLiteral("/com.jivcloud.jivplayer/HistoryConfig/config.archive");
}

std::optional<QList<PlayConfigModel>> PlayConfigArchive::load() {
  QFile file(path());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return decode(file.readAll());
}

std::optional<QList<PlayConfigModel>> PlayConfigArchive::decode(const QByteArray& xml) {
  const std::optional<QVariant> root = PlistFile::parse(xml);
  if (!root || root->typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariant list = root->toMap().value(kRoot);
  if (list.typeId() != QMetaType::QVariantList) return std::nullopt;
  QList<PlayConfigModel> records;
  for (const QVariant& entry : list.toList()) {
    // A bad entry costs just itself, and it is gone from the file after the next save of the
    // loaded list.
    if (std::optional<PlayConfigModel> record = PlayConfigModel::decode(entry))
      records.append(std::move(*record));
  }
  return records;
}

bool PlayConfigArchive::save(const QList<PlayConfigModel>& records) {
  QVariantList list;
  for (const PlayConfigModel& record : records) list.append(record.encode());
  // The folder is the path up to its last slash; it may not exist yet at the first save.
  const QString file = path();
  Common::shared().createDir(file.left(file.lastIndexOf(QLatin1Char('/'))));
  // Never remove the old archive first: it stays whole until the new one
  // is complete on disk and renamed over it. It says what the user watched.
  const bool written = PlistFile::writeAtomically(QVariantMap{{kRoot, list}}, file, true);
  if (!written)
    Common::error(QStringLiteral("savePlayConfigArchive failed: the archive was not written"));
  return written;
}

void PlayConfigArchive::prune(const QDateTime& now) {
  const std::optional<QList<PlayConfigModel>> records = load();
  // Leaving before save() means a missing or unreadable archive is neither created nor
  // overwritten.
  if (!records) return;
  QList<PlayConfigModel> kept;
  for (const PlayConfigModel& record : *records) {
    // The limit itself is too old: 1296000 seconds goes, 1295999 stays. A future date gives a
    // negative age, which is below the limit.
    if (record.date && record.date->secsTo(now) < kKeepSeconds) kept.append(record);
  }
  (void)save(kept);
}

void rememberAudioChannel(AudioChannel channel, const QDateTime& now) {
  remember([channel](PlayConfigModel& r) { r.audioChannel = channel; }, now);
}

void rememberAudioTrack(const AudioTrackModel& track, const QDateTime& now) {
  remember([track](PlayConfigModel& r) { r.audioTrack = track; }, now);
}

void restoreAutoConfig(const EngineConfigSetter& setConfig) {
  const std::optional<QString> key = SettingService::md5();
  if (!key) return;
  const std::optional<QList<PlayConfigModel>> records = PlayConfigArchive::load();
  if (!records) return;
  const std::optional<qsizetype> index = onlyRecordOf(*records, *key);
  if (!index) return;
  const PlayConfigModel& record = (*records)[*index];
  if (record.audioChannel) {
    // The channel goes to the settings store and the engine, so the two agree; the track below
    // goes to the engine alone.
    SettingService::setAudioChannel(*record.audioChannel);
    setConfig(orbConfigNumber(OrbConfigId::channelMode),
              QString::number(audioChannelId(*record.audioChannel)));
  }
  if (record.audioTrack)
    setConfig(orbConfigNumber(OrbConfigId::audioTrack), QString::number(record.audioTrack->id));
}

PlaySetting PlaySetting::current(const std::function<QString()>& readSpeed) {
  PlaySetting s;
  s.filter = SettingService::filterPath();
  s.audioOffset = SettingService::audioOffset();
  s.subtitleOffset = SettingService::subtitleOffset();
  // A given readSpeed replaces the engine query, so a snapshot can be taken without asking the
  // engine.
  s.speed =
      readSpeed ? readSpeed() : OrbPlayerManager::orbPlayerGetConfigShared(OrbConfigId::speed);
  s.rotation = SettingService::rotation();
  s.ratioValue = SettingService::aspectRatio();
  s.panoramaMode = SettingService::panoramaMode();
  s.filterEntity = SettingService::currentFilter();
  s.audioChannel = SettingService::audioChannel();
  return s;
}

// A snapshot without a filter or channel writes the original filter and stereo, so older values do
// not linger. speed and panoramaMode are not written here; a caller that needs them reads the
// fields.
void PlaySetting::apply() const {
  SettingService::setFilterPath(filter);
  SettingService::setCurrentFilter(filterEntity.value_or(FilterModel::original()));
  SettingService::setAudioOffset(audioOffset);
  SettingService::setSubtitleOffset(subtitleOffset);
  SettingService::setAspectRatio(ratioValue);
  SettingService::setRotation(rotation);
  SettingService::setAudioChannel(audioChannel.value_or(AudioChannel::stereo));
}
