// The least peer side that resource dispatch needs before the peer transport
// exists: the hubs' peer description (P2PResourceInfo), the peer record a
// peer resource is built from (P2P_RESOURCE), the peer resource (type 4),
// and the peer record every peer pipe carries (BaseP2pDataPipe).
//
// Without a transport these resources cannot connect by themselves: their
// pipes come from a factory that the owner installs (tests install fakes);
// without one, creating a pipe fails with 112500.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "data_pipe/data_pipe.h"
#include "data_pipe/uri.h"
#include "resource/resource.h"
#include "utility/pal_socket.h"

class RelayPeerManager;

// A peer as the peer queries deliver it.
struct P2PResourceInfo {
  std::string peerId;
  PAL_IPADDR ipv4;
  PAL_IPADDR ipv6;
  uint16_t tcpPortV4 = 0;
  uint16_t udpPortV4 = 0;
  uint16_t tcpPortV6 = 0;
  uint16_t udpPortV6 = 0;
  uint8_t resLevel = 0;
  uint8_t resPriority = 0;
  uint32_t capabilityFlag = 0;
  uint64_t filePos = 0;
  uint64_t filePosLen = 0;
  uint32_t hubType = 0;
  uint32_t dcdnPeerType = 0;
  uint8_t phubPeerSubType = 0;
  uint32_t peerFlag = 0;
  uint32_t strategyFlag = 0;
  std::string extraData;
};

// The record a peer resource is built from and its pipes carry.
struct P2P_RESOURCE {
  std::string peerId;     // 16 characters
  std::string contentId;  // 20 bytes
  uint64_t fileSize = 0;
  uint32_t capabilityFlag = 0;
  PAL_IPADDR ipv4;
  PAL_IPADDR ipv6;
  uint32_t tcpPortV4 = 0;
  uint32_t udpPortV4 = 0;
  uint32_t tcpPortV6 = 0;
  uint32_t udpPortV6 = 0;
  uint64_t filePos = 0;
  uint64_t filePosLen = 0;
  ResourceExtraData* extraData = nullptr;
  uint64_t value = 0;
  uint32_t resComeFrom = 0;
  uint32_t dcdnPeerType = 0;
  uint8_t phubPeerSubType = 0;
  uint32_t partialFlag = 0;
  uint8_t resLevel = 0;
  uint8_t resPriority = 0;
  uint32_t levelStrategyLevel = 0;
  uint32_t hubType = 0;
  uint32_t peerFlag = 0;
  uint16_t family = 2;
  P2pPeerClass peerClass;
};

// The peer record of a peer pipe.
struct BaseP2pDataPipeRecord {
  std::string peerId;
  uint64_t fileSize = 0;
  PAL_IPADDR ipv4;
  PAL_IPADDR ipv6;
  uint32_t specialFlag = 0;  // 1: PHUB data also counts as kind 8
  uint32_t peerKind = 0;     // 11: the DCDN group limited per pipe count
  uint32_t dcdnPeerType = 0;
  uint8_t phubPeerSubType = 0;
  P2pPeerClass peerClass;  // the peer resource's, as the pipe's maker copies it
};

// The base of every peer pipe: a data pipe with its peer record.
class BaseP2pDataPipe : public IDataPipe {
 public:
  using IDataPipe::IDataPipe;
  BaseP2pDataPipeRecord m_peer;
};

// Makes a pipe for a resource that has no transport of its own yet.
using ResourcePipeFactory =
    std::function<int(IResource* resource, IDataPipe** out, DataPipeContext context)>;

// What a transport-less resource shares: the pipe factory and the books of
// the transfer it hears about.
class FactoryPipeResource : public IResource {
 public:
  using IResource::IResource;
  bool IsSupportRange(bool) override { return true; }
  bool GetCanDownloadRanges(RangeQueue& ranges) override;
  void GetTransferInfo(uint64_t* recvBytes, uint64_t* other) override;
  int SubCreateDataPipe(IDataPipe** out, DataPipeContext context) override;
  void SubDeleteDataPipe(IDataPipe* pipe) override { delete pipe; }

  ResourcePipeFactory m_pipeFactory;
};

class P2pResource : public FactoryPipeResource {
 public:
  P2pResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
              SpeedControllerInjector* injector, RelayPeerManager* relays, const P2P_RESOURCE& peer,
              IResourceEvents* events);
  int GetResourceType() override { return 4; }
  const P2pPeerClass* GetPeerClass() const override { return &m_peer.peerClass; }
  // Merges the other peer's addresses it lacks; true when it took any.
  bool Update(IResource* other, bool merge) override;

  P2P_RESOURCE m_peer;
  std::string m_peerId;
  uint32_t m_ipv4 = 0;
  uint8_t m_ipv6[16] = {};
  uint16_t m_family = 2;
  bool m_familyPinned = false;
  uint32_t m_dcdnPeerType = 0;
  uint8_t m_phubPeerSubType = 0;
  uint32_t m_bonusFlag = 0;
  uint32_t m_sourceKind = 0;
  uint64_t m_dcdnValue = 0;
  RelayPeerManager* m_relays;
  IResourceEvents* m_events;
};

