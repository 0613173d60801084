// Free helpers shared by the daz task layer: the owned counted string, file
// name checks and cleaning, hexadecimal decoding, free space, the CID URL,
// URL text for logs, and a few general helpers of the module's interface.
// None holds state or locks. Buffers handed back as C pointers come from
// calloc and are released by the caller with free().
#pragma once

#include <cstdint>
#include <string>

#include "common/daz_str.h"
#include "utility/url_for_log.h"

// --- daz_str ---

// Copies `src` into `dst`, reusing dst's buffer when its recorded length C
// is at least the source length L and C <= 128 or C <= 2L. 0 copied; -3 null
// destination or source (or a source record without text); -1 out of memory
// (dst left empty). `file` and `line` name the caller and have no effect.
int daz_STR_DUP(daz_str* dst, const daz_str* src, const char* file = nullptr, int line = 0);
int daz_STR_DUP(daz_str* dst, const char* src, const char* file = nullptr, int line = 0);
// Copies `len` bytes of `src` (which need not be terminated).
int daz_STR_DUP_N(daz_str* dst, const char* src, uint64_t len);
void daz_str_free(daz_str* s);
// View of a record as text ("" for an empty record).
inline std::string daz_str_text(const daz_str& s) {
  return s.str ? std::string(s.str, s.len) : std::string();
}

size_t daz_strlen(const char* s, size_t maximum);

// --- file names ---

// Non-empty and free of "/", ":", backslash, tab and line feed.
bool daz_fileNameValid(const char* name);
// Cleans at most the first 255 bytes of `src`: "/", ":" and backslash become
// "_", tab and line feed are dropped. Returns the new length (also in *len);
// 0 for a null argument, an empty source or a failed allocation.
uint32_t daz_getValidFileName(char** out, uint32_t* len, const char* src);

// --- bytes, volumes ---

// Bytes of the hexadecimal text (half its length, rounded down), or null.
uint8_t* daz_hex2Byte(const char* hex, uint32_t* count);
// Bytes available to an unprivileged user on the volume of `path`; all bits
// set on failure.
uint64_t daz_getAvailableSpace(const char* path);

// --- CID URL ---

// "http://<host>/<name>?fid=<fid>&mid=666&threshold=150&tid=<tid>&srcid=4&verno=1&dt=1"
// with the CID server host and the tid values of dazCommonSettings; empty
// for a null file name.
std::string daz_generateCidUrl(const char* file_name, const char* cid, const char* gcid,
                               uint64_t file_size);
// "fid=" and at most 64 characters behind it; empty without "fid=".
std::string daz_getFidFromUrl(const std::string& url);
// Form encoding with the 66 unreserved characters a-z A-Z 0-9 - _ . ~ kept
// and a space written as "+"; upper-case hexadecimal digits.
std::string daz_urlEncodeArg(const std::string& text);

// --- logs ---

// A URL as it may appear in a log line (utility/url_for_log.h).
inline std::string UrlForLog(const daz_str& url) { return UrlForLog(daz_str_text(url)); }

// --- general helpers ---

int64_t daz_currentMs();
int daz_removeAll(const char* path);
const char* daz_inet_ntoa(uint32_t ip_network_order);
// Decodes "+" and "%XX" in place; returns the new length and terminates.
uint32_t offline_urldecode(char* buffer, uint32_t length);
// 0 (dest filled with the known suffix without its dot, or untouched when
// unknown), -1 null argument, -2 no ".". Lower-cases the suffix of `name`.
int offline_get_file_suffix(char* dest, char* name);
bool getStr(char** cursor, char* dest, uint32_t dest_size);
bool putStr(char** cursor, uint32_t length, const char* bytes);
bool putStr(char** cursor, const std::string& text);
int IsUTF8(const char* text);
