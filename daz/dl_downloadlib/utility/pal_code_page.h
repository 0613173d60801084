// Guessing the encoding of a text that came with none (file names from HTTP
// headers and URLs, names in hub answers, download links) and converting it
// to a wanted encoding with the routines of pal_charset.h.
//
// The guess reads the text as GBK, Big5 and UTF-8 and counts, for each
// reading, how its multi-byte characters fall into the regions of the GBK
// table (common hanzi and symbols versus rarely used areas); the reading
// whose characters look most like ordinary Chinese text wins. It is meant
// for short texts such as file names. Everything here is reentrant.
#pragma once

#include <cstdint>
#include <string>

enum CODE_PAGE : int32_t {
  CODE_PAGE_NONE = 0,  // no multi-byte evidence
  CODE_PAGE_GBK = 1,
  CODE_PAGE_UTF8 = 2,
  CODE_PAGE_BIG5 = 3,
};

// The guessed code page of a NUL-terminated text; CODE_PAGE_NONE for null.
CODE_PAGE pal_conjecture_code_page(const char* text);
CODE_PAGE pal_conjecture_code_page_impl(const char* text);

// Guess src (src_len bytes, NUL-terminated) and convert it. Copying (when no
// conversion is needed): with out and a non-zero *out_len, min(src_len,
// *out_len) bytes are copied and *out_len becomes that number; with a null
// out, *out_len becomes src_len. 0 on success; -1 for a null src, a zero
// src_len or a null out_len, and for a failed conversion (*out_len is then 0).
int32_t pal_any_format_to_gbk(const char* src, int32_t src_len, char* out, int32_t* out_len);
int32_t pal_any_format_to_utf8(const char* src, int32_t src_len, char* out, int32_t* out_len);
// In the UTF-8 and no-evidence cases the result is pal_utf8_2_unicode's own.
int32_t pal_any_format_to_unicode(const char* src, int32_t src_len, uint16_t* out,
                                  int32_t* out_len);

// As above with the source's code page given (src and out_len not null).
// A code page the target cannot be made from returns 1 and converts nothing
// (GBK to Big5 is not offered).
int32_t pal_special_format_to_gbk(const char* src, int32_t src_len, int32_t code_page, char* out,
                                  int32_t* out_len);
int32_t pal_special_format_to_utf8(const char* src, int32_t src_len, int32_t code_page, char* out,
                                   int32_t* out_len);
int32_t pal_special_format_to_big5(const char* src, int32_t src_len, int32_t code_page, char* out,
                                   int32_t* out_len);

// False for null; true for length <= 0; else true when none of the first
// length bytes (up to a terminator) is above 0x80.
bool pal_is_acp_page_code(const char* text, int32_t length);
// True when the name begins, ignoring case, with "UTF-8", "GB" or "Big5".
bool pal_is_support_charset(const char* charset);
