// Number texts of the engine in narrow (char) and wide (wchar_t) form:
// to_string and kilo_format fill the object's text; the str_to_ readers are
// static and give 0 (false) for a text that holds no number.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace qj::crypto {

template <typename Ch>
class format_utility_t {
 public:
  using string_type = std::basic_string<Ch>;

  format_utility_t& to_string(uint32_t v) { return print(L("%u", L"%u"), v); }
  format_utility_t& to_string(int32_t v) { return print(L("%d", L"%d"), v); }
  format_utility_t& to_string(uint64_t v) {
    return print(L("%llu", L"%llu"), static_cast<unsigned long long>(v));
  }
  format_utility_t& to_string(int64_t v) {
    return print(L("%lld", L"%lld"), static_cast<long long>(v));
  }
  format_utility_t& to_string(float v) { return print(L("%f", L"%f"), static_cast<double>(v)); }
  format_utility_t& to_string(double v) { return print(L("%lf", L"%lf"), v); }

  // Byte counts for people: "1.50KB"; 1024 and below as whole bytes; a
  // negative count gives an empty text.
  format_utility_t& kilo_format(int64_t bytes) {
    const double x = static_cast<double>(bytes);
    const double kKi = 1024.0, kMi = kKi * 1024, kGi = kMi * 1024, kTi = kGi * 1024;
    if (x > kTi) return print(L("%0.2lfTB", L"%0.2lfTB"), x / kTi);
    if (x > kGi) return print(L("%0.2lfGB", L"%0.2lfGB"), x / kGi);
    if (x > kMi) return print(L("%0.2lfMB", L"%0.2lfMB"), x / kMi);
    if (x > kKi) return print(L("%0.2lfKB", L"%0.2lfKB"), x / kKi);
    if (x >= 0) return print(L("%.0lfB", L"%.0lfB"), x);
    m_text.clear();
    return *this;
  }

  const string_type& str() const { return m_text; }
  const Ch* c_str() const { return m_text.c_str(); }

  static uint32_t str_to_uint32(const Ch* s) { return scan<unsigned>(s, L("%u", L"%u")); }
  // Narrow reads decimal only, as atoi; wide takes 0x and 0 prefixes.
  static int32_t str_to_sint32(const Ch* s) {
    if (s == nullptr) return 0;
    if constexpr (kNarrow) {
      return std::atoi(s);
    } else {
      return scan<int>(s, L"%i");
    }
  }
  static uint64_t str_to_uint64(const Ch* s) {
    return scan<unsigned long long>(s, L("%llu", L"%llu"));
  }
  static int64_t str_to_sint64(const Ch* s) {
    if (s == nullptr) return 0;
    if constexpr (kNarrow) {
      return std::atoll(s);
    } else {
      return static_cast<int64_t>(scan<unsigned long long>(s, L"%llu"));
    }
  }
  static float str_to_float32(const Ch* s) { return scan<float>(s, L("%f", L"%f")); }
  static double str_to_float64(const Ch* s) { return scan<double>(s, L("%lf", L"%lf")); }
  // Narrow: "true" in any letter case or "1"; wide: exactly "true", "TRUE"
  // or "1".
  static bool str_to_bool(const Ch* s) {
    if (s == nullptr) return false;
    if constexpr (kNarrow) {
      return std::string(s) == "1" || strcasecmp_ascii(s, "true");
    } else {
      const std::wstring w(s);
      return w == L"true" || w == L"TRUE" || w == L"1";
    }
  }

 private:
  static constexpr bool kNarrow = sizeof(Ch) == sizeof(char);

  // Picks the format of this character type.
  static constexpr const Ch* L(const char* narrow, const wchar_t* wide) {
    if constexpr (kNarrow) {
      (void)wide;
      return narrow;
    } else {
      (void)narrow;
      return wide;
    }
  }

  template <typename... A>
  format_utility_t& print(const Ch* fmt, A... args) {
    Ch buf[128];
    int n;
    if constexpr (kNarrow) {
      n = std::snprintf(buf, sizeof(buf), fmt, args...);
    } else {
      n = std::swprintf(buf, sizeof(buf) / sizeof(Ch), fmt, args...);
    }
    if (n >= 0 && static_cast<size_t>(n) < sizeof(buf) / sizeof(Ch)) {
      m_text.assign(buf, static_cast<size_t>(n));
    } else {
      m_text.clear();  // does not fit: only huge doubles
    }
    return *this;
  }

  template <typename T>
  static T scan(const Ch* s, const Ch* fmt) {
    T v{};
    if (s == nullptr) return v;
    int got;
    if constexpr (kNarrow) {
      got = std::sscanf(s, fmt, &v);
    } else {
      got = std::swscanf(s, fmt, &v);
    }
    return got == 1 ? v : T{};
  }

  static bool strcasecmp_ascii(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
      const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
      if (x != *b) return false;
    }
    return *a == *b;
  }

  string_type m_text;
};

}  // namespace qj::crypto
