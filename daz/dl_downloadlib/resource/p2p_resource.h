// The peer side of resource dispatch: the hubs' peer description
// (P2PResourceInfo), the peer record a peer resource is built from
// (P2P_RESOURCE), the peer resource (type 4), and the peer record every peer
// pipe carries (BaseP2pDataPipe).
//
// A peer resource opens real peer pipes over the engine's transport (their
// connections borrowed from the process's pipe manager; relayed or QSDN
// where its switches allow). An owner may install a pipe factory in their
// place (tests install fakes); a factory resource without one fails to
// create a pipe with 112500.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "data_pipe/data_pipe.h"
#include "utility/uri.h"
#include "resource/resource.h"
#include "utility/pal_socket.h"
#include "utility/shallow_string.h"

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
  ShallowString extraData;  // its level strategy's
};

// The peer record: copied by value into the peer resource and shared by
// pointer with its pipes, which read and update the resource's copy.
struct P2P_RESOURCE {
  std::string peerId;     // 16 characters
  std::string contentId;  // GCID, 20 bytes
  uint64_t fileSize = 0;
  uint32_t capabilityFlag = 0;  // as the hub reported it (PeerCapability)
  PAL_IPADDR ipv4;              // 0.0.0.0 when the peer has none
  PAL_IPADDR ipv6;              // no address when the peer has none
  uint32_t tcpPortV4 = 0;
  uint32_t udpPortV4 = 0;
  uint32_t tcpPortV6 = 0;
  uint32_t udpPortV6 = 0;
  uint64_t filePos = 0;  // the part of the file the peer offers
  uint64_t filePosLen = 0;
  ResourceExtraData* extraData = nullptr;  // not owned
  uint64_t value = 0;                      // resource value, sent in the HANDSHAKE
  uint64_t resourceTag = 0;                // the caller's tag, 0 for peers the hubs found
  uint32_t resComeFrom = 0;                // 16 peer hub, 128 DCDN
  uint32_t dcdnPeerType = 0;
  uint8_t phubPeerSubType = 0;
  uint32_t partialFlag = 0;
  uint8_t resLevel = 0;
  uint8_t resPriority = 0;
  uint32_t levelStrategyLevel = 0;  // strategy number: 0 none
  uint32_t hubType = 0;
  uint32_t peerFlag = 0;    // peer kind; 4 sends the trace information
  uint8_t optionByte1 = 0;  // copied from the peer description
  uint8_t optionByte2 = 0;
  uint32_t optionWord = 0;
  uint16_t family = 2;           // family in use: 2 IPv4, 30 IPv6
  uint16_t connectedFamily = 0;  // the family of the open connection, 0 while none
  // The host build's handshake texts, each the resource's own (pointer and
  // length; null and 0 while unset).
  const char* jmpKey = nullptr;
  uint32_t jmpKeyLength = 0;
  const char* vipCdnAuth = nullptr;
  uint32_t vipCdnAuthLength = 0;
  const char* traceInfo = nullptr;
  uint32_t traceInfoLength = 0;
  P2pPeerClass peerClass;
};

// How a peer data pipe reports to its resource (engine thread).
class IP2pDataPipeEventListener {
 public:
  virtual ~IP2pDataPipeEventListener() = default;
  // A piece of the file arrived; the buffer passes to the listener.
  virtual void OnRecvData(IDataPipe* pipe, char* buffer, const range& r) = 0;
  virtual void OnResourceNotExist(IDataPipe* pipe) = 0;
  virtual void OnError(IDataPipe* pipe, int32_t error) = 0;
  // Connected and ready for requests.
  virtual void OnOpen(IDataPipe* pipe) = 0;
  virtual void OnAllDataRecved(IDataPipe* pipe, const range& r) = 0;
  // Idle; wants new ranges.
  virtual void OnDispatch(IDataPipe* pipe) = 0;
  virtual void OnGetCanDownloadRanges(IDataPipe* pipe, const RangeQueue& ranges) = 0;
  // Choked by the peer; waits for an unchoke.
  virtual void OnChockWait(IDataPipe* pipe) = 0;
  // Its request nears its end: the next range may be asked ahead.
  virtual void OnWantNextRange(IDataPipe* pipe) {}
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
  // How long an open waits for its connection: the "P2P" setting
  // "p2p_open_pipe_timeout" (ms), `defaultMs` when unset or not positive.
  static uint32_t OpenTimeoutMs(uint32_t defaultMs);
  // The peer record it was made with, while it is a peer pipe.
  const P2pPeerClass* PipeStatPeerClass() const override {
    return GetPipeType() == DPT_P2P ? &m_peer.peerClass : nullptr;
  }
  BaseP2pDataPipeRecord m_peer;
};

// Makes a pipe in place of the one the resource would open itself.
using ResourcePipeFactory =
    std::function<int(IResource* resource, IDataPipe** out, DataPipeContext context)>;

// What a resource whose pipes come from a factory shares: the factory and
// the books of the transfer it hears about.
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

class P2pResource : public FactoryPipeResource, public IP2pDataPipeEventListener {
 public:
  P2pResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
              SpeedControllerInjector* injector, RelayPeerManager* relays, const P2P_RESOURCE& peer,
              IResourceEvents* events);
  int GetResourceType() override { return 4; }
  const P2pPeerClass* GetPeerClass() const override { return &m_peer.peerClass; }
  // The host build's handshake texts: each is kept by the resource and the
  // peer record points at the kept text.
  void SetJmpKey(const std::string& text);
  void SetVipCdnAuth(const std::string& text);
  void SetTraceInfo(const std::string& text);
  // Nothing: a peer carries no origin information.
  void SetOriginResInfo(const std::string&) {}
  const P2P_RESOURCE& PeerRecord() const { return m_peer; }
  // Merges the other peer's addresses it lacks; true when it took any.
  bool Update(IResource* other, bool merge) override;

  // Without an installed factory the resource makes real peer pipes, which
  // borrow their connections from the process's pipe manager.
  int SubCreateDataPipe(IDataPipe** out, DataPipeContext context) override;
  void SubDeleteDataPipe(IDataPipe* pipe) override;
  bool GetCanDownloadRanges(RangeQueue& ranges) override;
  // Consecutive pipes to a peer with both addresses alternate, IPv6 first;
  // once a connection opened its family stays.
  bool CanUseIPv6();
  uint16_t SwitchIP();
  // QSDN pipes: only where this system supports the layer, its switch is
  // on, it is started and enabled, and the peer offers QSDN.
  bool CanUseQSDN();
  // Relayed connections: the relay switch ("relay" / "bool_relay_switch").
  bool CanUseRelay();

  // IP2pDataPipeEventListener: every notice becomes an event that runs on
  // a later loop turn.
  void OnRecvData(IDataPipe* pipe, char* buffer, const range& r) override;
  void OnResourceNotExist(IDataPipe* pipe) override;
  void OnError(IDataPipe* pipe, int32_t error) override;
  void OnOpen(IDataPipe* pipe) override;
  void OnAllDataRecved(IDataPipe* pipe, const range& r) override;
  void OnWantNextRange(IDataPipe* pipe) override;
  void OnDispatch(IDataPipe* pipe) override;
  void OnGetCanDownloadRanges(IDataPipe* pipe, const RangeQueue& ranges) override;
  void OnChockWait(IDataPipe* pipe) override;

  bool m_rangesKnown = false;
  RangeQueue m_peerRanges;
  uint32_t m_connectFailures = 0;
  uint32_t m_totalFailures = 0;
  // Set by the capability (no ordinary P2P) or by the failure threshold.
  bool m_qsdnOnly = false;
  uint32_t m_qsdnFailureThreshold = 1;
  // Set by the failure threshold: the next IPv4 pipe may go through a relay.
  bool m_useRelay = false;
  uint32_t m_relayFailureThreshold = 1;

  P2P_RESOURCE m_peer;
  std::string m_jmpKey, m_vipCdnAuth, m_traceInfo;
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
