/*
 * Keeps the state of single relays and chooses among a task's relays. Relays enter through
 * InsertRelayPeers, which owns them from then on, and are lent out as raw pointers by a cursor
 * that moves on with every search. Choosing a relay does not reserve it: the caller marks it with
 * SetUsing, which also feeds a count shared by all managers. Connection results and bytes gather
 * in each relay until GetRelayStat sums them.
 */
#include "resource/relay_peer_manager.h"

#include "utility/pal_time.h"

uint32_t RelayPeer::ms_totalUsingCount = 0;
std::string RelayPeerManager::ms_localPeerID;

RelayPeer::RelayPeer(const RelayPeerInfo* info) {
  if (info == nullptr) return;
  m_peerId = info->peerId;
  m_capability = info->capabilityFlag;
  m_tcp = {info->ipv4, info->tcpPort};
  m_udp = {info->ipv4, info->udpPort};
  m_extra = info->strategyFlag;
}

// A relay deleted while in use must give back its place in the shared count.
RelayPeer::~RelayPeer() { ResetUsing(); }

void RelayPeer::SetUsing() {
  if (m_using) return;
  m_using = true;
  ++ms_totalUsingCount;
}

void RelayPeer::ResetUsing() {
  if (!m_using) return;
  m_using = false;
  --ms_totalUsingCount;
}

// The failure count is cleared only together with the mark; a relay not given up keeps its
// failures.
void RelayPeer::ResetAbandoned() {
  if (!m_abandoned) return;
  m_abandoned = false;
  m_failures = 0;
}

bool RelayPeer::IsCooling() const {
  return static_cast<uint64_t>(pal_current_tick_ms()) < m_coolingUntilMs;
}

void RelayPeer::CoolingForSeconds(uint32_t seconds) {
  m_coolingUntilMs = static_cast<uint64_t>(pal_current_tick_ms()) + uint64_t{seconds} * 1000;
}

void RelayPeer::StatConnectionResult(int32_t code, bool relayReached) {
  RelayStage stage = kRelayNotReached;
  // Code 0 wins over relayReached, so a success counts as connected even when the flag is false.
  if (code == 0) {
    stage = kRelayConnected;
  } else if (relayReached) {
    stage = (code >= 11316 && code <= 11319) ? kRelayRefused : kRelayFailed;
  }
  if (stage > m_bestStage) m_bestStage = stage;
}

void RelayPeer::UpdateFrom(const RelayPeer& newer) {
  m_capability = newer.m_capability;
  m_tcp = newer.m_tcp;
  m_udp = newer.m_udp;
  m_extra = newer.m_extra;
  ResetAbandoned();
}

RelayPeer* RelayPeerManager::GetRelayPeer(size_t index) const {
  return index < m_peers.size() ? m_peers[index].get() : nullptr;
}

RelayPeer* RelayPeerManager::GetRelayPeer(const std::string& peerId) const {
  for (const auto& peer : m_peers) {
    if (peer->PeerId() == peerId) return peer.get();
  }
  return nullptr;
}

RelayPeer* RelayPeerManager::GetNextIdleRelayPeer(const std::string& targetPeerId) {
  const size_t count = m_peers.size();
  for (size_t turn = 0; turn < count; ++turn) {
    // The cursor starts at the largest value, so the first step wraps to 0 and the search begins
    // with the first relay. With no relays the loop is not entered and there is no division by
    // zero.
    m_cursor = (m_cursor + 1) % count;
    RelayPeer* peer = m_peers[m_cursor].get();
    // A peer never relays to itself.
    if (peer->PeerId() == targetPeerId) continue;
    if (peer->IsUsing() || peer->IsAbandoned() || peer->IsCooling()) continue;
    return peer;
  }
  return nullptr;
}

size_t RelayPeerManager::InsertRelayPeers(std::vector<RelayPeer*>& peers) {
  size_t added = 0;
  for (RelayPeer* raw : peers) {
    // Ownership is taken first, so each path that skips the relay deletes it.
    std::unique_ptr<RelayPeer> peer(raw);
    if (!peer) continue;
    if (RelayPeer* known = GetRelayPeer(peer->PeerId())) {
      // The known object stays, so pointers to it remain good, and its use, rest and statistics
      // are kept.
      known->UpdateFrom(*peer);
      continue;
    }
    if (peer->PeerId() == ms_localPeerID) continue;
    m_peers.push_back(std::move(peer));
    ++added;
  }
  peers.clear();
  return added;
}

namespace {

void AddTo(RelayStat& stat, RelayStage stage, uint64_t bytes) {
  ++stat.known;
  // The counts are cumulative: a refused relay (stage 2) adds to reached1 and reached2.
  if (stage >= kRelayNotReached) ++stat.reached1;
  if (stage >= kRelayRefused) ++stat.reached2;
  if (stage >= kRelayFailed) ++stat.reached3;
  if (stage >= kRelayConnected) ++stat.reached4;
  if (bytes > 0) {
    ++stat.withBytes;
    stat.bytes += bytes;
  }
}

}  // namespace

void RelayPeerManager::GetRelayStat(RelayStat& all, RelayStat& natted) const {
  for (const auto& peer : m_peers) {
    RelayStage stage = kRelayNeverTried;
    uint64_t bytes = 0;
    peer->GetStatInfo(stage, bytes);
    AddTo(all, stage, bytes);
    if (peer->Capability().IsNatted()) AddTo(natted, stage, bytes);
  }
}
