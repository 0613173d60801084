#include "query/p2sp_hub_commands.h"

#include "hub_client/hub_client.h"
#include "query/hub_clients_manager.h"
#include "dl_downloadlib/utility/hub_constants.h"
#include "query/hub_messages.h"
#include "utility/proto_wire.h"
#include "query/hub_package.h"
#include "data_pipe/p2p_ptl_module.h"
#include "qj_stat/stat_appid.h"
#include "utility/permission_control.h"
#include "utility/global_info.h"
#include "utility/pal_number_hex.h"
#include "utility/pal_socket.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("P2spHubCommands");

template <class T>
std::vector<P2PResourceInfo*> Pointers(std::vector<T>& peers) {
  std::vector<P2PResourceInfo*> out;
  out.reserve(peers.size());
  for (auto& p : peers) out.push_back(&p);
  return out;
}
}  // namespace

std::string GatewayPackage(uint8_t command, uint32_t seq, const std::string& message) {
  std::string package;
  const auto putLe32 = [&package](uint32_t v) {
    for (int i = 0; i < 4; ++i) package.push_back(static_cast<char>(v >> (8 * i)));
  };
  putLe32(1);
  package.push_back(static_cast<char>(command));
  putLe32(seq);
  putLe32(static_cast<uint32_t>(message.size()));
  return package + message;
}

int32_t ReplyCommonFields(IHubClient* client, const uint8_t*& walk, int32_t& remain,
                          uint32_t expected, PlainPackCommonField* common, int32_t bits) {
  return client != nullptr ? client->ParsePlainPackCommonField(walk, remain, expected, common, bits)
                           : ParsePlainPackCommonField(walk, remain, expected, common, bits);
}

std::vector<P2PResourceInfo*> QueryP2pResResponse::PeerPointers() { return Pointers(peers); }
std::vector<P2PResourceInfo*> QueryP2pIPv6ResResponse::PeerPointers() { return Pointers(peers); }
std::vector<P2PResourceInfo*> DcdnPeerQueryResponse::PeerPointers() { return Pointers(peers); }
void QueryAllPeerResponse::Seal() { resp.peers = Pointers(peerStore); }

int32_t ProtocolQueryServerRes::QueryServerRes(const std::string& url, const std::string& refUrl,
                                               const std::string& cid, const std::string& gcid,
                                               uint64_t fileSize, uint32_t gcidLevel, uint8_t flag,
                                               bool ipv6) {
  m_param.url = url;
  m_param.refUrl = refUrl;
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.fileSize = fileSize;
  m_param.gcidLevel = gcidLevel;
  m_param.flag = flag;
  m_param.ipv6 = ipv6;
  if (ipv6) SetProtocolType(kProtocolQueryServerIPv6Res);
  return Query(&m_param);
}

int32_t ProtocolQueryServerRes::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<QueryServerResParam*>(param);
  m_response = new QueryServerResResponse;
  const std::string block = BuildReserve6x();
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  const std::string original, suffix;  // never filled here
  const uint32_t bodyLength =
      static_cast<uint32_t>(p->cid.size() + p->gcid.size() + p->url.size() + original.size() +
                            p->refUrl.size() + peerId.size() + suffix.size() + block.size() + 74);
  std::string package(bodyLength + 12, '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  const uint32_t seq = GetQuerySeq();
  m_response->sequence = seq;
  m_serverLimit = p->maxServerRes + p->bonusResNum;
  PushFramingAHeader(wh, kVersion, seq, bodyLength, block, kCommand);
  wh.PushString(p->cid);
  wh.PushValue(p->fileSize);
  wh.PushString(p->gcid);
  wh.PushValue(p->gcidLevel);
  wh.PushString(p->url);
  wh.PushValue(uint32_t{0xFFFFFFFFu});
  wh.PushString(original);
  wh.PushValue(uint32_t{0xFFFFFFFFu});
  wh.PushString(p->refUrl);
  wh.PushValue(uint32_t{0xFFFFFFFFu});
  wh.PushValue(p->flag);
  wh.PushValue(p->maxServerRes);
  wh.PushValue(p->bonusResNum);
  wh.PushString(peerId);
  wh.PushValue(pal_get_local_ip());
  wh.PushValue(GetQuerySeq());
  wh.PushString(suffix);
  if (wh.ErrorOccur() || wh.Remaining() != 0) {
    SLOG_ERROR(s_logId, "ProtocolQueryServerRes::SetQueryParam wh.ErrorOccur, PtlId=[%llu]",
               static_cast<unsigned long long>(GetProtocolId()));
    return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  }
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolQueryServerRes::GetHubClient() {
  const bool v6 = m_param.ipv6;
  const std::string def = v6 ? std::string() : std::string(hubconst::kIndexHubHost);
  const std::string host =
      HubHost(v6 ? "query_server_res_ipv6_host" : "query_server_res_host", def);
  const uint16_t port =
      HubPort(v6 ? "query_server_res_ipv6_port" : "query_server_res_port", hubconst::kIndexHubPort);
  AddHostStatInfo(host, def, v6 ? "ProtocolQueryServerIPv6ResHost" : "ProtocolQueryServerResHost",
                  "MSHUB");
  return HubClientsManager::get(HUB_TYPE_SHUB, host, port, GetProtocolId());
}

void ProtocolQueryServerRes::InitSetClient(IHubClient* client) {
  SetUpIndexHubClient(client, kVersion);
}

int32_t ProtocolQueryServerRes::ParseReply(const uint8_t* data, int32_t length, uint32_t limit,
                                           QueryServerResResponse& out) {
  PackageHelper r(const_cast<uint8_t*>(data), length);
  r.PopString(out.cid);
  r.PopValue(out.fileSize);
  r.PopString(out.gcid);
  r.PopValue(out.serverResNum);
  if (r.ErrorOccur()) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  if (out.serverResNum > 1000 && out.serverResNum >= 10ull * limit)
    return QJ_ERR_HUB_PACKAGE_INVALID;
  // First pass: every announced entry lies within the reply.
  const int32_t entries = r.Remaining();
  for (uint32_t i = 0; i < out.serverResNum; ++i) {
    uint32_t entryLength = 0;
    if (!r.PopValue(entryLength) || entryLength > static_cast<uint32_t>(r.Remaining()) ||
        !r.IgnoreByte(static_cast<int32_t>(entryLength))) {
      return QJ_ERR_HUB_PACKAGE_INVALID;
    }
  }
  r.PopValue(out.bonusResNum);
  if (r.Remaining() > 0) {
    SLOG_INFO(s_logId, "parse QueryServerRes resp, but last %d bytes is unknowned how to extract",
              r.Remaining());
  }
  if (r.ErrorOccur()) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  // Second pass: each entry read within its own length. A longer entry is
  // skipped to its end; one too short for its fields ends the list.
  r.Retreat(entries);
  out.servers.clear();
  for (uint32_t i = 0; i < out.serverResNum; ++i) {
    uint32_t entryLength = 0;
    r.PopValue(entryLength);
    PackageHelper e(r.Position(), static_cast<int32_t>(entryLength));
    ServerResInfo info;
    e.PopString(info.url);
    e.IgnoreByte(4);
    e.PopString(info.refUrl);
    e.IgnoreByte(4);
    e.IgnoreByte(21);
    e.PopValue(info.reserved);
    e.PopValue(info.rank);
    if (e.ErrorOccur()) break;
    out.servers.push_back(std::move(info));
    r.IgnoreByte(static_cast<int32_t>(entryLength));
  }
  SLOG_INFO(s_logId,
            "QueryServerRes resp cmd=[2023] ver=[61] seq=[%u] size=[%llu] announced=[%u] "
            "parsed=[%zu] bonus=[%u]",
            out.sequence, static_cast<unsigned long long>(out.fileSize), out.serverResNum,
            out.servers.size(), static_cast<unsigned>(out.bonusResNum));
  return r.ErrorOccur() ? QJ_ERR_RQ_PACK_PLAIN_ERROR : 0;
}

void ProtocolQueryServerRes::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  PlainPackCommonField common;
  const int32_t bits = kParseFramingA | kParseRetryFields;
  const int32_t ret =
      ReplyCommonFields(GetAttachedClient(), walk, remain, kCommand + 1, &common, bits);
  if (ret == 0 && remain > 0) {
    if (!m_response) m_response = new QueryServerResResponse;
    const int32_t parsed = ParseReply(walk, remain, m_serverLimit, *m_response);
    if (parsed == 0) {
      PostQuerySuccess(m_response.get());
    } else {
      PostQueryFailed(parsed);
    }
    return;
  }
  if (common.retryType == 1 && common.retryValue != 0)
    SetRetryAfter(static_cast<int32_t>(common.retryValue));
  PostQueryFailed(ret == QJ_ERR_RQ_SERVER_FAILED_WITH_CODE ? -static_cast<int32_t>(common.retryType)
                                                           : ret);
}

int32_t ProtocolQueryP2pRes::QueryP2pRes(const std::string& cid, const std::string& gcid,
                                         uint64_t fileSize, const std::string& token,
                                         const std::string& url, const std::string& originIPv4,
                                         const std::string& originIPv6) {
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.fileSize = fileSize;
  m_param.token = token;
  m_param.url = url;
  m_param.originIPv4 = originIPv4;
  m_param.originIPv6 = originIPv6;
  return Query(&m_param);
}

int32_t ProtocolQueryP2pRes::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<QueryP2pResParam*>(param);
  m_response = new QueryP2pResResponse;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  const std::string partnerId =
      std::to_string(info != nullptr ? qj_stat_get_appid(info->GetAppKey().c_str()) : 0);
  const std::string clientVersion = info != nullptr ? info->GetAppVersion() : std::string();
  const uint32_t productFlag = info != nullptr ? info->GetProductFlag() : 0x80000001u;
  // The transport's view of this peer's network, refreshed for every query.
  const P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance();
  const uint32_t capability =
      ptl != nullptr
          ? ptl->GetLocalPeerCapability()
          : static_cast<uint32_t>(PeerCapability::GetLocalDefaultCapability(true, false));
  const uint32_t natType = ptl != nullptr ? ptl->GetNatCheckType() : 0;
  const bool upnp = ptl != nullptr && ptl->IsUPnPToWan();
  const uint32_t upnpIp = upnp ? ptl->GetUPnPIP() : 0;
  const uint16_t upnpPort = upnp ? ptl->GetUPnPPort() : 0;
  const uint8_t levelResource = 0, queryType = 4, rscType = 1;
  const uint32_t serverResNum = 0, rangeCount = 0;

  const uint32_t seq = GetQuerySeq();
  m_response->sequence = seq;
  const uint32_t bodyLength = static_cast<uint32_t>(
      peerId.size() + p->cid.size() + p->gcid.size() + partnerId.size() + clientVersion.size() +
      sizeof(kHubEngineVersion) - 1 + p->token.size() + 78);
  std::string package(bodyLength + 12, '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  wh.PushValue(kVersion);
  wh.PushValue(static_cast<uint32_t>(seq + 0x00FFFFFFu));
  wh.PushValue(bodyLength);
  wh.PushValue(kCommand);
  wh.PushString(peerId);
  wh.PushString(p->cid);
  wh.PushValue(p->fileSize);
  wh.PushString(p->gcid);
  wh.PushValue(capability);
  wh.PushValue(pal_get_local_ip());
  wh.PushValue(natType);
  wh.PushValue(levelResource);
  wh.PushValue(queryType);
  wh.PushValue(serverResNum);
  wh.PushValue(seq);
  wh.PushValue(P2pCapability_get_p2p_capability());
  wh.PushValue(upnpIp);
  wh.PushValue(upnpPort);
  wh.PushValue(rscType);
  wh.PushString(partnerId);
  wh.PushValue(productFlag);
  wh.PushString(clientVersion);
  wh.PushCStr(kHubEngineVersion, -1);
  wh.PushString(p->token);
  wh.PushValue(rangeCount);
  if (wh.ErrorOccur() || wh.Remaining() != 0) {
    SLOG_ERROR(s_logId, "ProtocolQueryP2pRes::SetQueryParam wh.ErrorOccur, PtlId=[%llu]",
               static_cast<unsigned long long>(GetProtocolId()));
    return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  }
  // The access token stays out of the log.
  SLOG_INFO(s_logId,
            "peerquery PtlId=[%llu] File size=[%llu] Peer capability flag=[%u] Interal_ip=[%u] "
            "NAT_TYPE=[%u] Level_resource=[%u] query_type flag=[%u] Server_res_num=[%u] "
            "QueryTimes=[%u] P2P capability flag=[%u] UPNP ip=[%u] UPNP port=[%u] RscType=[%u] "
            "partnerID=[%s] productFlag=[%u] clientVersion=[%s]",
            static_cast<unsigned long long>(GetProtocolId()),
            static_cast<unsigned long long>(p->fileSize), capability, pal_get_local_ip(), natType,
            levelResource, queryType, serverResNum, seq, P2pCapability_get_p2p_capability(), upnpIp,
            upnpPort, rscType, partnerId.c_str(), productFlag, clientVersion.c_str());
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolQueryP2pRes::GetHubClient() {
  // No default peer hub in this deployment: an empty host leaves the query off.
  const std::string host = HubHost("phub_host", "");
  if (host.empty()) return nullptr;
  return HubClientsManager::get(HUB_TYPE_SHUB, host, HubPort("phub_port", 80), GetProtocolId());
}

void ProtocolQueryP2pRes::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParam(HUB_PARAM_PROTOCOL_VERSION, kVersion);
  client->SetParam(HUB_PARAM_RECORD_ADDRESS, 1);
}

int32_t ProtocolQueryP2pRes::ParseReply(const uint8_t* data, int32_t length,
                                        QueryP2pResResponse& out) {
  PackageHelper r(const_cast<uint8_t*>(data), length);
  r.PopString(out.cid);
  r.PopValue(out.fileSize);
  r.PopString(out.gcid);
  r.PopValue(out.levelResource);
  r.PopValue(out.peerCount);
  if (r.ErrorOccur()) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  if (out.peerCount > kMaxPeers) return QJ_ERR_HUB_PACKAGE_INVALID;
  // First pass: every announced record lies within the reply.
  const int32_t records = r.Remaining();
  for (uint32_t i = 0; i < out.peerCount; ++i) {
    uint32_t recordLength = 0;
    if (!r.PopValue(recordLength) || recordLength > static_cast<uint32_t>(r.Remaining()) ||
        !r.IgnoreByte(static_cast<int32_t>(recordLength))) {
      return QJ_ERR_HUB_PACKAGE_INVALID;
    }
  }
  if (r.Remaining() > 10) {
    SLOG_INFO(s_logId, "parse QueryBlockRes resp, but last %d bytes is unknowned how to extract",
              r.Remaining());
  }
  // Second pass: each record read within its own length; fields it is too
  // short for keep their defaults.
  r.Retreat(records);
  out.peers.clear();
  out.peers.reserve(out.peerCount);
  for (uint32_t i = 0; i < out.peerCount; ++i) {
    out.peers.emplace_back();
    P2PResourceInfo& peer = out.peers.back();
    peer.ipv6.family = PAL_AF_INET6;
    uint32_t recordLength = 0;
    r.PopValue(recordLength);
    PackageHelper e(r.Position(), static_cast<int32_t>(recordLength));
    uint32_t ipv4 = 0, cdnType = 0;
    uint8_t superNodes = 0, hubByte = 0;
    e.PopString(peer.peerId);
    e.IgnoreString();  // file name
    if (e.PopValue(ipv4)) peer.ipv4 = PAL_IPADDR(ipv4);
    e.PopValue(peer.tcpPortV4);
    e.PopValue(peer.udpPortV4);
    e.PopValue(peer.resLevel);
    e.PopValue(peer.resPriority);
    e.PopValue(peer.capabilityFlag);
    e.PopValue(cdnType);
    e.PopValue(superNodes);
    for (uint8_t k = 0; k < superNodes && !e.ErrorOccur(); ++k) {
      e.IgnoreByte(4 + 2);
      e.IgnoreString();
    }
    e.PopValue(peer.phubPeerSubType);
    if (e.PopValue(hubByte)) peer.hubType = hubByte == 1 ? 2 : 1;
    r.IgnoreByte(static_cast<int32_t>(recordLength));
  }
  uint16_t reportTime = 0;
  int32_t deltaPeers = 0;
  r.PopValue(out.totalPeers);
  r.PopValue(reportTime);
  r.PopValue(deltaPeers);
  out.interval = reportTime;
  out.deltaCount = static_cast<uint32_t>(deltaPeers);
  SLOG_INFO(s_logId,
            "QueryP2pResResponse seq=[%u] fileSize=[%llu] levelResource=[%u] peerNum=[%u] "
            "totalPeers=[%u] "
            "reportTime=[%u] deltaPeers=[%d]",
            out.sequence, static_cast<unsigned long long>(out.fileSize),
            static_cast<unsigned>(out.levelResource), out.peerCount, out.totalPeers,
            static_cast<unsigned>(reportTime), deltaPeers);
  return r.ErrorOccur() ? QJ_ERR_RQ_PACK_PLAIN_ERROR : 0;
}

void ProtocolQueryP2pRes::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  PlainPackCommonField common;
  const int32_t ret =
      ReplyCommonFields(GetAttachedClient(), walk, remain, kCommand + 1, &common, kParseZeroIsOk);
  if (ret != 0) {
    PostQueryFailed(ret);
    return;
  }
  if (!m_response) m_response = new QueryP2pResResponse;
  // A success without a body lacks even the trailer.
  const int32_t parsed =
      remain > 0 ? ParseReply(walk, remain, *m_response) : QJ_ERR_RQ_PACK_PLAIN_ERROR;
  if (parsed == 0) {
    PostQuerySuccess(m_response.get());
  } else {
    PostQueryFailed(parsed);
  }
}

int32_t ProtocolQueryP2pIPv6Res::QueryP2pRes(const std::string& gcid, uint64_t fileSize,
                                             const std::string& token) {
  m_param.gcid = gcid;
  m_param.fileSize = fileSize;
  m_param.jwt = token;
  return Query(&m_param);
}

namespace {

// Calls fn(number, bytes, length) for each length-delimited field of a
// message; false when the bytes are not a message.
template <class Fn>
bool EachBytesField(const uint8_t* p, const uint8_t* end, Fn&& fn) {
  proto_wire::FieldReader r(p, static_cast<size_t>(end - p));
  while (!r.Done()) {
    uint32_t number = 0, wire = 0;
    uint64_t v = 0;
    const uint8_t* b = nullptr;
    size_t n = 0;
    if (!r.Next(number, wire, v, b, n)) return false;
    if (wire == 2) fn(number, b, n);
  }
  return true;
}

// The PeerIP values of a QueryResp's Peers, in order, as the wire carries
// them: the address bytes may hold zeros, which the bindings' text field
// would cut short.
std::vector<std::string> PeerIpBytes(const uint8_t* data, size_t length) {
  std::vector<std::string> out;
  EachBytesField(data, data + length, [&](uint32_t number, const uint8_t* p, size_t n) {
    if (number != 8) return;
    std::string ip;
    EachBytesField(p, p + n, [&](uint32_t inner, const uint8_t* q, size_t m) {
      if (inner == 2) ip.assign(reinterpret_cast<const char*>(q), m);
    });
    out.push_back(std::move(ip));
  });
  return out;
}

}  // namespace

int32_t ProtocolQueryP2pIPv6Res::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<QueryP2pIPv6ResParam*>(param);
  if (!m_response) m_response = new QueryP2pIPv6ResResponse;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  const std::string partnerId =
      std::to_string(info != nullptr ? qj_stat_get_appid(info->GetAppKey().c_str()) : 0);
  const std::string clientVersion = info != nullptr ? info->GetAppVersion() : std::string();
  const P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance();
  const uint32_t capability =
      ptl != nullptr
          ? ptl->GetLocalPeerCapability()
          : static_cast<uint32_t>(PeerCapability::GetLocalDefaultCapability(true, false));
  const uint32_t seq = GetQuerySeq();

  Phub__Gateway__QueryReq req = PHUB__GATEWAY__QUERY_REQ__INIT;
  req.productid = info != nullptr ? info->GetProductFlag() : 0x80000001u;
  req.sdkversion = const_cast<char*>(kHubEngineVersion);
  req.partnerid = const_cast<char*>(partnerId.c_str());
  req.clientversion = const_cast<char*>(clientVersion.c_str());
  req.peerid = const_cast<char*>(peerId.c_str());
  req.gcid.len = p->gcid.size();
  req.gcid.data = reinterpret_cast<uint8_t*>(const_cast<char*>(p->gcid.data()));
  req.filesize = p->fileSize;
  req.peercapability = capability;
  // The hub counts the queries by this value: the header's sequence.
  req.querytimes = seq;
  req.p2pcapability = P2pCapability_get_p2p_capability();
  req.jwt = const_cast<char*>(p->jwt.c_str());
  const std::string message = hubmsg::Pack(&req.base);

  static_assert(kVersion == 1, "the gateway header carries version 1");
  std::string package = GatewayPackage(kCommand, seq, message);
  // The JWT is a credential: it stays out of the log.
  SLOG_INFO(
      s_logId,
      "PeerQuery PtlId=[%llu] version=[%u] command=[%u] seq=[%u] length=[%zu] ProductID=[%u] "
      "SDKVersion=[%s] "
      "PartnerID=[%s] ClientVersion=[%s] PeerID=[%s] GCID=[%s] FileSize=[%llu] PeerCapability=[%u] "
      "QueryTimes=[%u] P2PCapability=[%u]",
      static_cast<unsigned long long>(GetProtocolId()), kVersion, kCommand, seq, message.size(),
      req.productid, kHubEngineVersion, partnerId.c_str(), clientVersion.c_str(), peerId.c_str(),
      cid_to_hex_string_lc(p->gcid).c_str(), static_cast<unsigned long long>(p->fileSize),
      capability, seq, req.p2pcapability);
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolQueryP2pIPv6Res::GetHubClient() {
  // No default IPv6 gateway in this deployment: an empty host leaves the
  // query off.
  const std::string host = HubHost("phub_ipv6_host", "");
  if (host.empty()) return nullptr;
  return HubClientsManager::get(HUB_TYPE_PHUB_IPV6, host, HubPort("phub_ipv6_port", 80),
                                GetProtocolId());
}

void ProtocolQueryP2pIPv6Res::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParamText(HUB_PARAM_URL_PATH, "/query");
  client->SetParam(HUB_PARAM_RECORD_ADDRESS, 1);
  client->SetParam(HUB_PARAM_IPV6_PREFERENCE, 1);
}

int32_t ProtocolQueryP2pIPv6Res::ParsePlainPackage(const uint8_t* data, uint32_t length,
                                                   QueryP2pIPv6ResResponse& out) {
  constexpr uint32_t kHeader = 13;
  if (data == nullptr || length < kHeader + 1) return QJ_ERR_HUB_RESPONSE_INVALID;
  if (length - kHeader > kMaxReplyBytes) {
    SLOG_WARN(s_logId, "PeerQueryResp refused: %u bytes, more than %u", length - kHeader,
              kMaxReplyBytes);
    return QJ_ERR_HUB_RESPONSE_UNREADABLE;
  }
  size_t peers = 0;
  if (hubmsg::CountTopLevelFields(data + kHeader, length - kHeader, {8}, &peers) &&
      peers > kMaxPeers) {
    SLOG_WARN(s_logId, "PeerQueryResp refused: Peers=[%zu], at most %u", peers, kMaxPeers);
    return QJ_ERR_HUB_RESPONSE_UNREADABLE;
  }
  auto resp = hubmsg::Unpack<Phub__Gateway__QueryResp>(phub__gateway__query_resp__descriptor,
                                                       data + kHeader, length - kHeader);
  if (resp == nullptr) return QJ_ERR_HUB_RESPONSE_UNREADABLE;
  out.gcid.assign(reinterpret_cast<const char*>(resp->gcid.data), resp->gcid.len);
  out.fileSize = resp->filesize;
  out.queryInterval = resp->queryinterval;
  out.interval = static_cast<uint16_t>(resp->queryinterval > 0xFFFF ? 0xFFFF : resp->queryinterval);
  out.levelRes = resp->levelres;
  out.totalPeers = resp->totalpeers;
  const int32_t code = hubmsg::EnumValue(resp->code);
  SLOG_INFO(
      s_logId,
      "PeerQueryResp GCID=[%s] FileSize=[%llu] QueryInterval=[%u] LevelRes=[%d] TotalPeers=[%u] "
      "Code=[%d] Peers=[%zu]",
      cid_to_hex_string_lc(out.gcid).c_str(), static_cast<unsigned long long>(out.fileSize),
      out.queryInterval, out.levelRes, out.totalPeers, code, resp->n_peers);
  // E_OK and the two "not found" answers carry peers (or none); any other
  // value, named by the schema or not, is the gateway's failure.
  if (code < PHUB__GATEWAY__ERROR_CODE__E_OK || code > PHUB__GATEWAY__ERROR_CODE__E_NOT_FOUND_PEER)
    return QJ_ERR_RQ_SERVER_FAILED_WITH_CODE;
  const std::vector<std::string> ips = PeerIpBytes(data + kHeader, length - kHeader);
  out.peers.clear();
  for (size_t i = 0; i < resp->n_peers; ++i) {
    const Phub__Gateway__PeerRscInfo* peer = resp->peers[i];
    // PeerIP carries the 16 raw address bytes; a shorter value names no
    // address and the peer is left out.
    const std::string ip = i < ips.size() ? ips[i] : std::string();
    if (ip.size() < 16) {
      SLOG_WARN(s_logId, "PeerQueryResp peer without an IPv6 address skipped, PeerID=[%s]",
                peer->peerid != nullptr ? peer->peerid : "");
      continue;
    }
    P2PResourceInfo info;
    info.peerId = peer->peerid != nullptr ? peer->peerid : "";
    info.ipv6 = PAL_IPADDR(reinterpret_cast<const uint8_t*>(ip.data()));
    info.ipv4 = PAL_IPADDR(static_cast<uint32_t>(0));
    info.tcpPortV6 = static_cast<uint16_t>(peer->tcpport & 0xFFFF);
    info.udpPortV6 = static_cast<uint16_t>(peer->udpport & 0xFFFF);
    info.capabilityFlag = peer->peercapability;
    info.resLevel = 90;
    info.resPriority = 100;
    out.peers.push_back(std::move(info));
  }
  return 0;
}

void ProtocolQueryP2pIPv6Res::OnPlainPackage(const uint8_t* data, uint32_t length) {
  RCPtr<QueryP2pIPv6ResResponse> response(new QueryP2pIPv6ResResponse);
  const int32_t ret = ParsePlainPackage(data, length, *response);
  if (ret != 0) {
    SLOG_WARN(s_logId, "ParsePlainPackage failed, len=%u, ret=%d", length, ret);
    PostQueryFailed(QJ_ERR_HUB_RESPONSE_INVALID);
    return;
  }
  m_response = response;
  PostQuerySuccess(m_response.get());
}

void ProtocolQueryP2pIPv6Res::OnQueryFailed(int32_t code) {
  SLOG_WARN(s_logId, "errorCode:%d", code);
  PostQueryFailed(code);
}

int32_t ProtocolQueryAllPeer::QueryAllPeer(const std::string& cid, const std::string& gcid,
                                           uint64_t fileSize, const std::vector<range>& ranges,
                                           const std::string& requestUrl, uint32_t rangeFlag,
                                           const std::string& jwt, uint64_t appTaskId,
                                           bool canUsePhub, bool canUseDcdn,
                                           const std::string& traceId) {
  m_param.cid = cid;
  m_param.gcid = gcid;
  m_param.fileSize = fileSize;
  m_param.ranges = ranges;
  m_param.requestUrl = requestUrl;
  m_param.rangeFlag = rangeFlag;
  m_param.jwt = jwt;
  m_param.appTaskId = appTaskId;
  m_param.canUsePhub = canUsePhub;
  m_param.canUseDcdn = canUseDcdn;
  m_param.traceId = traceId;
  m_param.version = m_version;
  m_param.ipv6 = m_ipv6;
  m_param.seq = GetQuerySeq();
  return Query(&m_param);
}

int32_t ProtocolDcdnPeerQuery::PeerQuery(const DcdnPeerQueryParam& param) {
  m_param = param;
  if (!m_response) m_response = new DcdnPeerQueryResponse;
  return Query(&m_param);
}

DcdnManger::~DcdnManger() { StopQueryDcdn(); }

int32_t DcdnManger::StartQueryDcdn(const DcdnPeerQueryParam& param) {
  m_param.cid = param.cid;
  m_param.gcid = param.gcid;
  m_param.fileSize = param.fileSize;
  m_param.productType = param.productType;
  m_param.requestUrl = param.requestUrl;
  m_param.requestFilename = param.requestFilename;
  m_param.ranges = param.ranges;
  m_param.jwt = param.jwt;
  m_param.infoHash = param.infoHash;
  m_param.downloadID = param.downloadID;
  ++m_param.queryTimes;
  if (m_query == nullptr) {
    m_query = new ProtocolDcdnPeerQuery(this);
    m_query->SetReportID(m_reportId);
  }
  return m_query->PeerQuery(m_param);
}

void DcdnManger::StopQueryDcdn() {
  delete m_query;
  m_query = nullptr;
}

void DcdnManger::OnQuerySuccess(IHubProtocol* querier, ProtocolResponse* response) {
  if (querier == nullptr || querier->GetProtocolType() != kProtocolDcdnPeerQuery) return;
  // The answer must outlive the query object that holds it.
  RCPtr<ProtocolResponse> keep(response);
  auto* answer = static_cast<DcdnPeerQueryResponse*>(response);
  StopQueryDcdn();
  std::vector<P2PResourceInfo*> peers = answer->PeerPointers();
  m_event->OnQueryDcdnCallBack(0, peers, m_param.gcid, m_param.fileSize, answer->p2pID,
                               answer->reportTime, static_cast<uint32_t>(answer->deltaDcdnPeer),
                               answer->zorezARIRTargetSpeed, answer->globalTargetSpeed);
}

void DcdnManger::OnQueryFailed(IHubProtocol* querier, int code) {
  if (querier == nullptr || querier->GetProtocolType() != kProtocolDcdnPeerQuery) return;
  StopQueryDcdn();
  std::vector<P2PResourceInfo*> none;
  m_event->OnQueryDcdnCallBack(code, none, m_param.gcid, m_param.fileSize, 0, 0, 0, 0, 0);
}
