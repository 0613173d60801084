#include "resource/p2p_resource.h"

#include <cstring>

#include "utility/pal_string.h"

bool FactoryPipeResource::GetCanDownloadRanges(RangeQueue& ranges) {
  ranges.Clear();
  if (m_canDownloadLen == 0) {
    ranges += range(0, range::nlength);
  } else {
    ranges += range(m_canDownloadPos, m_canDownloadLen);
  }
  return true;
}

void FactoryPipeResource::GetTransferInfo(uint64_t* recvBytes, uint64_t* other) {
  if (recvBytes != nullptr) *recvBytes = m_recvBytes;
  if (other != nullptr) *other = 0;
}

int FactoryPipeResource::SubCreateDataPipe(IDataPipe** out, DataPipeContext context) {
  if (!m_pipeFactory) return 112500;
  IDataPipe* pipe = nullptr;
  int rc = m_pipeFactory(this, &pipe, context);
  if (rc != 0) return rc;
  if (pipe == nullptr) return 112500;
  pipe->m_socketNativeProp = m_socketOptions;
  pipe->m_resComeFrom = m_resComeFrom;
  pipe->m_resourceId = m_resKey;
  pipe->m_reportId = m_reportId;
  *out = pipe;
  return 0;
}

P2pResource::P2pResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
                         SpeedControllerInjector* injector, RelayPeerManager* relays,
                         const P2P_RESOURCE& peer, IResourceEvents* events)
    : FactoryPipeResource(memory, writer, injector),
      m_peer(peer),
      m_relays(relays),
      m_events(events) {
  m_peerId = peer.peerId;
  m_resKey = peer.peerId;
  m_dcdnPeerType = peer.dcdnPeerType;
  m_phubPeerSubType = peer.phubPeerSubType;
  m_dcdnValue = peer.value;
  m_family = peer.family;
  m_resComeFrom = peer.resComeFrom;
  if (!peer.ipv4.isIpV6()) m_ipv4 = peer.ipv4.value.v4;
  if (const uint8_t* v6 = peer.ipv6.addr6()) std::memcpy(m_ipv6, v6, 16);
  if (peer.filePosLen != 0) SetCanDownloadPosAndLength(peer.filePos, peer.filePosLen);
}

bool P2pResource::Update(IResource* other, bool merge) {
  IResource::Update(other, merge);
  auto* peer = dynamic_cast<P2pResource*>(other);
  if (peer == nullptr || !merge) return false;
  bool took = false;
  if (m_ipv4 == 0 && peer->m_ipv4 != 0) {
    m_ipv4 = peer->m_ipv4;
    took = true;
  }
  static const uint8_t kZero[16] = {};
  if (std::memcmp(m_ipv6, kZero, 16) == 0 && std::memcmp(peer->m_ipv6, kZero, 16) != 0) {
    std::memcpy(m_ipv6, peer->m_ipv6, 16);
    took = true;
  }
  return took;
}
