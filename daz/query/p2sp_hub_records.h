// What the hub answers hand a P2SP task: server (mirror) records, the
// all-peer answer with its level strategies and relay peers, and the DCDN
// query driver's event. The query objects fill them; tests build them
// directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "query/level_strategy_record.h"
#include "resource/p2p_resource.h"
#include "resource/relay_peer_manager.h"

struct ServerResInfo {
  std::string url;
  std::string refUrl;
  uint8_t reserved = 0;
  uint8_t rank = 0;  // higher first
};

// Orders server records by rank, higher first.
inline bool ServerResourceCmp(const ServerResInfo& a, const ServerResInfo& b) {
  return a.rank > b.rank;
}

struct QueryAllPeerResp {
  int32_t result = 0;
  int32_t phubResult = 0;
  int32_t xphubResult = 0;
  int32_t pcdnResult = 0;
  int32_t relayResult = 0;
  int32_t incentive[3] = {0, 0, 0};
  int32_t levelResult = 0;
  uint32_t queryInterval = 0;
  uint32_t totalPHubPeers = 0, deltaPHubPeers = 0;
  uint32_t totalXPHubPeers = 0, deltaXPHubPeers = 0;
  uint16_t dcdnDelta = 0;
  std::string p2pID;
  std::string gcid;
  uint64_t fileSize = 0;
  bool askedPhub = false;
  bool askedDcdn = false;
  std::vector<P2PResourceInfo*> peers;  // not owned
  std::vector<RelayPeerInfo> relayPeers;
  std::vector<QueryAllPeerLevelStrategy> levelStrategies;
};

// The DCDN query driver's result.
class DcdnEvent {
 public:
  virtual void OnQueryDcdnCallBack(int32_t errorCode, std::vector<P2PResourceInfo*>& peers,
                                   const std::string& gcid, uint64_t fileSize, uint64_t value,
                                   uint32_t reportTime, uint32_t delta,
                                   uint32_t zorezARIRTargetKBSpeed,
                                   uint32_t globalTargetKBSpeed) = 0;

 protected:
  ~DcdnEvent() = default;
};
