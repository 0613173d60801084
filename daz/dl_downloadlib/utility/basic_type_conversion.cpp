/*
 * Converts numbers to and from decimal text, reads and writes hex, and trims and splits strings.
 * The number parsers share one saturating signed reader and then narrow its result, so they report
 * no errors. The hex functions check the digits before converting them, and the list splitter with
 * trimming builds on the plain one.
 */
#include "utility/basic_type_conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string Unsigned64(uint64_t v) {
  // The longest value has 20 digits, so it fits with its terminator.
  char buf[24];
  std::snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(v));
  return buf;
}

// atol/atoll without their undefined behaviour on overflow: strtoll
// saturates, which is what the C library's atol does here anyway.
long long ReadDecimal(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// A fixed set that does not depend on the locale, unlike isspace.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// A negative value is sign-extended to 64 bits and printed unsigned, so -1 becomes
// 18446744073709551615. Short2Str and Long2Str do the same; LongLong2Str is the one that prints a
// minus sign.
std::string BasicTypeConversion::Char2Str(char value) {
  return Unsigned64(static_cast<uint64_t>(static_cast<int64_t>(value)));
}
std::string BasicTypeConversion::Short2Str(short value) {
  return Unsigned64(static_cast<uint64_t>(static_cast<int64_t>(value)));
}
std::string BasicTypeConversion::Long2Str(long value) {
  return Unsigned64(static_cast<uint64_t>(static_cast<int64_t>(value)));
}
std::string BasicTypeConversion::UChar2Str(unsigned char value) { return Unsigned64(value); }
std::string BasicTypeConversion::UShort2Str(unsigned short value) { return Unsigned64(value); }
std::string BasicTypeConversion::ULong2Str(unsigned long value) { return Unsigned64(value); }
std::string BasicTypeConversion::LongLong2Str(long long value) {
  char buf[24];
  std::snprintf(buf, sizeof(buf), "%lld", value);
  return buf;
}
std::string BasicTypeConversion::ULongLong2Str(unsigned long long value) {
  return Unsigned64(value);
}

// Leading white space is skipped, reading ends at the first non-digit, and text without digits
// gives 0. Narrowing keeps the low bits: "300" becomes 44.
char BasicTypeConversion::Str2Char(const std::string& text) {
  return static_cast<char>(static_cast<long>(ReadDecimal(text)));
}
short BasicTypeConversion::Str2Short(const std::string& text) {
  return static_cast<short>(static_cast<long>(ReadDecimal(text)));
}
long BasicTypeConversion::Str2Long(const std::string& text) {
  return static_cast<long>(ReadDecimal(text));
}
unsigned char BasicTypeConversion::Str2UChar(const std::string& text) {
  return static_cast<unsigned char>(static_cast<long>(ReadDecimal(text)));
}
unsigned short BasicTypeConversion::Str2UShort(const std::string& text) {
  return static_cast<unsigned short>(static_cast<long>(ReadDecimal(text)));
}
// A minus sign is accepted and wraps, so "-1" gives the largest value.
unsigned long BasicTypeConversion::Str2ULong(const std::string& text) {
  return static_cast<unsigned long>(static_cast<long>(ReadDecimal(text)));
}
long long BasicTypeConversion::Str2LongLong(const std::string& text) { return ReadDecimal(text); }
unsigned long long BasicTypeConversion::Str2ULongLong(const std::string& text) {
  return static_cast<unsigned long long>(ReadDecimal(text));
}

bool BasicTypeConversion::IsHexCharVaild(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A character that is not hex gives 0, the same as '0', so callers have to validate first.
int BasicTypeConversion::ConvertHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// An empty string passes.
bool BasicTypeConversion::IsHexStringVaild(const std::string& text) {
  for (char c : text) {
    if (!IsHexCharVaild(c)) return false;
  }
  return true;
}

// False means a non-hex character, and `out` is then untouched. A value above 32 bits still
// returns true but stores -1, which "FFFFFFFF" stores too. Empty text gives 0, "1F" gives 31, and
// a null `out` only validates.
bool BasicTypeConversion::HexStringToInt(const std::string& text, int* out) {
  if (!IsHexStringVaild(text)) return false;
  // Accumulate in 64 bits and stop growing once past 32 bits, so a long text
  // (a chunk size from a server, say) cannot wrap around into a small value.
  uint64_t value = 0;
  for (char c : text) {
    // A value within 32 bits grows to at most 36 here and is then left alone, so it stays
    // recognisably too large.
    if (value <= 0xFFFFFFFFull) value = (value << 4) | static_cast<uint64_t>(ConvertHexDigit(c));
  }
  if (out != nullptr) {
    *out = value <= 0xFFFFFFFFull ? static_cast<int>(static_cast<uint32_t>(value)) : -1;
  }
  return true;
}

// The second character is read only if the first is hex, so an empty C string is not read past its
// terminator.
bool BasicTypeConversion::IsHexNumValid(const char* p) {
  return IsHexCharVaild(p[0]) && IsHexCharVaild(p[1]);
}

// On failure `dst` keeps its value; "4a" stores 0x4A.
bool BasicTypeConversion::HexToChar(const char* src, char* dst) {
  if (!IsHexNumValid(src)) return false;
  *dst = static_cast<char>((ConvertHexDigit(src[0]) << 4) | ConvertHexDigit(src[1]));
  return true;
}

std::string BasicTypeConversion::CharToHex(unsigned char c) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[c >> 4], kDigits[c & 0x0F]};
}

// Mode 0 trims the front, 1 the back and 2 both; another value trims nothing. All-blank text
// leaves begin equal to end and gives an empty string.
std::string BasicTypeConversion::TrimHelper(int mode, const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  if (mode == 0 || mode == 2) {
    while (begin < end && IsBlank(text[begin])) ++begin;
  }
  if (mode == 1 || mode == 2) {
    while (end > begin && IsBlank(text[end - 1])) --end;
  }
  return text.substr(begin, end - begin);
}

std::string BasicTypeConversion::Trim(const std::string& text) { return TrimHelper(2, text); }

// Works in place on ASCII letters only, leaving the bytes of UTF-8 sequences alone, and returns
// the unchanged length.
size_t BasicTypeConversion::ToLower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text.size();
}

bool BasicTypeConversion::IsSuffix(const std::string& text, const std::string& suffix) {
  // The size check must come first, or the subtraction would wrap around. An empty suffix matches
  // any text.
  return suffix.size() <= text.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void BasicTypeConversion::DivideString(const std::string& text, char sep,
                                       std::vector<std::string>& out) {
  // `text` must not be an element of `out`, since it is read after this.
  out.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(sep, start);
    if (at == std::string::npos) at = text.size();
    // Empty pieces are dropped: "a,,b," gives "a" and "b".
    if (at > start) out.push_back(text.substr(start, at - start));
    // After the last piece `at` is the text's size, so this steps past it and ends the loop.
    start = at + 1;
  }
}

void BasicTypeConversion::DivideStringTrim(const std::string& text, char sep,
                                           std::vector<std::string>& out) {
  DivideString(text, sep, out);
  // Trimming comes after the split, so a blank piece stays as an empty string: "a, ,b" gives "a",
  // "" and "b".
  for (std::string& piece : out) piece = Trim(piece);
}

// Splits at the first separator, so "a=b=c" gives "a" and "b=c", neither trimmed. The search is
// bounded by `n` and needs no terminator. On failure both outputs keep their values.
bool BasicTypeConversion::NameValueParse(const char* p, int n, char sep, std::string& name,
                                         std::string& value) {
  if (p == nullptr || n <= 0) return false;
  const void* found = std::memchr(p, sep, static_cast<size_t>(n));
  if (found == nullptr) return false;
  size_t at = static_cast<size_t>(static_cast<const char*>(found) - p);
  // `p` must not point into `name`, which is overwritten here before the value is read.
  name.assign(p, at);
  value.assign(p + at + 1, static_cast<size_t>(n) - at - 1);
  return true;
}
