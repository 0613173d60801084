// The engine's small text routines: bounded copies and UTF-8-aware cuts,
// comparison and case-insensitive search, whitespace trims, string hashes,
// file-name suffixes and illegal file-name characters, and replacement.
//
// Texts from outside the engine are byte strings of unknown encoding; the
// case-insensitive routines fold bytes through g_char_map, which also folds
// the upper half of the Latin-1 letters (0xC1-0xDA to 0xE1-0xFA).
//
// Unless a result is stated, a routine returns 0. Nothing here logs, and
// everything is reentrant (the illegal-character tables fill themselves once,
// every filler writing the same flags).
#pragma once

#include <cstdint>
#include <string>

// Case-folding table: every byte maps to itself except "A"-"Z" (to "a"-"z")
// and 0xC1-0xDA (to 0xE1-0xFA).
extern const unsigned char (&g_char_map)[256];

// ---- bounded copies and UTF-8 cuts ----

// Copies up to n bytes of src. When the terminator comes before n bytes, the
// rest of the n bytes is zero-filled; when src has n or more bytes, dst is
// left unterminated (as strncpy). n <= 0 copies nothing.
int32_t pal_strncpy(char* dst, const char* src, int32_t n);

// Appends at most n bytes of src to dst, then a terminator (as strncat).
int32_t pal_strcat(char* dst, const char* src, int32_t n);

// A new block of n + 1 bytes from pal_malloc holding up to n bytes of src,
// zero-filled after an early terminator and terminated at n. Null when
// memory runs out (or n + 1 does not fit). Free it with pal_free.
char* pal_strndup(const char* src, uint32_t n);

// Copies min(length, capacity) bytes (no terminator) and returns that count;
// 0 when dst is null or nothing is to be copied.
int32_t pal_copy(void* dst, int32_t capacity, const void* src, int32_t length);

// Replaces the contents of a heap block held by (*buffer, *length) with
// src_length bytes of src, using realloc/free (not the engine allocator).
// src_length 0 empties it (the block is freed and *buffer nulled unless it was
// already empty). When realloc fails, the old block keeps as many bytes of src
// as it already had room for and *length says how many. Returns *buffer.
char* pal_copy_and_assign(char** buffer, uint32_t* length, const char* src, uint32_t src_length);

// Copies whole UTF-8 characters of src while each character and a terminator
// still fit in capacity, stopping before a character cut short by the end of
// src; the rest of dst (to capacity) is zero-filled, so dst is terminated
// whenever capacity >= 1. Lead bytes: < 0x80 one byte, 0xE0-0xEF three,
// 0xF0-0xFF four, any other byte of 0x80 or more two. Returns 0.
int32_t pal_utf8cpy(char* dst, const char* src, int32_t capacity);

// The longest tail of text[0, length) of at most n bytes that starts on a
// character boundary (lead-byte rule of pal_utf8cpy); text itself when
// n >= length, text + length when no character starts in time.
const char* pal_utf8right(const char* text, int32_t length, int32_t n);

// Byte length of the longest head of text, at most min(maximum, strlen(text))
// bytes, that ends on a character boundary. A byte of 0x80 or more starts a
// sequence as long as its leading one bits (so a stray continuation byte
// counts alone). 0 for null.
int32_t pal_get_sub_utf8_str_len(const char* text, int32_t maximum);

// The unsigned 16-bit value stored at p (any alignment), 0 for null.
uint16_t pal_safe_fetch16(const void* p);

// ---- comparison and search ----

int32_t pal_strlen(const char* text);  // 0 for null
int32_t pal_strcmp(const char* a, const char* b);
int32_t pal_strncmp(const char* a, const char* b, int32_t n);
int32_t pal_stricmp(const char* a, const char* b);  // ASCII case ignored
int32_t pal_strnicmp(const char* a, const char* b, int32_t n);

// Search from text + from (from must lie within the text).
const char* pal_strchr(const char* text, int32_t byte, int32_t from);
const char* pal_strstr(const char* text, const char* pattern, int32_t from);
const char* pal_strrchr(const char* text, int32_t byte);

// First position at or after text + from whose folded byte equals the folded
// byte; searching for 0 finds the terminator. Null when absent.
const char* pal_strichr(const char* text, int32_t byte, int32_t from);
// First position at or after text + from where pattern matches after folding.
// Null when the text from there is empty; that position when pattern is empty.
const char* pal_stristr(const char* text, const char* pattern, int32_t from);
// Last position (the terminator included) whose folded byte equals the folded
// byte; null when absent.
const char* pal_strirchr(const char* text, int32_t byte);

// Writable forms of the searches above, for callers holding a writable text.
inline char* pal_strchr(char* text, int32_t byte, int32_t from) {
  return const_cast<char*>(pal_strchr(static_cast<const char*>(text), byte, from));
}
inline char* pal_strstr(char* text, const char* pattern, int32_t from) {
  return const_cast<char*>(pal_strstr(static_cast<const char*>(text), pattern, from));
}
inline char* pal_strrchr(char* text, int32_t byte) {
  return const_cast<char*>(pal_strrchr(static_cast<const char*>(text), byte));
}
inline char* pal_strichr(char* text, int32_t byte, int32_t from) {
  return const_cast<char*>(pal_strichr(static_cast<const char*>(text), byte, from));
}
inline char* pal_stristr(char* text, const char* pattern, int32_t from) {
  return const_cast<char*>(pal_stristr(static_cast<const char*>(text), pattern, from));
}
inline char* pal_strirchr(char* text, int32_t byte) {
  return const_cast<char*>(pal_strirchr(static_cast<const char*>(text), byte));
}

// Difference of the first differing bytes, both taken as signed 8-bit
// values; 0 when the first n bytes are equal.
int32_t pal_memcmp(const void* a, const void* b, int32_t n);
// 1 when the first n bytes are equal (also for n <= 0), else 0.
int32_t pal_data_cmp(const void* a, const void* b, int32_t n);

// The C library operations with signed lengths; a length of 0 or less does
// nothing. Return 0.
int32_t pal_memset(void* dst, int32_t value, int32_t n);
int32_t pal_memcpy(void* dst, const void* src, int32_t n);
int32_t pal_memmove(void* dst, const void* src, int32_t n);

// ---- trims and case ----

// Remove leading / trailing tab, line feed, carriage return and space in
// place. Null is ignored.
int32_t pal_trim_prefix_lws(char* text);
int32_t pal_trim_postfix_lws(char* text);

// ASCII case mapping of one character.
int32_t pal_toupper(int32_t c);
int32_t pal_tolower(int32_t c);
// ASCII lower-casing of a whole text in place; null is ignored.
int32_t pal_strtolower(char* text);

// ---- hashes ----

// BKDR hash: h = h * 13131 + c over the bytes taken as signed 8-bit values,
// 32-bit wrap-around, from 0; the result is h & 0x7FFFFFFF. text must not be
// null.
uint32_t pal_bkdr_hash(const char* text);

// ELF (PJW) hash continued from `start` over the bytes taken as signed 8-bit
// values; 0 for null.
uint32_t pal_elf_hashvalue(const char* text, uint32_t start);

// ---- file names and replacement ----

// The text after the last "." lower-cased, when it is non-empty and made only
// of ASCII letters and digits; else empty ("a.tar.GZ" gives "gz").
std::string pal_get_suffix(const std::string& name);

// Fill the illegal file-name character flags: the double quote, * : < > ? and
// the vertical bar; the old table adds "/" and "\". The replacing routines fill
// their table themselves on first use.
void InitIllegalTable();
void InitIllegalTableOld();

// Replace every illegal file-name character with "_" in place.
void pal_replace_illegal_char(std::string& text);
void pal_replace_illegal_char_old(std::string& text);  // "/" and "\" too

// A copy of text with every occurrence of pattern, scanning left to right and
// resuming after each inserted replacement, replaced. An empty pattern
// changes nothing.
std::string pal_replace(const std::string& text, const std::string& pattern,
                        const std::string& replacement);
