#include "download_play/hls_parser.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// Calls `fn(line)` for every line without its line feed, trailing carriage
// return and leading blanks; stops when fn returns a non-zero result.
template <typename Fn>
int ForEachLine(std::string_view text, Fn fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || IsBlank(line.back()))) line.remove_suffix(1);
    if (line.empty()) continue;
    int rc = fn(line);
    if (rc != 0) return rc;
  }
  return 0;
}

// NAME=VALUE pairs separated by commas; a quoted value keeps what is between
// its quotation marks. Names are upper-cased. False for a pair without "=",
// an empty name or a quotation mark that is not closed.
bool ParseAttrs(std::string_view text, Attrs& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos == text.size()) break;
    size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos) return false;
    std::string name;
    for (size_t i = pos; i < eq; ++i) {
      if (!IsBlank(text[i])) name.push_back(Upper(text[i]));
    }
    if (name.empty()) return false;
    pos = eq + 1;
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      size_t close = text.find('"', pos + 1);
      if (close == std::string_view::npos) return false;
      value.assign(text.substr(pos + 1, close - pos - 1));
      pos = close + 1;
      while (pos < text.size() && IsBlank(text[pos])) ++pos;
      if (pos < text.size() && text[pos] != ',') return false;
    } else {
      size_t comma = text.find(',', pos);
      if (comma == std::string_view::npos) comma = text.size();
      value.assign(text.substr(pos, comma - pos));
      while (!value.empty() && IsBlank(value.back())) value.pop_back();
      pos = comma;
    }
    if (pos < text.size()) ++pos;  // the comma
    out.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

std::optional<std::string> Find(const Attrs& attrs, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [n, v] : attrs) {
    if (n == name) found = v;  // a repeated attribute: the last one counts
  }
  return found;
}

bool ParseU64(std::string_view text, uint64_t& out) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

bool ParseI64(std::string_view text, int64_t& out) {
  uint64_t value = 0;
  if (!ParseU64(text, value) || value > static_cast<uint64_t>(INT64_MAX)) return false;
  out = static_cast<int64_t>(value);
  return true;
}

// "n[@o]": the length, and the offset or -1 without "@".
bool ParseByteRange(std::string_view text, int64_t& length, int64_t& offset) {
  size_t at = text.find('@');
  int64_t len = 0;
  int64_t off = -1;
  if (!ParseI64(text.substr(0, at), len)) return false;
  if (at != std::string_view::npos && !ParseI64(text.substr(at + 1), off)) return false;
  if (off >= 0 && len > INT64_MAX - off) return false;
  length = len;
  offset = off;
  return true;
}

// The tag's name ("#EXT-X-KEY") and the text after its colon.
void SplitTag(std::string_view line, std::string_view& name, std::string_view& value) {
  size_t colon = line.find(':');
  name = line.substr(0, colon);
  value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
}

const char* const kMasterOnly[] = {"#EXT-X-STREAM-INF", "#EXT-X-I-FRAME-STREAM-INF", "#EXT-X-MEDIA",
                                   "#EXT-X-SESSION-DATA", "#EXT-X-SESSION-KEY"};
const char* const kMediaOnly[] = {"#EXTINF",
                                  "#EXT-X-TARGETDURATION",
                                  "#EXT-X-MEDIA-SEQUENCE",
                                  "#EXT-X-DISCONTINUITY-SEQUENCE",
                                  "#EXT-X-ENDLIST",
                                  "#EXT-X-PLAYLIST-TYPE",
                                  "#EXT-X-I-FRAMES-ONLY",
                                  "#EXT-X-KEY",
                                  "#EXT-X-MAP",
                                  "#EXT-X-BYTERANGE",
                                  "#EXT-X-DISCONTINUITY",
                                  "#EXT-X-PROGRAM-DATE-TIME",
                                  "#EXT-X-GAP",
                                  "#EXT-X-DATERANGE"};

template <size_t N>
bool IsOneOf(std::string_view name, const char* const (&names)[N]) {
  for (const char* n : names) {
    if (EqualsNoCase(name, n)) return true;
  }
  return false;
}

// The text from "#EXTM3U" on: a byte-order mark or blank text before it is
// not part of the playlist.
std::string_view PlaylistPart(const std::string& text) {
  size_t start = text.find("#EXTM3U");
  return std::string_view(text).substr(start == std::string::npos ? 0 : start);
}

int ParseMasterText(hls_master_t& m) {
  bool pending_variant = false;
  hls_variant_t variant;
  return ForEachLine(PlaylistPart(m.text), [&](std::string_view line) -> int {
    if (line.front() != '#') {
      if (!pending_variant) return kHlsParseMalformed;
      variant.uri.assign(line);
      m.variants.push_back(std::move(variant));
      variant = hls_variant_t();
      pending_variant = false;
      return 0;
    }
    std::string_view name, value;
    SplitTag(line, name, value);
    if (IsOneOf(name, kMediaOnly)) return kHlsParseWrongKind;
    Attrs attrs;
    if (EqualsNoCase(name, "#EXT-X-STREAM-INF")) {
      if (!ParseAttrs(value, attrs)) return kHlsParseMalformed;
      variant = hls_variant_t();
      uint64_t bw = 0;
      if (auto b = Find(attrs, "BANDWIDTH"); b && ParseU64(*b, bw) && bw <= UINT32_MAX) {
        variant.bandwidth = static_cast<uint32_t>(bw);
      }
      variant.audio = Find(attrs, "AUDIO");
      variant.video = Find(attrs, "VIDEO");
      variant.subtitles = Find(attrs, "SUBTITLES");
      pending_variant = true;
    } else if (EqualsNoCase(name, "#EXT-X-MEDIA")) {
      if (!ParseAttrs(value, attrs)) return kHlsParseMalformed;
      hls_media_t media;
      media.type = Find(attrs, "TYPE");
      media.uri = Find(attrs, "URI");
      media.group_id = Find(attrs, "GROUP-ID");
      media.language = Find(attrs, "LANGUAGE");
      media.name = Find(attrs, "NAME");
      auto def = Find(attrs, "DEFAULT");
      media.is_default = def && EqualsNoCase(*def, "YES");
      m.media.push_back(std::move(media));
    } else if (EqualsNoCase(name, "#EXT-X-SESSION-DATA")) {
      if (!ParseAttrs(value, attrs)) return kHlsParseMalformed;
      m.session_data.push_back({Find(attrs, "VALUE"), Find(attrs, "URI"), Find(attrs, "LANGUAGE")});
    } else if (EqualsNoCase(name, "#EXT-X-SESSION-KEY")) {
      if (!ParseAttrs(value, attrs)) return kHlsParseMalformed;
      m.session_keys.push_back(
          {Find(attrs, "METHOD"), Find(attrs, "URI"), Find(attrs, "KEYFORMAT")});
    } else if (EqualsNoCase(name, "#EXT-X-I-FRAME-STREAM-INF")) {
      if (!ParseAttrs(value, attrs)) return kHlsParseMalformed;
    }
    return 0;
  });
}

int ParsePlaylistText(hls_playlist_t& p) {
  bool pending_segment = false;
  hls_segment_t next;  // the tags seen since the last segment
  // Key attributes stay in force until the next EXT-X-KEY.
  int key_index = -1;
  std::optional<std::string> key_method, key_uri, key_format, key_versions, key_iv;
  return ForEachLine(PlaylistPart(p.text), [&](std::string_view line) -> int {
    if (line.front() != '#') {
      if (!pending_segment) return kHlsParseMalformed;
      next.uri.assign(line);
      next.key_index = key_index;
      next.key_method = key_method;
      next.key_uri = key_uri;
      next.key_keyformat = key_format;
      next.key_keyformatversions = key_versions;
      next.key_iv = key_iv;
      p.segments.push_back(std::move(next));
      next = hls_segment_t();
      pending_segment = false;
      return 0;
    }
    std::string_view name, value;
    SplitTag(line, name, value);
    if (IsOneOf(name, kMasterOnly)) return kHlsParseWrongKind;
    Attrs attrs;
    if (EqualsNoCase(name, "#EXTINF")) {
      std::string number(value.substr(0, value.find(',')));
      char* end = nullptr;
      double d = std::strtod(number.c_str(), &end);
      if (number.empty() || end == number.c_str() || !std::isfinite(d) || d < 0) {
        return kHlsParseMalformed;
      }
      next.duration = d;
      pending_segment = true;
    } else if (EqualsNoCase(name, "#EXT-X-BYTERANGE")) {
      if (!ParseByteRange(value, next.byterange_length, next.byterange_offset)) {
        return kHlsParseMalformed;
      }
    } else if (EqualsNoCase(name, "#EXT-X-KEY")) {
      if (!ParseAttrs(value, attrs)) return kHlsParseMalformed;
      ++key_index;
      key_method = Find(attrs, "METHOD");
      key_uri = Find(attrs, "URI");
      key_format = Find(attrs, "KEYFORMAT");
      key_versions = Find(attrs, "KEYFORMATVERSIONS");
      key_iv = Find(attrs, "IV");
    } else if (EqualsNoCase(name, "#EXT-X-MAP")) {
      if (!ParseAttrs(value, attrs)) return kHlsParseMalformed;
      next.map_uri = Find(attrs, "URI");
      next.map_byterange_length = -1;
      next.map_byterange_offset = -1;
      if (auto r = Find(attrs, "BYTERANGE")) {
        if (!ParseByteRange(*r, next.map_byterange_length, next.map_byterange_offset)) {
          return kHlsParseMalformed;
        }
      }
    } else if (EqualsNoCase(name, "#EXT-X-DISCONTINUITY")) {
      next.discontinuity = true;
    } else if (EqualsNoCase(name, "#EXT-X-PROGRAM-DATE-TIME")) {
      next.program_date_time = std::string(value);
    } else if (EqualsNoCase(name, "#EXT-X-VERSION")) {
      int64_t v = 0;
      if (!ParseI64(value, v) || v > INT32_MAX) return kHlsParseMalformed;
      p.version = static_cast<int32_t>(v);
    } else if (EqualsNoCase(name, "#EXT-X-TARGETDURATION")) {
      if (!ParseU64(value, p.target_duration)) return kHlsParseMalformed;
    } else if (EqualsNoCase(name, "#EXT-X-MEDIA-SEQUENCE")) {
      if (!ParseU64(value, p.media_sequence)) return kHlsParseMalformed;
    } else if (EqualsNoCase(name, "#EXT-X-DISCONTINUITY-SEQUENCE")) {
      if (!ParseU64(value, p.discontinuity_sequence)) return kHlsParseMalformed;
    } else if (EqualsNoCase(name, "#EXT-X-ENDLIST")) {
      p.end_list = true;
    } else if (EqualsNoCase(name, "#EXT-X-I-FRAMES-ONLY")) {
      p.i_frames_only = true;
    } else if (EqualsNoCase(name, "#EXT-X-INDEPENDENT-SEGMENTS")) {
      p.independent_segments = true;
    }
    return 0;
  });
}

template <typename Record, typename Parse>
int ParseInto(Record** out, const char* text, size_t length, Parse parse) {
  if (out == nullptr) return kHlsParseMalformed;
  *out = nullptr;
  if (text == nullptr && length != 0) return kHlsParseMalformed;
  Record* record = new (std::nothrow) Record();
  if (record == nullptr) return kHlsParseNoMemory;
  int rc = 0;
  try {
    record->text.assign(text == nullptr ? "" : text, length);
    rc = parse(*record);
  } catch (const std::bad_alloc&) {
    rc = kHlsParseNoMemory;
  }
  if (rc != 0) {
    delete record;
    return rc;
  }
  *out = record;
  return 0;
}

template <typename Record>
int FreeRecord(Record** record) {
  if (record == nullptr || *record == nullptr) return -1;
  delete *record;
  *record = nullptr;
  return 0;
}

}  // namespace

int hls_parser_probe(const char* text, size_t length) {
  if (text == nullptr) return kHlsProbeNone;
  int kind = kHlsProbeNone;
  ForEachLine(std::string_view(text, length), [&](std::string_view line) -> int {
    if (StartsWithNoCase(line, "#EXTINF")) {
      kind = kHlsProbeMedia;
    } else if (StartsWithNoCase(line, "#EXT-X-STREAM-INF")) {
      kind = kHlsProbeMaster;
    }
    return kind;
  });
  return kind;
}

int hls_master_parse(hls_master_t** out, const char* text, size_t length) {
  return ParseInto(out, text, length, ParseMasterText);
}

int hls_master_free(hls_master_t** record) { return FreeRecord(record); }

int hls_playlist_parse(hls_playlist_t** out, const char* text, size_t length) {
  return ParseInto(out, text, length, ParsePlaylistText);
}

int hls_playlist_free(hls_playlist_t** record) { return FreeRecord(record); }

uint64_t hls_playlist_duration(const hls_playlist_t* record) {
  if (record == nullptr) return 0;
  double sum = 0;
  for (const hls_segment_t& s : record->segments) sum += s.duration;
  double ms = std::round(sum * 1000);
  if (!(ms > 0)) return 0;
  if (ms >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(ms);
}
