// A request to play a media: what every opener (the application's URL
// events, the recent files, the playlist, the cloud files, the address box)
// hands to the playback's open. It travels as a value; only where it leaves
// as a notification (the plug-ins and the host bridge read those) does it
// become the request dictionary, under the dictionary's own keys. A field
// the opener did not give is left out of the dictionary, as before.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include "JVPlayInfo/PlayInfo.h"

struct PlayRequest {
  QString url;                           // "videourlKey"
  bool addToPlaylist = false;            // "addToPlaylist": "1" or "0"
  std::optional<PlaySource> playSource;  // "playSourceKey"
  std::optional<URLOpenFrom> urlFrom;    // "urlFromKey"
  std::optional<QString> fileId;         // "fileId"
  std::optional<QString> name;           // "nameKey"
  std::optional<QString> type;           // "type" ("100": a cloud file)
  std::optional<QString> gcid;           // "hubgcidKey"
  std::optional<QString> cid;            // "hubcidKey"
  std::optional<bool> vip;               // "ifvipvorlKey": "true" or "false"
  std::optional<QString> userId;         // "userIdvorlKey"
  std::optional<QString> mediaId;        // "mediaId"
  std::optional<QString> mediaName;      // "mediaName"
  std::optional<qint64> taskId;          // "taskId"
  std::optional<qint64> subTaskId;       // "subTaskId"

  // The request dictionary, with the keys of the fields that are set.
  QVariantMap toMap() const;
  // The request a dictionary names; keys it does not hold stay unset.
  static PlayRequest fromMap(const QVariantMap& map);
};
