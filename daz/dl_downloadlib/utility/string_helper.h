// Formatting, trimming, case, splitting and hex helpers for byte strings.
//
// Everything here is stateless and may be called from any thread. Texts are
// byte strings of unknown encoding: only ASCII bytes are ever changed, every
// other byte passes through untouched.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

class StringHelper {
 public:
  // Longest text Format and ErrInfo produce; longer output is cut.
  static constexpr int kMaxFormatLength = 4095;

  // The text without leading (`left`) and trailing (`right`) blanks: ASCII
  // space, tab, line feed, vertical tab, form feed and carriage return. A 0
  // byte or a byte of 127 and above is never a blank and ends the trimming.
  static std::string Trim(const std::string& text, bool left, bool right);

  // Copies with only the ASCII letters changed.
  static std::string Upper(const std::string& text);
  static std::string Lower(const std::string& text);

  // printf-style text of at most kMaxFormatLength characters.
  static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // printf-style text of at most n - 1 characters; an n below 1 gives an
  // empty text.
  static std::string NFormat(int n, const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Local time of `ms` (milliseconds since 1970; 0 means now) as
  // "YYYY-MM-DD hh:mm:ss:mmm" (a colon before the milliseconds).
  static std::string FormatTimeMS(uint64_t ms);

  // "<file name>-<line>-<code>" where the file name is the last component of
  // `path`; with a format, ":" and the formatted text follow. At most
  // kMaxFormatLength characters in all.
  static std::string ErrInfo(const char* path, int line, int code, const char* format = nullptr,
                             ...) __attribute__((format(printf, 4, 5)));

  // Two upper-case hex digits per byte, high half first. A length of 0 or
  // less (or null bytes) gives an empty text.
  static std::string ToHex(const void* data, int length);
  static std::string ToHex(const std::string& bytes);

  // Bytes of a hex text, pair by pair. Digits are 0-9 and the letters a-z /
  // A-Z counting 10-35, so letters beyond f spill into the high half
  // ("4g" gives 0x50) without stopping the decoding; a pair holding any other
  // character ends it. An empty text or one of odd length gives an empty
  // result.
  static std::string FromHex(const std::string& text);

  // Chained exclusive-or over the bytes followed by one 0 byte. With
  // `escape`, byte i of the result is s[i] ^ s[i + 1], written printable:
  // bytes outside 0x20-0x7E as a backslash and three octal digits, a
  // backslash doubled. Without it, the result has the input's length and is
  // built from the end so that the escape form of it gives the input back.
  // Null bytes or a length of 0 or less give an empty result.
  static std::string tbx(const void* data, int length, bool escape);

  // Appends to `out` (not cleared) the pieces of `text` between characters
  // of `delimiters`, making at most `max_splits` splits; the rest of the text
  // after the last split is the last piece. Consecutive delimiters give empty
  // pieces; an empty text, an empty delimiter set or max_splits <= 0 append
  // the whole text as one piece.
  static void Split(const std::string& text, const std::string& delimiters,
                    std::vector<std::string>& out, int max_splits = INT_MAX);

  // Renders byte counts: "%llu B" up to 1024, else "%.3f KB" (MB, GB, TB,
  // PB) with the count divided by the unit, a unit being used up to and
  // including the next one's size (1048576 is "1024.000 KB"). The text lives
  // in the object and stays valid until the next call.
  class DataSizeStringer {
   public:
    const char* String(uint64_t bytes);

   private:
    char m_buffer[32] = {};
  };
};
