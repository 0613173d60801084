#include "utility/pal_code_page.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "utility/pal_charset.h"

namespace {

// How one reading's multi-byte characters fall into the GBK regions.
struct Reading {
  uint32_t count = 0;
  uint32_t hanzi = 0;
  uint32_t common = 0;  // hanzi and symbols
  uint32_t rare3 = 0;
  uint32_t rare4 = 0;
  uint32_t no_gbk = 0;  // UTF-8 reading only
};

void CountClass(Reading& reading, uint16_t gbk_code) {
  switch (pal_get_gbk_type(gbk_code)) {
    case GBK_CHAR_HANZI_LEVEL1:
    case GBK_CHAR_HANZI_LEVEL2:
      ++reading.hanzi;
      ++reading.common;
      break;
    case GBK_CHAR_SYMBOL:
      ++reading.common;
      break;
    case GBK_CHAR_GBK3:
      ++reading.rare3;
      break;
    case GBK_CHAR_GBK4:
      ++reading.rare4;
      break;
    default:
      break;
  }
}

bool GbkCodeOf(uint16_t code_point, uint16_t* gbk_code) {
  uint8_t pair[2];
  if (pal_unidoe_2_gbk_char(code_point, pair) != 0) return false;
  *gbk_code = static_cast<uint16_t>((pair[0] << 8) | pair[1]);
  return true;
}

bool SingleByte(uint8_t c) { return c <= 0x80 || c == 0xFF; }

// The GBK and Big5 readings, side by side.
void ReadAsGbkAndBig5(const uint8_t* s, Reading& gbk, Reading& big5) {
  bool gbk_possible = true;
  bool big5_possible = true;
  size_t pos = 0;
  while (s[pos] != 0) {
    if (SingleByte(s[pos])) {
      ++pos;
      continue;
    }
    if (s[pos + 1] == 0) {
      gbk.count = 0;
      big5.count = 0;
      return;
    }
    uint16_t code = static_cast<uint16_t>((s[pos] << 8) | s[pos + 1]);
    bool valid_somewhere = false;
    if (gbk_possible) {
      if (is_gbk_char(code)) {
        ++gbk.count;
        CountClass(gbk, code);
        valid_somewhere = true;
      } else {
        gbk.count = 0;
        gbk_possible = false;
      }
    }
    if (big5_possible) {
      if (is_big5_char(code)) {
        ++big5.count;
        uint8_t utf8[4] = {};
        int32_t length = pal_big5_2_utf8_char(s + pos, utf8);
        uint16_t gbk_code = 0;
        if (length >= 1 && length <= 3 && GbkCodeOf(pal_uft8_to_unicode(utf8), &gbk_code)) {
          CountClass(big5, gbk_code);
        }
        valid_somewhere = true;
      } else {
        big5.count = 0;
        big5_possible = false;
      }
    }
    if (!valid_somewhere) return;
    pos += 2;
  }
}

void ReadAsUtf8(const uint8_t* s, Reading& utf8) {
  size_t pos = 0;
  while (s[pos] != 0) {
    uint8_t c = s[pos];
    if (SingleByte(c)) {
      ++pos;
      continue;
    }
    uint8_t next = s[pos + 1];
    if (c < 0xC0 || c > 0xEF || next < 0x80 || next > 0xBF) {
      utf8.count = 0;
      return;
    }
    uint8_t third = s[pos + 2];  // readable: next is not the terminator
    uint16_t code_point;
    if (c >= 0xE0 && third != 0) {
      code_point =
          static_cast<uint16_t>(((c & 0x0F) << 12) | ((next & 0x3F) << 6) | (third & 0x3F));
    } else {
      code_point = static_cast<uint16_t>(((c & 0x1F) << 6) | (next & 0x3F));
    }
    uint16_t gbk_code = 0;
    if (code_point == 0xFFFF || !GbkCodeOf(code_point, &gbk_code)) {
      ++utf8.no_gbk;
    } else {
      CountClass(utf8, gbk_code);
    }
    ++utf8.count;
    pos += (c >= 0xE0 && third >= 0x80 && third <= 0xBF) ? 3 : 2;
  }
}

// One branch of the decision: the double-byte reading d (GBK, or Big5 when
// it held longer) against the UTF-8 reading u. hanzi_rival is the hanzi
// count that the first comparison weighs u.hanzi against.
CODE_PAGE DecideAgainstUtf8(const Reading& d, const Reading& u, CODE_PAGE d_page,
                            CODE_PAGE common_winner, uint32_t hanzi_rival,
                            uint32_t common_rival_hanzi) {
  if (u.count == 0) return d_page;
  if (u.common == 0 && u.rare3 == 0 && u.rare4 == 0 && u.no_gbk != 0 && d.common == 0)
    return CODE_PAGE_UTF8;
  if (d.count == d.common) return u.hanzi < hanzi_rival ? CODE_PAGE_GBK : CODE_PAGE_UTF8;
  if (u.count == u.no_gbk + u.common) return CODE_PAGE_UTF8;
  if (d.common > u.common) return u.hanzi < common_rival_hanzi ? common_winner : CODE_PAGE_UTF8;
  if (d.common < u.common) return CODE_PAGE_UTF8;
  uint32_t r = u.no_gbk + u.common + u.rare3;
  if (d.count == d.common + d.rare3) {
    if (u.count != r || d.rare3 > u.rare3) return d_page;
  } else {
    if (u.count == r) return CODE_PAGE_UTF8;
    if (d.rare3 > u.rare3) return d_page;
  }
  if (d.rare3 < u.rare3) return CODE_PAGE_UTF8;
  if (d.rare4 > u.rare3) return d_page;
  return d.rare4 < u.rare4 ? CODE_PAGE_UTF8 : d_page;
}

int32_t CopyText(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  if (out == nullptr) {
    *out_len = src_len;
    return 0;
  }
  if (*out_len == 0) return 0;
  int32_t n = std::min(src_len, *out_len);
  if (n > 0) std::memcpy(out, src, static_cast<size_t>(n));
  *out_len = n;
  return 0;
}

template <typename Out, typename Fn>
int32_t Convert(Fn fn, const char* src, int32_t src_len, Out* out, int32_t* out_len) {
  if (fn(src, src_len, out, out_len) >= 0) return 0;
  *out_len = 0;
  return -1;
}

bool AnyArgsBad(const char* src, int32_t src_len, const int32_t* out_len) {
  return src == nullptr || src_len == 0 || out_len == nullptr;
}

}  // namespace

CODE_PAGE pal_conjecture_code_page_impl(const char* text) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  Reading g, b, u;
  ReadAsGbkAndBig5(s, g, b);
  ReadAsUtf8(s, u);
  if (g.count == 0 && b.count == 0 && u.count == 0) return CODE_PAGE_NONE;
  if (g.count < b.count) {
    // Big5 held where GBK failed. The first hanzi comparison weighs the
    // UTF-8 reading against the GBK reading's hanzi.
    return DecideAgainstUtf8(b, u, CODE_PAGE_BIG5, CODE_PAGE_GBK, g.hanzi, b.hanzi);
  }
  if (g.count == 0) return CODE_PAGE_UTF8;
  return DecideAgainstUtf8(g, u, CODE_PAGE_GBK, CODE_PAGE_GBK, g.hanzi, g.hanzi);
}

CODE_PAGE pal_conjecture_code_page(const char* text) {
  if (text == nullptr) return CODE_PAGE_NONE;
  return pal_conjecture_code_page_impl(text);
}

int32_t pal_any_format_to_gbk(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  if (AnyArgsBad(src, src_len, out_len)) return -1;
  switch (pal_conjecture_code_page(src)) {
    case CODE_PAGE_BIG5:
      return Convert(pal_big5_2_gbk_str, src, src_len, out, out_len);
    case CODE_PAGE_UTF8:
      return Convert(pal_utf8_2_gbk_str, src, src_len, out, out_len);
    default:
      return CopyText(src, src_len, out, out_len);
  }
}

int32_t pal_any_format_to_utf8(const char* src, int32_t src_len, char* out, int32_t* out_len) {
  if (AnyArgsBad(src, src_len, out_len)) return -1;
  switch (pal_conjecture_code_page(src)) {
    case CODE_PAGE_GBK:
      return Convert(pal_gbk_2_utf8_str, src, src_len, out, out_len);
    case CODE_PAGE_BIG5:
      return Convert(pal_big5_2_utf8_str, src, src_len, out, out_len);
    default:
      return CopyText(src, src_len, out, out_len);
  }
}

int32_t pal_any_format_to_unicode(const char* src, int32_t src_len, uint16_t* out,
                                  int32_t* out_len) {
  if (AnyArgsBad(src, src_len, out_len)) return -1;
  switch (pal_conjecture_code_page(src)) {
    case CODE_PAGE_GBK:
      return Convert(pal_gbk_2_unicode_str, src, src_len, out, out_len);
    case CODE_PAGE_BIG5:
      return Convert(pal_big5_2_unicode_str, src, src_len, out, out_len);
    default:
      return pal_utf8_2_unicode(src, src_len, out, out_len);
  }
}

int32_t pal_special_format_to_gbk(const char* src, int32_t src_len, int32_t code_page, char* out,
                                  int32_t* out_len) {
  switch (code_page) {
    case CODE_PAGE_NONE:
    case CODE_PAGE_GBK:
      return CopyText(src, src_len, out, out_len);
    case CODE_PAGE_UTF8:
      return Convert(pal_utf8_2_gbk_str, src, src_len, out, out_len);
    case CODE_PAGE_BIG5:
      return Convert(pal_big5_2_gbk_str, src, src_len, out, out_len);
    default:
      return 1;
  }
}

int32_t pal_special_format_to_utf8(const char* src, int32_t src_len, int32_t code_page, char* out,
                                   int32_t* out_len) {
  switch (code_page) {
    case CODE_PAGE_NONE:
    case CODE_PAGE_UTF8:
      return CopyText(src, src_len, out, out_len);
    case CODE_PAGE_GBK:
      return Convert(pal_gbk_2_utf8_str, src, src_len, out, out_len);
    case CODE_PAGE_BIG5:
      return Convert(pal_big5_2_utf8_str, src, src_len, out, out_len);
    default:
      return 1;
  }
}

int32_t pal_special_format_to_big5(const char* src, int32_t src_len, int32_t code_page, char* out,
                                   int32_t* out_len) {
  switch (code_page) {
    case CODE_PAGE_NONE:
    case CODE_PAGE_BIG5:
      return CopyText(src, src_len, out, out_len);
    case CODE_PAGE_UTF8:
      return Convert(pal_utf8_2_big5_str, src, src_len, out, out_len);
    default:
      return 1;
  }
}

bool pal_is_acp_page_code(const char* text, int32_t length) {
  if (text == nullptr) return false;
  if (length <= 0) return true;
  for (int32_t i = 0; i < length && text[i] != 0; ++i) {
    if (static_cast<uint8_t>(text[i]) > 0x80) return false;
  }
  return true;
}

bool pal_is_support_charset(const char* charset) {
  if (charset == nullptr) return false;
  return strncasecmp(charset, "UTF-8", 5) == 0 || strncasecmp(charset, "GB", 2) == 0 ||
         strncasecmp(charset, "Big5", 4) == 0;
}

std::string pal_iconv::to_utf8(const std::string& text) {
  CODE_PAGE page = pal_conjecture_code_page(text.c_str());
  if (page != CODE_PAGE_GBK && page != CODE_PAGE_BIG5) return text;
  // Every double-byte character may grow to three bytes; the room is the
  // input's length and 32 bytes more, and a text that needs more comes back
  // unconverted.
  int32_t length = static_cast<int32_t>(std::strlen(text.c_str()));
  std::vector<char> out(static_cast<size_t>(length) + 32);
  int32_t out_len = static_cast<int32_t>(out.size());
  int32_t ret = page == CODE_PAGE_GBK
                    ? pal_gbk_2_utf8_str(text.c_str(), length, out.data(), &out_len)
                    : pal_big5_2_utf8_str(text.c_str(), length, out.data(), &out_len);
  if (ret < 0) return text;
  return std::string(out.data(), static_cast<size_t>(out_len));
}
