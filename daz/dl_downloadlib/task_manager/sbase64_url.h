// SBase64 download links.
//
// The link form this engine reads: the scheme "sbase64://" (any case), then
// the Base64 text (standard alphabet, or the URL-safe "-" and "_"; padding
// optional) of "AA" + the real URL + "ZZ", then at most one "/". The real
// URL must be non-empty and free of control characters and spaces.
#pragma once

#include <cstdint>
#include <string>

struct TAG_SBASE64_URL_INFO {
  std::string strRealUrl;
};

// 9000 with the real URL in the record; 9112 when the text is not such a
// link (no text, or another scheme); 9305 for a malformed link.
int32_t GetReallyUrlFromSBase64Url(const char* text, uint32_t length, TAG_SBASE64_URL_INFO* info);

// The link for a URL (for tests and for hosts that make links).
std::string MakeSBase64Url(const std::string& url);
