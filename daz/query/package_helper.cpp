#include "query/package_helper.h"

#include <cstddef>
#include <cstring>

bool PackageHelper::PushLe(uint64_t v, int32_t width) {
  if (m_remaining < width) return Fail();
  for (int32_t i = 0; i < width; ++i) m_pos[i] = static_cast<uint8_t>(v >> (8 * i));
  m_pos += width;
  m_remaining -= width;
  return true;
}

bool PackageHelper::PushCStr(const char* text, int32_t len) {
  if (m_remaining < 0) return false;
  if (len < 0) len = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
  if (len > 0 && text == nullptr) return Fail();
  if (!PushValue(static_cast<uint32_t>(len))) return false;
  return len == 0 || PushBytes(text, len);
}

bool PackageHelper::PushBytes(const void* data, int32_t len) {
  if (len < 0) return false;
  if (m_remaining < 0 || len == 0 || data == nullptr || len > m_remaining) return Fail();
  std::memcpy(m_pos, data, static_cast<size_t>(len));
  m_pos += len;
  m_remaining -= len;
  return true;
}

bool PackageHelper::PopValue(int32_t& v) {
  uint32_t u = 0;
  const bool ok = PopLe(u);
  v = static_cast<int32_t>(u);
  return ok;
}

bool PackageHelper::PopLength(int32_t& n) {
  uint32_t raw = 0;
  if (!PopLe(raw)) return false;
  if (raw > static_cast<uint32_t>(m_remaining)) return Fail();
  n = static_cast<int32_t>(raw);
  return true;
}

bool PackageHelper::PopString(std::string& s) {
  s.clear();
  int32_t n = 0;
  if (!PopLength(n)) return false;
  s.assign(reinterpret_cast<const char*>(m_pos), static_cast<size_t>(n));
  m_pos += n;
  m_remaining -= n;
  return true;
}

bool PackageHelper::PopCStr(char* buffer, int32_t& capacity) {
  int32_t n = 0;
  if (!PopLength(n)) return false;
  if (buffer == nullptr || n > capacity) return Fail();
  if (n > 0) std::memcpy(buffer, m_pos, static_cast<size_t>(n));
  m_pos += n;
  m_remaining -= n;
  capacity = n;
  return true;
}

bool PackageHelper::PopBytes(void* buffer, int32_t len) {
  if (m_remaining < 0 || len < 0 || len > m_remaining || (len > 0 && buffer == nullptr))
    return Fail();
  if (len > 0) std::memcpy(buffer, m_pos, static_cast<size_t>(len));
  m_pos += len;
  m_remaining -= len;
  return true;
}

bool PackageHelper::IgnoreByte(int32_t n) {
  if (m_remaining < 0 || n < 0) return false;
  if (n > m_remaining) return Fail();
  m_pos += n;
  m_remaining -= n;
  return true;
}

bool PackageHelper::IgnoreString() {
  int32_t n = 0;
  if (!PopLength(n)) return false;
  return IgnoreByte(n);
}

bool PackageHelper::Retreat(int32_t n) {
  if (m_remaining < 0 || n < 0) return false;
  m_pos += static_cast<ptrdiff_t>(m_remaining) - n;
  m_remaining = n;
  return true;
}
