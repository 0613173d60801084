// The DCDN peer query's package and reply (ProtocolDcdnPeerQuery): command
// 91 in framing B to the DCDN hub, and the edge peers of its reply 92.
#include "data_pipe/http_log_text.h"
#include "data_pipe/p2p_ptl_module.h"
#include "hub_client/hub_client.h"
#include "query/hub_clients_manager.h"
#include "query/hub_package.h"
#include "query/p2sp_hub_commands.h"
#include "utility/global_info.h"
#include "utility/pal_number_hex.h"
#include "utility/pal_socket.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("DcdnPeerQuery");

// The fixed part of the body: everything but the 17 strings' bytes and the
// ranges.
constexpr uint32_t kFixedBodyBytes = 130;

}  // namespace

int32_t ProtocolDcdnPeerQuery::SetQueryParam(ProtocolParam* param) {
  if (!m_response) return QJ_ERR_NO_BUFFER_MEMORY;
  auto* p = static_cast<DcdnPeerQueryParam*>(param);
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance();
  p->peerCapability =
      ptl != nullptr
          ? ptl->GetLocalPeerCapability()
          : static_cast<uint32_t>(PeerCapability::GetLocalDefaultCapability(true, false));
  p->natType = ptl != nullptr ? ptl->GetNatCheckType() : 0;
  p->p2pCapability = P2pCapability_get_p2p_capability();
  if (ptl != nullptr && ptl->IsUPnPToWan()) {
    p->upnpIP = ptl->GetUPnPIP();
    p->upnpPort = ptl->GetUPnPPort();
  }
  p->userid = info != nullptr ? info->GetUserId() : std::string();
  p->productVersion = info != nullptr ? info->GetAppVersion() : std::string();
  p->clientIP = ptl != nullptr ? ptl->GetExternalIP() : 0;
  p->clientName = info != nullptr ? info->GetAppName() : std::string();
  const std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  const uint32_t localIp = pal_get_local_ip();

  const size_t strings =
      peerId.size() + p->cid.size() + p->gcid.size() + p->userid.size() + p->tpVersion.size() +
      p->productVersion.size() + p->productType.size() + p->reserved3.size() + p->reserved5.size() +
      p->requestUrl.size() + p->requestFilename.size() + p->reserved6.size() + p->reserved7.size() +
      p->jwt.size() + p->infoHash.size() + p->downloadID.size() + p->clientName.size();
  const uint64_t body = strings + 16ull * p->ranges.size() + kFixedBodyBytes;
  if (body > 0x7FFFFFF0u) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  const uint32_t bodyLength = static_cast<uint32_t>(body);
  std::string package(bodyLength + 12, '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  const uint32_t seq = GetQuerySeq();
  m_response->sequence = seq;
  wh.PushValue(kVersion);
  wh.PushValue(seq);
  wh.PushValue(bodyLength);
  wh.PushValue(kCommand);
  wh.PushString(peerId);
  wh.PushString(p->cid);
  wh.PushValue(p->fileSize);
  wh.PushString(p->gcid);
  wh.PushValue(p->peerCapability);
  wh.PushValue(localIp);
  wh.PushValue(p->natType);
  wh.PushValue(p->p2pCapability);
  wh.PushValue(p->upnpIP);
  wh.PushValue(p->upnpPort);
  wh.PushString(p->userid);
  wh.PushString(p->tpVersion);
  wh.PushString(p->productVersion);
  wh.PushString(p->productType);
  wh.PushValue(p->reserved1);
  wh.PushValue(p->reserved2);
  wh.PushString(p->reserved3);
  wh.PushValue(p->reserved4);
  wh.PushString(p->reserved5);
  wh.PushString(p->requestUrl);
  wh.PushString(p->requestFilename);
  wh.PushString(p->reserved6);
  wh.PushString(p->reserved7);
  wh.PushValue(p->clientIP);
  wh.PushValue(static_cast<uint32_t>(p->ranges.size()));
  for (const range& r : p->ranges) {
    wh.PushValue(r.pos);
    wh.PushValue(r.len);
  }
  wh.PushString(p->jwt);
  wh.PushString(p->infoHash);
  wh.PushString(p->downloadID);
  wh.PushValue(p->queryTimes);
  wh.PushString(p->clientName);
  // The access token is a credential: it stays out of the log, and so do
  // the URL's user information and query.
  SLOG_INFO(
      s_logId,
      "DcdnPeerQueryParam PtlId=[%llu] seq=[%u] cid=[%s] gcid=[%s] fileSize=[%llu] "
      "peerCapability=[%u] "
      "natType=[%u] p2pCapability=[%u] upnpIP=[%u] upnpPort=[%u] userid=[%s] tpVersion=[%s] "
      "productType=[%s] productVersion=[%s] requestUrl=[%s] requestFilename=[%s] clientIP=[%u] "
      "uncompleteRangesSize=[%zu] infoHash=[%s] downloadID=[%s] queryTimes=[%u] clientName=[%s]",
      static_cast<unsigned long long>(GetProtocolId()), seq, cid_to_hex_string_lc(p->cid).c_str(),
      cid_to_hex_string_lc(p->gcid).c_str(), static_cast<unsigned long long>(p->fileSize),
      p->peerCapability, p->natType, p->p2pCapability, p->upnpIP, p->upnpPort, p->userid.c_str(),
      p->tpVersion.c_str(), p->productType.c_str(), p->productVersion.c_str(),
      UrlForLog(p->requestUrl).c_str(), p->requestFilename.c_str(), p->clientIP, p->ranges.size(),
      cid_to_hex_string_lc(p->infoHash).c_str(), p->downloadID.c_str(), p->queryTimes,
      p->clientName.c_str());
  for (const range& r : p->ranges) {
    SLOG_INFO(s_logId, "pos=[%llu] length=[%llu]", static_cast<unsigned long long>(r.pos),
              static_cast<unsigned long long>(r.len));
  }
  if (wh.ErrorOccur() || wh.Remaining() != 0) {
    SLOG_ERROR(s_logId, "ProtocolDcdnPeerQuery::SetQueryParam wh.ErrorOccur, PtlId=[%llu]",
               static_cast<unsigned long long>(GetProtocolId()));
    return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  }
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolDcdnPeerQuery::GetHubClient() {
  // No default DCDN hub in this deployment: an empty host leaves the query
  // off.
  const std::string host = HubHost("dcdn_peer_query_host", "");
  if (host.empty()) return nullptr;
  return HubClientsManager::get(HUB_TYPE_SHUB, host, HubPort("dcdn_peer_query_port", 80),
                                GetProtocolId());
}

void ProtocolDcdnPeerQuery::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParam(HUB_PARAM_RSA_KEY_WRAP, 0);
  client->SetParam(HUB_PARAM_PROTOCOL_VERSION, kVersion);
  client->SetParam(HUB_PARAM_RECORD_ADDRESS, 1);
}

int32_t ProtocolDcdnPeerQuery::ParseReply(const uint8_t* data, int32_t length,
                                          DcdnPeerQueryResponse& out) {
  PackageHelper r(const_cast<uint8_t*>(data), length);
  r.PopString(out.cid);
  r.PopValue(out.fileSize);
  r.PopString(out.gcid);
  r.PopValue(out.dcdnPeerResNum);
  out.peers.clear();
  // Each record consumes at least its length word, so the data bounds the
  // loop whatever the count announces.
  for (uint32_t i = 0; i < out.dcdnPeerResNum && !r.ErrorOccur(); ++i) {
    out.peers.emplace_back();
    P2PResourceInfo& peer = out.peers.back();
    peer.ipv6.family = PAL_AF_INET6;
    int32_t recordLength = 0;
    if (!r.PopValue(recordLength)) break;
    const int32_t before = r.Remaining();
    uint32_t ipv4 = 0;
    r.PopString(peer.peerId);
    if (r.PopValue(ipv4)) peer.ipv4 = PAL_IPADDR(ipv4);
    r.PopValue(peer.tcpPortV4);
    r.PopValue(peer.udpPortV4);
    r.PopValue(peer.resLevel);
    r.PopValue(peer.resPriority);
    r.PopValue(peer.capabilityFlag);
    r.PopValue(peer.dcdnPeerType);
    if (r.ErrorOccur()) break;
    const int64_t consumed = static_cast<int64_t>(before) - r.Remaining();
    if (consumed < recordLength) {
      r.IgnoreByte(static_cast<int32_t>(recordLength - consumed));
    } else if (consumed > recordLength) {
      break;
    }
  }
  uint16_t delta = 0;
  r.PopValue(out.p2pID);
  r.PopValue(out.reportTime);
  r.PopValue(out.totalDcdnPeer);
  r.PopValue(delta);
  out.deltaDcdnPeer = static_cast<int16_t>(delta);
  r.PopValue(out.zorezARIRTargetSpeed);
  r.PopValue(out.globalTargetSpeed);
  SLOG_INFO(
      s_logId,
      "DcdnPeerQueryResponse: cid=[%s] gcid=[%s] fileSize=[%llu] p2pID=[%llu] reportTime=[%u] "
      "totalDcdnPeer=[%u] deltaDcdnPeer=[%d] zorezARIRTargeSpeed=[%u] globalTargetSpeed=[%u] "
      "dcdnPeerResNum=[%u]",
      cid_to_hex_string_lc(out.cid).c_str(), cid_to_hex_string_lc(out.gcid).c_str(),
      static_cast<unsigned long long>(out.fileSize), static_cast<unsigned long long>(out.p2pID),
      static_cast<unsigned>(out.reportTime), static_cast<unsigned>(out.totalDcdnPeer),
      static_cast<int>(out.deltaDcdnPeer), out.zorezARIRTargetSpeed, out.globalTargetSpeed,
      out.dcdnPeerResNum);
  for (const P2PResourceInfo& peer : out.peers) {
    SLOG_INFO(s_logId,
              "\tpeerId=[%s] ip=[%s] tcpPort=[%u] udpPort=[%u] resLevel=[%u] resPriority=[%u] "
              "capabilityFlag=[%u] dcdnPeerType=[%u]",
              peer.peerId.c_str(), peer.ipv4.toString().c_str(), peer.tcpPortV4, peer.udpPortV4,
              static_cast<unsigned>(peer.resLevel), static_cast<unsigned>(peer.resPriority),
              peer.capabilityFlag, peer.dcdnPeerType);
  }
  return r.ErrorOccur() ? QJ_ERR_RQ_PACK_PLAIN_ERROR : 0;
}

void ProtocolDcdnPeerQuery::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  PlainPackCommonField common;
  IHubClient* client = GetAttachedClient();
  const int32_t ret =
      client != nullptr
          ? client->ParsePlainPackCommonField(walk, remain, kCommand + 1, &common, kParseZeroIsOk)
          : ParsePlainPackCommonField(walk, remain, kCommand + 1, &common, kParseZeroIsOk);
  if (ret != 0) {
    PostQueryFailed(ret);
    return;
  }
  RCPtr<DcdnPeerQueryResponse> response(new DcdnPeerQueryResponse);
  response->sequence = m_response ? m_response->sequence : 0;
  const int32_t parsed = ParseReply(walk, remain, *response);
  if (parsed != 0) {
    PostQueryFailed(parsed);
    return;
  }
  m_response = response;
  PostQuerySuccess(m_response.get());
}
