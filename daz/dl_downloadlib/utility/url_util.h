// Text operations on URLs and their parts.
//
// Free functions without state; URL texts are byte strings of unknown
// encoding and are handled byte by byte.
//
// url::UrlDecode is defined in this header on purpose: the foundation layer
// (the JSON helper in utility) decodes stored texts with it, and utility must
// not link against this module, which sits above it. Everything else lives in
// url_util.cpp.
//
// Encoding: every encoder leaves the unreserved characters (letters, digits
// and - _ . ~) as they are unless its force set names them, keeps the bytes of
// its keep set and writes every other byte as '%' and two upper-case
// hexadecimal digits.
#pragma once

#include <string>

namespace url {

namespace detail {

// Value of one hexadecimal digit (either case), or -1.
inline int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace detail

namespace detail {

// UrlDecode, except that an escape giving `keep_byte` (when not -1) stays as
// written.
inline std::string DecodeKeeping(const std::string& text, int keep_byte) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
      continue;
    }
    if (c == '%' && i + 2 < n) {
      int hi = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
      int lo = HexDigitValue(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0 && ((hi << 4) | lo) != keep_byte) {
        out += static_cast<char>((hi << 4) | lo);
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace detail

// Returns a new text in which every "+" is a space and every "%" followed by
// two hexadecimal digits (either case, both inside the text) is the byte they
// give. A "%" without two digits after it is copied as it is, as is every
// other byte. Never fails.
inline std::string UrlDecode(const std::string& text) { return detail::DecodeKeeping(text, -1); }

// The unreserved set: ASCII letters, digits and - _ . ~ (66 characters).
extern const std::string defaultExclude;

// Per byte: encoded when in `force`, else kept when in `keep` or the
// unreserved set, else encoded as "%XX" (upper-case digits).
std::string PercentEncoding(const std::string& text, const std::string& keep,
                            const std::string& force);
// The same decision for one byte: true when it is written encoded.
bool NeedEncode(unsigned char c, const std::string& keep, const std::string& force);

// Keeps the unreserved characters and / ? : @ ( ) * + , ; = (a path with its
// query); encodes everything else, # [ ] ! $ & ' and ~ included.
std::string UrlEncode(const std::string& text);
// Keeps letters, digits and - _ . only (one path segment or query value).
std::string EncodeUrlComponent(const std::string& text);
// Form encoding: keeps the unreserved characters and ~ ! * ( ) ', then turns
// every space into '+'.
std::string UrlEncodeArgs(const std::string& text);
// Keeps the unreserved characters and the generic delimiters / ? : # [ ] @.
std::string UrlEncodeGenericDelims(const std::string& text);
// Keeps the unreserved characters and every delimiter / ? : # [ ] @ ! $ & '
// ( ) * + , ; =.
std::string UrlEncodeSubDelims(const std::string& text);

// True when the text holds at least one '%' and every '%' is followed by two
// hexadecimal digits.
bool CheckIsEncode(const std::string& text);
// UrlDecode, except that an escape of the byte 127 stays as it is.
std::string UrlDecode2Ascii(const std::string& text);
// True for a non-empty text without a space.
bool CheckUrlValid(const std::string& text);
// Port of a scheme given without "://", compared case-sensitively over
// exactly `length` characters: ws 80, ftp 21, wss 443, http 80, https 443,
// gopher 70; -1 for anything else.
int DefaultPortForScheme(const char* scheme, int length);

// 'A'-'Z' lowered; every other byte unchanged.
inline char ToLowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// [begin, end) lowered equals the terminated lower-case text `lower`.
bool LowerCaseEqualsASCII(const char* begin, const char* end, const char* lower);
// [begin, end) lowered equals [begin2, end2) as it is.
bool LowerCaseEqualsASCII(const char* begin, const char* end, const char* begin2, const char* end2);

// The text before the last '/' or '\'; empty when there is none.
std::string GetPathParent(const std::string& path);

// Whether a name looks like a real file name: it holds none of
// " * / : < > ? \ |, has a '.', and its extension is not an HTML or script
// page.
bool IsFileNameReliable(const std::string& name);

// Proposes a file name for a download from its URL into `name` (which holds
// the caller's current name, normally empty) and answers the name's weight:
// 50 with a '.', 10 without; 20 less when the name was cut at the query or
// taken from it. The proposed name is decoded and never holds '/', '\' or a
// control byte (each becomes '_'); a name that decodes to "", "." or ".."
// proposes nothing: `name` comes back empty with weight 0.
int GetFileNameByUrl(const std::string& url, std::string& name);

}  // namespace url
