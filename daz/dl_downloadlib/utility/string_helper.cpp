/*
 * Text helpers that work byte by byte, testing ASCII ranges directly instead of calling the
 * locale-dependent character functions of the C library. The printf-style entry points each own
 * their va_list and hand it to one bounded formatter, which does the cutting and turns a
 * formatting error into an empty text. The two hex directions are not symmetric: encoding emits
 * 0-9 and A-F, while decoding takes letters up to z. The exclusive-or helper has two forms, of
 * which the escaping one undoes the plain one.
 */
#include "utility/string_helper.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "utility/pal_path.h"
#include "utility/pal_time.h"

namespace {

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// vsnprintf into a buffer of `size` bytes (size >= 1), returning the text
// actually kept (output beyond the buffer is cut).
std::string FormatInto(size_t size, const char* format, va_list args) {
  std::string out(size, '\0');
  int n = std::vsnprintf(out.data(), size, format, args);
  if (n < 0) return std::string();
  // vsnprintf returns the length it wanted, not the length it wrote. When that reaches `size`, the
  // last byte is the terminator and size - 1 characters stay: 1234567 in 6 bytes wants 7 and keeps
  // "12345".
  out.resize(static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1);
  return out;
}

// Value of a character in a hex text: 0-9, then 10-35 for the letters of
// either case; -1 for everything else.
int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string StringHelper::Trim(const std::string& text, bool left, bool right) {
  size_t begin = 0;
  size_t end = text.size();
  if (left) {
    while (begin < end && IsBlank(static_cast<unsigned char>(text[begin]))) ++begin;
  }
  // The bound is `begin`, not 0: once the left pass has consumed an all-blank text, this loop
  // stops at once and the result is empty.
  if (right) {
    while (end > begin && IsBlank(static_cast<unsigned char>(text[end - 1]))) --end;
  }
  return text.substr(begin, end - begin);
}

std::string StringHelper::Upper(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned
    // (they lie above 'z'), so multi-byte characters survive.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string StringHelper::Lower(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string StringHelper::Format(const char* format, ...) {
  if (format == nullptr) return std::string();
  va_list args;
  va_start(args, format);
  std::string out = FormatInto(kMaxFormatLength + 1, format, args);
  va_end(args);
  return out;
}

std::string StringHelper::NFormat(int n, const char* format, ...) {
  // n counts the terminator, so 1 already leaves no room for text. Unlike Format, the result is
  // not held to kMaxFormatLength.
  if (n < 1 || format == nullptr) return std::string();
  va_list args;
  va_start(args, format);
  std::string out = FormatInto(static_cast<size_t>(n), format, args);
  va_end(args);
  return out;
}

std::string StringHelper::FormatTimeMS(uint64_t ms) {
  if (ms == 0) ms = pal_current_time_ms();
  time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm local;
  // Zeroed so that the fields printed below hold a value even if the conversion fails.
  std::memset(&local, 0, sizeof(local));
  localtime_r(&seconds, &local);
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms % 1000));
  return buffer;
}

std::string StringHelper::ErrInfo(const char* path, int line, int code, const char* format, ...) {
  const char* name = pal_get_file_name(path);
  std::string out = Format("%s-%d-%d", name != nullptr ? name : "", line, code);
  // The colon is added whenever a format is given, even if it then yields no text. The size test
  // guarantees room for it.
  if (format != nullptr && out.size() < static_cast<size_t>(kMaxFormatLength)) {
    out += ':';
    va_list args;
    va_start(args, format);
    // The buffer is what remains of the limit plus the terminator: after a 10-character prefix,
    // colon included, it is 4086 bytes, so at most 4085 characters follow and the total is 4095.
    // With the test above it is never below 1, as FormatInto requires.
    out += FormatInto(kMaxFormatLength + 1 - out.size(), format, args);
    va_end(args);
  }
  if (out.size() > static_cast<size_t>(kMaxFormatLength)) out.resize(kMaxFormatLength);
  return out;
}

std::string StringHelper::ToHex(const void* data, int length) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (data == nullptr || length <= 0) return std::string();
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.resize(static_cast<size_t>(length) * 2);
  for (int i = 0; i < length; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string StringHelper::ToHex(const std::string& bytes) {
  // The other overload takes an int length and indexes its output with 2 * i, so longer input
  // gives an empty text instead of a wrapped length or index.
  if (bytes.size() > static_cast<size_t>(INT_MAX / 2)) return std::string();
  return ToHex(bytes.data(), static_cast<int>(bytes.size()));
}

std::string StringHelper::FromHex(const std::string& text) {
  std::string out;
  if (text.empty() || text.size() % 2 != 0) return out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = DigitValue(static_cast<unsigned char>(text[i]));
    int lo = DigitValue(static_cast<unsigned char>(text[i + 1]));
    // Pairs decoded before the bad one are kept.
    if (hi < 0 || lo < 0) break;
    // Letters past f need more than four bits, so the halves overlap and the mask drops the
    // excess: "zz" is (35 << 4) | 35 = 0x233, stored as 0x33.
    out += static_cast<char>(((hi << 4) | lo) & 0xFF);
  }
  return out;
}

std::string StringHelper::tbx(const void* data, int length, bool escape) {
  std::string out;
  if (data == nullptr || length <= 0) return out;
  const unsigned char* s = static_cast<const unsigned char*>(data);
  const size_t n = static_cast<size_t>(length);
  if (escape) {
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // The byte after the last one is the closing 0.
      unsigned char next = (i + 1 < n) ? s[i + 1] : 0;
      unsigned char c = static_cast<unsigned char>(s[i] ^ next);
      // Escapes take up to four characters, so the result can be longer than the n bytes reserved.
      if (c < 0x20 || c > 0x7E) {
        char octal[8];
        std::snprintf(octal, sizeof(octal), "\\%03o", static_cast<unsigned>(c));
        out += octal;
      } else if (c == '\\') {
        out += "\\\\";
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }
  out.resize(n);
  out[n - 1] = static_cast<char>(s[n - 1]);
  // Each step uses the output byte just made to its right, hence the backward order. Then out[i] ^
  // out[i + 1] equals s[i], which is what the escape form computes. "AA" becomes 00 41, and the
  // escape form turns that back into "AA". The test precedes the decrement, so i runs from n - 2
  // to 0 and a single byte skips the loop.
  for (size_t i = n - 1; i-- > 0;) {
    out[i] = static_cast<char>(s[i] ^ static_cast<unsigned char>(out[i + 1]));
  }
  return out;
}

void StringHelper::Split(const std::string& text, const std::string& delimiters,
                         std::vector<std::string>& out, int max_splits) {
  size_t pos = 0;
  if (!delimiters.empty()) {
    size_t found = text.find_first_of(delimiters, pos);
    while (max_splits >= 1 && found != std::string::npos) {
      out.push_back(text.substr(pos, found - pos));
      pos = found + 1;
      --max_splits;
      found = pos < text.size() ? text.find_first_of(delimiters, pos) : std::string::npos;
    }
  }
  // After a trailing delimiter pos equals the text's size, which substr accepts, giving the empty
  // last piece.
  out.push_back(text.substr(pos));
}

const char* StringHelper::DataSizeStringer::String(uint64_t bytes) {
  static const struct {
    uint64_t upto;  // largest count shown in this unit
    double divisor;
    const char* unit;
  } kUnits[] = {
      {1ull << 20, 1024.0, "KB"},
      {1ull << 30, 1048576.0, "MB"},
      {1ull << 40, 1073741824.0, "GB"},
      {1ull << 50, 1099511627776.0, "TB"},
  };
  if (bytes <= 1024) {
    std::snprintf(m_buffer, sizeof(m_buffer), "%llu B", static_cast<unsigned long long>(bytes));
    return m_buffer;
  }
  // The rows must stay in ascending order, because the first one whose bound is not exceeded wins:
  // 1048577 fails the KB row and prints as "1.000 MB".
  for (const auto& u : kUnits) {
    if (bytes <= u.upto) {
      std::snprintf(m_buffer, sizeof(m_buffer), "%.3f %s", static_cast<double>(bytes) / u.divisor,
                    u.unit);
      return m_buffer;
    }
  }
  std::snprintf(m_buffer, sizeof(m_buffer), "%.3f PB",
                static_cast<double>(bytes) / 1125899906842624.0);
  return m_buffer;
}
