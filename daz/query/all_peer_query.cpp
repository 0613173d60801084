// The all-peer query's package and reply (ProtocolQueryAllPeer): a
// QueryPeerReq behind the 20-byte header to the peer-query service, and the
// peers, level strategies and relay peers of its QueryPeerResp.
#include <cinttypes>
#include <cstring>
#include <map>

#include "data_pipe/p2p_ptl_module.h"
#include "hub_client/hub_client.h"
#include "qj_stat/stat_appid.h"
#include "query/hub_clients_manager.h"
#include "query/hub_messages.h"
#include "query/hub_package.h"
#include "query/p2sp_hub_commands.h"
#include "utility/global_info.h"
#include "utility/pal_number_hex.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("QueryAllPeer");

constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kQueryPeerCommand = 1;

void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

ProtobufCBinaryData Bytes(const std::string& s) {
  ProtobufCBinaryData b;
  b.len = s.size();
  b.data = reinterpret_cast<uint8_t*>(const_cast<char*>(s.data()));
  return b;
}

char* Text(const std::string& s) { return const_cast<char*>(s.c_str()); }

// The four bytes of an IPv4 address word as it lies in memory.
std::string Ipv4Bytes(uint32_t word) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &word, 4);
  return out;
}

// The enum fields of a reply, range-checked: a value the schema does not
// name reads as the field's default (0), as an unset field does.
uint32_t NamedOrDefault(int32_t value, int32_t last) {
  return value >= 0 && value <= last ? static_cast<uint32_t>(value) : 0;
}

// The thresholds arrive in KB/s; bytes per second need 64 bits from
// 4,194,304 KB/s on.
uint64_t KbToBytes(uint32_t kb) { return static_cast<uint64_t>(kb) * 1024u; }

}  // namespace

uint8_t ProtocolQueryAllPeer::ResourcePriority(uint32_t peerPriority) {
  const uint32_t p = peerPriority > 307 ? 307 : peerPriority;
  return static_cast<uint8_t>((256 - p * 250 / 300) % 256);
}

int32_t ProtocolQueryAllPeer::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<QueryAllPeerReq*>(param);
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  const std::string partnerId =
      std::to_string(info != nullptr ? qj_stat_get_appid(info->GetAppKey().c_str()) : 0);
  const std::string clientVersion = info != nullptr ? info->GetAppVersion() : std::string();
  const std::string userId = info != nullptr ? info->GetUserId() : std::string();
  const P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance();
  const uint32_t capability =
      ptl != nullptr
          ? ptl->GetLocalPeerCapability()
          : static_cast<uint32_t>(PeerCapability::GetLocalDefaultCapability(true, false));
  const uint32_t localIp = ptl != nullptr ? ptl->GetLocalIP() : 0;
  const uint32_t upnpIp = ptl != nullptr ? ptl->GetUPnPIP() : 0;
  const std::string internalIp = Ipv4Bytes(localIp);
  const std::string upnpIpBytes = upnpIp != 0 ? Ipv4Bytes(upnpIp) : std::string();
  std::string ip6(16, '\0');
  if (P2PPTLModule::IsDualStack()) {
    const uint8_t* host6 = info != nullptr ? info->local_ipv6_addr.addr6() : nullptr;
    ip6 = host6 != nullptr ? std::string(reinterpret_cast<const char*>(host6), 16) : std::string();
  }
  const std::string downloadId = std::to_string(p->appTaskId);

  HubProto__ClientInfo client = HUB_PROTO__CLIENT_INFO__INIT;
  client.productid = info != nullptr ? info->GetProductFlag() : 0x80000001u;
  client.productversion = const_cast<char*>(kHubEngineVersion);
  client.partnerid = Text(partnerId);
  client.partnerversion = Text(clientVersion);
  client.peerid = Text(peerId);

  std::vector<HubProto__Range> ranges(p->ranges.size());
  std::vector<HubProto__Range*> rangePointers(p->ranges.size());
  for (size_t i = 0; i < p->ranges.size(); ++i) {
    HubProto__Range r = HUB_PROTO__RANGE__INIT;
    r.filepos = p->ranges[i].pos;
    r.length = p->ranges[i].len;
    ranges[i] = r;
    rangePointers[i] = &ranges[i];
  }
  HubProto__FileInfo file = HUB_PROTO__FILE_INFO__INIT;
  file.gcid = Bytes(p->gcid);
  file.filesize = p->fileSize;
  file.cid = Bytes(p->cid);
  file.n_ranges = rangePointers.size();
  file.ranges = rangePointers.empty() ? nullptr : rangePointers.data();
  file.requesturl = Text(p->requestUrl);
  file.rangeflag = static_cast<int32_t>(p->rangeFlag);

  HubProto__UserInfo user = HUB_PROTO__USER_INFO__INIT;
  user.userid = Text(userId);
  user.jwt = Text(p->jwt);

  HubProto__NetworkInfo network = HUB_PROTO__NETWORK_INFO__INIT;
  network.internalip = Bytes(internalIp);
  network.nattype = static_cast<int32_t>(ptl != nullptr ? ptl->GetNatCheckType() : 0);
  network.upnpip = Bytes(upnpIpBytes);
  network.upnpport = ptl != nullptr ? ptl->GetUPnPPort() : 0;
  network.ip6 = Bytes(ip6);

  HubProto__TraceInfo trace = HUB_PROTO__TRACE_INFO__INIT;
  trace.traceid = Text(p->traceId);

  HubProto__QueryPeerReq req = HUB_PROTO__QUERY_PEER_REQ__INIT;
  req.client = &client;
  req.file = &file;
  req.user = &user;
  req.network = &network;
  req.trace = &trace;
  req.peercapability = capability;
  req.p2pcapability = P2pCapability_get_p2p_capability();
  req.downloadid = Text(downloadId);
  req.querytimes = p->seq;
  const std::string message = hubmsg::Pack(&req.base);

  std::string package;
  package.reserve(kHeaderSize + message.size());
  PutLe32(package, p->version);
  PutLe32(package, 0);
  PutLe32(package, p->seq);
  PutLe32(package, kQueryPeerCommand);
  PutLe32(package, static_cast<uint32_t>(message.size()));
  package += message;
  // User.JWT is a credential: it stays out of the log.
  SLOG_INFO(
      s_logId,
      "Queryallpeer PtlId=[%llu] ProtocolVersion=[%u] ProtocolFlag=[0] Seq=[%u] CmdID=[%u] "
      "BodyLength=[%zu] "
      "ProductID=[%u] ProductVersion=[%s] PartnerID=[%s] PartnerVersion=[%s] PeerID=[%s] GCID=[%s] "
      "Filesize=[%llu] CID=[%s] Ranges=[%zu] RangeFlag=[%u] UserID=[%s] InternalIP=[%s] "
      "NatType=[%d] "
      "UPNPIP=[%s] UPNPPort=[%u] IP6=[%s] TraceID=[%s] PeerCapability=[%u] P2pCapability=[%u] "
      "DownloadID=[%s] QueryTimes=[%u]",
      static_cast<unsigned long long>(GetProtocolId()), p->version, p->seq, kQueryPeerCommand,
      message.size(), client.productid, kHubEngineVersion, partnerId.c_str(), clientVersion.c_str(),
      peerId.c_str(), cid_to_hex_string_lc(p->gcid).c_str(),
      static_cast<unsigned long long>(p->fileSize), cid_to_hex_string_lc(p->cid).c_str(),
      p->ranges.size(), p->rangeFlag, userId.c_str(), cid_to_hex_string_lc(internalIp).c_str(),
      network.nattype, cid_to_hex_string_lc(upnpIpBytes).c_str(), network.upnpport,
      cid_to_hex_string_lc(ip6).c_str(), p->traceId.c_str(), capability, req.p2pcapability,
      downloadId.c_str(), p->seq);
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolQueryAllPeer::GetHubClient() {
  // No default peer-query service in this deployment: an empty host leaves
  // the query off.
  const std::string host = HubHost(m_ipv6 ? "all_peer_ipv6_host" : "all_peer_host", "");
  if (host.empty()) return nullptr;
  const uint16_t port = HubPort(m_ipv6 ? "all_peer_ipv6_port" : "all_peer_port", m_ipv6 ? 0 : 80);
  return HubClientsManager::get(HUB_TYPE_PHUB_IPV6, host, port, GetProtocolId());
}

void ProtocolQueryAllPeer::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParamText(HUB_PARAM_URL_PATH, "/querypeer");
  client->SetParam(HUB_PARAM_RECORD_ADDRESS, 1);
  client->SetParam(HUB_PARAM_LONG_HEADER, 1);
  if (m_ipv6) client->SetParam(HUB_PARAM_IPV6_PREFERENCE, 2);
}

int32_t ProtocolQueryAllPeer::ParsePlainPackage(const uint8_t* data, uint32_t length,
                                                QueryAllPeerResponse& out) {
  if (data == nullptr || length < kHeaderSize + 1) return QJ_ERR_HUB_RESPONSE_INVALID;
  const uint32_t words[5] = {GetLe32(data), GetLe32(data + 4), GetLe32(data + 8),
                             GetLe32(data + 12), GetLe32(data + 16)};
  // The reply is measured before it is unpacked: unpacking allocates a
  // record for every listed entry, and the bytes of an empty one are two.
  if (length - kHeaderSize > kMaxReplyBytes) {
    SLOG_WARN(s_logId, "PeerQueryResp refused: %u bytes, more than %u", length - kHeaderSize,
              kMaxReplyBytes);
    return QJ_ERR_HUB_RESPONSE_UNREADABLE;
  }
  size_t counts[3] = {0, 0, 0};
  if (hubmsg::CountTopLevelFields(data + kHeaderSize, length - kHeaderSize, {11, 12, 13}, counts) &&
      (counts[0] > kMaxPeers || counts[1] > kMaxLevelStrategies || counts[2] > kMaxSuperNodes)) {
    SLOG_WARN(s_logId,
              "PeerQueryResp refused: Peers=[%zu] LevelStrategies=[%zu] SuperNodes=[%zu], at most "
              "%u, %u, %u",
              counts[0], counts[1], counts[2], kMaxPeers, kMaxLevelStrategies, kMaxSuperNodes);
    return QJ_ERR_HUB_RESPONSE_UNREADABLE;
  }
  auto msg = hubmsg::Unpack<HubProto__QueryPeerResp>(hub_proto__query_peer_resp__descriptor,
                                                     data + kHeaderSize, length - kHeaderSize);
  if (msg == nullptr) return QJ_ERR_HUB_RESPONSE_UNREADABLE;
  QueryAllPeerResp& r = out.resp;
  const int32_t result = hubmsg::EnumValue(msg->result);
  r.result = result;
  r.phubResult = msg->phuberrorcode;
  r.xphubResult = msg->xphuberrorcode;
  r.pcdnResult = msg->pcdnhuberrorcode;
  r.levelResult = msg->idchuberrorcode;
  r.relayResult = msg->supernodepoolerrorcode;
  r.incentive[0] = msg->p2pincentiveerrorcode;
  r.incentive[1] = msg->totalp2pincentivepeers;
  r.incentive[2] = msg->deltap2pincentivepeers;
  r.queryInterval = msg->queryinterval;
  r.totalPHubPeers = static_cast<uint32_t>(msg->totalphubpeers);
  r.deltaPHubPeers = static_cast<uint32_t>(msg->deltaphubpeers);
  r.totalXPHubPeers = static_cast<uint32_t>(msg->totalxphubpeers);
  r.deltaXPHubPeers = static_cast<uint32_t>(msg->deltaxphubpeers);
  r.dcdnDelta = static_cast<uint16_t>(msg->deltapcdnhubpeers);
  r.p2pID = std::to_string(msg->p2pid);
  out.totalPcdnHubPeers = msg->totalpcdnhubpeers;
  out.deltaPcdnHubPeers = msg->deltapcdnhubpeers;
  out.priorityRatio = msg->priorityratio;
  out.p2pId = msg->p2pid;
  if (result != HUB_PROTO__RESULT__RSLT_SUCCESS) {
    SLOG_WARN(s_logId, "PeerQueryResp Result=[%d]", result);
    // The schema's failures are passed on; a result it does not name makes
    // the reply unreadable.
    const bool named =
        result >= HUB_PROTO__RESULT__RSLT_INTERNAL && result <= HUB_PROTO__RESULT__RSLT_FORBIDDEN;
    return named ? result : QJ_ERR_HUB_RESPONSE_UNREADABLE;
  }

  // One strategy per flag; a later one replaces an earlier one.
  std::map<uint32_t, QueryAllPeerLevelStrategy> strategies;
  for (size_t i = 0; i < msg->n_levelstrategies; ++i) {
    const HubProto__LevelStrategy* s = msg->levelstrategies[i];
    QueryAllPeerLevelStrategy level;
    level.strategyFlag = s->strategyflag;
    level.globalThreshold = KbToBytes(s->globalthreshold);
    level.globalVIPThreshold = KbToBytes(s->globalvipthreshold);
    level.taskThreshold = KbToBytes(s->taskthreshold);
    level.taskVIPThreshold = KbToBytes(s->taskvipthreshold);
    // A priority is clamped where it is used; one below 0 is unknown.
    const int32_t priority = hubmsg::EnumValue(s->peerpriority);
    level.peerPriority = priority < 0 ? 0 : static_cast<uint32_t>(priority);
    level.strategyMode = NamedOrDefault(hubmsg::EnumValue(s->mode),
                                        HUB_PROTO__LEVEL_STRATEGY_MODE__LSM_MODE_SUBSISTENCE);
    level.extraData.set(s->extradata);
    SLOG_INFO(s_logId,
              "levelstrategies Info StrategyFlag=[%u] GlobalThreshold=[%u] GlobalVIPThreshold=[%u] "
              "TaskThreshold=[%u] TaskVIPThreshold=[%u] PeerPriority=[%u] Mode=[%u] ExtraData=[%s]",
              s->strategyflag, s->globalthreshold, s->globalvipthreshold, s->taskthreshold,
              s->taskvipthreshold, level.peerPriority, level.strategyMode, level.extraData.c_str());
    strategies[level.strategyFlag] = level;
  }
  r.levelStrategies.clear();
  for (const auto& entry : strategies) r.levelStrategies.push_back(entry.second);

  out.peerStore.clear();
  out.peerStore.reserve(msg->n_peers);
  for (size_t i = 0; i < msg->n_peers; ++i) {
    const HubProto__Peer* peer = msg->peers[i];
    P2PResourceInfo info;
    info.peerId = peer->peerid != nullptr ? peer->peerid : "";
    info.ipv6.family = PAL_AF_INET6;
    if (peer->internalip.len == 16) {
      info.ipv6 = PAL_IPADDR(peer->internalip.data);
      info.tcpPortV6 = static_cast<uint16_t>(peer->tcpport & 0xFFFF);
      info.udpPortV6 = static_cast<uint16_t>(peer->udpport & 0xFFFF);
    } else if (peer->internalip.len == 4) {
      uint32_t v4 = 0;
      std::memcpy(&v4, peer->internalip.data, 4);
      info.ipv4 = PAL_IPADDR(v4);
      info.tcpPortV4 = static_cast<uint16_t>(peer->tcpport & 0xFFFF);
      info.udpPortV4 = static_cast<uint16_t>(peer->udpport & 0xFFFF);
    }
    info.capabilityFlag = peer->peercapability;
    info.filePos = peer->filepos;
    info.filePosLen = peer->poslength;
    info.hubType =
        NamedOrDefault(hubmsg::EnumValue(peer->hubtype), HUB_PROTO__HUB_TYPE__HT_P2PINCENTIVE);
    info.peerFlag =
        NamedOrDefault(hubmsg::EnumValue(peer->peerflag), HUB_PROTO__PEER_FLAG__PEF_INTRA_PROV);
    info.strategyFlag = peer->strategyflag;
    if (info.hubType == 3 || info.hubType == 4) {
      info.dcdnPeerType = peer->peertype;
    } else if (info.hubType == 1 || info.hubType == 2) {
      info.phubPeerSubType = static_cast<uint8_t>(peer->peertype & 0xFF);
    }
    auto strategy = strategies.find(info.strategyFlag);
    if (strategy != strategies.end()) {
      info.resPriority = ResourcePriority(strategy->second.peerPriority);
      info.extraData = strategy->second.extraData;
    }
    SLOG_INFO(
        s_logId,
        "PeersInfo PeerID=[%s] InternalIP=[%s] TCPPort=[%u] UDPPort=[%u] PeerCapability=[%u] "
        "FilePos=[%llu] "
        "PosLength=[%llu] HubType=[%u] PeerType=[%u] PeerFlag=[%u] StrategyFlag=[%u] "
        "resPriority=[%u]",
        info.peerId.c_str(),
        cid_to_hex_string_lc(peer->internalip.data, static_cast<int32_t>(peer->internalip.len))
            .c_str(),
        peer->tcpport, peer->udpport, info.capabilityFlag,
        static_cast<unsigned long long>(info.filePos),
        static_cast<unsigned long long>(info.filePosLen), info.hubType, peer->peertype,
        info.peerFlag, info.strategyFlag, static_cast<unsigned>(info.resPriority));
    out.peerStore.push_back(std::move(info));
  }
  out.Seal();

  r.relayPeers.clear();
  for (size_t i = 0; i < msg->n_supernodes; ++i) {
    const HubProto__SuperNode* node = msg->supernodes[i];
    RelayPeerInfo relay;
    relay.peerId = node->peerid != nullptr ? node->peerid : "";
    if (node->ip.len == 4) {
      uint32_t v4 = 0;
      std::memcpy(&v4, node->ip.data, 4);
      relay.ipv4 = PAL_IPADDR(v4);
      relay.tcpPort = static_cast<uint16_t>(node->tcpport & 0xFFFF);
      relay.udpPort = static_cast<uint16_t>(node->udpport & 0xFFFF);
    }
    relay.capabilityFlag = node->peercapability;
    relay.peerType = node->peertype;
    relay.hubType =
        NamedOrDefault(hubmsg::EnumValue(node->hubtype), HUB_PROTO__HUB_TYPE__HT_P2PINCENTIVE);
    relay.strategyFlag = node->strategyflag;
    r.relayPeers.push_back(std::move(relay));
  }

  SLOG_INFO(s_logId,
            "PeerQueryResp ProtocolVersion=[%u] ProtocolFlag=[%u] Seq=[%u] CmdID=[%u] "
            "BodyLength=[%u] Result=[%d] "
            "PHubErrorCode=[%d] XPHubErrorCode=[%d] PcdnHubErrorCode=[%d] IdcHubErrorCode=[%d] "
            "SuperNodePoolErrorCode=[%d] P2PIncentiveErrorCode=[%d] QueryInterval=[%u] "
            "TotalPHubPeers=[%d] "
            "DeltaPHubPeers=[%d] TotalXPHubPeers=[%d] DeltaXPHubPeers=[%d] TotalPCDNHubPeers=[%d] "
            "DeltaPCDNHubPeers=[%d] TotalP2PIncentivePeers=[%d] DeltaP2PIncentivePeers=[%d] "
            "PriorityRatio=[%d] "
            "P2PID=[%" PRIu64 "] Peers=[%zu] LevelStrategies=[%zu] SuperNodes=[%zu]",
            words[0], words[1], words[2], words[3], words[4], result, msg->phuberrorcode,
            msg->xphuberrorcode, msg->pcdnhuberrorcode, msg->idchuberrorcode,
            msg->supernodepoolerrorcode, msg->p2pincentiveerrorcode, msg->queryinterval,
            msg->totalphubpeers, msg->deltaphubpeers, msg->totalxphubpeers, msg->deltaxphubpeers,
            msg->totalpcdnhubpeers, msg->deltapcdnhubpeers, msg->totalp2pincentivepeers,
            msg->deltap2pincentivepeers, msg->priorityratio, static_cast<uint64_t>(msg->p2pid),
            out.peerStore.size(), r.levelStrategies.size(), r.relayPeers.size());
  return 0;
}

void ProtocolQueryAllPeer::OnPlainPackage(const uint8_t* data, uint32_t length) {
  RCPtr<QueryAllPeerResponse> response(new QueryAllPeerResponse);
  response->ipv4Query = !m_ipv6;
  response->resp.askedPhub = m_param.canUsePhub;
  response->resp.askedDcdn = m_param.canUseDcdn;
  response->resp.gcid = m_param.gcid;
  response->resp.fileSize = m_param.fileSize;
  const int32_t ret = ParsePlainPackage(data, length, *response);
  if (ret != 0) {
    SLOG_WARN(s_logId, "ParsePlainPackage failed, len=%u, ret=%d", length, ret);
    PostQueryFailed(ret);
    return;
  }
  m_response = response;
  PostQuerySuccess(m_response.get());
}

void ProtocolQueryAllPeer::OnQueryFailed(int32_t code) {
  SLOG_ERROR(s_logId, "OnQueryFailed reportId=[%u] PtlId=[%llu] errorCode=[%d]", GetReportID(),
             static_cast<unsigned long long>(GetProtocolId()), code);
  PostQueryFailed(code);
}
