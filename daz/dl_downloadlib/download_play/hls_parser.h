// HLS playlist parser (RFC 8216): tells master from media playlists and
// parses each kind into a record.
//
// Lines end with a line feed (a carriage return before it is dropped);
// leading blanks and tabs are ignored. Tags are matched by name; tags that
// the parser does not know are skipped, so newer playlists still parse.
// Playlists come from servers, so every value is kept as text or checked
// number; nothing in the text is trusted to be well formed.
//
// Records are created by the parse functions and released with the matching
// free function, which also empties the caller's pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// hls_parser_probe results.
constexpr int kHlsProbeNone = 0;
constexpr int kHlsProbeMedia = 1;
constexpr int kHlsProbeMaster = 2;

// Parse results besides 0.
constexpr int kHlsParseMalformed = -1;  // bad attribute list, URI line without its tag
constexpr int kHlsParseNoMemory = -12;
constexpr int kHlsParseWrongKind = -22;  // a tag of the other playlist kind

struct hls_variant_t {
  uint32_t bandwidth = 0;  // 0 when absent
  std::string uri;
  std::optional<std::string> audio;
  std::optional<std::string> video;
  std::optional<std::string> subtitles;
};

struct hls_media_t {  // one EXT-X-MEDIA rendition
  std::optional<std::string> type;
  std::optional<std::string> uri;
  std::optional<std::string> group_id;
  std::optional<std::string> language;
  std::optional<std::string> name;
  bool is_default = false;
};

struct hls_session_data_t {
  std::optional<std::string> value;
  std::optional<std::string> uri;
  std::optional<std::string> language;
};

struct hls_session_key_t {
  std::optional<std::string> method;
  std::optional<std::string> uri;
  std::optional<std::string> keyformat;
};

struct hls_master_t {
  std::string text;  // the parsed copy
  std::vector<hls_variant_t> variants;
  std::vector<hls_media_t> media;
  std::vector<hls_session_data_t> session_data;
  std::vector<hls_session_key_t> session_keys;
};

struct hls_segment_t {
  double duration = 0;
  std::string uri;
  int64_t byterange_length = -1;
  int64_t byterange_offset = -1;  // -1 also when the tag has no "@" part
  bool discontinuity = false;
  std::optional<std::string> program_date_time;
  // Attributes of the last EXT-X-KEY before the segment; key_index counts
  // the EXT-X-KEY tags from 0, so segments of one tag share it (-1: none).
  int key_index = -1;
  std::optional<std::string> key_method;
  std::optional<std::string> key_uri;
  std::optional<std::string> key_keyformat;
  std::optional<std::string> key_keyformatversions;
  std::optional<std::string> key_iv;
  // The EXT-X-MAP just before this segment, on this segment only.
  std::optional<std::string> map_uri;
  int64_t map_byterange_length = -1;
  int64_t map_byterange_offset = -1;
};

struct hls_playlist_t {
  std::string text;  // the parsed copy
  int32_t version = 0;
  uint64_t target_duration = 0;
  uint64_t media_sequence = 0;
  uint64_t discontinuity_sequence = 0;
  bool end_list = false;
  bool i_frames_only = false;
  bool independent_segments = false;
  std::vector<hls_segment_t> segments;
};

// kHlsProbeMedia when the first line beginning (after blanks and tabs, in
// any letter case) with "#EXTINF" or "#EXT-X-STREAM-INF" is an "#EXTINF"
// line, kHlsProbeMaster when it is an "#EXT-X-STREAM-INF" line, else
// kHlsProbeNone.
int hls_parser_probe(const char* text, size_t length);

// 0 with a new record in *out, or a negative parse result with *out null.
int hls_master_parse(hls_master_t** out, const char* text, size_t length);
// Frees *record and empties it; -1 when there is none.
int hls_master_free(hls_master_t** record);

int hls_playlist_parse(hls_playlist_t** out, const char* text, size_t length);
int hls_playlist_free(hls_playlist_t** record);

// Sum of the segment durations in whole milliseconds; 0 without segments.
uint64_t hls_playlist_duration(const hls_playlist_t* record);
