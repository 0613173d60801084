#include "common/daz_common.h"

#include <arpa/inet.h>
#include <ftw.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/time.h>

#include <cctype>

#include "common/daz_common_settings.h"
#include "utility/uri.h"
#include "utility/base64.h"
#include "utility/slog.h"

namespace {
SLogId g_log("common");

const char* const s_file_suffixs[] = {
    ".chm",  ".doc",    ".docx", ".pdf", ".txt",  ".xls", ".xlsx", ".ppt",  ".pptx", ".srt", ".htm",
    ".html", ".rtf",    ".png",  ".jpg", ".jpeg", ".bmp", ".gif",  ".au",   ".aif",  ".aac", ".ape",
    ".amr",  ".mp3pro", ".mp3",  ".ogg", ".wav",  ".wma", ".sacd", ".snd",  ".cda",  ".vqf", ".ra",
    ".rmx",  ".flac",   ".xv",   ".avi", ".asf",  ".asx", ".mpe",  ".mpeg", ".mpga", ".mpg", ".mp4",
    ".m4v",  ".m3u",    ".mov",  ".wmv", ".rmvb", ".rm",  ".rmv",  ".3gp",  ".dat",  ".flv", ".f4v",
    ".ts",   ".mkv",    ".vob",  ".exe", ".msi",  ".jar", ".ipa",  ".apk",  ".img",  ".rar", ".zip",
    ".iso",  ".bz2",    ".tar",  ".ra",  ".gz",   ".7z",  ".bin"};
static_assert(sizeof(s_file_suffixs) / sizeof(s_file_suffixs[0]) == 73);

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 20 bytes from 40 hexadecimal digits; a missing or invalid pair leaves 0
// and reading stops at the end of the text.
void hexInto(const char* hex, uint8_t* out, size_t n) {
  if (!hex) return;
  for (size_t i = 0; i < n; ++i) {
    char hi = hex[2 * i];
    if (!hi) return;
    char lo = hex[2 * i + 1];
    if (!lo) return;
    int a = hexValue(hi), b = hexValue(lo);
    if (a >= 0 && b >= 0) out[i] = (uint8_t)(a * 16 + b);
  }
}

void putLe(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  if (remove(path) != 0) {
    fprintf(stderr, "%s: %s\n", path, strerror(errno));
    return -1;
  }
  return 0;
}
}  // namespace

dazCommonSettings& daz_common_settings() {
  static dazCommonSettings settings;
  return settings;
}

int daz_STR_DUP_N(daz_str* dst, const char* src, uint64_t len) {
  if (!dst || !src) return -3;
  uint64_t cur = dst->len;
  if (dst->str && cur >= len && (cur <= 128 || cur <= 2 * len)) {
    memmove(dst->str, src, len);
    dst->str[len] = 0;
    dst->len = len;
    return 0;
  }
  free(dst->str);
  dst->str = nullptr;
  dst->len = 0;
  char* buf = static_cast<char*>(calloc(len + 1, 1));
  if (!buf) return -1;
  memcpy(buf, src, len);
  dst->str = buf;
  dst->len = len;
  return 0;
}

int daz_STR_DUP(daz_str* dst, const daz_str* src, const char*, int) {
  if (!dst || !src || !src->str) return -3;
  return daz_STR_DUP_N(dst, src->str, src->len);
}

int daz_STR_DUP(daz_str* dst, const char* src, const char*, int) {
  if (!dst || !src) return -3;
  return daz_STR_DUP_N(dst, src, strlen(src));
}

void daz_str_free(daz_str* s) {
  if (!s) return;
  free(s->str);
  s->str = nullptr;
  s->len = 0;
}

size_t daz_strlen(const char* s, size_t maximum) { return s ? strnlen(s, maximum) : 0; }

bool daz_fileNameValid(const char* name) {
  if (!name || !*name) return false;
  return strpbrk(name, "/:\\\t\n") == nullptr;
}

uint32_t daz_getValidFileName(char** out, uint32_t* len, const char* src) {
  if (!out || !len || !src || !*src) return 0;
  uint32_t n = (uint32_t)strnlen(src, 255);
  char* buf = static_cast<char*>(calloc(n + 1, 1));
  if (!buf) {
    SLOG_ERROR(g_log, "daz_calloc failed, srcLen=%u", n);
    return 0;
  }
  uint32_t w = 0;
  for (uint32_t i = 0; i < n && src[i]; ++i) {
    char c = src[i];
    if (c == '/' || c == ':' || c == '\\')
      buf[w++] = '_';
    else if (c != '\t' && c != '\n')
      buf[w++] = c;
  }
  buf[w] = 0;
  *out = buf;
  *len = w;
  return w;
}

uint8_t* daz_hex2Byte(const char* hex, uint32_t* count) {
  if (count) *count = 0;
  if (!hex) return nullptr;
  uint32_t n = (uint32_t)(strlen(hex) / 2);
  uint8_t* out = static_cast<uint8_t*>(calloc(n + 1, 1));
  if (!out) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
    out[i] = (uint8_t)strtol(pair, nullptr, 16);
  }
  if (count) *count = n;
  return out;
}

uint64_t daz_getAvailableSpace(const char* path) {
  if (!path) {
    SLOG_ERROR(g_log, "INVALID path!");
    return UINT64_MAX;
  }
  struct statvfs st;
  if (statvfs(path, &st) != 0) {
    SLOG_ERROR(g_log, "Get disk info failed, err=%s", strerror(errno));
    return UINT64_MAX;
  }
  uint64_t frsize = st.f_frsize;
  SLOG_DEBUG(g_log, "path=%s, totalSize=%llu, freeDisk=%llu, availDisk=%llu", path,
             (unsigned long long)(frsize * st.f_blocks), (unsigned long long)(frsize * st.f_bfree),
             (unsigned long long)(frsize * st.f_bavail));
  return frsize * st.f_bavail;
}

std::string daz_urlEncodeArg(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += (char)c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string daz_generateCidUrl(const char* file_name, const char* cid, const char* gcid,
                               uint64_t file_size) {
  if (!file_name) return std::string();
  const dazCommonSettings& settings = daz_common_settings();
  uint8_t block[48] = {0};
  hexInto(cid, block, 20);
  putLe(block + 20, file_size, 8);
  hexInto(gcid, block + 28, 20);
  std::string fid = Base64Encode(std::string(reinterpret_cast<char*>(block), sizeof(block)));

  uint8_t tidBlock[16];
  putLe(tidBlock, (uint32_t)settings.tidFixed32, 4);
  putLe(tidBlock + 4, (uint32_t)file_size, 4);
  putLe(tidBlock + 8, settings.tidFixed64, 8);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  EVP_Digest(tidBlock, sizeof(tidBlock), digest, &digestLen, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string tid;
  for (unsigned i = 0; i < digestLen; ++i) {
    tid += kHex[digest[i] >> 4];
    tid += kHex[digest[i] & 15];
  }
  std::string url = "http://" + settings.cidServerHost + "/" + daz_urlEncodeArg(file_name) +
                    "?fid=" + fid + "&mid=666&threshold=150&tid=" + tid + "&srcid=4&verno=1&dt=1";
  SLOG_DEBUG(g_log, "%s", UrlForLog(url).c_str());
  return url;
}

std::string daz_getFidFromUrl(const std::string& url) {
  SLOG_DEBUG(g_log, "szUrl: %s", UrlForLog(url).c_str());
  size_t pos = url.find("fid=");
  if (pos == std::string::npos) return std::string();
  std::string fid = url.substr(pos, 68);
  // The fid names the file's content ids; it is not a secret, but the rest
  // of the query may be, so only its length is logged.
  SLOG_DEBUG(g_log, "fid: %zu bytes", fid.size());
  return fid;
}

int64_t daz_currentMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

int daz_removeAll(const char* path) {
  if (!path) return -1;
  return nftw(path, removeEntry, 64, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : -1;
}

const char* daz_inet_ntoa(uint32_t ip) {
  struct in_addr a;
  a.s_addr = ip;
  return inet_ntoa(a);
}

uint32_t offline_urldecode(char* buffer, uint32_t length) {
  if (!buffer) return 0;
  uint32_t r = 0, w = 0;
  while (r < length) {
    char c = buffer[r];
    if (c == '+') {
      buffer[w++] = ' ';
      ++r;
    } else if (c == '%' && length - r >= 3 && hexValue(buffer[r + 1]) >= 0 &&
               hexValue(buffer[r + 2]) >= 0) {
      buffer[w++] = (char)(hexValue(buffer[r + 1]) * 16 + hexValue(buffer[r + 2]));
      r += 3;
    } else {
      buffer[w++] = c;
      ++r;
    }
  }
  buffer[w] = 0;
  return w;
}

int offline_get_file_suffix(char* dest, char* name) {
  if (!dest || !name) return -1;
  char* dot = strrchr(name, '.');
  if (!dot) return -2;
  for (char* p = dot; *p; ++p) *p = (char)tolower((unsigned char)*p);
  for (const char* known : s_file_suffixs) {
    if (strcmp(known, dot) == 0) {
      memcpy(dest, dot + 1, strlen(dot + 1));
      return 0;
    }
  }
  return 0;
}

bool getStr(char** cursor, char* dest, uint32_t dest_size) {
  if (!cursor || !*cursor) return false;
  uint32_t len;
  memcpy(&len, *cursor, 4);
  *cursor += 4;
  if (dest && len < dest_size) {
    memset(dest, 0, (size_t)len + 1);
    strncpy(dest, *cursor, len);
  }
  *cursor += len;
  return true;
}

bool putStr(char** cursor, uint32_t length, const char* bytes) {
  memcpy(*cursor, &length, 4);
  *cursor += 4;
  memset(*cursor, 0, length);
  if (bytes) strncpy(*cursor, bytes, length);
  *cursor += length;
  return true;
}

bool putStr(char** cursor, const std::string& text) {
  return putStr(cursor, (uint32_t)text.size(), text.c_str());
}

int IsUTF8(const char* text) {
  if (!text) return 1;
  int expect = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    unsigned char c = *p;
    if (c < 0x80) {
      if (expect) return 0;
    } else if (c <= 0xBF) {
      if (!expect) return 0;
      --expect;
    } else if (c >= 0xF8) {
      return 0;
    } else {
      if (expect) return 0;
      expect = c <= 0xDF ? 1 : c <= 0xEF ? 2 : 3;
    }
  }
  return expect == 0 ? 1 : 0;
}
