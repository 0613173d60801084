// The transport's settings: numbers and texts under "section:item" keys,
// filled from the settings text given at start and by single calls later,
// and the start-time values read from them.
//
// The settings text is a run of sections, each a name and, in braces,
// items separated by vertical bars; an item is a name, "=", and either a
// quoted text or an unsigned decimal number:
//   Hub{PingHost="ping.example"|NatCheckPorts="8000"}P2p{ObscureVersion=3}
// A malformed section or item is skipped; nothing is trimmed.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ptl/transport/core/transport_form.h"

namespace PTL {

class PtlSettings {
 public:
  void SetConfigStr(const std::string& section, const std::string& key, const std::string& value);
  void SetConfigU64(const std::string& section, const std::string& key, uint64_t value);
  // 0 when the key was stored, 1 when the default was given.
  int GetConfigStr(const std::string& section, const std::string& key, std::string& out,
                   const std::string& defaultValue) const;
  int GetConfigU64(const std::string& section, const std::string& key, uint64_t& out,
                   uint64_t defaultValue) const;
  // Reads a settings text into the maps, then the start-time values.
  void InitConfig(const std::string& text);

  // Start-time values (their defaults until InitConfig).
  std::string pingHost;
  std::string ipv4NatServerHost;
  std::string ipv6NatServerHost;
  std::string natCheckHost;
  std::string natCheckPorts = kDefaultNatCheckPorts;
  uint8_t obscureVersion = 3;
  uint8_t obscureVersionFor4 = 41;

  // The version-4 variant, or the older version when it is set to 0 or the
  // transport's form knows no version 4.
  uint8_t GetObscureVersionEx() const {
    return KnownVersion(obscureVersionFor4 != 0 ? obscureVersionFor4 : obscureVersion,
                        obscureVersion);
  }

  static constexpr const char* kDefaultNatCheckPorts = "8000, 4000, 3076, 4004, 5004";

  const std::map<std::string, uint64_t>& Numbers() const { return m_numbers; }
  const std::map<std::string, std::string>& Texts() const { return m_texts; }

 private:
  std::map<std::string, uint64_t> m_numbers;
  std::map<std::string, std::string> m_texts;
};

}  // namespace PTL
