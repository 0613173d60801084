/*
 * Turns fetched playlist texts into local files and lists of segments to download.
 * NotifyAllDataRead gathers text by URL path; NotifyAllDataRecved then parses a finished text,
 * rewrites it and writes it out. A master text adds handlers for its chosen variant, the matching
 * media and the session files, and m_remainingPlaylists counts the texts still to come. When it
 * reaches zero in NotifyAllDataRecved, ReceivedAll writes the session files, settles the selection
 * and starts the segment downloads. Handlers are owned by m_handlerStore, while the other tables
 * hold plain pointers to them.
 */
#include "hls_task/hls_task_playlists.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "utility/uri.h"
#include "data_pipe/http_log_text.h"
#include "hls_task/hls_playlist_names.h"
#include "hls_task/hls_session_files.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

const char* const URL_DELIMITER = "/";
const char* const VIDEA_SUFFIX = ".ts";
const char* const PLAYLIST_SUFFIX = ".m3u8";
const char* const M3U8_FILE_PREFIX = "#EXTM3U";
const char* const MASTER_FILE_PREFIX = "#EXT-X-STREAM-INF";
const char* const EXTRA_INFO_PREFIX = "URI=\"";
const char* const INDEX_DIR = "index";
const char* const VIDEO_DIR = "video";
const char* const DATA_DIR = "data";
const char* const KEY_DIR = "key";
const char* const HLS_FILE_NAME = "index.m3u8";

static SLogId g_log_id("hls_task");

namespace {

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char can have for bytes above 127,
  // hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first, since the subtraction after it would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

HLSTaskPlaylists::HLSTaskPlaylists(const std::string& url, const std::string& taskDirectory,
                                   uint64_t selectedBandwidth, uint32_t concurrency)
    : m_url(url),
      m_taskDir(taskDirectory),
      m_selectedBandwidth(selectedBandwidth),
      m_concurrency(concurrency),
      m_playlistSuffix(PLAYLIST_SUFFIX) {
  m_startTime = NowMs();
}

HLSTaskPlaylists::~HLSTaskPlaylists() {
  hls_master_free(&m_master);
  hls_playlist_free(&m_playlist);
}

uint64_t HLSTaskPlaylists::NowMs() const { return pal_current_time_ms(); }

// The newest code is kept even after the finish, but SetTaskFinish is called once. m_finished is
// set before that call, so a failure raised from inside it does not report again.
void HLSTaskPlaylists::Fail(int32_t code) {
  m_errorCode = code;
  if (m_finished) return;
  m_finished = true;
  SetTaskFinish(code);
}

// On success handler is a borrowed pointer that stays valid until ReleaseFileHandle or the end of
// the task object. If Open fails, the new object is destroyed and handler is left as it was.
int32_t HLSTaskPlaylists::BuildFileHandler(const std::string& url, const std::string& dir,
                                           const std::string& name, bool useBak,
                                           HLSFileHandler*& handler) {
  auto created = std::make_unique<HLSFileHandler>(this, url, dir, name, useBak);
  if (created->Open() != 0) {
    m_errorCode = HLS_ERR_OPEN_FILE;
    SLOG_ERROR(g_log_id, "open error, filename: %s", created->GetCutPath().c_str());
    return HLS_ERR_OPEN_FILE;
  }
  handler = created.get();
  m_handlerStore.push_back(std::move(created));
  return 0;
}

void HLSTaskPlaylists::ReleaseFileHandle() {
  // These two tables point into m_handlerStore, so they are emptied before the objects go.
  m_pendingSessionFiles.clear();
  m_fileHandlers.clear();
  m_handlerStore.clear();
}

int32_t HLSTaskPlaylists::AddFileHandler(const std::string& url, const std::string& localPath,
                                         bool useBak, bool selectedVariant) {
  // A URL that is already known keeps its first handler and local path, and the call counts as a
  // success. Two entries of a master naming the same file therefore share one download.
  if (m_fileHandlers.count(url) != 0) return 0;
  // An empty path is how LocalPath reports a name it could not make usable. The check runs on the
  // joined path before a handler is created or opened.
  if (localPath.empty() || !HlsIsInsideDir(m_taskDir, m_taskDir + localPath)) {
    m_errorCode = HLS_ERR_OPEN_FILE;
    SLOG_ERROR(g_log_id, "unsafe file name, url: %s", UrlForLog(url).c_str());
    return HLS_ERR_OPEN_FILE;
  }
  HLSFileHandler* handler = nullptr;
  int32_t rc = BuildFileHandler(url, m_taskDir + GetPlaylistNamePrefix(localPath, URL_DELIMITER),
                                GetPlaylistName(localPath, URL_DELIMITER), useBak, handler);
  if (rc != 0) return rc;
  handler->SetSelectedVariant(selectedVariant);
  m_fileHandlers[url] = {localPath, handler};
  return 0;
}

int32_t HLSTaskPlaylists::DownloadMainPlaylist(const std::string& originalUrl) {
  int32_t rc = AddFileHandler(m_url, HLS_FILE_NAME, true, false);
  if (rc != 0) return rc;
  // The entry was just added under m_url, so the lookup cannot create an empty one.
  if (!originalUrl.empty()) m_fileHandlers[m_url].second->SetAlternativeUrl(originalUrl);
  m_remainingPlaylists = 1;
  return 0;
}

namespace {
// Built on first use and shared by the process. DownloadPlaylistFile reads the setting once per
// master, so a change affects masters parsed after it.
HLSLocalNames& LocalNamesStore() {
  static HLSLocalNames names = HLSLocalNames::kShared;
  return names;
}
}  // namespace

void HLSTaskPlaylists::SetLocalNames(HLSLocalNames names) { LocalNamesStore() = names; }
HLSLocalNames HLSTaskPlaylists::LocalNames() { return LocalNamesStore(); }

// Builds a path relative to the task folder. Where HlsSafeComponent leaves the names unchanged,
// folders "AUDIO" and "en" with uri "a/Prog.m3u8" give "audio/en/Prog.m3u8". Folder names are
// always lowered, the file name only with lowerName.
std::string HLSTaskPlaylists::LocalPath(
    const std::vector<const std::optional<std::string>*>& folders, const std::string& firstFolder,
    const std::string& uri, bool lowerName) const {
  std::string path = firstFolder.empty() ? std::string() : firstFolder + URL_DELIMITER;
  for (const std::optional<std::string>* folder : folders) {
    if (!folder->has_value() || (*folder)->empty()) continue;  // absent: no folder
    std::string safe = Lower(HlsSafeComponent(**folder));
    // A folder that was given but has no usable form voids the whole path. Leaving it out instead
    // could put two different files in the same place.
    if (safe.empty()) return std::string();
    path += safe + URL_DELIMITER;
  }
  std::string name = HlsSafeComponent(GetPlaylistName(uri, URL_DELIMITER));
  if (name.empty()) return std::string();
  return path + (lowerName ? Lower(name) : name);
}

// With a replacement host set, the result is always an http URL made of that host and the
// original's full_path. A URL that cannot be parsed gives an empty string.
std::string HLSTaskPlaylists::TryGetDomainChangedUrl(const std::string& url) const {
  if (m_replaceHost.empty()) return url;
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) {
    SLOG_ERROR(g_log_id, "url formate error %s", UrlForLog(url).c_str());
    return std::string();
  }
  return "http://" + m_replaceHost + uri.full_path();
}

std::string HLSTaskPlaylists::ResolveUrl(const std::string& base, const std::string& uri) const {
  // The lambda captures nothing; the object reaches it through the context pointer passed as the
  // last argument.
  return GetPlaylistUrl(
      base, uri,
      [](const void* self, const std::string& u) {
        return static_cast<const HLSTaskPlaylists*>(self)->TryGetDomainChangedUrl(u);
      },
      this);
}

void HLSTaskPlaylists::NotifyAllDataRead(HLSFileHandler* handler, const char* data, uint64_t offset,
                                         uint64_t length) {
  // Null data is accepted only with length 0, which still creates an entry, so an empty document
  // is later found rather than reported as missing.
  if (m_finished || handler == nullptr || (data == nullptr && length != 0)) return;
  Uri uri;
  // The key leaves out the host, so a text can still be matched when the same path was served from
  // another host.
  const std::string key =
      Uri::ParseUrl(handler->GetUrl(), uri) ? uri.full_path() : handler->GetUrl();
  auto it = m_receivedTexts.find(key);
  if (it == m_receivedTexts.end()) {
    m_receivedTexts.emplace(key, std::string(data == nullptr ? "" : data, length));
  } else {
    // Offset 0 means the download began again; without the clear, the new text would follow the
    // remains of the first attempt.
    if (offset == 0) it->second.clear();
    if (it->second.size() + length > kHlsMaxIndexSize) {
      SLOG_ERROR(g_log_id, "index file too large");
      Fail(HLS_ERR_INDEX_TOO_LARGE);
      return;
    }
    it->second.append(data, length);
  }
  m_lastDataTime = NowMs();
}

void HLSTaskPlaylists::NotifySuccessUrl(HLSFileHandler* handler, const std::string& url,
                                        const std::string& alternative) {
  // Nothing moves when the alternative URL or the task's own URL succeeded. Otherwise the main
  // playlist's entry goes under the URL that answered, since ParsePlaylist looks handlers up by
  // URL.
  if (url == alternative || url == m_url) return;
  m_redirectUrl = url;
  m_fileHandlers.erase(m_url);
  m_fileHandlers[url] = {HLS_FILE_NAME, handler};
}

void HLSTaskPlaylists::NotifyAllDataRecved(HLSFileHandler* handler, uint64_t first,
                                           uint64_t length) {
  (void)first, (void)length;
  if (m_finished || handler == nullptr) return;
  std::string url = handler->GetUrl();
  // After a redirect the handler's entry moves to the final URL, because parsing and the lookups
  // after it use that URL. The entry is copied before the erase, which would otherwise leave it
  // dangling.
  if (!handler->GetFinalUrl().empty()) {
    m_redirectUrl = handler->GetFinalUrl();
    auto entry = m_fileHandlers.find(url);
    if (entry != m_fileHandlers.end()) {
      auto moved = entry->second;
      m_fileHandlers.erase(entry);
      m_fileHandlers[m_redirectUrl] = moved;
    }
    url = m_redirectUrl;
  }
  // The text is kept under the path of the URL it was fetched from; a
  // master naming many files would make a walk over every kept text per
  // file quadratic, so that key is tried first.
  Uri fetched;
  auto text = m_receivedTexts.find(Uri::ParseUrl(handler->GetUrl(), fetched) ? fetched.full_path()
                                                                             : handler->GetUrl());
  // A direct hit counts only if the URL, perhaps a redirected one by now, still ends with its key.
  // Otherwise the walk below takes the first text whose key is empty or ends the URL.
  if (text != m_receivedTexts.end() && !text->first.empty() && !EndsWith(url, text->first)) {
    text = m_receivedTexts.end();
  }
  if (text == m_receivedTexts.end()) {
    for (text = m_receivedTexts.begin(); text != m_receivedTexts.end(); ++text) {
      if (text->first.empty() || EndsWith(url, text->first)) break;
    }
  }
  if (text == m_receivedTexts.end()) {
    SLOG_ERROR(g_log_id, "find no output data item, req url: %s", UrlForLog(url).c_str());
    Fail(HLS_ERR_NO_OUTPUT_DATA);
    return;
  }
  const std::string textKey = text->first;
  const std::string received = text->second;

  // This test must precede Parser, which would reject a key or a data document as an invalid
  // playlist and end the task.
  if (m_sessionFiles.count(handler) != 0) {
    // Session data and session keys are documents, not playlists: they are
    // kept as they came, and written together once every file is in.
    m_pendingSessionFiles.emplace_back(handler, received);
    m_receivedTexts.erase(textKey);
    if (--m_remainingPlaylists == 0) ReceivedAll();
    return;
  }

  int32_t kind = 0;
  // Parsing a master adds handlers and sets m_remainingPlaylists anew, so the count is lowered
  // only after this call. The error passed on is m_errorCode, not the return value.
  if (Parser(url, received, kind) != 0) {
    SLOG_ERROR(g_log_id, "data parse failed, errno: %d", m_errorCode);
    Fail(m_errorCode);
    return;
  }
  // Depth 2 or more means a master reached through another master. Its chosen variant has taken
  // over its local path, so its own text is not written; it is only counted as received.
  if (m_parseDepth >= 2) {
    --m_remainingPlaylists;
    return;
  }

  std::string working = received;
  // From here on there are two texts: working, which is filtered and rewritten for local use, and
  // received, which stays unchanged for the backup.
  if (m_playlistKind == 1 && !m_masterRewritten) {
    std::string filtered;
    if (RewriteMasterFile(received, filtered) != 0) {
      SLOG_ERROR(g_log_id, "file rewrite failed, errno: %d", m_errorCode);
      Fail(m_errorCode);
      return;
    }
    working.swap(filtered);
  }
  size_t prefix = working.find(M3U8_FILE_PREFIX);
  // Bytes ahead of the "#EXTM3U" tag, such as a byte order mark, are dropped from the local file.
  if (prefix != std::string::npos && prefix > 0) working.erase(0, prefix);
  std::string rewritten;
  if (RewriteUrl(url, working, kind, rewritten) != 0) {
    SLOG_ERROR(g_log_id, "data rewrite failed, errno: %d", m_errorCode);
    Fail(m_errorCode);
    return;
  }
  if (WriteCutFile(handler, rewritten) != 0) {
    Fail(HLS_ERR_WRITE_FILE);
    return;
  }
  // The backup gets the text as it arrived, with its original URLs. A failure here is logged and
  // stored in m_errorCode but does not end the task, unlike one in WriteCutFile.
  WriteBakFile(handler, received);
  m_receivedTexts.erase(textKey);
  if (--m_remainingPlaylists == 0) ReceivedAll();
}

int32_t HLSTaskPlaylists::WriteSessionFiles() {
  std::vector<SessionFileText> files;
  // files holds addresses of the texts inside m_pendingSessionFiles, so that container must not
  // change until the write is done. An empty document makes the whole write fail.
  for (const auto& [handler, text] : m_pendingSessionFiles) {
    files.push_back({handler->GetCutPath(), &text});
    // A text that was itself read from the backup is not written back to it.
    if (!handler->IsFromBak() && HLSFileHandler::Form().keepsBackup) {
      files.push_back({handler->GetBakPath(), &text});
    }
  }
  const int32_t rc = WriteSessionFilesTogether(files);
  m_pendingSessionFiles.clear();
  if (rc != 0) {
    m_errorCode = HLS_ERR_WRITE_FILE;
    SLOG_ERROR(g_log_id, "cut file write failed, errno: %d", HLS_ERR_WRITE_FILE);
    return HLS_ERR_WRITE_FILE;
  }
  return 0;
}

void HLSTaskPlaylists::ReceivedAll() {
  // Session files come first: if they cannot be written, the task ends before a segment download
  // starts.
  if (WriteSessionFiles() != 0) {
    Fail(HLS_ERR_WRITE_FILE);
    return;
  }
  AddStat("PlayListFileFinishTime", static_cast<int64_t>(NowMs() - m_startTime));
  // The selection is worked out again now that the media playlists are parsed, because their file
  // counts are known only at this point.
  GetSelectPlaylistTypeUrl(m_selectPlaylists, "");
  for (const auto& [url, count] : m_selectPlaylists) {
    auto it = m_playlistSelected.find(url);
    if (it != m_playlistSelected.end()) it->second = true;
  }
  if (m_downloadStrategy != 0) {
    m_strategyFileLimit = 10;
    m_workPlaylists = m_selectPlaylists;
  }
  SetAllSelectFileCount();
  StartSubTask(m_concurrency);
}

void HLSTaskPlaylists::SetAllSelectFileCount() {
  uint64_t count = 0;
  // The lists hold key and map files as well as segments, so a playlist with 3 segments and 1 key
  // adds 4.
  for (const auto& [url, entry] : m_playlistInfos) count += entry.second.size();
  m_selectedFileCount = count;
  AddStat("TaskAllFileCount", static_cast<int64_t>(count));
  SLOG_INFO(g_log_id, "all selected file count: %llu", static_cast<unsigned long long>(count));
}

int32_t HLSTaskPlaylists::Parser(const std::string& url, const std::string& text, int32_t& kind) {
  kind = hls_parser_probe(text.data(), text.size());
  if (kind == kHlsProbeMaster) return ParseMaster(url, text);
  if (kind == kHlsProbeMedia) return ParsePlaylist(url, text);
  // A web page in place of a playlist, as servers send for errors or logins, is recorded as its
  // own statistic; the result is the same invalid format error.
  if (text.find("<html>") != std::string::npos || text.find("<HTML>") != std::string::npos) {
    AddStat("InnerErrorCode", 1);
  }
  m_errorCode = HLS_ERR_INVALID_FORMAT;
  SLOG_ERROR(g_log_id, "invalid m3u8 file format");
  return -1;
}

int32_t HLSTaskPlaylists::ParseMaster(const std::string& url, const std::string& text) {
  // A nested master replaces the outer one here, so ReceivedAll later resolves the selected URIs
  // against the innermost master.
  m_masterUrl = url;
  // -1 means undecided. The first text parsed settles the kind for the whole task: 1 for a master,
  // 0 for a media playlist. A variant's own playlist parsed later does not change it.
  if (m_playlistKind == -1) m_playlistKind = 1;
  hls_master_free(&m_master);
  int rc = hls_master_parse(&m_master, text.data(), text.size());
  if (rc != 0) {
    m_errorCode = HLS_ERR_PARSE_MASTER;
    SLOG_ERROR(g_log_id, "parse master playlist failed, errno: %d", rc);
    return rc;
  }
  if (!GetPlaylistTypeCount()) {
    m_errorCode = HLS_ERR_INVALID_FORMAT;
    return HLS_ERR_INVALID_FORMAT;
  }
  // Must run before DownloadPlaylistFile, which takes the chosen URIs from m_selectUris. The depth
  // is raised in between, so that DownloadPlaylistFile can tell a nested master from the first.
  GetSelectBandwidthUrl();
  ++m_parseDepth;
  rc = DownloadPlaylistFile(url);
  if (rc != 0) {
    SLOG_ERROR(g_log_id, "download playlist files failed, errno: %d", rc);
    m_errorCode = rc;
  }
  return rc;
}

bool HLSTaskPlaylists::GetPlaylistTypeCount() {
  // This check is what lets DownloadPlaylistFile use m_master and its first variant without
  // testing them again.
  if (m_master == nullptr || m_master->variants.empty()) return false;
  const hls_variant_t& first = m_master->variants.front();
  for (const auto* group : {&first.audio, &first.video, &first.subtitles}) {
    if (group->has_value()) ++m_playlistTypeCount;
  }
  return true;
}

void HLSTaskPlaylists::GetSelectBandwidth() {
  // m_selectedBandwidth has two meanings: 0 to 3 is a quality level, anything larger a bandwidth.
  // A bandwidth passes through unchanged.
  if (m_master == nullptr || m_master->variants.empty() || m_selectedBandwidth > 3) return;
  std::vector<uint32_t> bandwidths;
  for (const hls_variant_t& v : m_master->variants) bandwidths.push_back(v.bandwidth);
  std::sort(bandwidths.begin(), bandwidths.end());
  const size_t n = bandwidths.size();
  // Level 0 is the highest; 1, 2 and 3 the upper quarter, half and lower
  // quarter: index ceil(k*n/4) - 1 for k = 3, 2, 1.
  const size_t quarters = 4 - static_cast<size_t>(m_selectedBandwidth);
  // With 100, 200, 300, 400 and 500, level 0 gives index 4 (500), level 1 gives (15 + 3) / 4 - 1 =
  // 3 (400), and level 3 gives (5 + 3) / 4 - 1 = 1 (200). A single variant gives index 0 at each
  // level, so the subtraction cannot wrap.
  const size_t index = (quarters * n + 3) / 4 - 1;
  m_selectedBandwidth = bandwidths[index];
}

bool HLSTaskPlaylists::GetSelectBandwidthUrl() {
  if (m_master == nullptr || m_master->variants.empty()) return false;
  GetSelectBandwidth();
  std::string uri;
  std::optional<std::string> audio, video, subtitles;
  bool taken = false;
  uint64_t chosen = 0;
  auto take = [&](const hls_variant_t& v) {
    uri = v.uri;
    if (v.audio) audio = v.audio;
    if (v.video) video = v.video;
    if (v.subtitles) subtitles = v.subtitles;
    chosen = v.bandwidth;
    taken = true;
  };
  if (m_selectedBandwidth != 0) {
    uint64_t below = 0;
    uint64_t above = std::numeric_limits<uint32_t>::max();
    // An exact match ends the search. Otherwise a variant is taken when it is nearer than the
    // earlier ones on its own side, and the last one taken stays. For 250 and the list 100, 400,
    // 200, all three are taken in turn and 200 remains.
    for (const hls_variant_t& v : m_master->variants) {
      if (v.bandwidth == m_selectedBandwidth) {
        take(v);
        break;
      }
      if (v.bandwidth < m_selectedBandwidth) {
        if (v.bandwidth > below) {
          take(v);
          below = v.bandwidth;
        }
      } else if (v.bandwidth < above) {
        take(v);
        above = v.bandwidth;
      }
    }
  } else {
    // Reached when the bandwidth picked for the level is itself 0. The running maximum is
    // followed, and among equal variants the last one stays.
    for (const hls_variant_t& v : m_master->variants) {
      if (v.bandwidth >= m_selectedBandwidth) {
        take(v);
        m_selectedBandwidth = v.bandwidth;
      }
    }
  }
  // Storing the variant's real bandwidth turns a level into a value, so the second call from
  // ReceivedAll normally finds the same variant by exact match.
  if (taken) m_selectedBandwidth = chosen;

  std::string videoUri, audioUri, subtitlesUri, videoDefault, audioDefault, subtitlesDefault;
  for (const hls_media_t& media : m_master->media) {
    if (!media.uri || media.uri->empty() || !media.group_id) continue;
    struct {
      const std::optional<std::string>& group;
      std::string& plain;
      std::string& def;
    } groups[] = {{video, videoUri, videoDefault},
                  {audio, audioUri, audioDefault},
                  {subtitles, subtitlesUri, subtitlesDefault}};
    // Media entries join the chosen variant by group id. Within a group the last entry wins,
    // unless one is marked default; then the last default wins.
    for (auto& g : groups) {
      if (g.group && *g.group == *media.group_id) {
        g.plain = *media.uri;
        if (media.is_default) g.def = *media.uri;
      }
    }
  }
  m_selectUris.clear();
  // The variant must stay at the front, since DownloadPlaylistFile reads its choice from there.
  // Media URIs follow, then those of the session files.
  m_selectUris.push_back(uri);
  for (const std::string* u : {videoDefault.empty() ? &videoUri : &videoDefault,
                               audioDefault.empty() ? &audioUri : &audioDefault,
                               subtitlesDefault.empty() ? &subtitlesUri : &subtitlesDefault}) {
    if (!u->empty()) m_selectUris.push_back(*u);
  }
  for (const hls_session_data_t& d : m_master->session_data) {
    if (d.uri && !d.uri->empty()) m_selectUris.push_back(*d.uri);
  }
  for (const hls_session_key_t& k : m_master->session_keys) {
    if (k.uri && !k.uri->empty()) m_selectUris.push_back(*k.uri);
  }
  return true;
}

int32_t HLSTaskPlaylists::DownloadPlaylistFile(const std::string& masterUrl) {
  const hls_master_t& master = *m_master;
  // Refused before any file is fetched.
  size_t sessionFiles = 0;
  for (const hls_session_data_t& d : master.session_data)
    sessionFiles += d.uri && !d.uri->empty() ? 1 : 0;
  for (const hls_session_key_t& k : master.session_keys)
    sessionFiles += k.uri && !k.uri->empty() ? 1 : 0;
  if (sessionFiles > kHlsMaxSessionFiles) {
    m_errorCode = HLS_ERR_INVALID_FORMAT;
    SLOG_ERROR(g_log_id, "too many session files: %zu", sessionFiles);
    return HLS_ERR_INVALID_FORMAT;
  }
  AddStat("MultiRate", static_cast<int64_t>(master.variants.size()));
  const bool older = LocalNames() == HLSLocalNames::kOlder;
  m_playlistSuffix = GetPlaylistNameSuffix(master.variants.front().uri);
  const std::string chosen = m_selectUris.empty() ? std::string() : m_selectUris.front();

  // Variants are numbered from 1 in master order and media continue after them: with 3 variants,
  // the second media entry gets 3 + 1 + 1 = 5. emplace leaves the number of a URL that already has
  // one.
  auto numberPlaylist = [&](const std::string& url, uint32_t number) {
    m_playlistCursors.emplace(url, std::make_pair(0u, 0u));
    m_playlistNumbers.emplace(url, number);
  };
  for (size_t i = 0; i < master.variants.size(); ++i) {
    const hls_variant_t& v = master.variants[i];
    if (v.uri.empty() || v.uri != chosen) continue;
    const std::string url = ResolveUrl(masterUrl, v.uri);
    if (m_fileHandlers.count(url) == 0) {
      std::string localPath = LocalPath({}, VIDEO_DIR, v.uri);
      auto outer = m_fileHandlers.find(m_masterUrl);
      if (m_parseDepth != 1 && outer != m_fileHandlers.end()) {
        // This master was itself a variant of another master: its chosen
        // variant takes its place, under the local path the outer master's
        // rewrite already names. Its own handler leaves the table; the
        // object stays alive (m_handlerStore) until the task releases its
        // handlers, since it is still inside its callback.
        localPath = outer->second.first;
        m_fileHandlers.erase(outer);
      }
      // The backup may be used for a variant of the first master, but not for one that replaces a
      // nested master.
      int32_t rc = AddFileHandler(url, localPath, m_parseDepth == 1, true);
      if (rc != 0) return rc;
    }
    numberPlaylist(url, static_cast<uint32_t>(i + 1));
    break;
  }

  size_t p = 1;
  for (size_t j = 0; j < master.media.size(); ++j) {
    const hls_media_t& media = master.media[j];
    if (!media.uri || media.uri->empty()) continue;
    if (p >= m_selectUris.size()) break;
    if (*media.uri != m_selectUris[p]) continue;
    const std::string url = ResolveUrl(masterUrl, *media.uri);
    // The naming style decides the folders: group, language and name in the older one; type, group
    // and language in the shared one. Changing either moves files that earlier tasks have stored.
    const std::string localPath =
        older ? LocalPath({&media.group_id, &media.language, &media.name}, "", *media.uri)
              : LocalPath({&media.type, &media.group_id, &media.language}, "", *media.uri);
    int32_t rc = AddFileHandler(url, localPath, true, false);
    if (rc != 0) return rc;
    numberPlaylist(url, static_cast<uint32_t>(master.variants.size() + 1 + j));
    ++p;
  }

  auto addSessionFile = [&](const std::string& uri, const std::string& localPath) {
    const std::string url = ResolveUrl(masterUrl, uri);
    const bool existed = m_fileHandlers.count(url) != 0;
    int32_t rc = AddFileHandler(url, localPath, true, false);
    // Only a handler created here is marked as a session file. If the URL already belongs to a
    // playlist, marking it would keep that playlist from being parsed.
    if (rc == 0 && !existed) m_sessionFiles.insert(m_fileHandlers[url].second);
    return rc;
  };
  for (const hls_session_data_t& d : master.session_data) {
    if (!d.uri || d.uri->empty()) continue;
    int32_t rc =
        addSessionFile(*d.uri, older ? LocalPath({}, DATA_DIR, *d.uri, true)
                                     : LocalPath({&d.value, &d.language}, DATA_DIR, *d.uri));
    if (rc != 0) return rc;
  }
  for (const hls_session_key_t& k : master.session_keys) {
    if (!k.uri || k.uri->empty()) continue;
    int32_t rc =
        addSessionFile(*k.uri, older ? LocalPath({}, KEY_DIR, *k.uri, true)
                                     : LocalPath({&k.method, &k.keyformat}, KEY_DIR, *k.uri));
    if (rc != 0) return rc;
  }
  if (m_fileHandlers.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
    // The count of files still to come would wrap, and the segment
    // downloads would start before the playlists they need.
    m_errorCode = HLS_ERR_INVALID_FORMAT;
    SLOG_ERROR(g_log_id, "too many playlist files: %zu", m_fileHandlers.size());
    return HLS_ERR_INVALID_FORMAT;
  }
  // The table includes the first master, whose own text is counted off after this returns: a
  // master, one variant and one audio playlist make 3, leaving 2 to wait for.
  m_remainingPlaylists = static_cast<int16_t>(m_fileHandlers.size());
  return 0;
}

int32_t HLSTaskPlaylists::ParsePlaylist(const std::string& url, const std::string& text) {
  // Set back to 1 so that a media playlist found below a nested master is not mistaken for a
  // master by the depth test in NotifyAllDataRecved.
  m_parseDepth = 1;
  if (m_playlistKind == -1) m_playlistKind = 0;
  // The main URL was a media playlist itself, so the numbering and count that DownloadPlaylistFile
  // does for a master are done here.
  if (m_playlistKind == 0) {
    m_playlistCursors.emplace(url, std::make_pair(0u, 0u));
    m_playlistNumbers.emplace(url, 1u);
    m_remainingPlaylists = static_cast<int16_t>(m_fileHandlers.size());
    AddStat("MultiRate", 1);
  }
  hls_playlist_free(&m_playlist);
  int rc = hls_playlist_parse(&m_playlist, text.data(), text.size());
  if (rc != 0) {
    m_errorCode = HLS_ERR_PARSE_PLAYLIST;
    SLOG_ERROR(g_log_id, "parse media playlist failed, errno: %d", rc);
    return rc;
  }
  // A playlist without its end marker may still grow, so there is no complete list of files to
  // fetch.
  if (!m_playlist->end_list) {
    m_errorCode = HLS_ERR_PLAYLIST_NO_END;
    SLOG_ERROR(g_log_id, "playlist no end");
    return HLS_ERR_PLAYLIST_NO_END;
  }
  AddStat("Duration", static_cast<int64_t>(hls_playlist_duration(m_playlist)));
  // An empty playlist is valid but gets no entry in m_playlistInfos, so a master task's selection
  // passes it over later.
  if (m_playlist->segments.empty()) return 0;

  auto handler = m_fileHandlers.find(url);
  if (handler == m_fileHandlers.end()) {
    m_errorCode = HLS_ERR_NO_FILE_HANDLER;
    SLOG_ERROR(g_log_id, "find no file handler item, req url:%s", UrlForLog(url).c_str());
    return HLS_ERR_NO_FILE_HANDLER;
  }
  // The segments live in a folder beside the local playlist, named after
  // it without its extension ("index" for a media-playlist task), so that
  // the names the local playlist gives them ("prog/7.ts") always lead to
  // where they are stored. The local name is the playlist URL's name made
  // safe, so safe names are those of the URL.
  const std::string& localPath = handler->second.first;
  // Segment durations are recorded only for the chosen variant; other playlists, such as separate
  // audio, covering the same time get 0.
  const bool recordDuration = handler->second.second->IsSelectedVariant();
  std::string folder = INDEX_DIR;
  if (m_playlistKind != 0) {
    std::string name = GetPlaylistName(localPath, URL_DELIMITER);
    size_t dot = name.rfind('.');
    folder = HlsSafeComponent(dot == std::string::npos ? name : name.substr(0, dot));
  }
  const std::string dir =
      m_taskDir + GetPlaylistNamePrefix(localPath, URL_DELIMITER) + folder + URL_DELIMITER;
  // A name such as ".m3u8" has nothing before its dot and leaves no folder name, so it is refused
  // here.
  if (folder.empty() || !HlsIsInsideDir(m_taskDir, dir + folder)) {
    m_errorCode = HLS_ERR_OPEN_FILE;
    SLOG_ERROR(g_log_id, "unsafe file name, url: %s", UrlForLog(url).c_str());
    return HLS_ERR_OPEN_FILE;
  }

  auto& entry = m_playlistInfos[url];
  if (m_playlistSelected.count(url) == 0) m_playlistSelected[url] = false;
  auto& sideNames = m_sideNames[url];
  sideNames.clear();
  std::deque<PlaylistInfo> sideFiles;
  std::map<std::string, int64_t> nextOffsets;  // ranges without offset continue here
  int lastKey = -1, lastMap = -1;
  std::string lastKeyUrl, lastMapUrl, lastKeyName, lastMapName;
  // Returns the local name of a key or map and queues a download when the URL differs from the
  // last one of that sort. Both sorts share one number series: a first key becomes "index/0.key",
  // a map "index/1.map" and a changed key "index/2.key". Segments repeating the same key reuse its
  // name.
  auto sideFile = [&](const std::string& fileUrl, std::string& lastUrl, int& lastNumber,
                      std::string& lastName, const char* ext) {
    if (sideFiles.empty() || lastNumber < 0 || fileUrl != lastUrl) {
      lastNumber = std::max(lastKey, lastMap) + 1;
      lastName = folder + URL_DELIMITER + std::to_string(lastNumber) + ext;
      sideFiles.emplace_back(fileUrl, dir, lastName, "", 0);
      lastUrl = fileUrl;
    }
    return lastName;
  };
  for (size_t n = 0; n < m_playlist->segments.size(); ++n) {
    const hls_segment_t& s = m_playlist->segments[n];
    SideNames names;
    const std::string segUrl = ResolveUrl(url, s.uri);
    std::string range;
    if (s.byterange_length >= 0) {
      int64_t offset = s.byterange_offset;
      // A negative offset means none was given. After a range of 500 bytes at 0, a range of 300 on
      // the same URL starts at 500 and the next one at 800. The position is kept per resolved URL,
      // so ranges of different files do not disturb each other.
      if (offset < 0) {
        auto it = nextOffsets.find(segUrl);
        offset = it == nextOffsets.end() ? 0 : it->second;
      }
      // The second test keeps offset plus length within int64_t. A range failing either test is
      // left empty, and the stored position does not move.
      if (s.byterange_length > 0 &&
          offset <= std::numeric_limits<int64_t>::max() - s.byterange_length) {
        range = GetByteRange(offset, s.byterange_length);
        nextOffsets[segUrl] = offset + s.byterange_length;
      }
    }
    // The file number is the segment's position from 0, so segment 7 is stored as "index/7.ts" in
    // a media playlist task.
    entry.second.emplace_back(segUrl, dir,
                              folder + URL_DELIMITER + std::to_string(n) + VIDEA_SUFFIX, range,
                              recordDuration ? s.duration : 0);
    if (s.key_uri && !s.key_uri->empty()) {
      names.key = sideFile(ResolveUrl(url, *s.key_uri), lastKeyUrl, lastKey, lastKeyName, ".key");
    }
    if (s.map_uri && !s.map_uri->empty()) {
      names.map = sideFile(ResolveUrl(url, *s.map_uri), lastMapUrl, lastMap, lastMapName, ".map");
    }
    // Pushed even when both names are empty, so that index n here is always segment n.
    sideNames.push_back(std::move(names));
  }
  // Walking backwards while pushing to the front keeps the side files in their order ahead of the
  // segments. One key, one map and three segments give key, map, 0, 1, 2, with first = 2 as the
  // index where segments begin.
  for (auto it = sideFiles.rbegin(); it != sideFiles.rend(); ++it) entry.second.push_front(*it);
  entry.first = static_cast<uint32_t>(sideFiles.size());
  return 0;
}

void HLSTaskPlaylists::GetSelectPlaylistTypeUrl(std::list<std::pair<std::string, uint32_t>>& list,
                                                const std::string& type) {
  (void)type;
  if (m_playlistKind == 0) {
    // A media playlist task builds its single entry once; later calls keep it.
    if (!list.empty()) return;
    // The redirect target comes first, since a redirected playlist was stored in m_playlistInfos
    // under that URL.
    const std::string& url =
        !m_redirectUrl.empty() ? m_redirectUrl : (!m_masterUrl.empty() ? m_masterUrl : m_url);
    auto it = m_playlistInfos.find(url);
    list.emplace_back(
        url, it == m_playlistInfos.end() ? 0u : static_cast<uint32_t>(it->second.second.size()));
    return;
  }
  list.clear();
  // Refills m_selectUris; without variants the list stays empty.
  if (!GetSelectBandwidthUrl()) return;
  AddStat("Bandwidth", static_cast<int64_t>(m_selectedBandwidth));
  for (const std::string& uri : m_selectUris) {
    if (uri.empty()) continue;
    const std::string url = ResolveUrl(m_masterUrl, uri);
    auto it = m_playlistInfos.find(url);
    if (it == m_playlistInfos.end()) continue;  // session files have no file list
    list.emplace_back(url, static_cast<uint32_t>(it->second.second.size()));
  }
}

int32_t HLSTaskPlaylists::WriteCutFile(HLSFileHandler* handler, const std::string& text) {
  int32_t rc = handler->WriteCutFile(text);
  // The handler's own code is replaced by HLS_ERR_WRITE_FILE, so callers see one error for all
  // write failures.
  if (rc != 0) {
    m_errorCode = HLS_ERR_WRITE_FILE;
    SLOG_ERROR(g_log_id, "cut file write failed, errno: %d", HLS_ERR_WRITE_FILE);
    return HLS_ERR_WRITE_FILE;
  }
  return 0;
}

int32_t HLSTaskPlaylists::WriteBakFile(HLSFileHandler* handler, const std::string& text) {
  int32_t rc = handler->WriteBakFile(text);
  if (rc != 0) {
    m_errorCode = HLS_ERR_WRITE_FILE;
    SLOG_ERROR(g_log_id, "bak file write failed, errno: %d", HLS_ERR_WRITE_FILE);
    return HLS_ERR_WRITE_FILE;
  }
  return 0;
}
