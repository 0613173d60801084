// The least of DCDN accounting: bytes received from each DCDN peer, booked
// per peer and accounting type, so that the peers that served a file can be
// credited when the accounts are reported.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class DcdnAccountsManager {
 public:
  static DcdnAccountsManager& Shared() {
    static DcdnAccountsManager manager;
    return manager;
  }
  void AddPeerBytes(const std::string& peerId, uint64_t bytes, uint32_t type) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bytes[{peerId, type}] += bytes;
  }
  uint64_t PeerBytes(const std::string& peerId, uint32_t type) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_bytes.find({peerId, type});
    return it != m_bytes.end() ? it->second : 0;
  }

 private:
  mutable std::mutex m_lock;
  std::map<std::pair<std::string, uint32_t>, uint64_t> m_bytes;
};
