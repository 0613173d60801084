// RelayPeerManager: the relay peers a P2SP task knows, through which its
// peer pipes may reach peers they cannot reach directly. The task owns one;
// the hub answers and the caller hand relay peers over to it.
//
// Engine main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A relay peer as the all-peer answer or the caller describes it.
struct RelayPeerInfo {
  std::string peerId;
  uint32_t ipv4 = 0;  // network order
  uint16_t tcpPort = 0;
  uint16_t udpPort = 0;
  uint32_t capabilityFlag = 0;
};

class RelayPeer {
 public:
  explicit RelayPeer(const RelayPeerInfo* info) {
    if (info != nullptr) m_info = *info;
  }
  const RelayPeerInfo& Info() const { return m_info; }

 private:
  RelayPeerInfo m_info;
};

class RelayPeerManager {
 public:
  // Takes the relay peers over (the vector is emptied); a peer id already
  // known replaces the older one.
  void InsertRelayPeers(std::vector<RelayPeer*>& peers) {
    for (RelayPeer* peer : peers) {
      if (peer == nullptr) continue;
      std::unique_ptr<RelayPeer> owned(peer);
      bool replaced = false;
      for (auto& known : m_peers) {
        if (known->Info().peerId == peer->Info().peerId) {
          known = std::move(owned);
          replaced = true;
          break;
        }
      }
      if (!replaced) m_peers.push_back(std::move(owned));
    }
    peers.clear();
  }
  size_t Count() const { return m_peers.size(); }

 private:
  std::vector<std::unique_ptr<RelayPeer>> m_peers;
};
