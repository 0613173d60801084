// Stateless helpers for numbers as text, hexadecimal digits, trimming,
// splitting and name/value pairs, shared by URL and header parsing, cookies,
// chunked decoding, settings, the log filter and the tasks.
//
// Numbers to text widen the argument to 64 bits; the signed forms up to
// Long2Str print it unsigned (so Long2Str(-1) is "18446744073709551615"), only
// LongLong2Str prints a sign. Text to numbers reads like the C library's
// atol/atoll: leading blanks skipped, an optional sign, digits up to the first
// other character, 0 when there are none; the result is narrowed to the
// named type.
#pragma once

#include <string>
#include <vector>

class BasicTypeConversion {
 public:
  static std::string Char2Str(char value);
  static std::string Short2Str(short value);
  static std::string Long2Str(long value);
  static std::string UChar2Str(unsigned char value);
  static std::string UShort2Str(unsigned short value);
  static std::string ULong2Str(unsigned long value);
  static std::string LongLong2Str(long long value);
  static std::string ULongLong2Str(unsigned long long value);

  static char Str2Char(const std::string& text);
  static short Str2Short(const std::string& text);
  static long Str2Long(const std::string& text);
  static unsigned char Str2UChar(const std::string& text);
  static unsigned short Str2UShort(const std::string& text);
  static unsigned long Str2ULong(const std::string& text);
  static long long Str2LongLong(const std::string& text);
  static unsigned long long Str2ULongLong(const std::string& text);

  // 0-9, a-f, A-F.
  static bool IsHexCharVaild(char c);
  // Value 0-15 of a hex digit (callers check the digit first).
  static int ConvertHexDigit(char c);
  // True when every character is a hex digit; true for an empty text.
  static bool IsHexStringVaild(const std::string& text);
  // The whole text read as one hex number, most significant digit first (an
  // empty text gives 0). False, *out untouched, on a non-hex character.
  // Values up to 0xFFFFFFFF are stored as their 32-bit pattern; a larger
  // value stores -1, so it never comes back as a small non-negative number.
  static bool HexStringToInt(const std::string& text, int* out);
  // True when p[0] and p[1] are both hex digits.
  static bool IsHexNumValid(const char* p);
  // Writes the byte of src[0] (high half) and src[1]; false, dst untouched,
  // when either is not a hex digit.
  static bool HexToChar(const char* src, char* dst);
  // Two upper-case hex digits, high half first.
  static std::string CharToHex(unsigned char c);

  // Removes blanks, tabs, line feeds and carriage returns from the start
  // (mode 0), the end (mode 1) or both ends (mode 2).
  static std::string TrimHelper(int mode, const std::string& text);
  static std::string Trim(const std::string& text);
  // A-Z to a-z in place; returns the text's length.
  static size_t ToLower(std::string& text);
  // True when text ends with suffix (byte for byte); true for an empty suffix.
  static bool IsSuffix(const std::string& text, const std::string& suffix);
  // Empties out, then appends the non-empty pieces between separators.
  static void DivideString(const std::string& text, char sep, std::vector<std::string>& out);
  // DivideString, then each piece trimmed at both ends (it may become empty).
  static void DivideStringTrim(const std::string& text, char sep, std::vector<std::string>& out);
  // Within the first n characters of p: the text before the first separator
  // goes to name, the rest to value. False without a separator or when n <= 0.
  static bool NameValueParse(const char* p, int n, char sep, std::string& name, std::string& value);
};
