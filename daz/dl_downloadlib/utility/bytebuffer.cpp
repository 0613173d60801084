#include "utility/bytebuffer.h"

#include <cstring>
#include <type_traits>

#include "utility/qj_errno.h"

namespace {

enum class Order { kBig, kLittle };

// Reads a sizeof(T)-byte integer at p in the given order.
template <typename T, Order order>
T Load(const char* p) {
  using U = std::make_unsigned_t<T>;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  U v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    size_t k = order == Order::kBig ? i : sizeof(T) - 1 - i;
    v = static_cast<U>((v << 8) | b[k]);
  }
  return static_cast<T>(v);
}

template <typename T, Order order>
void Store(char* p, T value) {
  using U = std::make_unsigned_t<T>;
  U v = static_cast<U>(value);
  unsigned char* b = reinterpret_cast<unsigned char*>(p);
  for (size_t i = 0; i < sizeof(T); ++i) {
    size_t k = order == Order::kBig ? sizeof(T) - 1 - i : i;
    b[k] = static_cast<unsigned char>(v & 0xFF);
    v = static_cast<U>(v >> 8);
  }
}

// Works for both cursor kinds (const char* and char*).
template <typename T, Order order, typename Ptr>
int32_t Get(Ptr* cursor, int32_t* count, T* out) {
  if (*count < static_cast<int32_t>(sizeof(T))) return QJ_ERR_BUFFER_TOO_SMALL;
  *out = Load<T, order>(*cursor);
  *cursor += sizeof(T);
  *count -= static_cast<int32_t>(sizeof(T));
  return 0;
}

template <typename T, Order order>
int32_t Set(char** cursor, int32_t* count, T value) {
  if (*count < static_cast<int32_t>(sizeof(T))) return QJ_ERR_BUFFER_TOO_SMALL;
  Store<T, order>(*cursor, value);
  *cursor += sizeof(T);
  *count -= static_cast<int32_t>(sizeof(T));
  return 0;
}

template <typename Ptr>
int32_t GetBytes(Ptr* cursor, int32_t* count, void* dst, int32_t length) {
  if (length < 0 || length > *count) return QJ_ERR_BUFFER_TOO_SMALL;
  if (length > 0) std::memcpy(dst, *cursor, static_cast<size_t>(length));
  *cursor += length;
  *count -= length;
  return 0;
}

int32_t SetBytes(char** cursor, int32_t* count, const void* src, int32_t length) {
  if (length < 0 || length > *count) return QJ_ERR_BUFFER_TOO_SMALL;
  if (length == 0) return QJ_ERR_INVALID_ARG;
  std::memcpy(*cursor, src, static_cast<size_t>(length));
  *cursor += length;
  *count -= length;
  return 0;
}

constexpr Order kBg = Order::kBig;
constexpr Order kLt = Order::kLittle;

}  // namespace

void bytebuffer_init() {}

int32_t pal_get_int64_from_bg(const char** c, int32_t* n, int64_t* out) {
  return Get<int64_t, kBg>(c, n, out);
}
int32_t pal_get_int64_from_lt(const char** c, int32_t* n, int64_t* out) {
  return Get<int64_t, kLt>(c, n, out);
}
int32_t pal_get_int32_from_bg(const char** c, int32_t* n, int32_t* out) {
  return Get<int32_t, kBg>(c, n, out);
}
int32_t pal_get_int32_from_lt(const char** c, int32_t* n, int32_t* out) {
  return Get<int32_t, kLt>(c, n, out);
}
int32_t pal_get_int16_from_bg(const char** c, int32_t* n, int16_t* out) {
  return Get<int16_t, kBg>(c, n, out);
}
int32_t pal_get_int16_from_lt(const char** c, int32_t* n, int16_t* out) {
  return Get<int16_t, kLt>(c, n, out);
}
int32_t pal_get_int8(const char** c, int32_t* n, int8_t* out) {
  return Get<int8_t, kLt>(c, n, out);
}

int32_t pal_set_int64_to_bg(char** c, int32_t* n, int64_t v) { return Set<int64_t, kBg>(c, n, v); }
int32_t pal_set_int64_to_lt(char** c, int32_t* n, int64_t v) { return Set<int64_t, kLt>(c, n, v); }
int32_t pal_set_int32_to_bg(char** c, int32_t* n, int32_t v) { return Set<int32_t, kBg>(c, n, v); }
int32_t pal_set_int32_to_lt(char** c, int32_t* n, int32_t v) { return Set<int32_t, kLt>(c, n, v); }
int32_t pal_set_int16_to_bg(char** c, int32_t* n, int16_t v) { return Set<int16_t, kBg>(c, n, v); }
int32_t pal_set_int16_to_lt(char** c, int32_t* n, int16_t v) { return Set<int16_t, kLt>(c, n, v); }
int32_t pal_set_int8(char** c, int32_t* n, int8_t v) { return Set<int8_t, kLt>(c, n, v); }

int32_t pal_get_bytes(const char** c, int32_t* n, void* dst, int32_t length) {
  return GetBytes(c, n, dst, length);
}

int32_t pal_set_bytes(char** c, int32_t* n, const void* src, int32_t length) {
  return SetBytes(c, n, src, length);
}

int32_t pal_get_string(const char** cursor, int32_t* count, char* dst, int32_t capacity,
                       int32_t* length) {
  if (*count < 4) return QJ_ERR_BUFFER_TOO_SMALL;
  const char* start = *cursor;
  int32_t start_count = *count;
  *length = Load<int32_t, kLt>(*cursor);
  *cursor += 4;
  *count -= 4;
  if (dst == nullptr) {  // a peek at the length
    *cursor = start;
    *count = start_count;
    return 0;
  }
  if (*length < 0 || *length > capacity) {
    *cursor = start;
    *count = start_count;
    return QJ_ERR_BUFFER_TOO_SMALL;
  }
  // Too few bytes behind the prefix: the cursor stays after the prefix.
  if (*length > *count) return QJ_ERR_BUFFER_TOO_SMALL;
  if (*length > 0) std::memcpy(dst, *cursor, static_cast<size_t>(*length));
  *cursor += *length;
  *count -= *length;
  return 0;
}

int32_t pal_set_string(char** cursor, int32_t* count, const char* src, int32_t length) {
  if (*count < 4) return QJ_ERR_BUFFER_TOO_SMALL;
  Store<int32_t, kLt>(*cursor, length);
  *cursor += 4;
  *count -= 4;
  // From here on the prefix stays written whatever follows.
  if (length == 0) return QJ_ERR_INVALID_ARG;
  if (length < 0 || length > *count) return QJ_ERR_BUFFER_TOO_SMALL;
  std::memcpy(*cursor, src, static_cast<size_t>(length));
  *cursor += length;
  *count -= length;
  return 0;
}

void VodNewByteBuffer_init() {}

int32_t VodNewByteBuffer_get_int64_from_bg(char** c, int32_t* n, int64_t* out) {
  return Get<int64_t, kBg>(c, n, out);
}
int32_t VodNewByteBuffer_get_int32_from_bg(char** c, int32_t* n, int32_t* out) {
  return Get<int32_t, kBg>(c, n, out);
}
int32_t VodNewByteBuffer_get_int16_from_bg(char** c, int32_t* n, int16_t* out) {
  return Get<int16_t, kBg>(c, n, out);
}
int32_t VodNewByteBuffer_get_int64_from_lt(char** c, int32_t* n, int64_t* out) {
  return Get<int64_t, kLt>(c, n, out);
}
int32_t VodNewByteBuffer_get_int32_from_lt(char** c, int32_t* n, int32_t* out) {
  return Get<int32_t, kLt>(c, n, out);
}
int32_t VodNewByteBuffer_get_int16_from_lt(char** c, int32_t* n, int16_t* out) {
  return Get<int16_t, kLt>(c, n, out);
}
int32_t VodNewByteBuffer_get_int8(char** c, int32_t* n, int8_t* out) {
  return Get<int8_t, kLt>(c, n, out);
}

int32_t VodNewByteBuffer_set_int64_to_bg(char** c, int32_t* n, int64_t v) {
  return Set<int64_t, kBg>(c, n, v);
}
int32_t VodNewByteBuffer_set_int32_to_bg(char** c, int32_t* n, int32_t v) {
  return Set<int32_t, kBg>(c, n, v);
}
int32_t VodNewByteBuffer_set_int16_to_bg(char** c, int32_t* n, int16_t v) {
  return Set<int16_t, kBg>(c, n, v);
}
int32_t VodNewByteBuffer_set_int64_to_lt(char** c, int32_t* n, int64_t v) {
  return Set<int64_t, kLt>(c, n, v);
}
int32_t VodNewByteBuffer_set_int32_to_lt(char** c, int32_t* n, int32_t v) {
  return Set<int32_t, kLt>(c, n, v);
}
int32_t VodNewByteBuffer_set_int16_to_lt(char** c, int32_t* n, int16_t v) {
  return Set<int16_t, kLt>(c, n, v);
}
int32_t VodNewByteBuffer_set_int8(char** c, int32_t* n, int8_t v) {
  return Set<int8_t, kLt>(c, n, v);
}

int32_t VodNewByteBuffer_get_bytes(char** c, int32_t* n, void* dst, int32_t length) {
  return GetBytes(c, n, dst, length);
}

int32_t VodNewByteBuffer_set_bytes(char** c, int32_t* n, const void* src, int32_t length) {
  return SetBytes(c, n, src, length);
}
