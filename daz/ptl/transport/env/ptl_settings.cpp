#include "ptl/transport/env/ptl_settings.h"

#include <cstdlib>
#include <vector>

#include "ptl/transport/core/ptl_log.h"

namespace PTL {

namespace {

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t pos = text.find(at, from);
    if (pos == std::string::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, pos - from));
    from = pos + 1;
  }
}

// The standard conversion: leading blanks skipped, digits up to the first
// other character, no digits gives 0.
uint64_t ReadNumber(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }

std::string Key(const std::string& section, const std::string& key) { return section + ":" + key; }

}  // namespace

void PtlSettings::SetConfigStr(const std::string& section, const std::string& key,
                               const std::string& value) {
  PTL_INFO_THIS << "[" << section << ":" << key << "]=" << value;
  m_texts[Key(section, key)] = value;
}

void PtlSettings::SetConfigU64(const std::string& section, const std::string& key, uint64_t value) {
  PTL_INFO_THIS << "[" << section << ":" << key << "]=" << static_cast<unsigned long long>(value);
  m_numbers[Key(section, key)] = value;
}

int PtlSettings::GetConfigStr(const std::string& section, const std::string& key, std::string& out,
                              const std::string& defaultValue) const {
  auto it = m_texts.find(Key(section, key));
  if (it == m_texts.end()) {
    out = defaultValue;
    return 1;
  }
  out = it->second;
  return 0;
}

int PtlSettings::GetConfigU64(const std::string& section, const std::string& key, uint64_t& out,
                              uint64_t defaultValue) const {
  auto it = m_numbers.find(Key(section, key));
  if (it == m_numbers.end()) {
    out = defaultValue;
    return 1;
  }
  out = it->second;
  return 0;
}

void PtlSettings::InitConfig(const std::string& text) {
  for (const std::string& piece : Split(text, '}')) {
    std::vector<std::string> sectionParts = Split(piece, '{');
    if (sectionParts.size() != 2 || sectionParts[0].empty() || sectionParts[1].empty()) continue;
    const std::string& section = sectionParts[0];
    for (const std::string& item : Split(sectionParts[1], '|')) {
      std::vector<std::string> kv = Split(item, '=');
      if (kv.size() != 2 || kv[0].empty()) continue;
      const std::string& value = kv[1];
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        SetConfigStr(section, kv[0], value.substr(1, value.size() - 2));
      else
        SetConfigU64(section, kv[0], ReadNumber(value));
    }
  }
  GetConfigStr("Hub", "PingHost", pingHost, "");
  GetConfigStr("Hub", "IPv4NatServerHost", ipv4NatServerHost, "");
  GetConfigStr("Hub", "IPv6NatServerHost", ipv6NatServerHost, "");
  GetConfigStr("Hub", "NatCheckHost", natCheckHost, "");
  GetConfigStr("Hub", "NatCheckPorts", natCheckPorts, kDefaultNatCheckPorts);
  uint64_t v = 0;
  GetConfigU64("P2p", "ObscureVersion", v, 3);
  obscureVersion = static_cast<uint8_t>(v & 0xFF);
  GetConfigU64("P2p", "ObscureVersionFor4", v, 41);
  obscureVersionFor4 = static_cast<uint8_t>(v & 0xFF);
}

}  // namespace PTL
