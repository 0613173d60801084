// The playlist side of an HLS task: what the task does with every
// playlist-like file once its handler has received it.
//
// It collects the received text, parses it as a master or a media playlist,
// chooses one variant and its renditions from a master, creates the file
// handlers of the chosen playlists and of the master's session files, builds
// for every media playlist the ordered list of files the segment sub-tasks
// fetch (keys, maps, segments), rewrites every playlist so that a local
// player plays it from the task directory, and once the last playlist is
// done hands over to the segment downloads.
//
// HLSTask derives from this class and supplies the hooks (finishing the task,
// starting sub-tasks, statistics, fetching a handler's URL). Names that come
// from a downloaded playlist (attribute values, names cut from URIs) become
// file and folder names only through HlsSafeComponent, and every final path
// is checked to lie inside the task directory; the rewritten playlists name
// the same local paths.
//
// Everything runs on the engine thread that runs the task; no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "download_play/hls_file_handler.h"
#include "download_play/hls_parser.h"
#include "utility/qj_errno.h"

extern const char* const URL_DELIMITER;
extern const char* const VIDEA_SUFFIX;
extern const char* const PLAYLIST_SUFFIX;
extern const char* const M3U8_FILE_PREFIX;
extern const char* const MASTER_FILE_PREFIX;
extern const char* const EXTRA_INFO_PREFIX;
extern const char* const INDEX_DIR;
extern const char* const VIDEO_DIR;
extern const char* const DATA_DIR;
extern const char* const KEY_DIR;
extern const char* const HLS_FILE_NAME;

// Task error codes of the playlist side.
enum : int32_t {
  HLS_ERR_INDEX_TOO_LARGE = QJ_ERR_HLS_INDEX_TOO_LARGE,
  HLS_ERR_INVALID_FORMAT = QJ_ERR_HLS_INVALID_FORMAT,
  HLS_ERR_NO_OUTPUT_DATA = QJ_ERR_HLS_NO_OUTPUT_DATA,
  HLS_ERR_PARSE_MASTER = QJ_ERR_HLS_PARSE_MASTER,
  HLS_ERR_PARSE_PLAYLIST = QJ_ERR_HLS_PARSE_PLAYLIST,
  HLS_ERR_NO_FILE_HANDLER = QJ_ERR_HLS_NO_FILE_HANDLER,
  HLS_ERR_OPEN_FILE = QJ_ERR_HLS_OPEN_FILE,
  HLS_ERR_WRITE_FILE = QJ_ERR_HLS_WRITE_FILE,
  HLS_ERR_PLAYLIST_NO_END = QJ_ERR_HLS_PLAYLIST_NO_END,
};

// Largest playlist text the task collects.
constexpr uint64_t kHlsMaxIndexSize = 10485760;
// Most session-data and session-key files one master may name: each is a
// file the task fetches, holds and writes. A master naming more is refused.
constexpr size_t kHlsMaxSessionFiles = 1024;

// How a master's files are named below the task directory. The older names
// of a host build: a rendition's folders are its group id, language and
// name (those present, each made safe and lower-cased), session data and
// session keys lie directly in "data" and "key" under their lower-cased
// names. Variants lie in "video" in both.
enum class HLSLocalNames { kShared, kOlder };

class HLSTaskPlaylists : public HLSFileHandlerEvents {
 public:
  // One file that a segment sub-task fetches.
  struct PlaylistInfo {
    PlaylistInfo(const std::string& url, const std::string& dir, const std::string& name,
                 const std::string& range, double duration)
        : url(url), dir(dir), name(name), range(range), duration(duration) {}
    std::string url;
    std::string dir;    // task directory + the playlist's local path without suffix + "/"
    std::string name;   // as the local playlist names it, e.g. "index/7.ts"
    std::string range;  // HTTP range value, empty for the whole file
    double duration;
  };

  // `taskDirectory` ends with "/"; `url` is the task URL (index.m3u8).
  HLSTaskPlaylists(const std::string& url, const std::string& taskDirectory,
                   uint64_t selectedBandwidth, uint32_t concurrency);
  ~HLSTaskPlaylists() override;

  // HLSFileHandlerEvents.
  void NotifyAllDataRead(HLSFileHandler* handler, const char* data, uint64_t offset,
                         uint64_t length) override;
  void NotifyAllDataRecved(HLSFileHandler* handler, uint64_t first, uint64_t length) override;
  void NotifySuccessUrl(HLSFileHandler* handler, const std::string& url,
                        const std::string& alternative) override;
  // A form whose files open and write later: a failure finishes the task
  // with its code (170015, 170016).
  void NotifyFileOpenFailed(int32_t code) override { Fail(code); }
  void NotifyFileWriteFailed(int32_t code) override { Fail(code); }

  // Creates the main playlist's handler (index.m3u8 from the task URL, whose
  // alternative is `originalUrl` when not empty) and counts it as the one
  // playlist still to come. 0 or 170008.
  int32_t DownloadMainPlaylist(const std::string& originalUrl);

  int32_t Parser(const std::string& url, const std::string& text, int32_t& kind);
  void GetSelectBandwidth();
  bool GetSelectBandwidthUrl();
  bool GetPlaylistTypeCount();
  void SetAllSelectFileCount();
  int32_t DownloadPlaylistFile(const std::string& masterUrl);
  // (playlist URL, number of its files) of the playlists the segment
  // sub-tasks work through.
  void GetSelectPlaylistTypeUrl(std::list<std::pair<std::string, uint32_t>>& list,
                                const std::string& type);
  std::string TryGetDomainChangedUrl(const std::string& url) const;
  std::string ResolveUrl(const std::string& base, const std::string& uri) const;

  int32_t RewriteMasterFile(const std::string& text, std::string& out);
  int32_t RewriteMasterUrl(const std::string& text, std::string& out);
  int32_t RewritePlaylistUrl(const std::string& url, std::string& out);
  int32_t RewriteUrl(const std::string& url, const std::string& text, int32_t kind,
                     std::string& out);

  int32_t WriteCutFile(HLSFileHandler* handler, const std::string& text);
  int32_t WriteBakFile(HLSFileHandler* handler, const std::string& text);

  // Destroys every handler.
  void ReleaseFileHandle();

  // Set once, when a host library is loaded.
  static void SetLocalNames(HLSLocalNames names);
  static HLSLocalNames LocalNames();

 protected:
  // Creates and opens a handler that stores the file at dir + name. 0 or
  // 170008. The task overrides it to also start the handler's fetch
  // (StartFetch, else a fetch of its URL whose pieces go to
  // NotifyAllDataRead and whose end to OnFetchComplete or OnFetchFailed);
  // that start is posted, never run inside this call, since the caller
  // still fills its tables.
  virtual int32_t BuildFileHandler(const std::string& url, const std::string& dir,
                                   const std::string& name, bool useBak, HLSFileHandler*& handler);
  // The task fails (or ends) with `code`.
  virtual void SetTaskFinish(int32_t code) = 0;
  // Starts `count` segment sub-tasks on the chosen playlists.
  virtual void StartSubTask(uint32_t count) = 0;
  virtual void AddStat(const std::string& key, int64_t value) { (void)key, (void)value; }
  virtual uint64_t NowMs() const;
  // The buffer-duration limit in seconds (all ones without one): a local
  // media playlist lists only the segments the task fetches under it.
  virtual uint64_t ListedDurationLimit() const { return ~0ull; }

  // The task's state that the playlist side reads and writes.
  std::string m_url;
  std::string m_taskDir;
  std::string m_redirectUrl;
  std::string m_masterUrl;
  std::string m_replaceHost;  // host-change feature; empty when unset
  int32_t m_errorCode = -1;
  uint64_t m_selectedBandwidth;
  uint32_t m_concurrency;
  int32_t m_strategyFileLimit = 0;
  int16_t m_playlistTypeCount = 1;
  int16_t m_remainingPlaylists = -1;
  int16_t m_playlistKind = -1;
  uint32_t m_parseDepth = 0;
  bool m_masterRewritten = false;
  std::string m_playlistSuffix;
  hls_master_t* m_master = nullptr;
  hls_playlist_t* m_playlist = nullptr;
  int32_t m_downloadStrategy = 0;
  uint64_t m_startTime = 0;
  uint64_t m_lastDataTime = 0;
  uint64_t m_selectedFileCount = 0;
  std::map<std::string, std::pair<std::string, HLSFileHandler*>> m_fileHandlers;
  std::map<std::string, std::string> m_receivedTexts;
  std::map<std::string, std::pair<uint32_t, std::deque<PlaylistInfo>>> m_playlistInfos;
  std::map<std::string, bool> m_playlistSelected;
  std::map<std::string, std::pair<uint32_t, uint32_t>> m_playlistCursors;
  std::map<std::string, uint32_t> m_playlistNumbers;
  std::vector<std::string> m_selectUris;
  std::list<std::pair<std::string, uint32_t>> m_selectPlaylists;
  std::list<std::pair<std::string, uint32_t>> m_workPlaylists;

 private:
  // Names of each segment's key and map side files, by playlist URL, as the
  // parse made them; the media rewrite names the same files.
  struct SideNames {
    std::string key;
    std::string map;
  };
  int32_t ParseMaster(const std::string& url, const std::string& text);
  int32_t ParsePlaylist(const std::string& url, const std::string& text);
  // Creates the handler of a chosen playlist-like file at the local path
  // (relative to the task directory) when `url` has none yet. 0 or 170008.
  int32_t AddFileHandler(const std::string& url, const std::string& localPath, bool useBak,
                         bool selectedVariant);
  // Local path of a master's file: the folders (each made safe, lower-cased)
  // then the safe name cut from `uri`; empty when a part is refused.
  std::string LocalPath(const std::vector<const std::optional<std::string>*>& folders,
                        const std::string& firstFolder, const std::string& uri,
                        bool lowerName = false) const;
  void ReceivedAll();
  void Fail(int32_t code);
  // Writes the session files received so far, all at once (see
  // hls_session_files.h). 0 or 170013.
  int32_t WriteSessionFiles();

  std::map<std::string, std::vector<SideNames>> m_sideNames;
  // Handlers of session-data and session-key files, stored unparsed.
  std::set<const HLSFileHandler*> m_sessionFiles;
  // Session files received and not yet written: (handler, text).
  std::vector<std::pair<HLSFileHandler*, std::string>> m_pendingSessionFiles;
  bool m_finished = false;  // SetTaskFinish was called
  // Handlers whose table entry went away (a nested master's own handler);
  // freed with the others, after their callback has returned.
  std::vector<std::unique_ptr<HLSFileHandler>> m_handlerStore;
};
