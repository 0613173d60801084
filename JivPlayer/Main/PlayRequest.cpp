/*
 * Turns a play request into a string-keyed map and back. Both directions share the key constants,
 * so a key changed here changes for writing and reading at once. Optional fields are written when
 * set and read when their key is present, which keeps "not given" apart from "given but empty".
 */
#include "Main/PlayRequest.h"

namespace {

const QString kUrl = QStringLiteral("videourlKey");
const QString kAddToPlaylist = QStringLiteral("addToPlaylist");
const QString kPlaySource = QStringLiteral("playSourceKey");
const QString kUrlFrom = QStringLiteral("urlFromKey");
const QString kFileId = QStringLiteral("fileId");
const QString kName = QStringLiteral("nameKey");
const QString kType = QStringLiteral("type");
const QString kGcid = QStringLiteral("hubgcidKey");
const QString kCid = QStringLiteral("hubcidKey");
const QString kVip = QStringLiteral("ifvipvorlKey");
const QString kUserId = QStringLiteral("userIdvorlKey");
const QString kMediaId = QStringLiteral("mediaId");
const QString kMediaName = QStringLiteral("mediaName");
const QString kTaskId = QStringLiteral("taskId");
const QString kSubTaskId = QStringLiteral("subTaskId");

// Tests whether the optional is set, not what it holds: an empty string or a 0 still gets its key.
template <typename T>
void put(QVariantMap& map, const QString& key, const std::optional<T>& value) {
  if (value) map.insert(key, *value);
}

// The contains check matters because value() gives an invalid variant for a missing key, whose
// text would look like a given empty string.
std::optional<QString> text(const QVariantMap& map, const QString& key) {
  if (!map.contains(key)) return std::nullopt;
  return map.value(key).toString();
}

}  // namespace

QVariantMap PlayRequest::toMap() const {
  QVariantMap map;
  map.insert(kUrl, url);
  map.insert(kAddToPlaylist, addToPlaylist ? QStringLiteral("1") : QStringLiteral("0"));
  // The dictionary's values are the raw numbers.
  if (playSource) map.insert(kPlaySource, static_cast<int>(*playSource));
  if (urlFrom) map.insert(kUrlFrom, static_cast<int>(*urlFrom));
  put(map, kFileId, fileId);
  put(map, kName, name);
  put(map, kType, type);
  put(map, kGcid, gcid);
  put(map, kCid, cid);
  if (vip) map.insert(kVip, *vip ? QStringLiteral("true") : QStringLiteral("false"));
  put(map, kUserId, userId);
  put(map, kMediaId, mediaId);
  put(map, kMediaName, mediaName);
  put(map, kTaskId, taskId);
  put(map, kSubTaskId, subTaskId);
  return map;
}

PlayRequest PlayRequest::fromMap(const QVariantMap& map) {
  PlayRequest r;
  r.url = map.value(kUrl).toString();
  // Compared as text, so the string "1" and the number 1 both read as true; a missing key reads as
  // empty text and gives false.
  r.addToPlaylist = map.value(kAddToPlaylist).toString() == QLatin1String("1");
  if (map.contains(kPlaySource))
    r.playSource = static_cast<PlaySource>(map.value(kPlaySource).toInt());
  if (map.contains(kUrlFrom)) r.urlFrom = static_cast<URLOpenFrom>(map.value(kUrlFrom).toInt());
  r.fileId = text(map, kFileId);
  r.name = text(map, kName);
  r.type = text(map, kType);
  r.gcid = text(map, kGcid);
  r.cid = text(map, kCid);
  // A present key always sets the flag: "true" gives true, any other text, such as "no", gives
  // false.
  if (map.contains(kVip)) r.vip = map.value(kVip).toString() == QLatin1String("true");
  r.userId = text(map, kUserId);
  r.mediaId = text(map, kMediaId);
  r.mediaName = text(map, kMediaName);
  // Text that is no number converts to 0, and the field then counts as set.
  if (map.contains(kTaskId)) r.taskId = map.value(kTaskId).toLongLong();
  if (map.contains(kSubTaskId)) r.subTaskId = map.value(kSubTaskId).toLongLong();
  return r;
}
