// Base64 and Base32 coders of the statistics kit as plain functions (RFC
// 4648 alphabets, "=" padding). Each takes its input, an output buffer and
// an in/out length: in, the room in the output; out, what was produced.
// Encoders write a closing NUL; when the room is short they set the length
// to the room they need and return kCoderNoRoom.
#pragma once

#include <cstdint>

inline constexpr int kCoderOk = 0;
inline constexpr int kCoderNoRoom = 6;
inline constexpr int kCoderMalformed = 7;
inline constexpr int kCoderBadBase32Char = 16;

int base64_encode(const unsigned char* in, uint32_t in_len, char* out, uint32_t* out_len);
// URL-safe alphabet without padding.
int base64url_encode(const unsigned char* in, uint32_t in_len, char* out, uint32_t* out_len);
// URL-safe alphabet with padding.
int base64url_strict_encode(const unsigned char* in, uint32_t in_len, char* out, uint32_t* out_len);

// Lenient: every character outside the alphabet ("=" too) is skipped.
int base64_decode(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len);
int base64url_decode(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len);
// Strict: any other character is malformed, "=" only pads the last group.
int base64_strict_decode(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len);
int base64url_strict_decode(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len);

int base32_encode(const unsigned char* in, uint32_t in_len, char* out, uint32_t* out_len);
// Input length a multiple of 8; "=" reads as 0 and trailing zero bytes are
// dropped from the output.
int base32_decode(const char* in, uint32_t in_len, unsigned char* out, uint32_t* out_len);
