// The engine's number routines: its own minimal formatter, integer text in
// any base up to 16, hexadecimal text and content ids (CID, BCID), the C
// library random generator, and the UTC time breakdown.
//
// Unless a result is stated, a routine returns 0; 111041 (QJ_ERR_INVALID_ARG)
// marks an invalid argument. Nothing here logs.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "utility/pal_time.h"  // tagTIME_t

// ---- formatting ----

// The engine's minimal formatter. It knows only "%d", "%u", "%x"/"%X"
// (upper-case digits either way), "%s" (null prints nothing), "%ld"/"%lu"
// (the argument read as 32 bits, so 2^32 + 5 prints 5) and "%lld"/"%llu";
// there are no flags, widths or precisions. Any other character after "%"
// writes "%" alone and the walk goes on with that character, so "%%d" gives
// "%" and a number. Output stops at capacity - 1 characters; a number that
// does not fit keeps its lowest-order digits. The text is always terminated
// (capacity must be at least 1). Returns the characters written.
int32_t pal_vsnprintf(char* buffer, int32_t capacity, const char* format, va_list args);
int32_t pal_snprintf(char* buffer, int32_t capacity, const char* format, ...);

// Format into a 512-byte buffer and write it to descriptor fd. Returns 0 or
// the positive system error number of the write.
int32_t pal_vfprintf(uint32_t fd, const char* format, va_list args);
int32_t pal_fprintf(uint32_t fd, const char* format, ...);

// Decimal text of value into buffer; return the text's length.
int32_t pal_u64_to_str(uint64_t value, char* buffer, int32_t capacity);
int32_t pal_u32_to_str(uint32_t value, char* buffer, int32_t capacity);

std::string uint32_to_string(uint32_t value);
// Standard stream formatting: 6 significant digits, the shorter of fixed and
// scientific form (0.5, 1234.57, 1.23457e+06, 10).
std::string double_to_string(double value);

// ---- integer conversions ----

int32_t pal_atoi(const char* text);  // the C library's atoi; 0 for null

// Text of value in base 1-16 with digits "0123456789ABCDEF", terminated.
// A value needing more than capacity - 1 characters keeps its low-order
// digits. A negative value needs capacity > 2 (else the whole buffer is
// zero-filled) and gets "-" and at most capacity - 2 digits. Another base
// gives 111041 (a negative value's "-" is written already).
int32_t pal_i32toa(int32_t value, char* buffer, int32_t capacity, int32_t base);
int32_t pal_i64toa(int64_t value, char* buffer, int32_t capacity, int32_t base);
int32_t pal_u32toa(uint32_t value, char* buffer, int32_t capacity, int32_t base);
int32_t pal_u64toa(uint64_t value, char* buffer, int32_t capacity, int32_t base);

// All `length` characters must be decimal digits: 0 and the value in out
// (wrapping, no overflow check); else 111041 with out untouched (also for null
// or length 0).
int32_t pal_str_to_u64(const char* text, int32_t length, uint64_t& out);

// An optional "-" or "+", then at least one digit, filling exactly `length`
// characters: 0 and the value. Else 111041; out starts at 0 and may hold a
// partial number after a failure.
int32_t pal_str_to_i64_v2(const char* text, int32_t length, int64_t& out);

int32_t pal_digit_bit_count(uint64_t value);  // decimal digits, 1 for 0
int32_t pal_abs(int32_t value);
// Clears bit `bit` of *word when bit < 32; otherwise, or for null, nothing.
void pal_reset_bit(uint32_t* word, uint32_t bit);

// ---- hexadecimal and content ids ----

// Two upper-case hex digits of byte and a terminator; -1 when capacity < 3.
int32_t char2hex(uint8_t byte, char* out, int32_t capacity);

// Two upper-case hex digits per byte for as many of the count bytes as fit
// whole in capacity; no terminator. Nothing for count <= 0.
int32_t str2hex(const void* bytes, int32_t count, char* out, int32_t capacity);

// Reads min(length / 2, capacity) digit pairs (high digit first) into bytes; a
// character that is not a hex digit counts as 0; no terminator. Nothing when
// length <= 1 or capacity <= 0.
int32_t hex2str(const char* hex, int32_t length, void* out, int32_t capacity);

// The value of "0"-"9", "a"-"f", "A"-"F"; 0 for any other character.
int32_t pal_hex_2_int(char c);

// A hex number of `length` characters: more than 10 gives 0; 9 or 10 must
// start with "0x"/"0X" (else 0); a shorter text may. Non-digits count as 0.
uint32_t pal_hexstr_2_int(const char* text, int32_t length);

// 2 * count upper-case hex digits, no terminator; -1 when capacity < 2 * count.
int32_t pal_cid_to_hex_string(const void* bytes, int32_t count, char* out, int32_t capacity);

std::string cid_to_hex_string(const void* bytes, int32_t count);
std::string cid_to_hex_string(const std::string& bytes);
std::string cid_to_hex_string_lc(const void* bytes, int32_t count);
std::string cid_to_hex_string_lc(const std::string& bytes);

// Parses the first 40 hex digits of text into the 20 bytes at out. -1 for
// null, fewer than 40 characters or a non-hex character among them; else 0
// when any byte is non-zero, 1 when all are zero (an unset id).
int32_t pal_string_to_cid(const char* text, void* out);

// Parses the whole text as digit pairs into out (strlen / 2 bytes). -1 for
// null, empty, odd length or a non-hex character; else 0, or 1 when every
// byte is zero.
int32_t pal_string_to_hex(const char* text, void* out);

bool pal_is_cid_equal(const void* a, const void* b);  // both non-null, 20 bytes equal
bool pal_is_cid_valid(const void* cid);               // non-null, not all zero
bool pal_is_bcid_equal(const void* a, int32_t length_a, const void* b, int32_t length_b);
// True when count equals length / block_size rounded up; false for a block
// size of 0.
bool pal_is_bcid_valid(uint64_t length, uint32_t count, uint32_t block_size);

// ---- random numbers, process, time ----

int32_t pal_srand(uint32_t seed);  // seeds the C library generator
int32_t pal_rand();
[[noreturn]] void pal_exit(int32_t status);

// The UTC breakdown of `seconds` since 1970. 1 when out is null; otherwise
// *out is zeroed first, and 1 when seconds is 0xFFFFFFFF or cannot be broken
// down; else 0.
int32_t pal_gm_time(uint32_t seconds, tagTIME_t* out);
