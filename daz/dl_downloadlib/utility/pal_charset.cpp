/*
 * Converts text between GBK, Big5, UTF-8 and 16-bit Unicode units, by character or by string. A
 * two-byte code becomes a dense index that selects its code point in a charset table; the way back
 * finds the index in the lazily built ReverseIndex and recomputes the code from it. String
 * routines that read bytes in either charset, or convert UTF-8 to one, run WalkString with a
 * length rule and a single-character converter, and Wrap reduces their results to 0 or -1.
 * Conversions between UTF-8 and units use no tables. String lengths are passed as capacity in and
 * elements written out, and a null buffer asks for the length alone.
 */
#include "utility/pal_charset.h"

#include <cstring>

namespace {

// First index of each block of lead bytes. Leads 0x81-0xA0 fill 32 rows of 190, which gives 6080;
// 0xAA-0xAF add 6 * 96 = 576 to 6948, giving 7524; 0xB0-0xF7 add 72 * 190 = 13680, giving 21204.
// The entries of gbk_unicode_charset must follow the same layout.
constexpr int32_t kGbkPart2Base = 6080;
constexpr int32_t kGbkAaBase = 6948;
constexpr int32_t kGbkB0Base = 7524;
constexpr int32_t kGbkF8Base = 21204;
constexpr int32_t kGbkLastIndex = kGbkCharCount - 1;

// Offset of a trail byte within a row that skips 0x7F; -1 outside lo..hi.
int32_t TrailSlot(uint8_t trail, uint8_t hi) {
  if (trail < 0x40 || trail > hi || trail == 0x7F) return -1;
  return trail - 0x40 - (trail > 0x7F ? 1 : 0);
}

// Inverse of TrailSlot: slot 62 gives trail 0x7E, and slot 63 would land on 0x7F, so it moves on
// to 0x80.
uint16_t CodeFromSlot(int32_t lead, int32_t slot) {
  int32_t trail = 0x40 + slot;
  if (trail >= 0x7F) ++trail;
  return static_cast<uint16_t>((lead << 8) | trail);
}

// Code point to table index for both tables, built once. Every non-0xFFFF
// entry of a table occurs once, so any search finds the same index.
struct ReverseIndex {
  uint16_t gbk[65536];
  uint16_t big5[65536];
  ReverseIndex() {
    // Filling with 0xFF bytes makes each entry 0xFFFF, which is kNoChar and marks a code point
    // without an index.
    std::memset(gbk, 0xFF, sizeof(gbk));
    std::memset(big5, 0xFF, sizeof(big5));
    for (int32_t i = 0; i < kGbkCharCount; ++i) {
      uint16_t cp = gbk_unicode_charset[i];
      if (cp != kNoChar && gbk[cp] == kNoChar) gbk[cp] = static_cast<uint16_t>(i);
    }
    for (int32_t i = 0; i < kBig5CharCount; ++i) {
      uint16_t cp = big5_unicode_charset[i];
      if (cp != kNoChar && big5[cp] == kNoChar) big5[cp] = static_cast<uint16_t>(i);
    }
  }
};

const ReverseIndex& Reverse() {
  // The static is initialised once even when threads race to the first call. The object is never
  // deleted, so it stays usable while other statics are destroyed at exit.
  static const ReverseIndex* index = new ReverseIndex();
  return *index;
}

// The two excluded ranges are the gaps that pal_get_big5_char_index closes up, so these limits and
// its subtractions must change together.
bool Big5CodeValid(uint16_t code) {
  if (code < 0xA140 || code > 0xF9D5) return false;
  if (code >= 0xC800 && code <= 0xC900) return false;
  if (code >= 0xA3C0 && code <= 0xA3FE) return false;
  // The trail ranges hold 63 and 94 values, which make the 157 slots of a row.
  uint8_t trail = code & 0xFF;
  return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
}

uint16_t Pair(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

// Lead byte first and no terminator; out needs two bytes.
void StorePair(uint16_t code, uint8_t* out) {
  out[0] = static_cast<uint8_t>(code >> 8);
  out[1] = static_cast<uint8_t>(code & 0xFF);
}

// Decodes one 1-3 byte UTF-8 sequence the way the single-character
// conversions read it; 0xFFFF for a lead of 0xF0 or more.
uint16_t DecodeUtf8(const uint8_t* b) {
  uint8_t c = b[0];
  if (c >= 0xF0) return kNoChar;
  // b[1] is tested before b[2], so a zero-terminated text is not read past its end. E4 B8 AD gives
  // 0x4000 | 0x0E00 | 0x2D = 0x4E2D. If the third byte is zero, the two-byte rule below applies; a
  // lone continuation byte comes back as its own value.
  if (c >= 0xE0 && b[1] != 0 && b[2] != 0) {
    return static_cast<uint16_t>(((c & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
  }
  if (c >= 0xC0 && b[1] != 0) return static_cast<uint16_t>(((c & 0x1F) << 6) | (b[1] & 0x3F));
  return c;
}

// The shared walk of the byte-source string routines. multi_len says how
// many source bytes a multi-byte character at p takes (0: not one; -1: the
// text is refused); convert writes its output (at most 3 elements) and
// returns their number or -1.
template <typename Out, typename MultiLen, typename Convert>
int32_t WalkString(const char* src, int32_t src_len, Out* out, int32_t* out_len, int32_t need,
                   MultiLen multi_len, Convert convert) {
  if (src == nullptr || out_len == nullptr || src_len < 0) return -1;
  // The walk runs to the terminator and not to src_len, so a length that disagrees, such as one
  // spanning an embedded zero, is refused up front.
  if (std::strlen(src) != static_cast<size_t>(src_len)) return -1;
  // Used as the capacity when there is no buffer. The same walk then measures the output and still
  // reports text that cannot be converted.
  int64_t capacity = 0x0FFFFFFF;
  if (out != nullptr) {
    if (*out_len < 0) return -1;
    capacity = *out_len;
    // Zeroing the whole buffer is what terminates the text, since the loop writes no terminator.
    std::memset(out, 0, static_cast<size_t>(capacity) * sizeof(Out));
  }
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  int64_t left = capacity;
  int64_t written = 0;
  int32_t pos = 0;
  int32_t converted = 0;
  while (s[pos] != 0 && left > 0) {
    int32_t length = multi_len(s + pos);
    if (length < 0) return -1;
    // Not a multi-byte character: the byte is passed on unchanged, whether or not it is ASCII.
    if (length == 0) {
      if (out != nullptr) out[written] = static_cast<Out>(s[pos]);
      ++written;
      --left;
      ++pos;
      continue;
    }
    // need is checked before converting, so too little room for it fails the call even if this
    // character would have come out shorter.
    if (left < need) return -1;
    Out tmp[4] = {};
    int32_t produced = convert(s + pos, tmp);
    if (produced < 0) return -1;
    if (out != nullptr) {
      for (int32_t i = 0; i < produced; ++i) out[written + i] = tmp[i];
    }
    written += produced;
    left -= produced;
    pos += length;
    // Counts multi-byte characters alone, so a plain ASCII text returns 0, which is a success.
    ++converted;
  }
  // A full buffer has no zero left to end the text. One GBK character that becomes 3 UTF-8 bytes
  // needs a capacity of 4: with 3, left falls to 0 and the call fails; with 4, out_len becomes 3.
  if (left == 0) return -1;
  *out_len = static_cast<int32_t>(capacity - left);
  return converted;
}

// A lead byte right before the terminator has no partner and is copied as a single byte. Whether
// the pair is a real code is left to the converter, which makes the walk refuse the text if it is
// not.
int32_t GbkMultiLen(const uint8_t* p) { return (p[0] > 0x80 && p[1] != 0) ? 2 : 0; }
int32_t Big5MultiLen(const uint8_t* p) { return (p[0] > 0xA0 && p[1] != 0) ? 2 : 0; }
int32_t Utf8MultiLen(const uint8_t* p) {
  // Tested before the 0xEF limit, so a high lead followed by an ASCII byte or the terminator is
  // copied through and does not refuse the text.
  if (p[0] <= 0xBF || p[1] < 0x80) return 0;
  if (p[0] > 0xEF) return -1;
  // The third byte just has to be non-zero, the same test that DecodeUtf8 makes, so the length
  // skipped here matches the bytes decoded there.
  return (p[0] > 0xDF && p[2] != 0) ? 3 : 2;
}

// A failed conversion is passed on before memcpy, where -1 would turn into a huge size.
int32_t Utf8Out(int32_t length, const uint8_t* bytes, char* tmp) {
  if (length < 0) return -1;
  std::memcpy(tmp, bytes, static_cast<size_t>(length));
  return length;
}

uint32_t Utf8Size(uint16_t unit) { return unit < 0x80 ? 1 : (unit < 0x800 ? 2 : 3); }

}  // namespace

// ---- regions ----

GBK_CHAR_TYPE pal_get_gbk_type(uint16_t code) {
  // The ranges alone decide, so 0x817F counts as GBK3 although it has no index; is_gbk_char tells
  // whether a code can be converted. 0xB0A1 is level 1, while 0xB040, with the same lead, is GBK4.
  uint8_t lead = code >> 8;
  uint8_t trail = code & 0xFF;
  if (lead >= 0xB0 && lead <= 0xD8 && trail >= 0xA0 && trail <= 0xFE) return GBK_CHAR_HANZI_LEVEL1;
  if (lead >= 0xD9 && lead <= 0xF7 && trail >= 0xA0 && trail <= 0xFE) return GBK_CHAR_HANZI_LEVEL2;
  if (lead >= 0x81 && lead <= 0xA0 && trail >= 0x40 && trail <= 0xFE) return GBK_CHAR_GBK3;
  if (lead >= 0xB0 && lead <= 0xF7 && trail >= 0x40 && trail <= 0x9F) return GBK_CHAR_GBK4;
  if (((lead >= 0xAA && lead <= 0xAF) || (lead >= 0xF8 && lead <= 0xFE)) && trail >= 0x40 &&
      trail <= 0xA0) {
    return GBK_CHAR_GBK4;
  }
  if (lead >= 0xA1 && lead <= 0xA9 && trail >= 0xA0 && trail <= 0xEF) return GBK_CHAR_SYMBOL;
  if (lead >= 0xA8 && lead <= 0xA9 && trail >= 0x40 && trail <= 0x95) return GBK_CHAR_GBK5;
  return GBK_CHAR_OTHER;
}

// Types are tested as bit flags, so wanted may combine several of them.
bool pal_is_gbk_type(uint32_t type, uint32_t wanted) { return (type & wanted) != 0; }

// ---- table lookups ----

int32_t pal_get_gbk_char_index(uint16_t code) {
  uint8_t lead = code >> 8;
  uint8_t trail = code & 0xFF;
  if (lead >= 0x81 && lead <= 0xA0) {
    int32_t slot = TrailSlot(trail, 0xFE);
    return slot < 0 ? -1 : (lead - 0x81) * 190 + slot;
  }
  if (lead >= 0xA1 && lead <= 0xA9) {
    // These nine leads follow no row formula; the position comes from a list, which must be in
    // ascending order for the search to work.
    int32_t pos = pal_binary_search(gbk_charset_part2, code, kGbkPart2Count);
    return pos < 0 ? -1 : kGbkPart2Base + pos;
  }
  if (lead >= 0xAA && lead <= 0xAF) {
    int32_t slot = TrailSlot(trail, 0xA0);
    return slot < 0 ? -1 : kGbkAaBase + (lead - 0xAA) * 96 + slot;
  }
  if (lead >= 0xB0 && lead <= 0xF7) {
    int32_t slot = TrailSlot(trail, 0xFE);
    // For 0xB0A1 the row is 0 and the slot is 0xA1 - 0x40 - 1 = 96, so the index is 7524 + 96 =
    // 7620.
    return slot < 0 ? -1 : kGbkB0Base + (lead - 0xB0) * 190 + slot;
  }
  if (lead >= 0xF8 && lead <= 0xFE) {
    int32_t slot = TrailSlot(trail, 0xA0);
    return slot < 0 ? -1 : kGbkF8Base + (lead - 0xF8) * 96 + slot;
  }
  return -1;
}

// Inverse of pal_get_gbk_char_index: 7620 falls in the block at 7524, the difference 96 gives row
// 0 and slot 96, and CodeFromSlot turns them into 0xB0A1.
uint16_t pal_get_gbk_char_value(int32_t index) {
  if (index < 0 || index > kGbkLastIndex) return kNoChar;
  if (index < kGbkPart2Base) return CodeFromSlot(0x81 + index / 190, index % 190);
  if (index < kGbkAaBase) return gbk_charset_part2[index - kGbkPart2Base];
  if (index < kGbkB0Base) {
    int32_t j = index - kGbkAaBase;
    return CodeFromSlot(0xAA + j / 96, j % 96);
  }
  if (index < kGbkF8Base) {
    int32_t j = index - kGbkB0Base;
    return CodeFromSlot(0xB0 + j / 190, j % 190);
  }
  int32_t j = index - kGbkF8Base;  // index 21876 gives 0xFF40
  return CodeFromSlot(0xF8 + j / 96, j % 96);
}

bool is_gbk_char(uint16_t code) {
  int32_t index = pal_get_gbk_char_index(code);
  return index >= 0 && pal_get_gbk_char_value(index) == code;
}

int32_t pal_get_gbk_unicode_char_index(uint16_t code_point) {
  // ASCII gets no index, so pal_unidoe_2_gbk_char fails for it and the string routines copy such
  // characters without calling it.
  if (code_point < 0x80 || code_point == kNoChar) return -1;
  uint16_t index = Reverse().gbk[code_point];
  return index == kNoChar ? -1 : index;
}

uint16_t pal_get_gbk_unicode_char_value(int32_t index) {
  if (index < 0 || index > kGbkLastIndex) return kNoChar;
  return gbk_unicode_charset[index];
}

int32_t pal_get_big5_char_index(uint16_t code) {
  if (!Big5CodeValid(code)) return -1;
  uint8_t lead = code >> 8;
  uint8_t trail = code & 0xFF;
  // Trails 0x40-0x7E take slots 0-62 and 0xA1-0xFE take slots 63-156.
  int32_t slot = trail <= 0x7E ? trail - 0x40 : trail - 0xA1 + 63;
  int32_t index = (lead - 0xA1) * 157 + slot;
  // Closes the two gaps. 0xA440 sits at 3 * 157 = 471 and gets index 408; 0xC940 sits at 40 * 157
  // = 6280 and loses both gaps, giving 6060.
  if (code >= 0xA440) index -= 63;
  if (code >= 0xC940) index -= 157;
  return index;
}

uint16_t pal_get_big5_char_value(int32_t index) {
  if (index < 0 || index >= kBig5CharCount) return kNoChar;
  // Stored indexes skip 0xA3C0-0xA3FE (63 slots) and the lead 0xC8.
  constexpr int32_t kA440 = 3 * 157 - 63;
  constexpr int32_t kC940 = 40 * 157 - 63 - 157;
  // Puts the gaps back, testing the higher range first: index 408 becomes 471, which is row 3 and
  // slot 0, hence 0xA440; 6060 becomes 6280, hence 0xC940.
  int32_t raw = index;
  if (index >= kC940) {
    raw += 63 + 157;
  } else if (index >= kA440) {
    raw += 63;
  }
  int32_t lead = 0xA1 + raw / 157;
  int32_t slot = raw % 157;
  int32_t trail = slot < 63 ? 0x40 + slot : 0xA1 + slot - 63;
  return static_cast<uint16_t>((lead << 8) | trail);
}

bool is_big5_char(uint16_t code) {
  int32_t index = pal_get_big5_char_index(code);
  return index >= 0 && pal_get_big5_char_value(index) == code;
}

int32_t pal_get_big5_unicode_char_index(uint16_t code_point) {
  // Unlike the GBK lookup this has no lower limit: a code point is found if the table holds it.
  if (code_point == kNoChar) return -1;
  uint16_t index = Reverse().big5[code_point];
  return index == kNoChar ? -1 : index;
}

uint16_t pal_get_big5_unicode_char_value(int32_t index) {
  if (index < 0 || index >= kBig5CharCount) return kNoChar;
  return big5_unicode_charset[index];
}

// Needs values in ascending order. low and high are both inclusive and each pass drops mid itself,
// so the loop ends once they cross.
int32_t pal_binary_search(const uint16_t* values, uint16_t key, int32_t count) {
  if (values == nullptr || count <= 0) return -1;
  int32_t low = 0;
  int32_t high = count - 1;
  while (low <= high) {
    int32_t mid = low + (high - low) / 2;
    if (values[mid] == key) return mid;
    if (values[mid] < key) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return -1;
}

// Searches low to high, both included, in a list that ascends apart from its separators; the
// caller must keep high inside the array. With {1, kNoChar, kNoChar, 5} and key 1, mid 1 is a
// separator, the probe moves on to 3, the 5 there is too large, and high drops to 0, where the 1
// is found.
int32_t pal_binary_search_partial(const uint16_t* values, uint16_t key, int32_t low, int32_t high) {
  if (values == nullptr || low < 0 || high < low) return -1;
  // Separator entries are stepped over: a bound on one moves inwards, a
  // middle on one reads the next real entry to its right.
  while (low <= high && values[low] == kNoChar) ++low;
  while (high >= low && values[high] == kNoChar) --high;
  while (low <= high) {
    int32_t mid = low + (high - low) / 2;
    int32_t probe = mid;
    while (probe <= high && values[probe] == kNoChar) ++probe;
    // Nothing but separators from mid to high, so that whole half is dropped.
    if (probe > high) {
      high = mid - 1;
      while (high >= low && values[high] == kNoChar) --high;
      continue;
    }
    if (values[probe] == key) return probe;
    if (values[probe] < key) {
      low = probe + 1;
      while (low <= high && values[low] == kNoChar) ++low;
    } else {
      // Goes by mid and not by probe, as the entries between them are known to be separators.
      high = mid - 1;
      while (high >= low && values[high] == kNoChar) --high;
    }
  }
  return -1;
}

// Linear, so the order of the values does not matter. to is included and the first match wins.
int32_t pal_one_by_one_search(const uint16_t* values, uint16_t key, int32_t from, int32_t to) {
  if (values == nullptr || from < 0) return -1;
  for (int32_t i = from; i <= to; ++i) {
    if (values[i] == key) return i;
  }
  return -1;
}

// ---- single characters ----

int32_t pal_unicode_to_uft8(uint16_t code_point, uint8_t* out) {
  // out needs room for three bytes: the shorter forms add a zero terminator, while the three-byte
  // form fills the space and has none.
  if (code_point > kMaxTableCodePoint || out == nullptr) return -1;
  if (code_point < 0x80) {
    out[0] = static_cast<uint8_t>(code_point);
    out[1] = 0;
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (code_point >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    out[2] = 0;
    return 2;
  }
  // 0x4E2D becomes E4 B8 AD, which DecodeUtf8 turns back into the same value.
  out[0] = static_cast<uint8_t>(0xE0 | (code_point >> 12));
  out[1] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
  return 3;
}

uint16_t pal_uft8_to_unicode(const uint8_t* bytes) {
  if (bytes == nullptr || bytes[0] == 0) return kNoChar;
  return DecodeUtf8(bytes);
}

int32_t pal_gbk_2_unicode_char(const uint8_t* gbk, uint16_t* out) {
  if (gbk == nullptr || out == nullptr) return -1;
  uint16_t code = Pair(gbk);
  int32_t index = pal_get_gbk_char_index(code);
  if (index < 0 || pal_get_gbk_char_value(index) != code) return -1;
  *out = gbk_unicode_charset[index];
  return 0;
}

int32_t pal_gbk_2_utf8_char(const uint8_t* gbk, uint8_t* out) {
  uint16_t unit = kNoChar;
  // The conversion can succeed and still deliver kNoChar, if the table has no code point for a
  // valid code, so both are tested.
  if (pal_gbk_2_unicode_char(gbk, &unit) != 0 || unit == kNoChar) return -1;
  return pal_unicode_to_uft8(unit, out);
}

int32_t pal_unidoe_2_gbk_char(uint16_t code_point, uint8_t* out) {
  if (code_point == kNoChar || out == nullptr) return -1;
  int32_t index = pal_get_gbk_unicode_char_index(code_point);
  if (index < 0) return -1;
  StorePair(pal_get_gbk_char_value(index), out);
  return 0;
}

int32_t pal_utf8_2_gbk_char(const uint8_t* utf8, uint8_t* out) {
  if (utf8 == nullptr) return -1;
  // For a lead of 0xF0 or more DecodeUtf8 gives kNoChar, which the called function refuses; it
  // checks out for null as well.
  return pal_unidoe_2_gbk_char(DecodeUtf8(utf8), out);
}

int32_t pal_big5_2_unicode_char(const uint8_t* big5, uint16_t* out) {
  if (big5 == nullptr || out == nullptr) return -1;
  uint16_t code = Pair(big5);
  if (!is_big5_char(code)) return -1;
  *out = big5_unicode_charset[pal_get_big5_char_index(code)];
  return 0;
}

int32_t pal_big5_2_utf8_char(const uint8_t* big5, uint8_t* out) {
  uint16_t unit = kNoChar;
  if (pal_big5_2_unicode_char(big5, &unit) != 0 || unit == kNoChar) return -1;
  return pal_unicode_to_uft8(unit, out);
}

int32_t pal_utf8_2_big5_char(const uint8_t* utf8, uint8_t* out) {
  if (utf8 == nullptr || out == nullptr) return -1;
  int32_t index = pal_get_big5_unicode_char_index(DecodeUtf8(utf8));
  if (index < 0) return -1;
  StorePair(pal_get_big5_char_value(index), out);
  return 0;
}

int32_t pal_big5_2_gbk_char(const uint8_t* big5, uint8_t* out) {
  uint16_t unit = kNoChar;
  if (pal_big5_2_unicode_char(big5, &unit) != 0) return -1;
  // A unit of kNoChar needs no test of its own, since this call refuses it.
  if (pal_unidoe_2_gbk_char(unit, out) != 0) return -1;
  // Success is the byte count 2 and not 0 as in the other pair conversions; pal_big5_2_gbk_str
  // compares with it.
  return 2;
}

// ---- strings ----

int32_t pal_gbk_2_utf8_str(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  return WalkString(src, src_len, out, out_len, 3, GbkMultiLen, [](const uint8_t* p, char* tmp) {
    uint8_t utf8[4] = {};
    return Utf8Out(pal_gbk_2_utf8_char(p, utf8), utf8, tmp);
  });
}

// A valid code whose table entry is kNoChar would be stored as that value here, while
// pal_gbk_2_utf8_str refuses the whole text.
int32_t pal_gbk_2_unicode_str(const char* src, int32_t src_len, uint16_t* out, int32_t* out_len) {
  return WalkString(
      src, src_len, out, out_len, 1, GbkMultiLen,
      [](const uint8_t* p, uint16_t* tmp) { return pal_gbk_2_unicode_char(p, tmp) == 0 ? 1 : -1; });
}

int32_t pal_utf8_2_gbk_str(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  return WalkString(src, src_len, out, out_len, 2, Utf8MultiLen, [](const uint8_t* p, char* tmp) {
    // WalkString expects the number of elements written, so the converter's 0 is turned into the
    // two bytes of the pair.
    return pal_utf8_2_gbk_char(p, reinterpret_cast<uint8_t*>(tmp)) == 0 ? 2 : -1;
  });
}

int32_t pal_unicode_2_gbk_str(const uint16_t* src, int32_t unit_count, char* out,
                              int32_t* out_len) {
  // WalkString reads bytes, so its buffer rules are repeated here for units. The text ends at
  // unit_count or at a zero unit, whichever comes first.
  if (src == nullptr || out_len == nullptr) return -1;
  int64_t capacity = 0x0FFFFFFF;
  if (out != nullptr) {
    if (*out_len < 0) return -1;
    capacity = *out_len;
    std::memset(out, 0, static_cast<size_t>(capacity));
  }
  int64_t left = capacity;
  int64_t written = 0;
  int32_t i = 0;
  while (i < unit_count && src[i] != 0 && left > 0) {
    // Two free bytes are required even for an ASCII unit, which takes just one.
    if (left < 2) return -1;
    if (src[i] > 0x7F) {
      uint8_t gbk[2];
      if (pal_unidoe_2_gbk_char(src[i], gbk) != 0) return -1;
      if (out != nullptr) std::memcpy(out + written, gbk, 2);
      written += 2;
      left -= 2;
    } else {
      if (out != nullptr) out[written] = static_cast<char>(src[i]);
      ++written;
      --left;
    }
    ++i;
  }
  if (left == 0) return -1;
  *out_len = static_cast<int32_t>(capacity - left);
  // Counts all units read, ASCII included, unlike the routines built on WalkString.
  return i;
}

int32_t pal_big5_2_utf8_str(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  return WalkString(src, src_len, out, out_len, 3, Big5MultiLen, [](const uint8_t* p, char* tmp) {
    uint8_t utf8[4] = {};
    return Utf8Out(pal_big5_2_utf8_char(p, utf8), utf8, tmp);
  });
}

int32_t pal_big5_2_unicode_str(const char* src, int32_t src_len, uint16_t* out, int32_t* out_len) {
  return WalkString(src, src_len, out, out_len, 1, Big5MultiLen,
                    [](const uint8_t* p, uint16_t* tmp) {
                      return pal_big5_2_unicode_char(p, tmp) == 0 ? 1 : -1;
                    });
}

int32_t pal_utf8_2_big5_str(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  return WalkString(src, src_len, out, out_len, 2, Utf8MultiLen, [](const uint8_t* p, char* tmp) {
    return pal_utf8_2_big5_char(p, reinterpret_cast<uint8_t*>(tmp)) == 0 ? 2 : -1;
  });
}

int32_t pal_big5_2_gbk_str(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  // Asks for 3 free bytes although a pair takes 2, so one is left for the terminator.
  return WalkString(src, src_len, out, out_len, 3, Big5MultiLen, [](const uint8_t* p, char* tmp) {
    return pal_big5_2_gbk_char(p, reinterpret_cast<uint8_t*>(tmp)) == 2 ? 2 : -1;
  });
}

namespace {
// On failure the length is cleared, so the capacity the caller passed in is not left there looking
// like a result. The buffer may still hold what was converted before the failure.
template <typename Src, typename Out, typename Fn>
int32_t Wrap(Fn fn, const Src* src, int32_t src_len, Out* out, int32_t* out_len) {
  if (fn(src, src_len, out, out_len) >= 0) return 0;
  if (out_len != nullptr) *out_len = 0;
  return -1;
}
}  // namespace

int32_t pal_gbk_2_utf8(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  return Wrap(pal_gbk_2_utf8_str, src, src_len, out, out_len);
}
int32_t pal_gbk_2_unicode(const char* src, int32_t src_len, uint16_t* out, int32_t* out_len) {
  return Wrap(pal_gbk_2_unicode_str, src, src_len, out, out_len);
}
int32_t pal_utf8_2_gbk(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  return Wrap(pal_utf8_2_gbk_str, src, src_len, out, out_len);
}
int32_t pal_unicode_2_gbk(const uint16_t* src, int32_t unit_count, char* out, int32_t* out_len) {
  return Wrap(pal_unicode_2_gbk_str, src, unit_count, out, out_len);
}
int32_t pal_big5_2_utf8(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  return Wrap(pal_big5_2_utf8_str, src, src_len, out, out_len);
}
int32_t pal_big5_2_unicode(const char* src, int32_t src_len, uint16_t* out, int32_t* out_len) {
  return Wrap(pal_big5_2_unicode_str, src, src_len, out, out_len);
}
int32_t pal_utf8_2_big5(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  return Wrap(pal_utf8_2_big5_str, src, src_len, out, out_len);
}
int32_t pal_big5_2_gbk(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  return Wrap(pal_big5_2_gbk_str, src, src_len, out, out_len);
}

// ---- UTF-8 and units ----

namespace {
// Positions past the end read as 0, which fails the continuation tests below, so the text needs no
// terminator.
uint8_t ByteAt(const uint8_t* s, int32_t length, int32_t i) { return i < length ? s[i] : 0; }

// Length of the sequence at i by the unit conversions' rule: 3, 2, 1 for
// ASCII, 0 for a byte that starts no sequence.
int32_t SequenceLength(const uint8_t* s, int32_t length, int32_t i) {
  uint8_t c = s[i];
  // A three-byte lead with one good follower falls through to the next test: E4 B8 at the end of
  // the text has length 2, while E4 41 has length 0.
  if (c >= 0xE0 && ByteAt(s, length, i + 1) >= 0x80 && ByteAt(s, length, i + 2) >= 0x80) return 3;
  if (c >= 0xC0 && ByteAt(s, length, i + 1) >= 0x80) return 2;
  if (c < 0x80) return 1;
  return 0;
}

// length must come from SequenceLength for the same i, which has already established that the
// bytes exist.
uint16_t SequenceValue(const uint8_t* s, int32_t i, int32_t length) {
  if (length == 3)
    return static_cast<uint16_t>(((s[i] & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) |
                                 (s[i + 2] & 0x3F));
  if (length == 2) return static_cast<uint16_t>(((s[i] & 0x1F) << 6) | (s[i + 1] & 0x3F));
  return s[i];
}
}  // namespace

int32_t pal_utf8_2_unicode(const char* src, int32_t src_len, uint16_t* out, int32_t* count) {
  if (src == nullptr || count == nullptr) return -1;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  if (out == nullptr) {
    int32_t chars = 0;
    // A lead of 0xF0 or more ends the text without an error, so the count covers what came before
    // it.
    for (int32_t i = 0; i < src_len && s[i] < 0xF0;) {
      int32_t length = SequenceLength(s, src_len, i);
      if (length == 0) return -1;
      i += length;
      ++chars;
    }
    *count = chars;
    return 0;
  }
  int32_t room = *count;
  if (room <= 0) return -1;
  int32_t written = 0;
  // Stops with one unit still free and writes no terminator there: a room of 4 yields at most 3
  // units. Text cut short this way still returns 0, so a caller who wants all of it passes the
  // measured count plus 1.
  for (int32_t i = 0; i < src_len && s[i] < 0xF0 && room - written >= 2;) {
    int32_t length = SequenceLength(s, src_len, i);
    // count keeps the caller's value on this path, though out may already be partly filled.
    if (length == 0) return -1;
    out[written++] = SequenceValue(s, i, length);
    i += length;
  }
  *count = written;
  return 0;
}

int32_t pal_unicode_2_utf8(const uint16_t* units, int32_t unit_count, char* out, int32_t* len) {
  if (units == nullptr || len == nullptr) return -1;
  if (out == nullptr) {
    int64_t needed = 0;
    // Units above kMaxTableCodePoint are measured too, although the conversion below stops at the
    // first of them, so the measure can exceed what gets written.
    for (int32_t i = 0; i < unit_count; ++i) needed += Utf8Size(units[i]);
    *len = static_cast<int32_t>(needed);
    return 0;
  }
  int32_t room = *len;
  if (room <= 0) return -1;
  std::memset(out, 0, static_cast<size_t>(room));
  int32_t written = 0;
  // Each unit needs 4 free bytes whatever its size, which keeps a zero after even the longest
  // sequence. Two ASCII units give one byte with a room of 4 and both with 5, so the measured
  // length plus 3 is enough.
  for (int32_t i = 0; i < unit_count && units[i] <= kMaxTableCodePoint && room - written >= 4;
       ++i) {
    written += pal_unicode_to_uft8(units[i], reinterpret_cast<uint8_t*>(out + written));
  }
  *len = written;
  return 0;
}

std::string pal_iconv::utf16_to_utf8(const std::u16string& units) {
  std::string result;
  // A 16-bit unit takes at most three bytes.
  result.reserve(units.size() * 3);
  for (char16_t unit : units) {
    uint8_t bytes[4] = {};
    int32_t length = pal_unicode_to_uft8(static_cast<uint16_t>(unit), bytes);
    // The first unit that cannot be encoded ends the result, and the text before it is kept.
    if (length < 0) break;
    result.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  }
  return result;
}

std::u16string pal_iconv::utf8_to_utf16(const std::string& text) {
  int32_t length = static_cast<int32_t>(text.size());
  int32_t chars = 0;
  // Malformed text makes the count fail and leaves room at 10, so the loop keeps at most 9 units
  // from before the bad byte. Otherwise room is 10 above the count and does not limit the loop.
  if (pal_utf8_2_unicode(text.data(), length, nullptr, &chars) != 0) chars = 0;
  const size_t room = static_cast<size_t>(chars) + 10;
  std::u16string result;
  result.reserve(room);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  for (int32_t i = 0; i < length && s[i] < 0xF0 && result.size() + 1 < room;) {
    int32_t seq = SequenceLength(s, length, i);
    if (seq == 0) break;
    result.push_back(static_cast<char16_t>(SequenceValue(s, i, seq)));
    i += seq;
  }
  return result;
}
