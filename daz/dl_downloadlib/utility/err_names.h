// Names of codes for log lines (engine error codes, task and query-index
// states, HTTP statuses, resource origins) and the small random helpers kept
// beside them.
//
// Which random source to use:
//   - g_randEngine and its distributions, random_bytes, generate_load_id: a
//     fast, predictable generator. Fine for anything an observer may learn or
//     guess without harm: jitter, sampling, retry spreading, report and load
//     ids, padding.
//   - random_bytes_secure: the operating system's cryptographic generator
//     (through OpenSSL). Required for every key, nonce, IV, session token or
//     handshake secret; the bytes of the other sources can be predicted from a
//     few observed outputs.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "utility/qj_errno.h"

// Origin of a resource: one bit per origin; a resource may carry several.
enum ResComeFrom : uint32_t {
  RCF_UNKNOW = 0,
  RCF_ORIGIN = 1,
  RCF_MIRROR = 2,
  RCF_FILE = 8,
  RCF_PHUB = 16,
  RCF_DCDN = 128,
  RCF_ADD_P2P = 256,
  RCF_ADD_P2S = 512,
  RCF_LAN = 1024,
  RCF_ABANDON = 0x80000000u,
};

// "<code> <NAME>" for a code of the engine's table, "<code> " otherwise.
std::string eng_errCodeString(int code);

// Constant texts (never freed or changed by the caller); "unknown" (or the
// empty text for HTTP, "NONE" for an origin) when the value has no name.
const char* eng_taskStatusString(int status);
const char* eng_queryIndexStatusString(int status);
const char* eng_httpStatusString(int status);
const char* eng_rcfString(ResComeFrom rcf);

// The mask in upper-case hex followed by " RCF_<name>" for each named bit
// from 1 to 1024; " RCF_UNKNOW" for 0. Higher bits are not described.
std::string eng_resComeFromString(uint32_t mask);

// Engine-wide predictable generator (minimal standard LCG, seeded once from
// /dev/urandom when the engine loads) and its distributions. No lock: each
// engine thread that draws from them does so as its subsystem arranges. Never
// use them for secrets (see above).
extern std::minstd_rand g_randEngine;
extern std::uniform_int_distribution<uint16_t> g_uniformDist16;
extern std::uniform_int_distribution<uint32_t> g_uniformDist32;
extern std::uniform_int_distribution<uint64_t> g_uniformDist64;
extern std::uniform_real_distribution<float> g_uniformDist_0_1;

// Fills `length` bytes with the C library's rand(): one draw per two bytes,
// low byte first. Not for secrets.
void random_bytes(void* buffer, int length);

// Fills `length` bytes from the cryptographic generator. Returns false (the
// buffer must then not be used) when the generator cannot deliver. Use this
// for every key, nonce, IV and handshake secret.
[[nodiscard]] bool random_bytes_secure(void* buffer, int length);

// Reads a `length`-byte id from the start of the file at `path`. When the
// file holds fewer bytes (or is missing) a new id is made with random_bytes,
// written at the start of the file (created with mode 0666, not truncated)
// and true is returned, also when the write fails. False means the id was
// read from the file.
bool generate_load_id(const std::string& path, int length, std::string& id);

// Number of characters of a NUL-terminated UTF-8 text, counting by lead
// bytes without validating: 1 byte below 0x80, 3 for 1110xxxx, 4 from 0xF0,
// 2 otherwise. A sequence cut short by the terminating NUL still counts once.
int utf8_strlen2(const char* text);
