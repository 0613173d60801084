/*
 * Builds one string of comma-separated items, either item by item or as a run of numbers written
 * straight into its buffer. The item calls put the separator and key first, then append the value,
 * with texts encoded byte by byte. A number run pads the string beyond the part it has used, so
 * until the run is destroyed the string ends in filler and must not be read or added to by other
 * calls.
 */
#include "task_stat/stat_ext_data.h"

#include <algorithm>
#include <charconv>

namespace qjdownloadlib {
namespace {
// The ranges are spelled out so that the locale has no say; bytes from 0x80 up are never plain.
bool IsPlain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~' || c == '!' || c == '*' || c == '(' || c == ')' ||
         c == '\'';
}

// Appends `value` URL-encoded; runs of plain characters go in at once.
void AppendEncoded(std::string& out, const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  const char* p = value.data();
  const char* const end = p + value.size();
  while (p != end) {
    const char* run = p;
    while (p != end && IsPlain(static_cast<unsigned char>(*p))) ++p;
    out.append(run, p);
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    if (c == ' ') {
      out.push_back('+');
    } else {
      // The two halves of the byte pick the digits: 0xC3 gives 12 and 3, written %C3.
      const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.append(escaped, 3);
    }
  }
}

template <class T>
void AppendDecimal(std::string& out, T value) {
  // A 64-bit value takes at most 20 characters, sign included, so to_chars always has room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  out.append(digits, end);
}
}  // namespace

void StatExtData::AddKey(std::string_view key) {
  if (!m_text.empty()) m_text.push_back(',');
  m_text += key;
  m_text.push_back('=');
}

void StatExtData::AddString(std::string_view key, const std::string& value) {
  AddKey(key);
  if (value.empty()) {
    m_text += "null";
  } else {
    AppendEncoded(m_text, value);
  }
}

void StatExtData::AddInt64(std::string_view key, int64_t value) {
  AddKey(key);
  AppendDecimal(m_text, value);
}

void StatExtData::AddUint64(std::string_view key, uint64_t value) {
  AddKey(key);
  AppendDecimal(m_text, value);
}

namespace {
// A separator, "=" and the longest decimal int64_t.
constexpr size_t kNumberItemBytes = 22;
}  // namespace

StatExtData::Numbers::Numbers(StatExtData& out, size_t items, size_t keyBytes)
    : m_text(out.m_text), m_used(out.m_text.size()) {
  MakeRoom(items * kNumberItemBytes + keyBytes);
}

StatExtData::Numbers::~Numbers() { m_text.resize(m_used); }

void StatExtData::Numbers::MakeRoom(size_t bytes) {
  // At least doubling the size spares a run of many short items a resize at each one; a long key
  // can need more than the double.
  if (m_text.size() - m_used < bytes) m_text.resize(std::max(m_used + bytes, 2 * m_text.size()));
}

void StatExtData::Numbers::Add(std::string_view key, int64_t value) {
  MakeRoom(key.size() + kNumberItemBytes);
  char* p = m_text.data() + m_used;
  // The string is already padded here, so m_used, not emptiness, tells whether an item comes
  // before.
  if (m_used != 0) *p++ = ',';
  p = std::copy(key.begin(), key.end(), p);
  *p++ = '=';
  p = std::to_chars(p, p + 20, value).ptr;
  m_used = static_cast<size_t>(p - m_text.data());
}

void StatExtData::MakeReserve(size_t size) { m_text.reserve(std::min<size_t>(size, 16384)); }

}  // namespace qjdownloadlib
