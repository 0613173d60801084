// A request to play a media: what every opener (the application's URL
// events, the recent files, the playlist, the cloud files, the address box)
// hands to the playback's open. It travels as a value, also as the object
// of the open notification the shell's openers post. The request
// dictionary, under the dictionary's own keys, is its form where the
// request is written out or comes as a dictionary from others: a field the
// opener did not give is left out of it.
#pragma once

#include <QMetaType>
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

Q_DECLARE_METATYPE(PlayRequest)
