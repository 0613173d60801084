/*
 * Gives a download resource its data pipes, from an injected factory or, for a peer, as ordinary
 * P2P, relayed or QSDN pipes chosen from the peer's record and its failures so far. Pipes call
 * back into the resource, which updates its counts, flags and ranges and posts events, so that the
 * sink hears of them later, outside the pipe's call. Those counts and flags steer the next
 * SubCreateDataPipe, where connect failures can bring in QSDN or a relay. The chosen address
 * family lives in the peer record, so creating a pipe can also change that state.
 */
#include "resource/p2p_resource.h"

#include <cstring>

#include "data_pipe/p2p_pipe_manager.h"
#include "data_pipe/resource_pipe_events.h"
#include "qsdn/qsdn_wrapper.h"
#include "resource/p2p_data_pipe.h"
#include "resource/qsdn_p2p_data_pipe.h"
#include "resource/relay_peer_manager.h"
#include "utility/setting.h"
#include "task_stat/p2p_stat.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_string.h"
#include "utility/singleton_ex.h"
#include "utility/speed_controller_injector.h"
#include "utility/qj_errno.h"

bool FactoryPipeResource::GetCanDownloadRanges(RangeQueue& ranges) {
  ranges.Clear();
  // A length of 0 stands for no known window, and the resource then offers everything from
  // position 0. Position 100 with length 50 offers just those 50 bytes.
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

// Writes *out only on success; after an error the caller's pointer keeps its old value. The
// factory's own error code is passed on unchanged.
int FactoryPipeResource::SubCreateDataPipe(IDataPipe** out, DataPipeContext context) {
  if (!m_pipeFactory) return QJ_ERR_PEER_OFFLINE;
  IDataPipe* pipe = nullptr;
  int rc = m_pipeFactory(this, &pipe, context);
  if (rc != 0) return rc;
  // A factory may report success and still leave no pipe; that counts as an offline peer, so the
  // fields below are not set through a null pointer.
  if (pipe == nullptr) return QJ_ERR_PEER_OFFLINE;
  pipe->m_socketNativeProp = m_socketOptions;
  pipe->m_resComeFrom = m_resComeFrom;
  pipe->m_resourceId = m_resKey;
  pipe->m_reportId = m_reportId;
  *out = pipe;
  return 0;
}

namespace {

// Keeps `text` in `kept` and points the record's field at it.
void PointAt(std::string& kept, const std::string& text, const char*& field, uint32_t& length) {
  kept = text;
  // The record holds a bare pointer into `kept`, so `kept` must live as long as the record uses
  // it, and a later change of the text has to come through here again to refresh pointer and
  // length. Empty text gives a null pointer and length 0.
  field = kept.empty() ? nullptr : kept.data();
  length = static_cast<uint32_t>(kept.size());
}

}  // namespace

void P2pResource::SetJmpKey(const std::string& text) {
  PointAt(m_jmpKey, text, m_peer.jmpKey, m_peer.jmpKeyLength);
}

void P2pResource::SetVipCdnAuth(const std::string& text) {
  PointAt(m_vipCdnAuth, text, m_peer.vipCdnAuth, m_peer.vipCdnAuthLength);
}

void P2pResource::SetTraceInfo(const std::string& text) {
  PointAt(m_traceInfo, text, m_peer.traceInfo, m_peer.traceInfoLength);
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
  // Both thresholds count failed connects, and the default of 1 makes the first failure enough. A
  // negative setting wraps to a huge unsigned number, -1 to 4294967295, which in practice turns
  // the switch-over off.
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    m_qsdnFailureThreshold =
        static_cast<uint32_t>(setting->GetInt32("qsdn", "switch_qsdn_error_count_ctrl", 1));
    m_relayFailureThreshold =
        static_cast<uint32_t>(setting->GetInt32("relay", "uint32_switch_relay_error_count", 1));
  }
  // A peer that forbids ordinary P2P starts out restricted to QSDN, without any failure having to
  // happen first.
  m_qsdnOnly = PeerCapability(peer.capabilityFlag).IsForbinNormalP2P();
}

namespace {
// Declared early because Update needs them; the unnamed namespace further down is the same one, so
// the definitions there match.
bool HasIPv4(const PAL_IPADDR& a);
bool HasIPv6(const PAL_IPADDR& a);
}  // namespace

// The same peer found again: the newer record is taken whole, keeping the
// addresses (with their ports and capability bits) that only this one had.
bool P2pResource::Update(IResource* other, bool merge) {
  IResource::Update(other, merge);
  auto* peer = dynamic_cast<P2pResource*>(other);
  if (peer == nullptr) return false;
  bool took = false;
  if (merge) {
    P2P_RESOURCE& theirs = peer->m_peer;
    const bool mine4 = HasIPv4(m_peer.ipv4), mine6 = HasIPv6(m_peer.ipv6);
    const bool their4 = HasIPv4(theirs.ipv4), their6 = HasIPv6(theirs.ipv6);
    // Must be worked out before the copying below, which fills the gaps in the other record.
    took = (!mine4 && their4) || (!mine6 && their6);
    PeerCapability capability(theirs.capabilityFlag);
    if (mine4 && !their4) {
      theirs.ipv4 = m_peer.ipv4;
      theirs.tcpPortV4 = m_peer.tcpPortV4;
      theirs.udpPortV4 = m_peer.udpPortV4;
      capability.SetIPv4Capability(PeerCapability(m_peer.capabilityFlag));
    }
    if (mine6 && !their6) {
      theirs.ipv6 = m_peer.ipv6;
      theirs.tcpPortV6 = m_peer.tcpPortV6;
      theirs.udpPortV6 = m_peer.udpPortV6;
      capability.SetIPv6Capability(PeerCapability(m_peer.capabilityFlag));
    }
    theirs.capabilityFlag = static_cast<uint32_t>(capability);
    // The family state stays ours, so a family that has already connected remains fixed and the
    // alternation goes on from where it was.
    theirs.family = m_peer.family;
    theirs.connectedFamily = m_peer.connectedFamily;
  }
  m_peer = peer->m_peer;
  m_ipv4 = !m_peer.ipv4.isIpV6() ? m_peer.ipv4.value.v4 : 0;
  // Cleared first because addr6() can return null, and the old address would then survive in the
  // cached copy.
  std::memset(m_ipv6, 0, sizeof(m_ipv6));
  if (const uint8_t* v6 = m_peer.ipv6.addr6()) std::memcpy(m_ipv6, v6, 16);
  // Ranges reported earlier belong to the old record; until the peer reports again,
  // GetCanDownloadRanges falls back to the base class's window.
  m_rangesKnown = false;
  m_peerRanges.Clear();
  // Set afresh from the new capability word, so a switch to QSDN made by OnError is undone here,
  // while m_useRelay and the failure counts stay.
  m_qsdnOnly = PeerCapability(m_peer.capabilityFlag).IsForbinNormalP2P();
  return merge && took;
}

namespace {

class P2pDataPipeOnDispatch : public resource_events::PipeEvent {
 public:
  using PipeEvent::PipeEvent;
  void do_execute() override {
    if (m_sink) m_sink->OnDispatch(m_pipe);
  }
};

class P2pDataPipeOnChockWait : public resource_events::PipeEvent {
 public:
  using PipeEvent::PipeEvent;
  void do_execute() override {
    if (m_sink) m_sink->OnChockWait(m_pipe);
  }
};

bool HasIPv4(const PAL_IPADDR& a) { return !a.isIpV6() && a.value.v4 != 0; }

// An all-zero IPv6 address counts as having none, just as a zero IPv4 address does above.
bool HasIPv6(const PAL_IPADDR& a) {
  static const uint8_t kZero[16] = {};
  const uint8_t* v6 = a.addr6();
  return v6 != nullptr && std::memcmp(v6, kZero, 16) != 0;
}

}  // namespace

// With one family available, stores it in the record and answers for it. Otherwise it answers true
// when the last family was 2 and leaves the record alone; the callers store the result, which
// makes successive attempts go 30, 2, 30.
bool P2pResource::CanUseIPv6() {
  const bool v4 = HasIPv4(m_peer.ipv4);
  const bool v6 = HasIPv6(m_peer.ipv6);
  if (!v6 && v4) {
    m_peer.family = 2;
    return false;
  }
  if (v6 && !v4) {
    m_peer.family = 30;
    return true;
  }
  return m_peer.family == 2;
}

uint16_t P2pResource::SwitchIP() {
  // Once a connection has opened over a family, alternation stops and that family is kept.
  if (m_peer.connectedFamily != 0) return m_peer.connectedFamily;
  m_peer.family = CanUseIPv6() ? 30 : 2;
  return m_peer.family;
}

namespace {

void AddTaskStat(uint32_t reportId, const std::string& key, int64_t value, int add) {
  if (reportId == 0) return;
  if (auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    module->AddTaskStatInfo(reportId, key, value, add);
  }
}

}  // namespace

bool P2pResource::CanUseQSDN() {
  // The switch is refreshed before it is read below, so the answer reflects its current state.
  if (P2pStat* stat = SingletonEx<P2pStat>::GetInstance()) stat->UpdateQsdnSwitch();
  if (!QSDNWrapper::IsSupportQsdn() || !QSDNWrapper::GetQsdnSwitch() ||
      !QSDNWrapper::IsQsdnInit() || !QSDNWrapper::IsEnabled()) {
    return false;
  }
  // Recorded once the engine-wide conditions hold, before the peer's own capability is looked at,
  // so it tells about the engine and not about this peer.
  AddTaskStat(m_reportId, "QsdnInnerSwitch", 1, 0);
  return PeerCapability(m_peer.capabilityFlag).IsSupportQSDN();
}

bool P2pResource::CanUseRelay() {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  // Without settings the relay is allowed.
  const bool on = setting == nullptr || setting->GetBool("relay", "bool_relay_switch", true);
  AddTaskStat(m_reportId, "RelaySwitch", on ? 1 : 0, 0);
  return on;
}

int P2pResource::SubCreateDataPipe(IDataPipe** out, DataPipeContext context) {
  if (m_pipeFactory) return FactoryPipeResource::SubCreateDataPipe(out, context);
  IDataPipe* made = nullptr;
  // CanUseQSDN stands first so that its statistic is recorded even when m_qsdnOnly is false. If
  // QSDN is unavailable, a peer that allows ordinary P2P still gets an ordinary pipe; one that
  // forbids it ends with 1.
  if (CanUseQSDN() && m_qsdnOnly) {
    made = new QsdnP2pDataPipe(this, &m_peer, context.memoryManager, context.memoryFree,
                               context.writeData);
    AddTaskStat(m_reportId, "QsdnTriednum", 1, 1);
  } else if (!PeerCapability(m_peer.capabilityFlag).IsForbinNormalP2P()) {
    P2pPipeManager* manager = SingletonEx<P2pPipeManager>::GetInstance();
    if (manager == nullptr) manager = SingletonEx<P2pPipeManager>::CreateInstance();
    if (manager == nullptr) return 1;
    // Until some connection has succeeded, each new ordinary pipe to a peer with both addresses
    // tries the other family.
    if (m_peer.connectedFamily == 0) m_peer.family = CanUseIPv6() ? 30 : 2;
    auto* pipe = new P2pDataPipe(this, &m_peer, manager, context.memoryManager, context.memoryFree,
                                 context.writeData);
    // Relays serve only pipes of family 2, so a peer being tried over IPv6 connects directly even
    // after m_useRelay is set.
    if (CanUseRelay() && m_useRelay && m_peer.family == 2 && m_relays != nullptr) {
      const Setting* setting = SingletonEx<Setting>::GetInstance();
      const uint32_t cap = static_cast<uint32_t>(
          setting != nullptr
              ? setting->GetInt64("relay", "uint32_max_global_using_peer_count", 10000)
              : 10000);
      // The limit covers relay peers in use across all resources: with a cap of 10000, a count of
      // 9999 still gets a relay and 10000 does not. The pipe is then made without one, as it is
      // when no relay is idle.
      if (RelayPeerManager::GetTotalUsingRelayPeerCount() < cap) {
        if (RelayPeer* relay = m_relays->GetNextIdleRelayPeer(m_peer.peerId))
          pipe->SetRelayPeer(relay);
      }
    }
    if (m_resComeFrom == 128 && QSDNWrapper::IsSupportQsdn()) {
      AddTaskStat(m_reportId, "DcdnTriedNum", 1, 1);
      if (PeerCapability(m_peer.capabilityFlag).IsSupportQSDN()) {
        AddTaskStat(m_reportId, "QsdnCapDcdnTriedNum", 1, 1);
      }
    }
    made = pipe;
  }
  if (made == nullptr) return 1;
  made->m_socketNativeProp = m_socketOptions;
  made->m_resComeFrom = m_resComeFrom;
  made->m_resourceId = m_resKey;
  made->m_reportId = m_reportId;
  // Peer pipes run under the same task and engine limits as the server
  // pipes, and under their strategy's share where they have one.
  if (m_pSpeedControllerInjector != nullptr) {
    made->AddSpeedController(m_pSpeedControllerInjector->GetDataPipeSpeedController(made));
    if (m_strategyId != 0)
      made->AddSpeedController(
          m_pSpeedControllerInjector->GetStrategySpeedController(m_strategyId));
  }
  *out = made;
  return 0;
}

void P2pResource::SubDeleteDataPipe(IDataPipe* pipe) {
  if (pipe == nullptr) return;
  if (m_pipeFactory) {
    delete pipe;
    return;
  }
  pipe->Close();
  delete pipe;
  if (m_qsdnOnly) AddTaskStat(m_reportId, "QsdnDhNum", 1, 1);
}

bool P2pResource::GetCanDownloadRanges(RangeQueue& ranges) {
  if (!m_rangesKnown) return FactoryPipeResource::GetCanDownloadRanges(ranges);
  ranges = m_peerRanges;
  return true;
}

void P2pResource::OnRecvData(IDataPipe* pipe, char* buffer, const range& r) {
  if (!HasPipe(pipe)) {
    // Nobody else will take the buffer of a dropped callback, so it is released here.
    if (pipe->m_pDataMemoryFree != nullptr) pipe->m_pDataMemoryFree->FreeDataBuffer(buffer);
    return;
  }
  // The write is posted ahead of the notice, so that the bytes are handed to the writer before the
  // sink hears of them. The buffer goes with the write event and must not be touched here
  // afterwards.
  pipe->PostSdAsynEvent(new resource_events::OutputData(pipe->m_pDataManagerWriteData,
                                                        pipe->m_pDataMemoryFree, this, buffer, r));
  pipe->PostSdAsynEvent(
      new resource_events::NotifyDataPipeRecvData(resource_events::SinkOf(this, pipe), pipe, r));
  m_speedCalculator.AddBytes(r.len);
  m_totalRecvBytes += r.len;
}

void P2pResource::OnResourceNotExist(IDataPipe* pipe) {
  if (!HasPipe(pipe)) return;
  pipe->PostSdAsynEvent(
      new resource_events::FileNotExist(resource_events::SinkOf(this, pipe), pipe));
}

void P2pResource::OnError(IDataPipe* pipe, int32_t error) {
  if (!HasPipe(pipe)) return;
  // 11322 is the pipe's relay-path error; it says nothing about the peer, so it counts as no
  // failure, but the sink is still told.
  if (error != 11322) {
    ++m_totalFailures;
    // A connect cost of 0 marks a pipe that had not connected. With a threshold of 1, its failure
    // sets m_useRelay at once, which affects the next pipe and not this one.
    if (pipe->m_connectCostMs == 0) ++m_connectFailures;
    if (CanUseQSDN() && m_connectFailures >= m_qsdnFailureThreshold) m_qsdnOnly = true;
    if (CanUseRelay() && m_connectFailures >= m_relayFailureThreshold) m_useRelay = true;
  }
  pipe->PostSdAsynEvent(
      new resource_events::OnErrorEvent(resource_events::SinkOf(this, pipe), pipe, error));
}

void P2pResource::OnOpen(IDataPipe* pipe) {
  if (!HasPipe(pipe)) return;
  // Only connect failures since the last successful open count towards the thresholds; m_useRelay
  // and m_qsdnOnly, once set, are not cleared here.
  m_connectFailures = 0;
  pipe->PostSdAsynEvent(new resource_events::OnPipeOpen(resource_events::SinkOf(this, pipe), pipe));
}

void P2pResource::OnAllDataRecved(IDataPipe* pipe, const range& r) {
  if (!HasPipe(pipe)) return;
  pipe->PostSdAsynEvent(
      new resource_events::OnAllDataRecved(resource_events::SinkOf(this, pipe), pipe, r));
}

void P2pResource::OnWantNextRange(IDataPipe* pipe) {
  if (!HasPipe(pipe)) return;
  pipe->PostSdAsynEvent(
      new resource_events::OnWantNextRange(resource_events::SinkOf(this, pipe), pipe));
}

void P2pResource::OnDispatch(IDataPipe* pipe) {
  if (!HasPipe(pipe)) return;
  pipe->PostSdAsynEvent(new P2pDataPipeOnDispatch(resource_events::SinkOf(this, pipe), pipe));
}

// Takes effect at once, with no event and no check of the pipe, which may be null. The new ranges
// replace the earlier ones.
void P2pResource::OnGetCanDownloadRanges(IDataPipe*, const RangeQueue& ranges) {
  m_peerRanges = ranges;
  m_rangesKnown = true;
}

void P2pResource::OnChockWait(IDataPipe* pipe) {
  if (!HasPipe(pipe)) return;
  pipe->PostSdAsynEvent(new P2pDataPipeOnChockWait(resource_events::SinkOf(this, pipe), pipe));
}

uint32_t BaseP2pDataPipe::OpenTimeoutMs(uint32_t defaultMs) {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  const int32_t ms = setting != nullptr ? setting->GetInt32("P2P", "p2p_open_pipe_timeout",
                                                            static_cast<int32_t>(defaultMs))
                                        : static_cast<int32_t>(defaultMs);
  // Zero or a negative setting falls back to the default: with a default of 40000, a setting of
  // 60000 gives 60000, and 0 or -5 gives 40000.
  return ms > 0 ? static_cast<uint32_t>(ms) : defaultMs;
}
