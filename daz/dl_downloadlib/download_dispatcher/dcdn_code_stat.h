// DcdnCodeStat: the last failure code of at most 10 peers, by peer id, for
// the task's statistics ("peerid:code|peerid:code", in id order).
#pragma once

#include <cstdint>
#include <map>
#include <string>

class DcdnCodeStat {
 public:
  static constexpr size_t kMaxPeers = 10;

  // A new peer only while fewer than 10 are held; a known one is updated.
  void Set(const std::string& peerId, int32_t code) {
    auto it = m_codes.find(peerId);
    if (it != m_codes.end()) {
      it->second = code;
    } else if (m_codes.size() < kMaxPeers) {
      m_codes.emplace(peerId, code);
    }
  }
  std::string Context() const {
    std::string out;
    for (const auto& entry : m_codes) {
      if (!out.empty()) out += "|";
      out += entry.first + ":" + std::to_string(entry.second);
    }
    return out;
  }
  size_t Size() const { return m_codes.size(); }

 private:
  std::map<std::string, int32_t> m_codes;
};
