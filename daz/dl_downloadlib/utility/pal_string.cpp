/*
 * Implements the text helpers mostly as thin wrappers over the C library with signed lengths, plus
 * hand-written UTF-8 cuts, folded searches and hashes. The folded searches share one constant
 * table, while the illegal-character routines share two tables that are filled on first use and
 * are the only mutable state here. Two allocators are in play: pal_strndup takes its block from
 * pal_malloc, whereas pal_copy_and_assign works with realloc and free, so their blocks must not be
 * mixed.
 */
#include "utility/pal_string.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "utility/mempool.h"

namespace {

// The struct wrapper lets a constexpr function return the table, since a function cannot return a
// plain array.
struct CharMap {
  unsigned char v[256];
};

// Starts from the identity and then overrides two ranges, so 0x41 maps to 0x61 and 0xC1 to 0xE1,
// while their neighbours 0x40 and 0xC0 stay as they are.
constexpr CharMap MakeCharMap() {
  CharMap map{};
  for (int i = 0; i < 256; ++i) map.v[i] = static_cast<unsigned char>(i);
  for (int c = 'A'; c <= 'Z'; ++c) map.v[c] = static_cast<unsigned char>(c - 'A' + 'a');
  for (int c = 0xC1; c <= 0xDA; ++c) map.v[c] = static_cast<unsigned char>(c + 0x20);
  return map;
}

// Built at compile time, so it is ready even for code that runs during static initialisation.
constexpr CharMap kCharMap = MakeCharMap();

// Callers must cast to unsigned char first: plain char may be signed, and a negative value would
// not select the intended entry.
inline unsigned char Fold(unsigned char c) { return kCharMap.v[c]; }

// Sequence length by lead byte as the copy and tail routines count it.
inline int32_t Utf8LeadLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  // Stray continuation bytes land here too: 0x85 counts as two bytes, whereas
  // pal_get_sub_utf8_str_len counts it as one.
  return 2;
}

inline bool IsLws(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The illegal-character flag tables. Fillers may race on first use; the
// flags are atomics so that such a race is harmless.
struct IllegalTable {
  std::atomic<bool> filled{false};
  std::atomic<unsigned char> flags[256] = {};
};

IllegalTable illegalTable;
IllegalTable illegalTableOld;

void FillTable(IllegalTable& table, const char* chars) {
  for (const char* p = chars; *p != '\0'; ++p)
    table.flags[static_cast<unsigned char>(*p)].store(1, std::memory_order_relaxed);
  // Stored last with release order, so a thread that sees filled set through the acquire load in
  // ReplaceFlagged also sees the flags written before it.
  table.filled.store(true, std::memory_order_release);
}

// The init function must fill this same table; otherwise no flag is set and the text passes
// unchanged. Each flagged byte becomes one "_", so the length stays the same.
void ReplaceFlagged(IllegalTable& table, void (*init)(), std::string& text) {
  if (!table.filled.load(std::memory_order_acquire)) init();
  for (char& c : text) {
    if (table.flags[static_cast<unsigned char>(c)].load(std::memory_order_relaxed) != 0) c = '_';
  }
}

}  // namespace

const unsigned char (&g_char_map)[256] = kCharMap.v;

// ---- bounded copies and UTF-8 cuts ----

int32_t pal_strncpy(char* dst, const char* src, int32_t n) {
  if (n > 0) std::strncpy(dst, src, static_cast<size_t>(n));
  return 0;
}

int32_t pal_strcat(char* dst, const char* src, int32_t n) {
  // dst must already be terminated and have room for its text, the appended bytes and one
  // terminator.
  std::strncat(dst, src, n > 0 ? static_cast<size_t>(n) : 0);
  return 0;
}

char* pal_strndup(const char* src, uint32_t n) {
  // n + 1 would wrap to 0 here and yield a block too small for the terminator written at out[n].
  if (n == UINT32_MAX) return nullptr;
  void* block = nullptr;
  if (pal_malloc(n + 1, &block) != 0 || block == nullptr) return nullptr;
  char* out = static_cast<char*>(block);
  std::strncpy(out, src, n);
  out[n] = '\0';
  return out;
}

int32_t pal_copy(void* dst, int32_t capacity, const void* src, int32_t length) {
  if (dst == nullptr || length == 0) return 0;
  // The smaller value wins, so length 10 with capacity 4 copies 4 bytes. A negative length or
  // capacity ends up as 0 on the next line.
  int32_t count = length < capacity ? length : capacity;
  if (count <= 0) return 0;
  std::memcpy(dst, src, static_cast<size_t>(count));
  return count;
}

char* pal_copy_and_assign(char** buffer, uint32_t* length, const char* src, uint32_t src_length) {
  if (src_length == 0) {
    if (*length == 0) return *buffer;
    std::free(*buffer);
    *buffer = nullptr;
    *length = 0;
    return nullptr;
  }
  // A null buffer has no room, whatever *length says.
  uint32_t current = *buffer == nullptr ? 0 : *length;
  // The result goes into a separate variable so that the old block is not lost on failure. src
  // must not point into *buffer, because realloc may move the block before the copy.
  char* grown = static_cast<char*>(std::realloc(*buffer, src_length));
  if (grown == nullptr) {
    // The old block is still ours; keep what fits in it.
    if (*buffer == nullptr) return nullptr;
    // A 4-byte block asked to hold 10 bytes keeps the first 4; a failed shrink from 10 to 4 also
    // keeps 4.
    uint32_t kept = current < src_length ? current : src_length;
    std::memcpy(*buffer, src, kept);
    *length = kept;
    return *buffer;
  }
  std::memcpy(grown, src, src_length);
  *buffer = grown;
  *length = src_length;
  return grown;
}

int32_t pal_utf8cpy(char* dst, const char* src, int32_t capacity) {
  if (capacity <= 0) return 0;
  int32_t pos = 0;
  // Requiring more than one free byte reserves the last one for the terminator, so the final
  // memset clears at least one byte.
  while (src[pos] != '\0' && capacity - pos > 1) {
    int32_t len = Utf8LeadLength(static_cast<unsigned char>(src[pos]));
    if (len == 1) {
      dst[pos] = src[pos];
      ++pos;
      continue;
    }
    // With capacity 4 and "a" already copied, a three-byte character needs 3 + 1 bytes but only 3
    // are left, so the copy stops at "a".
    if (capacity - pos < len + 1) break;
    int32_t k = 1;
    while (k < len && src[pos + k] != '\0') ++k;
    // The scan above looks only for an early terminator, so the memcpy cannot read past the end of
    // src; continuation bytes are not validated.
    if (k < len) break;  // cut short by the end of the source: not kept
    std::memcpy(dst + pos, src + pos, static_cast<size_t>(len));
    pos += len;
  }
  std::memset(dst + pos, 0, static_cast<size_t>(capacity - pos));
  return 0;
}

const char* pal_utf8right(const char* text, int32_t length, int32_t n) {
  if (n >= length) return text;
  // The walk starts at the head because boundaries are found from lead bytes. For "a", a
  // three-byte character and "b" (5 bytes) with n = 3, skip is 2, pos goes 0, 1, 4, and the result
  // is "b".
  int64_t skip = static_cast<int64_t>(length) - n;
  int64_t pos = 0;
  while (pos < skip) pos += Utf8LeadLength(static_cast<unsigned char>(text[pos]));
  // A character cut off at the end of the text can step past length, so the result is clamped to
  // the end.
  if (pos > length) pos = length;
  return text + pos;
}

int32_t pal_get_sub_utf8_str_len(const char* text, int32_t maximum) {
  if (text == nullptr || maximum <= 0) return 0;
  size_t text_len = std::strlen(text);
  int64_t limit =
      static_cast<int64_t>(text_len) < maximum ? static_cast<int64_t>(text_len) : maximum;
  int64_t pos = 0;
  while (pos < limit) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    int32_t len = 1;
    if (b >= 0x80) {
      len = 0;
      // Counts the leading one bits: 0xE2 is 11100010 and gives 3. The count is at least 1 for
      // these bytes, so the outer loop advances or breaks.
      for (unsigned char bit = 0x80; bit != 0 && (b & bit) != 0; bit >>= 1) ++len;
    }
    // A character that would cross the limit is left out whole: "a" plus a three-byte character
    // with maximum 3 gives 1.
    if (pos + len > limit) break;
    pos += len;
  }
  return static_cast<int32_t>(pos);
}

uint16_t pal_safe_fetch16(const void* p) {
  if (p == nullptr) return 0;
  uint16_t value;
  // memcpy allows an unaligned p; the two bytes are read in host order.
  std::memcpy(&value, p, sizeof(value));
  return value;
}

// ---- comparison and search ----

int32_t pal_strlen(const char* text) {
  return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
}

int32_t pal_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }

int32_t pal_strncmp(const char* a, const char* b, int32_t n) {
  return n > 0 ? std::strncmp(a, b, static_cast<size_t>(n)) : 0;
}

// The C library folds by its locale here, not by g_char_map, so the result for bytes of 0x80 or
// more can differ from the folded searches.
int32_t pal_stricmp(const char* a, const char* b) { return strcasecmp(a, b); }

int32_t pal_strnicmp(const char* a, const char* b, int32_t n) {
  return n > 0 ? strncasecmp(a, b, static_cast<size_t>(n)) : 0;
}

const char* pal_strchr(const char* text, int32_t byte, int32_t from) {
  return std::strchr(text + from, byte);
}

const char* pal_strstr(const char* text, const char* pattern, int32_t from) {
  return std::strstr(text + from, pattern);
}

const char* pal_strrchr(const char* text, int32_t byte) { return std::strrchr(text, byte); }

const char* pal_strichr(const char* text, int32_t byte, int32_t from) {
  unsigned char want = Fold(static_cast<unsigned char>(byte));
  for (const char* p = text + from;; ++p) {
    // The match is tested before the terminator, so a search for 0 returns the terminator instead
    // of null.
    if (Fold(static_cast<unsigned char>(*p)) == want) return p;
    if (*p == '\0') return nullptr;
  }
}

const char* pal_stristr(const char* text, const char* pattern, int32_t from) {
  const char* start = text + from;
  if (*start == '\0') return nullptr;
  if (*pattern == '\0') return start;
  for (const char* p = start; *p != '\0'; ++p) {
    const char* t = p;
    const char* q = pattern;
    while (*q != '\0' && *t != '\0' &&
           Fold(static_cast<unsigned char>(*t)) == Fold(static_cast<unsigned char>(*q))) {
      ++t;
      ++q;
    }
    // Tested before the end of text, so a match that ends exactly at the terminator still counts:
    // "AB" is found in "xab" at offset 1.
    if (*q == '\0') return p;
    if (*t == '\0') return nullptr;  // the rest of the text is too short
  }
  return nullptr;
}

const char* pal_strirchr(const char* text, int32_t byte) {
  unsigned char want = Fold(static_cast<unsigned char>(byte));
  const char* p = text + std::strlen(text);
  for (;;) {
    if (Fold(static_cast<unsigned char>(*p)) == want) return p;
    // Tested after the comparison, so the first byte is examined too and p never moves before
    // text.
    if (p == text) return nullptr;
    --p;
  }
}

int32_t pal_memcmp(const void* a, const void* b, int32_t n) {
  const signed char* x = static_cast<const signed char*>(a);
  const signed char* y = static_cast<const signed char*>(b);
  for (int32_t i = 0; i < n; ++i) {
    // Signed bytes change the order: 0x80 against 0x7F gives -128 - 127 = -255, where memcmp would
    // report a positive result.
    if (x[i] != y[i]) return static_cast<int32_t>(x[i]) - static_cast<int32_t>(y[i]);
  }
  return 0;
}

int32_t pal_data_cmp(const void* a, const void* b, int32_t n) {
  if (n <= 0) return 1;
  // The sense is the reverse of memcmp: 1 means equal.
  return std::memcmp(a, b, static_cast<size_t>(n)) == 0 ? 1 : 0;
}

int32_t pal_memset(void* dst, int32_t value, int32_t n) {
  if (n > 0) std::memset(dst, value, static_cast<size_t>(n));
  return 0;
}

int32_t pal_memcpy(void* dst, const void* src, int32_t n) {
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
  return 0;
}

int32_t pal_memmove(void* dst, const void* src, int32_t n) {
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
  return 0;
}

// ---- trims and case ----

int32_t pal_trim_prefix_lws(char* text) {
  if (text == nullptr) return 0;
  size_t skip = 0;
  while (IsLws(text[skip])) ++skip;
  // The ranges overlap, hence memmove; the extra byte carries the terminator along. Text made only
  // of whitespace becomes empty.
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  return 0;
}

int32_t pal_trim_postfix_lws(char* text) {
  if (text == nullptr) return 0;
  size_t len = std::strlen(text);
  while (len > 0 && IsLws(text[len - 1])) --len;
  text[len] = '\0';
  return 0;
}

int32_t pal_toupper(int32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int32_t pal_tolower(int32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

int32_t pal_strtolower(char* text) {
  if (text == nullptr) return 0;
  // A byte of 0x80 or more may arrive negative through signed char; it falls outside A-Z and is
  // stored back unchanged.
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(pal_tolower(*p));
  return 0;
}

// ---- hashes ----

uint32_t pal_bkdr_hash(const char* text) {
  // "ab" gives 97 * 13131 + 98 = 1273805. The full 32 bits are kept between steps and the top bit
  // is dropped only at the end.
  uint32_t h = 0;
  for (const signed char* p = reinterpret_cast<const signed char*>(text); *p != 0; ++p)
    h = h * 13131u + static_cast<uint32_t>(static_cast<int32_t>(*p));
  return h & 0x7FFFFFFFu;
}

// Passing the previous result as start hashes a text in pieces. Null returns 0 and not start, so
// it discards the hash so far.
uint32_t pal_elf_hashvalue(const char* text, uint32_t start) {
  if (text == nullptr) return 0;
  uint32_t h = start;
  for (const signed char* p = reinterpret_cast<const signed char*>(text); *p != 0; ++p) {
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(*p));
    uint32_t g = h & 0xF0000000u;
    // Folds the top four bits into bits 4-7 and clears them, so h stays below 2^28 and the next
    // shift loses nothing.
    if (g != 0) h = (h ^ (g >> 24)) & ~g;
  }
  return h;
}

// ---- file names and replacement ----

std::string pal_get_suffix(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
  std::string suffix = name.substr(dot + 1);
  for (char& c : suffix) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // One other character rejects the whole suffix, so "a.b/c" gives an empty string because "/"
    // follows the last dot.
    if (!alnum) return std::string();
    c = static_cast<char>(pal_tolower(c));
  }
  return suffix;
}

// May be called ahead of the first replacement; calling it again only sets the same flags. Path
// separators are left out, so they survive pal_replace_illegal_char.
void InitIllegalTable() { FillTable(illegalTable, "\"*:<>?|"); }

void InitIllegalTableOld() { FillTable(illegalTableOld, "\"*:<>?|/\\"); }

void pal_replace_illegal_char(std::string& text) {
  ReplaceFlagged(illegalTable, InitIllegalTable, text);
}

void pal_replace_illegal_char_old(std::string& text) {
  ReplaceFlagged(illegalTableOld, InitIllegalTableOld, text);
}

std::string pal_replace(const std::string& text, const std::string& pattern,
                        const std::string& replacement) {
  // An empty pattern would match at pos over and over without advancing it, and the loop would
  // never end.
  if (pattern.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(pattern, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(replacement);
    // Resumes after the match in the source, so inserted text is not searched again: "aa" with "a"
    // replaced by "aa" gives "aaaa".
    pos = hit + pattern.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}
