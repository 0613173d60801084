/*
 * Turns the text of a player's request into values the play server can act on: the parts of a play
 * path, a form of it for the log, a verdict on a file name and a byte window. These are string
 * functions without shared state or file access. SplitPlayPath cuts the raw path first and decodes
 * afterwards, and ServableName expects a name that is already decoded. ParseRange needs the body's
 * size from its caller and fills its output only when it answers kPartial.
 */
#include "vod_play/vod_request.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace vod {

namespace {

int Hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A decimal number; false for anything else. One too large for 64 bits
// (no file is that long) gives all ones.
bool Decimal(const std::string& s, uint64_t& out) {
  if (s.empty()) return false;
  out = 0;
  for (char c : s) {
    // A bad character fails the number even after the value has reached its ceiling, but out may
    // already have been changed by then.
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // The test is made before multiplying, so nothing wraps. At 1844674407370955161 a digit 5
    // still fits and gives exactly UINT64_MAX, a digit 6 does not and saturates. Once there,
    // further digits leave it there.
    out = out > (UINT64_MAX - digit) / 10 ? UINT64_MAX : out * 10 + digit;
  }
  return true;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%", so a cut-off escape such as a final "%4" is copied
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = Hex(static_cast<unsigned char>(text[i + 1]));
      int lo = Hex(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>((hi << 4) | lo);
        // Skipping both digits means a decoded "%" is not read again in the same pass: "%2520"
        // gives "%20", and a second call gives the blank.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool SplitPlayPath(const std::string& uri, PlayPath& out) {
  std::string path = uri.substr(0, uri.find_first_of("?#"));
  if (path.empty() || path[0] != '/') return false;
  size_t a = path.find('/', 1);
  if (a == std::string::npos) return false;
  size_t b = path.find('/', a + 1);
  if (b == std::string::npos) return false;
  // The signature is kept as sent, without decoding.
  out.signature = path.substr(1, a - 1);
  // Cutting before decoding keeps an escaped "/" inside its part: "%252Fhome%252Fa" becomes the
  // directory "/home/a" instead of shifting where the name begins.
  out.directory = PercentDecode(PercentDecode(path.substr(a + 1, b - a - 1)));
  out.name = PercentDecode(PercentDecode(path.substr(b + 1)));
  return true;
}

std::string UriForLog(const std::string& uri) {
  const std::string path = uri.substr(0, uri.find_first_of("?#"));
  if (path.empty() || path[0] != '/') return "-";
  size_t a = path.find('/', 1);
  if (a == std::string::npos) return "/-";
  // The rest starts at the second "/" and keeps its percent escapes as they arrived.
  return "/-" + path.substr(a);
}

namespace {

// Only the text after the last dot counts, and a leaf without a dot gives an empty extension with
// the whole leaf as stem. The stem keeps its case.
std::string LowerExtension(const std::string& leaf, std::string* stem = nullptr) {
  const size_t dot = leaf.rfind('.');
  if (dot == std::string::npos) {
    if (stem != nullptr) *stem = leaf;
    return std::string();
  }
  if (stem != nullptr) *stem = leaf.substr(0, dot);
  std::string ext = leaf.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool EngineExtension(const std::string& ext) {
  return ext == "bak" || ext == "part" || ext == "cfg" || ext == "tail" || ext == "js";
}

}  // namespace

bool ServableName(const std::string& name) {
  if (name.empty()) return false;
  size_t start = 0;
  std::string leaf;
  // The "<=" allows one more round after a trailing "/": for "dir/" start equals the size, the
  // part is empty and the name is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end == start || name[start] == '.') return false;
    leaf = name.substr(start, end - start);
    start = end + 1;
  }
  std::string stem;
  const std::string ext = LowerExtension(leaf, &stem);
  if (EngineExtension(ext)) return false;
  // mkstemp's six characters after the file the writer replaces.
  if (ext.size() == 6 && std::all_of(ext.begin(), ext.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
      })) {
    // For "hls.cfg.Ab12Cd" the inner extension is "cfg", so it is refused. "clip.backup" also ends
    // in six letters, but its stem has no extension and it passes.
    const std::string inner = LowerExtension(stem);
    if (EngineExtension(inner) || inner == "m3u8") return false;
  }
  return true;
}

RangeAnswer ParseRange(const std::string* header, uint64_t size, ByteRange& out) {
  if (header == nullptr) return RangeAnswer::kWhole;
  std::string value = Trim(*header);
  size_t eq = value.find('=');
  if (eq == std::string::npos) return RangeAnswer::kWhole;
  std::string unit = Trim(value.substr(0, eq));
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit != "bytes") return RangeAnswer::kWhole;
  std::string spec = Trim(value.substr(eq + 1));
  // Several ranges are answered with the whole file: a player asks for one.
  if (spec.find(',') != std::string::npos) return RangeAnswer::kWhole;
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return RangeAnswer::kWhole;
  std::string first = Trim(spec.substr(0, dash));
  std::string last = Trim(spec.substr(dash + 1));
  uint64_t a = 0, b = 0;
  if (first.empty()) {
    if (!Decimal(last, b)) return RangeAnswer::kWhole;
    if (b == 0 || size == 0) return RangeAnswer::kUnsatisfiable;
    // A suffix longer than the file means all of it: "-5000" of 1000 bytes gives first 0 and
    // length 1000.
    out.length = b < size ? b : size;
    out.first = size - out.length;
    return RangeAnswer::kPartial;
  }
  if (!Decimal(first, a)) return RangeAnswer::kWhole;
  if (!last.empty()) {
    if (!Decimal(last, b) || b < a) return RangeAnswer::kWhole;
  }
  // An empty file ends here for any start, so size - 1 below cannot wrap.
  if (a >= size) return RangeAnswer::kUnsatisfiable;
  uint64_t end = last.empty() || b >= size ? size - 1 : b;
  out.first = a;
  // Both ends are inclusive: "990-2000" of 1000 bytes ends at 999 and has length 10.
  out.length = end - a + 1;
  return RangeAnswer::kPartial;
}

}  // namespace vod
