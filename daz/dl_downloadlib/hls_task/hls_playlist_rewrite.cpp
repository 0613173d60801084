// Rewriting of the task's playlists for local play: a master keeps only the
// chosen variant, renditions and session files, with every URI replaced by
// the local path of the fetched file; a media playlist is generated anew
// from its parse record and names the local key, map and segment files.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hls_task/hls_task_playlists.h"
#include "hls_task/hls_url_index.h"
#include "utility/pal_number_hex.h"
#include "utility/slog.h"

static SLogId g_log_id("hls_task");

namespace {

const char* const NEWLINE = "\n";
const char* const QUOTATION = "\"";
const char* const RETURN = "\r";
const char* const COMMA = ",";
const char* const VERSION = "#EXT-X-VERSION:";
const char* const TARGETDURATION = "#EXT-X-TARGETDURATION:";
const char* const MEDIA_SEQUENCE = "#EXT-X-MEDIA-SEQUENCE:";
const char* const DISCONTI_SEQUENCE = "#EXT-X-DISCONTINUITY-SEQUENCE:";
const char* const ENDLIST = "#EXT-X-ENDLIST";
const char* const PLAYLIST_TYPE = "#EXT-X-PLAYLIST-TYPE:";
const char* const FRAMES_ONLY = "#EXT-X-I-FRAMES-ONLY";
const char* const INDEPENDENT_SEGMENT = "#EXT-X-INDEPENDENT-SEGMENTS";
const char* const EXTINF = "#EXTINF:";
const char* const DISCONTINUITY = "#EXT-X-DISCONTINUITY";
const char* const PROGRAM_DATE_TIME = "#EXT-X-PROGRAM-DATE-TIME:";
const char* const KEY = "#EXT-X-KEY:";
const char* const KEY_METHOD = "METHOD=";
const char* const KEY_URI = "URI=";
const char* const KEY_IV = "IV=";
const char* const KEY_FORMAT = "KEYFORMAT=";
const char* const KEY_FORMATVERSIONS = "KEYFORMATVERSIONS=";
const char* const MAP = "#EXT-X-MAP:";
const char* const MAP_URI = "URI=";
const char* const MAP_BYTERANGE = "BYTERANGE=";

std::string Quoted(const std::string& value) { return QUOTATION + value + QUOTATION; }

}  // namespace

int32_t HLSTaskPlaylists::RewriteMasterFile(const std::string& text, std::string& out) {
  auto invalid = [this]() {
    m_errorCode = HLS_ERR_INVALID_FORMAT;
    SLOG_ERROR(g_log_id, "invalid m3u8 file format");
    return -1;
  };
  if (text.find(NEWLINE) == std::string::npos) return invalid();
  // The chosen URIs as a set: a line is kept when a quoted URI on it is one
  // of them, whatever the number of lines and of chosen files (an empty
  // entry keeps every such line).
  bool keepEveryUri = false;
  std::unordered_set<std::string_view> chosenUris;
  for (const std::string& uri : m_selectUris) {
    if (uri.empty()) keepEveryUri = true;
    chosenUris.insert(uri);
  }
  const size_t markerLength = std::strlen(EXTRA_INFO_PREFIX);
  auto namesChosenUri = [&](std::string_view line) {
    if (keepEveryUri) return true;
    for (size_t at = line.find(EXTRA_INFO_PREFIX); at != std::string_view::npos;
         at = line.find(EXTRA_INFO_PREFIX, at + markerLength)) {
      const size_t start = at + markerLength;
      const size_t close = line.find('"', start);
      if (close == std::string_view::npos) return false;
      if (chosenUris.count(line.substr(start, close - start)) != 0) return true;
    }
    return false;
  };
  auto isEmptyLine = [](const std::string& line) { return line == "\n" || line == "\r\n"; };
  size_t pos = 0;
  while (true) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) break;  // text after the last line feed is dropped
    const std::string line = text.substr(pos, lf + 1 - pos);
    pos = lf + 1;
    if (line.find(EXTRA_INFO_PREFIX) != std::string::npos) {
      if (namesChosenUri(line)) out += line;
      continue;
    }
    if (line.find(MASTER_FILE_PREFIX) != std::string::npos) {
      std::string uriLine;
      while (uriLine.empty() || isEmptyLine(uriLine)) {
        if (pos >= text.size()) return invalid();
        size_t next = text.find('\n', pos);
        size_t end = next == std::string::npos ? text.size() : next + 1;
        uriLine = text.substr(pos, end - pos);
        pos = end;
      }
      const std::string& chosen = m_selectUris.empty() ? std::string() : m_selectUris.front();
      if (chosen.empty() || uriLine.find(chosen) != std::string::npos) out += line + uriLine;
      continue;
    }
    if (line == NEWLINE) continue;
    out += line;
  }
  return 0;
}

int32_t HLSTaskPlaylists::RewriteMasterUrl(const std::string& text, std::string& out) {
  auto fail = [this](const char* what) {
    m_errorCode = HLS_ERR_INVALID_FORMAT;
    SLOG_ERROR(g_log_id, "%s", what);
    return -1;
  };
  const std::string& suffix = m_playlistSuffix;
  const std::string quoted = EXTRA_INFO_PREFIX;
  // Without a suffix every position would be a plain URI: the master cannot
  // be told apart from its URIs.
  if (suffix.empty()) return fail("invalid m3u8 file format");
  if (text.find(suffix) == std::string::npos && text.find(quoted) == std::string::npos) {
    return fail("invalid m3u8 file prefix");
  }
  // The files in the order of their URLs, and an index of the URLs' texts,
  // made once per rewrite when a URI is first not found by its URL. Each
  // look-up then takes time linear in the URI: a master naming many URIs,
  // even all different, is rewritten in time linear in its length.
  std::vector<const std::string*> paths;
  std::unique_ptr<HlsUrlIndex> urls;
  static const std::string kNoFile;
  // The file the URI names is found by its URL; the index is for a URI
  // whose file went under another URL: the first URL holding the URI.
  auto fileOf = [&](const std::string& uri) -> const std::string& {
    auto named =
        uri.empty() ? m_fileHandlers.end() : m_fileHandlers.find(ResolveUrl(m_masterUrl, uri));
    if (named != m_fileHandlers.end()) return named->second.first;
    if (!urls) {
      std::vector<std::string_view> texts;
      texts.reserve(m_fileHandlers.size());
      paths.reserve(m_fileHandlers.size());
      for (const auto& [url, entry] : m_fileHandlers) {
        texts.push_back(url);
        paths.push_back(&entry.first);
      }
      urls = std::make_unique<HlsUrlIndex>(texts);
    }
    const size_t first = urls->FirstContaining(uri);
    return first == HlsUrlIndex::npos ? kNoFile : *paths[first];
  };
  // The URI before, as a master often names one many times in a row.
  std::string lastUri;
  const std::string* lastPath = nullptr;
  auto localPath = [&](const std::string& uri) -> const std::string& {
    if (lastPath != nullptr && uri == lastUri) return *lastPath;
    lastUri = uri;
    lastPath = &fileOf(uri);
    return *lastPath;
  };
  // One pass over the text: the next place of each marker is searched for
  // again only once the walk has gone past it, and the line feeds before a
  // plain URI are found by a scan that only moves forward. Every byte is
  // thus looked at a bounded number of times, whatever the markers.
  size_t c = 0;     // copied up to here
  size_t from = 0;  // markers are looked for from here
  size_t ms = text.find(suffix);
  size_t mq = text.find(quoted);
  size_t lfScanned = 0;               // line feeds are known up to here
  size_t lastLf = std::string::npos;  // the last line feed before lfScanned
  while (true) {
    if (ms != std::string::npos && ms < from) ms = text.find(suffix, from);
    if (mq != std::string::npos && mq < from) mq = text.find(quoted, from);
    if (ms == std::string::npos && mq == std::string::npos) break;
    if (mq != std::string::npos && (ms == std::string::npos || mq < ms)) {
      size_t start = mq + quoted.size();
      out.append(text, c, start - c);
      size_t close = text.find(QUOTATION, start);
      if (close == std::string::npos) return fail("invalid m3u8 file format");
      out += localPath(text.substr(start, close - start));
      c = from = close;
      continue;
    }
    while (lfScanned < ms) {
      const void* lf = std::memchr(text.data() + lfScanned, '\n', ms - lfScanned);
      if (lf == nullptr) {
        lfScanned = ms;
        break;
      }
      lastLf = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
      lfScanned = lastLf + 1;
    }
    if (lastLf == std::string::npos) return fail("invalid m3u8 file format");
    size_t lineStart = lastLf + 1;
    if (lineStart < c || text[lineStart] == '#') {
      // The suffix again on a line already rewritten (in its query), or
      // inside a tag's text: the line stays as it is.
      from = ms + suffix.size();
      continue;
    }
    size_t lineEnd = text.find('\n', lineStart);
    std::string uri =
        text.substr(lineStart, (lineEnd == std::string::npos ? text.size() : lineEnd) - lineStart);
    if (!uri.empty() && uri.back() == '\r') uri.pop_back();
    out.append(text, c, lineStart - c);
    out += localPath(uri);
    c = from = ms + suffix.size();
  }
  out.append(text, c, std::string::npos);
  m_masterRewritten = true;
  return 0;
}

int32_t HLSTaskPlaylists::RewritePlaylistUrl(const std::string& url, std::string& out) {
  if (m_playlist == nullptr) return 1;
  const hls_playlist_t& p = *m_playlist;
  auto line = [&out](const std::string& text) { out += text + NEWLINE; };
  line(M3U8_FILE_PREFIX);
  if (p.version > 0) line(VERSION + std::to_string(p.version));
  line(TARGETDURATION + std::to_string(p.target_duration));
  line(MEDIA_SEQUENCE + std::to_string(p.media_sequence));
  line(std::string(PLAYLIST_TYPE) + "VOD");
  if (p.discontinuity_sequence != 0)
    line(DISCONTI_SEQUENCE + std::to_string(p.discontinuity_sequence));
  if (p.i_frames_only) line(FRAMES_ONLY);
  if (p.independent_segments) line(INDEPENDENT_SEGMENT);

  auto infos = m_playlistInfos.find(url);
  auto sides = m_sideNames.find(url);
  if (infos == m_playlistInfos.end() || sides == m_sideNames.end() ||
      sides->second.size() != p.segments.size() ||
      infos->second.second.size() != infos->second.first + p.segments.size()) {
    // A playlist without segments has no file list: nothing to play.
    m_errorCode = HLS_ERR_INVALID_FORMAT;
    return 1;
  }
  const uint32_t s = infos->second.first;
  int previousKey = -1;
  // The task stops before a segment that would take the downloaded
  // duration to its limit; a player must not wait for what never comes.
  const uint64_t limit = ListedDurationLimit();
  double listed = 0;
  for (size_t k = 0; k < p.segments.size(); ++k) {
    const hls_segment_t& seg = p.segments[k];
    listed += seg.duration;
    if (limit != ~0ull && static_cast<uint64_t>(listed) >= limit) break;
    const auto& names = sides->second[k];
    if (seg.discontinuity) line(DISCONTINUITY);
    if (seg.program_date_time) line(PROGRAM_DATE_TIME + *seg.program_date_time);
    if (seg.key_index >= 0 && seg.key_index != previousKey) {
      const std::string method = seg.key_method.value_or("");
      // A change back to clear segments is written too, or a player would
      // go on decrypting them with the previous key.
      if (method == "NONE" || !names.key.empty()) {
        std::string key = std::string(KEY) + KEY_METHOD + method;
        if (method != "NONE") key += COMMA + std::string(KEY_URI) + Quoted(names.key);
        if (seg.key_iv) key += COMMA + std::string(KEY_IV) + *seg.key_iv;
        if (seg.key_keyformat) key += COMMA + std::string(KEY_FORMAT) + Quoted(*seg.key_keyformat);
        if (seg.key_keyformatversions) {
          key += COMMA + std::string(KEY_FORMATVERSIONS) + Quoted(*seg.key_keyformatversions);
        }
        line(key);
      }
    }
    previousKey = seg.key_index;
    if (!names.map.empty()) {
      std::string map = std::string(MAP) + MAP_URI + Quoted(names.map);
      if (seg.map_byterange_length >= 0) {
        std::string range = std::to_string(seg.map_byterange_length);
        if (seg.map_byterange_offset >= 0) range += "@" + std::to_string(seg.map_byterange_offset);
        map += COMMA + std::string(MAP_BYTERANGE) + Quoted(range);
      }
      line(map);
    }
    line(EXTINF + double_to_string(seg.duration) + COMMA);
    line(infos->second.second[s + k].name);
  }
  if (p.end_list) line(ENDLIST);
  hls_playlist_free(&m_playlist);
  return 0;
}

int32_t HLSTaskPlaylists::RewriteUrl(const std::string& url, const std::string& text, int32_t kind,
                                     std::string& out) {
  return kind == kHlsProbeMaster ? RewriteMasterUrl(text, out) : RewritePlaylistUrl(url, out);
}
