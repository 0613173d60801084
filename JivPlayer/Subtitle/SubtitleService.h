// The subtitle service object: the client of the drive's online subtitle
// service (search, vote, close, upload), the subtitle cache with the content
// id kept in a file's extended attribute, and the four gatherings of a
// media's subtitles (tracks of the media, files beside it, its cloud
// subtitles, online subtitles).
//
// Main thread only: requests run on the main thread's event loop and every
// completion arrives there, exactly once. Only content-id hashing runs on a
// worker queue of its own. Failures of the service complete with nothing and
// one English log line; nothing here is shown to the user.
//
// The service's base endpoint is the user default kEndpointKey (an https
// origin, kDefaultEndpoint when unset), read at each request; an endpoint of
// any other scheme fails the request before anything is sent.
#pragma once

#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "JVPlayInfo/PlayInfo.h"
#include "Subtitle/FileExtendAttribute.h"
#include "Subtitle/Subtitle.h"
#include "Subtitle/SubtitleResponse.h"
#include "bridge/Drivespan/Drivespan.h"
#include "bridge/Drivespan/FileKind.h"

// What the subtitle code asks of the rest of the player. The standard one
// reaches the playback engine through OrbPlayerManager and knows no current
// file and no host until the shell installs its own (install()).
struct SubtitleEnvironment {
  // Engine config 505: the embedded tracks' names separated by ";".
  std::function<QString()> builtInSubtitleList;
  // Sets an engine config; a result of 0 or more is success.
  std::function<int(qint64 configId, const QString& value)> setConfig;
  // The open media's duration in milliseconds.
  std::function<qint64()> durationMs;
  // The file being played, when a local file or a cloud file plays.
  std::function<std::optional<jv::bridge::FileKind>()> currentFileKind;
  // The host bridge; none when there is no host.
  std::function<std::shared_ptr<jv::bridge::Drivespan>()> drivespan;

  static SubtitleEnvironment& shared();
  static void install(SubtitleEnvironment environment);
  static SubtitleEnvironment standard();
};

// The header set of every request, built once at its first use.
struct BaseServer {
  static const QMap<QString, QString>& headers();
};

class SubtitleService {
 public:
  static constexpr const char* kEndpointKey = "subtitleServiceEndpoint";
  static constexpr const char* kDefaultEndpoint = "https://api-drive.jivcloud.com";

  using Records = std::vector<SubtitleResponse::Subtitle>;
  using PathCompletion = std::function<void(std::optional<QString>)>;
  using ListCompletion = std::function<void(std::vector<Subtitle>)>;

  // False while a list is being gathered (and for media without a file
  // kind); vote and close send nothing meanwhile.
  static inline bool subtitleListLoaded = false;

  // ---- The playing file, written by the view model.
  std::optional<QString> fileGCID;
  std::optional<QString> lastFileGCID;
  std::optional<QString> fileName;
  qint64 fileDuration = 0;  // milliseconds
  std::optional<QString> subGCID;
  std::optional<QString> builtInIndex;
  std::optional<QString> subtitleName;
  double applySubtitleTimestamp = 0;  // seconds since 1970

  // The view model's content-id lookup of the playing file (gcid(for:)).
  std::function<std::optional<QString>(URLOpenFrom)> gcidLookup;

  // ---- The online service.
  void searchSubtitle(const QString& gcid, const QString& name, qint64 durationMs,
                      std::function<void(std::optional<Records>)> completed);
  void voteSubtitle(const Subtitle& subtitle);
  void closeSubtitle(const Subtitle& subtitle);
  void uploadSubtitlePath(const QString& path, PathCompletion completed);

  // ---- The cache.
  static QString subtitleCacheRoot();
  // root + "/subtitles_v1/" + folder key.
  static QString subtitleCachePath(const QString& folderKey);
  // The cached file for the key and save name, when a file is there.
  static std::optional<QString> cachedSubtitlePath(const QString& folderKey,
                                                   const QString& saveName);
  // The local path of the subtitle: the cached file, or the file at `url`
  // downloaded into the cache. A key or name that would lead outside the
  // cache, an address other than http(s), and any download that does not
  // bring a complete 2xx body give nothing and leave no file under the save
  // name. Completes on the calling thread unless a download starts.
  void fetchOnlineSubtitle(const QString& folderKey, const QString& saveName, const QString& url,
                           PathCompletion completion);

  static std::optional<FileExtendAttribute> readFileExtendAttribute(const QString& path);
  static void storeGCID(const QString& gcid, const QString& path);
  // Computes the file's content id on the hashing queue, stores it in the
  // file's attribute there, and completes on the main thread.
  static void calculateAndStoreGCID(const QString& path, PathCompletion completion);
  // The playing file's content id: what the view model knows, else the
  // computed id of a local file, else nothing.
  void gcidSure(PathCompletion completion);

  // ---- The gatherings. None fails: an empty list answers every failure.
  std::vector<Subtitle> builtInSubtitles() const;
  void localSubtitles(const std::optional<jv::bridge::FileKind>& kind, ListCompletion done) const;
  void cloudSubtitles(const std::optional<jv::bridge::FileKind>& kind, ListCompletion done) const;
  void getOnlineSubtitles(const std::optional<jv::bridge::FileKind>& kind, ListCompletion done);

 private:
  void fetchSubtitle(const QString& url, const QString& saveName, const QString& folderKey,
                     PathCompletion completion);
};
