// Byte cursors: fixed-width integers, raw bytes and length-prefixed strings
// read from and written to a caller's buffer through a moving cursor, so that
// packets are built and parsed without structure overlays.
//
// A cursor is the caller's pair (pointer into the buffer, signed count of the
// bytes that remain). Each call either succeeds, advancing the pointer and
// decreasing the count by what it consumed, or fails and leaves both as they
// were (pal_get_string and pal_set_string name their exceptions).
// "_bg" is big-endian, "_lt" little-endian, independent of the host.
//
// Results: 0; 111039 (QJ_ERR_BUFFER_TOO_SMALL) when too few bytes remain or a
// length is negative; 111041 (QJ_ERR_INVALID_ARG) when there is nothing to
// write (length 0 for the byte and string writers).
//
// The pal_ family serves the hub protocol packages; the VodNewByteBuffer_
// family, the same codec with a writable read cursor and no strings, serves
// the peer wire commands.
#pragma once

#include <cstdint>

void bytebuffer_init();  // nothing to prepare

int32_t pal_get_int64_from_bg(const char** cursor, int32_t* count, int64_t* out);
int32_t pal_get_int64_from_lt(const char** cursor, int32_t* count, int64_t* out);
int32_t pal_get_int32_from_bg(const char** cursor, int32_t* count, int32_t* out);
int32_t pal_get_int32_from_lt(const char** cursor, int32_t* count, int32_t* out);
int32_t pal_get_int16_from_bg(const char** cursor, int32_t* count, int16_t* out);
int32_t pal_get_int16_from_lt(const char** cursor, int32_t* count, int16_t* out);
int32_t pal_get_int8(const char** cursor, int32_t* count, int8_t* out);

int32_t pal_set_int64_to_bg(char** cursor, int32_t* count, int64_t value);
int32_t pal_set_int64_to_lt(char** cursor, int32_t* count, int64_t value);
int32_t pal_set_int32_to_bg(char** cursor, int32_t* count, int32_t value);
int32_t pal_set_int32_to_lt(char** cursor, int32_t* count, int32_t value);
int32_t pal_set_int16_to_bg(char** cursor, int32_t* count, int16_t value);
int32_t pal_set_int16_to_lt(char** cursor, int32_t* count, int16_t value);
int32_t pal_set_int8(char** cursor, int32_t* count, int8_t value);

// Copies `length` bytes out of / into the buffer.
int32_t pal_get_bytes(const char** cursor, int32_t* count, void* dst, int32_t length);
int32_t pal_set_bytes(char** cursor, int32_t* count, const void* src, int32_t length);

// Reads a string behind a 4-byte little-endian length prefix; the prefix goes
// to *length. With dst null only the length is peeked (cursor unchanged, 0).
// A negative length or one above `capacity` fails with the cursor unchanged;
// too few bytes after the prefix fail with the cursor left after the prefix.
// No terminator is added.
int32_t pal_get_string(const char** cursor, int32_t* count, char* dst, int32_t capacity,
                       int32_t* length);

// Writes the 4-byte little-endian length prefix, then the bytes. Once the
// prefix is written it stays: length 0 gives 111041, a negative length or one
// above the room left after the prefix gives 111039.
int32_t pal_set_string(char** cursor, int32_t* count, const char* src, int32_t length);

void VodNewByteBuffer_init();  // nothing to prepare

int32_t VodNewByteBuffer_get_int64_from_bg(char** cursor, int32_t* count, int64_t* out);
int32_t VodNewByteBuffer_get_int32_from_bg(char** cursor, int32_t* count, int32_t* out);
int32_t VodNewByteBuffer_get_int16_from_bg(char** cursor, int32_t* count, int16_t* out);
int32_t VodNewByteBuffer_get_int64_from_lt(char** cursor, int32_t* count, int64_t* out);
int32_t VodNewByteBuffer_get_int32_from_lt(char** cursor, int32_t* count, int32_t* out);
int32_t VodNewByteBuffer_get_int16_from_lt(char** cursor, int32_t* count, int16_t* out);
int32_t VodNewByteBuffer_get_int8(char** cursor, int32_t* count, int8_t* out);

int32_t VodNewByteBuffer_set_int64_to_bg(char** cursor, int32_t* count, int64_t value);
int32_t VodNewByteBuffer_set_int32_to_bg(char** cursor, int32_t* count, int32_t value);
int32_t VodNewByteBuffer_set_int16_to_bg(char** cursor, int32_t* count, int16_t value);
int32_t VodNewByteBuffer_set_int64_to_lt(char** cursor, int32_t* count, int64_t value);
int32_t VodNewByteBuffer_set_int32_to_lt(char** cursor, int32_t* count, int32_t value);
int32_t VodNewByteBuffer_set_int16_to_lt(char** cursor, int32_t* count, int16_t value);
int32_t VodNewByteBuffer_set_int8(char** cursor, int32_t* count, int8_t value);

int32_t VodNewByteBuffer_get_bytes(char** cursor, int32_t* count, void* dst, int32_t length);
int32_t VodNewByteBuffer_set_bytes(char** cursor, int32_t* count, const void* src, int32_t length);
