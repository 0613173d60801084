#include "utility/pal_number_hex.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "utility/qj_errno.h"

namespace {

const char kUpperDigits[] = "0123456789ABCDEF";
const char kLowerDigits[] = "0123456789abcdef";

// Digits of value in base, least significant first until the value is
// exhausted or capacity - 1 digits were written; then reversed and
// terminated. The caller has checked base and capacity >= 2.
void WriteUnsigned(uint64_t value, char* buffer, int32_t capacity, uint32_t base) {
  int32_t n = 0;
  do {
    buffer[n++] = kUpperDigits[value % base];
    value /= base;
  } while (value != 0 && n < capacity - 1);
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
    char t = buffer[i];
    buffer[i] = buffer[j];
    buffer[j] = t;
  }
  buffer[n] = '\0';
}

inline bool ValidBase(int32_t base) { return base >= 1 && base <= 16; }

int32_t UnsignedToText(uint64_t value, char* buffer, int32_t capacity, int32_t base) {
  if (buffer == nullptr || capacity < 1) return QJ_ERR_INVALID_ARG;
  if (!ValidBase(base)) return QJ_ERR_INVALID_ARG;
  if (capacity < 2) {
    buffer[0] = '\0';
    return 0;
  }
  WriteUnsigned(value, buffer, capacity, static_cast<uint32_t>(base));
  return 0;
}

// -1 for a character that is not a hex digit.
inline int32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexText(const void* bytes, int32_t count, const char* digits) {
  std::string out;
  if (bytes == nullptr || count <= 0) return out;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out.reserve(static_cast<size_t>(count) * 2);
  for (int32_t i = 0; i < count; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 0x0F]);
  }
  return out;
}

// Parses `pairs` digit pairs of text into out; false at the first non-hex
// character. Sets *all_zero.
bool ParseHexPairs(const char* text, size_t pairs, uint8_t* out, bool* all_zero) {
  bool zero = true;
  for (size_t i = 0; i < pairs; ++i) {
    int32_t hi = HexValue(text[2 * i]);
    int32_t lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>((hi << 4) | lo);
    if (out[i] != 0) zero = false;
  }
  *all_zero = zero;
  return true;
}

}  // namespace

// ---- formatting ----

int32_t pal_vsnprintf(char* buffer, int32_t capacity, const char* format, va_list args) {
  if (buffer == nullptr || capacity < 1) return 0;
  buffer[capacity - 1] = '\0';
  if (capacity < 2 || format == nullptr) {
    buffer[0] = '\0';
    return 0;
  }

  int32_t written = 0;
  const char* p = format;
  while (*p != '\0' && written < capacity - 1) {
    if (*p != '%') {
      buffer[written++] = *p++;
      continue;
    }
    char* out = buffer + written;
    int32_t space = capacity - written;
    switch (p[1]) {
      case 'd':
        pal_i64toa(va_arg(args, int32_t), out, space, 10);
        p += 2;
        break;
      case 'u':
        pal_u64toa(va_arg(args, uint32_t), out, space, 10);
        p += 2;
        break;
      case 'x':
      case 'X':
        pal_u64toa(va_arg(args, uint32_t), out, space, 16);
        p += 2;
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        if (s != nullptr) {
          int32_t room = capacity - 1 - written;
          int32_t n = 0;
          while (n < room && s[n] != '\0') {
            out[n] = s[n];
            ++n;
          }
          out[n] = '\0';
        } else {
          out[0] = '\0';
        }
        p += 2;
        break;
      }
      case 'l':
        if (p[2] == 'd' || p[2] == 'u') {
          // The long forms are taken as 32-bit values.
          if (p[2] == 'd')
            pal_i64toa(va_arg(args, int32_t), out, space, 10);
          else
            pal_u64toa(va_arg(args, uint32_t), out, space, 10);
          p += 3;
          break;
        }
        if (p[2] == 'l' && (p[3] == 'd' || p[3] == 'u')) {
          if (p[3] == 'd')
            pal_i64toa(va_arg(args, int64_t), out, space, 10);
          else
            pal_u64toa(va_arg(args, uint64_t), out, space, 10);
          p += 4;
          break;
        }
        [[fallthrough]];
      default:
        // Not a directive: the "%" stands alone and the walk resumes right
        // after it, so a following "%" may start a directive of its own.
        out[0] = '%';
        out[1] = '\0';
        p += 1;
        break;
    }
    written += static_cast<int32_t>(std::strlen(out));
  }
  buffer[written] = '\0';
  return written;
}

int32_t pal_snprintf(char* buffer, int32_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = pal_vsnprintf(buffer, capacity, format, args);
  va_end(args);
  return n;
}

int32_t pal_vfprintf(uint32_t fd, const char* format, va_list args) {
  char text[512];
  int32_t length = pal_vsnprintf(text, sizeof(text), format, args);
  // The same write as the engine's file primitive: one write, repeated while
  // interrupted, then a flush request whose outcome does not matter. Kept
  // local so that formatting does not depend on the file layer.
  ssize_t n;
  do {
    n = ::write(static_cast<int>(fd), text, static_cast<size_t>(length));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  (void)::fsync(static_cast<int>(fd));
  return 0;
}

int32_t pal_fprintf(uint32_t fd, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = pal_vfprintf(fd, format, args);
  va_end(args);
  return result;
}

int32_t pal_u64_to_str(uint64_t value, char* buffer, int32_t capacity) {
  return pal_snprintf(buffer, capacity, "%llu", value);
}

int32_t pal_u32_to_str(uint32_t value, char* buffer, int32_t capacity) {
  return pal_snprintf(buffer, capacity, "%u", value);
}

std::string uint32_to_string(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%u", value);
  return text;
}

std::string double_to_string(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// ---- integer conversions ----

int32_t pal_atoi(const char* text) { return text == nullptr ? 0 : std::atoi(text); }

int32_t pal_i64toa(int64_t value, char* buffer, int32_t capacity, int32_t base) {
  if (value >= 0) return UnsignedToText(static_cast<uint64_t>(value), buffer, capacity, base);
  if (buffer == nullptr || capacity < 1) return QJ_ERR_INVALID_ARG;
  if (capacity <= 2) {
    std::memset(buffer, 0, static_cast<size_t>(capacity));
    return ValidBase(base) ? 0 : QJ_ERR_INVALID_ARG;
  }
  buffer[0] = '-';
  uint64_t magnitude = 0 - static_cast<uint64_t>(value);
  return UnsignedToText(magnitude, buffer + 1, capacity - 1, base);
}

int32_t pal_i32toa(int32_t value, char* buffer, int32_t capacity, int32_t base) {
  return pal_i64toa(value, buffer, capacity, base);
}

int32_t pal_u32toa(uint32_t value, char* buffer, int32_t capacity, int32_t base) {
  return UnsignedToText(value, buffer, capacity, base);
}

int32_t pal_u64toa(uint64_t value, char* buffer, int32_t capacity, int32_t base) {
  return UnsignedToText(value, buffer, capacity, base);
}

int32_t pal_str_to_u64(const char* text, int32_t length, uint64_t& out) {
  if (text == nullptr || length <= 0) return QJ_ERR_INVALID_ARG;
  uint64_t value = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return QJ_ERR_INVALID_ARG;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  out = value;
  return 0;
}

int32_t pal_str_to_i64_v2(const char* text, int32_t length, int64_t& out) {
  out = 0;
  if (text == nullptr || length <= 0) return QJ_ERR_INVALID_ARG;
  int32_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == length) return QJ_ERR_INVALID_ARG;  // a sign alone is no number
  // Accumulate unsigned so that an over-long number wraps instead of
  // overflowing a signed value.
  uint64_t value = 0;
  for (; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return QJ_ERR_INVALID_ARG;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    out = static_cast<int64_t>(value);
  }
  out = static_cast<int64_t>(negative ? 0 - value : value);
  return 0;
}

int32_t pal_digit_bit_count(uint64_t value) {
  int32_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

int32_t pal_abs(int32_t value) {
  // Negated as unsigned: the most negative value comes back unchanged
  // instead of overflowing.
  return value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value;
}

void pal_reset_bit(uint32_t* word, uint32_t bit) {
  if (word != nullptr && bit < 32) *word &= ~(1u << bit);
}

// ---- hexadecimal and content ids ----

int32_t char2hex(uint8_t byte, char* out, int32_t capacity) {
  if (out == nullptr || capacity < 3) return -1;
  out[0] = kUpperDigits[byte >> 4];
  out[1] = kUpperDigits[byte & 0x0F];
  out[2] = '\0';
  return 0;
}

int32_t str2hex(const void* bytes, int32_t count, char* out, int32_t capacity) {
  if (bytes == nullptr || out == nullptr || count <= 0 || capacity <= 0) return 0;
  // Only bytes whose two digits both fit are converted.
  int32_t n = count < capacity / 2 ? count : capacity / 2;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (int32_t i = 0; i < n; ++i) {
    out[2 * i] = kUpperDigits[p[i] >> 4];
    out[2 * i + 1] = kUpperDigits[p[i] & 0x0F];
  }
  return 0;
}

int32_t hex2str(const char* hex, int32_t length, void* out, int32_t capacity) {
  if (hex == nullptr || out == nullptr || length <= 1 || capacity <= 0) return 0;
  int32_t n = length / 2 < capacity ? length / 2 : capacity;
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int32_t i = 0; i < n; ++i)
    o[i] = static_cast<uint8_t>((pal_hex_2_int(hex[2 * i]) << 4) | pal_hex_2_int(hex[2 * i + 1]));
  return 0;
}

int32_t pal_hex_2_int(char c) {
  int32_t v = HexValue(c);
  return v < 0 ? 0 : v;
}

uint32_t pal_hexstr_2_int(const char* text, int32_t length) {
  if (text == nullptr || length <= 0 || length > 10) return 0;
  bool prefixed = length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (length >= 9 && !prefixed) return 0;
  uint32_t value = 0;
  for (int32_t i = prefixed ? 2 : 0; i < length; ++i)
    value = (value << 4) | static_cast<uint32_t>(pal_hex_2_int(text[i]));
  return value;
}

int32_t pal_cid_to_hex_string(const void* bytes, int32_t count, char* out, int32_t capacity) {
  if (count < 0 || static_cast<int64_t>(capacity) < 2 * static_cast<int64_t>(count)) return -1;
  if (count == 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (int32_t i = 0; i < count; ++i) {
    out[2 * i] = kUpperDigits[p[i] >> 4];
    out[2 * i + 1] = kUpperDigits[p[i] & 0x0F];
  }
  return 0;
}

std::string cid_to_hex_string(const void* bytes, int32_t count) {
  return HexText(bytes, count, kUpperDigits);
}

std::string cid_to_hex_string(const std::string& bytes) {
  return HexText(bytes.data(), static_cast<int32_t>(bytes.size()), kUpperDigits);
}

std::string cid_to_hex_string_lc(const void* bytes, int32_t count) {
  return HexText(bytes, count, kLowerDigits);
}

std::string cid_to_hex_string_lc(const std::string& bytes) {
  return HexText(bytes.data(), static_cast<int32_t>(bytes.size()), kLowerDigits);
}

int32_t pal_string_to_cid(const char* text, void* out) {
  if (text == nullptr || out == nullptr || strnlen(text, 40) < 40) return -1;
  bool all_zero = true;
  if (!ParseHexPairs(text, 20, static_cast<uint8_t*>(out), &all_zero)) return -1;
  return all_zero ? 1 : 0;
}

int32_t pal_string_to_hex(const char* text, void* out) {
  if (text == nullptr || out == nullptr) return -1;
  size_t length = std::strlen(text);
  if (length == 0 || length % 2 != 0) return -1;
  bool all_zero = true;
  if (!ParseHexPairs(text, length / 2, static_cast<uint8_t*>(out), &all_zero)) return -1;
  return all_zero ? 1 : 0;
}

bool pal_is_cid_equal(const void* a, const void* b) {
  return a != nullptr && b != nullptr && std::memcmp(a, b, 20) == 0;
}

bool pal_is_cid_valid(const void* cid) {
  if (cid == nullptr) return false;
  const uint8_t* p = static_cast<const uint8_t*>(cid);
  for (int i = 0; i < 20; ++i) {
    if (p[i] != 0) return true;
  }
  return false;
}

bool pal_is_bcid_equal(const void* a, int32_t length_a, const void* b, int32_t length_b) {
  if (a == nullptr || b == nullptr || length_a != length_b || length_a < 0) return false;
  return length_a == 0 || std::memcmp(a, b, static_cast<size_t>(length_a)) == 0;
}

bool pal_is_bcid_valid(uint64_t length, uint32_t count, uint32_t block_size) {
  if (block_size == 0) return false;
  uint64_t blocks = length / block_size + (length % block_size != 0 ? 1 : 0);
  return count == blocks;
}

// ---- random numbers, process, time ----

int32_t pal_srand(uint32_t seed) {
  std::srand(seed);
  return 0;
}

int32_t pal_rand() { return std::rand(); }

void pal_exit(int32_t status) { std::exit(status); }

int32_t pal_gm_time(uint32_t seconds, tagTIME_t* out) {
  if (out == nullptr) return 1;
  std::memset(out, 0, sizeof(*out));
  if (seconds == 0xFFFFFFFFu) return 1;
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  if (gmtime_r(&t, &parts) == nullptr) return 1;
  out->sec = parts.tm_sec;
  out->min = parts.tm_min;
  out->hour = parts.tm_hour;
  out->mday = parts.tm_mday;
  out->mon = parts.tm_mon;
  out->year = parts.tm_year + 1900;
  out->wday = parts.tm_wday;
  out->yday = parts.tm_yday;
  return 0;
}
