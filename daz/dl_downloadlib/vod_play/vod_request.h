// The play server's reading of a player's request: the path of a play URL
// and the Range header. Both come from any program that can reach the
// loopback port, so nothing here trusts them.
//
// A play URL's path is "/<signature>/<directory>/<name>": the directory and
// the name are URL-encoded twice when the URL is made; a relative name below
// the directory ("seg/1.ts", as a local playlist's entries resolve) arrives
// with its "/" as written. Percent escapes are the only encoding: '+' stays
// '+', since file names hold it.
#pragma once

#include <cstdint>
#include <string>

namespace vod {

// "%XX" escapes become their bytes; anything else is copied as it is.
std::string PercentDecode(const std::string& text);

// The parts of a play URL's path (query and fragment dropped).
struct PlayPath {
  std::string signature;
  std::string directory;  // decoded twice
  std::string name;       // decoded twice; may hold "/" below the directory
};
// False when the path has fewer than three parts.
bool SplitPlayPath(const std::string& uri, PlayPath& out);

// The request target without its signature and its query, for log lines
// ("/<sig>/...?q" is shown as "/-/...").
std::string UriForLog(const std::string& uri);

// Whether `name` (relative to a signed folder, "/" between its parts) may be
// a file the play server hands out: no part begins with "." (the engine's
// side and tail files, hidden files) and the name is none of the engine's
// own files (".bak" copies of fetched playlists, ".part" segments under way,
// ".cfg" resume files, ".tail" files, ".js" configs, or a temporary of the
// atomic writer: one of those or a playlist followed by "." and six
// letters or digits).
bool ServableName(const std::string& name);

// What a Range header asks of a body of `size` bytes.
enum class RangeAnswer {
  kWhole,          // no usable Range, or several ranges: 200 with the file
  kPartial,        // one satisfiable range: 206
  kUnsatisfiable,  // 416 with "bytes */size"
};
struct ByteRange {
  uint64_t first = 0;
  uint64_t length = 0;
};
// `header` is the Range value (null when absent). One range of the forms
// "a-b", "a-" and "-n" (bytes unit) is answered; a malformed value is
// ignored as HTTP allows, a range starting at or past the end (or a suffix
// of 0 bytes) cannot be satisfied.
RangeAnswer ParseRange(const std::string* header, uint64_t size, ByteRange& out);

}  // namespace vod
