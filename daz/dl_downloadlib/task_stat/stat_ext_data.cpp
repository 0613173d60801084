#include "task_stat/stat_ext_data.h"

#include <algorithm>

namespace qjdownloadlib {
namespace {
std::string Encode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '*' ||
                       c == '(' || c == ')' || c == '\'';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}
}  // namespace

void StatExtData::AddRaw(const std::string& key, const std::string& value) {
  if (!m_text.empty()) m_text.push_back(',');
  m_text += key;
  m_text.push_back('=');
  m_text += value;
}

void StatExtData::AddString(const std::string& key, const std::string& value) {
  AddRaw(key, value.empty() ? std::string("null") : Encode(value));
}

void StatExtData::AddInt64(const std::string& key, int64_t value) {
  AddRaw(key, std::to_string(value));
}

void StatExtData::AddUint64(const std::string& key, uint64_t value) {
  AddRaw(key, std::to_string(value));
}

void StatExtData::MakeReserve(size_t size) { m_text.reserve(std::min<size_t>(size, 16384)); }

}  // namespace qjdownloadlib
