#include "query/ping_ipv6_protocols.h"

#include <arpa/inet.h>

#include <atomic>

#include "data_pipe/p2p_ptl_module.h"
#include "hub_client/hub_client.h"
#include "qj_stat/stat_appid.h"
#include "query/hub_clients_manager.h"
#include "query/hub_messages.h"
#include "query/hub_package.h"
#include "query/p2sp_hub_commands.h"
#include "utility/global_info.h"
#include "utility/permission_control.h"
#include "utility/proto_wire.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("PingIPv6");

constexpr uint32_t kHeader = 13;
constexpr uint16_t kPingPort = 3076;
constexpr int32_t kFamilyIPv6 = 30;

std::atomic<uint32_t> s_pingSeq{0};
std::atomic<uint32_t> s_logoutSeq{0};

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The raw bytes of ClientIP (field 3): the bindings' text field would cut
// an address holding a zero byte.
std::string ClientIpBytes(const uint8_t* data, size_t length) {
  std::string ip;
  proto_wire::FieldReader r(data, length);
  while (!r.Done()) {
    uint32_t number = 0, wire = 0;
    uint64_t v = 0;
    const uint8_t* b = nullptr;
    size_t n = 0;
    if (!r.Next(number, wire, v, b, n)) break;
    if (number == 3 && wire == 2) ip.assign(reinterpret_cast<const char*>(b), n);
  }
  return ip;
}

std::string PeerId() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? info->GetPeerid() : std::string();
}

}  // namespace

uint32_t ProtocolPingIPv6::LastSeq() { return s_pingSeq.load(); }
uint32_t ProtocolLogoutIPv6::LastSeq() { return s_logoutSeq.load(); }
void ProtocolPingIPv6::ResetSequences() {
  s_pingSeq = 0;
  s_logoutSeq = 0;
}

int32_t ProtocolPingIPv6::Ping(PingIPv6Param* param) {
  if (!m_response) m_response = new PingIPv6Response;
  return Query(param);
}

int32_t ProtocolPingIPv6::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<PingIPv6Param*>(param);
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string peerId = PeerId();
  const std::string partnerId =
      std::to_string(info != nullptr ? qj_stat_get_appid(info->GetAppKey().c_str()) : 0);
  const std::string clientVersion = info != nullptr ? info->GetAppVersion() : std::string();
  const P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance();
  Phub__Ping__PingReq req = PHUB__PING__PING_REQ__INIT;
  req.productid = info != nullptr ? info->GetProductFlag() : 0x80000001u;
  req.sdkversion = const_cast<char*>(kHubEngineVersion);
  req.partnerid = const_cast<char*>(partnerId.c_str());
  req.clientversion = const_cast<char*>(clientVersion.c_str());
  req.peerid = const_cast<char*>(peerId.c_str());
  req.tcpport = p->tcpUploadListenPort;
  req.udpport = p->udpUploadListenPort;
  req.downloadingspeed = p->downloadingSpeed;
  req.uploadingspeed = p->uploadingSpeed;
  req.maxdownloadspeed = p->maxDownloadSpeed;
  req.maxuploadspeed = p->maxUploadSpeed;
  req.curconnnum = p->currentConnectionNum;
  req.maxconnnum = p->maxConnectionNum;
  req.peercapability =
      ptl != nullptr
          ? ptl->GetLocalPeerCapability()
          : static_cast<uint32_t>(PeerCapability::GetLocalDefaultCapability(true, false));
  const uint32_t seq = ++s_pingSeq;
  const std::string message = hubmsg::Pack(&req.base);
  SLOG_INFO(s_logId,
            "PeerQuery PtlId=[%llu] seq=[%u] ProductID=[%u] SDKVersion=[%s] PartnerID=[%s] "
            "ClientVersion=[%s] "
            "PeerID=[%s] TCPPort=[%u] UDPPort=[%u] DownloadingSpeed=[%u] UploadingSpeed=[%u] "
            "MaxDownloadSpeed=[%u] "
            "MaxUploadSpeed=[%u] CurConnNum=[%u] MaxConnNum=[%u] PeerCapability=[%u]",
            static_cast<unsigned long long>(GetProtocolId()), seq, req.productid, kHubEngineVersion,
            partnerId.c_str(), clientVersion.c_str(), peerId.c_str(), req.tcpport, req.udpport,
            req.downloadingspeed, req.uploadingspeed, req.maxdownloadspeed, req.maxuploadspeed,
            req.curconnnum, req.maxconnnum, req.peercapability);
  SetPlainPack(GatewayPackage(kCommand, seq, message));
  return 0;
}

IHubClient* ProtocolPingIPv6::GetHubClient() {
  return HubClientsManager::get(HUB_TYPE_UDP, HubHost("ping_ipv6_host", ""),
                                HubPort("ping_ipv6_port", kPingPort), GetProtocolId(), kFamilyIPv6);
}

void ProtocolPingIPv6::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_TIMEOUT, 10000);
  client->SetParam(HUB_PARAM_RETRIES, 0);
}

int32_t ProtocolPingIPv6::ParsePlainPackage(const uint8_t* data, uint32_t length,
                                            PingIPv6Response& out, uint64_t protocolId) {
  if (data == nullptr || length < kHeader + 1) return QJ_ERR_HUB_RESPONSE_INVALID;
  const uint32_t version = Le32(data), seq = Le32(data + 5), bodyLength = Le32(data + 9);
  const uint8_t command = data[4];
  auto resp = hubmsg::Unpack<Phub__Ping__PingResp>(phub__ping__ping_resp__descriptor,
                                                   data + kHeader, length - kHeader);
  if (resp == nullptr) return QJ_ERR_HUB_RESPONSE_INVALID;
  const int32_t code = hubmsg::EnumValue(resp->code);
  out.pingInterval = resp->pinginterval;
  out.clientIP.clear();
  // Exactly the 16 bytes of an address make one; anything else gives none
  // (no byte past the field is read).
  const std::string ip = ClientIpBytes(data + kHeader, length - kHeader);
  if (ip.size() == 16) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (inet_ntop(AF_INET6, ip.data(), text, sizeof(text)) != nullptr) out.clientIP = text;
  }
  SLOG_INFO(s_logId,
            "PingResp PtlId=[%llu] version=[%u] command=[%u] seq=[%u] length=[%u] code=[%d] "
            "interval=[%u] ip=[%s]",
            static_cast<unsigned long long>(protocolId), version, static_cast<unsigned>(command),
            seq, bodyLength, code, out.pingInterval, out.clientIP.c_str());
  return code == PHUB__PING__ERROR_CODE__E_OK ? 0 : QJ_ERR_HUB_RESPONSE_INVALID;
}

void ProtocolPingIPv6::OnPlainPackage(const uint8_t* data, uint32_t length) {
  if (!m_response) m_response = new PingIPv6Response;
  const int32_t ret = ParsePlainPackage(data, length, *m_response, GetProtocolId());
  if (ret != 0) {
    SLOG_WARN(s_logId, "ParsePlainPackage failed, PtlId=[%llu], len=%u, ret=%d",
              static_cast<unsigned long long>(GetProtocolId()), length, ret);
    PostQueryFailed(QJ_ERR_HUB_RESPONSE_INVALID);
    return;
  }
  PostQuerySuccess(m_response.get());
}

void ProtocolPingIPv6::OnQueryFailed(int32_t code) {
  SLOG_WARN(s_logId, "PtlId=[%llu], errorCode:%d", static_cast<unsigned long long>(GetProtocolId()),
            code);
  PostQueryFailed(code);
}

int32_t ProtocolLogoutIPv6::Logout() { return Query(&m_param); }

int32_t ProtocolLogoutIPv6::SetQueryParam(ProtocolParam*) {
  const std::string peerId = PeerId();
  Phub__Ping__Logout req = PHUB__PING__LOGOUT__INIT;
  req.peerid = const_cast<char*>(peerId.c_str());
  const uint32_t seq = ++s_logoutSeq;
  SLOG_INFO(s_logId, "Logout PtlId=[%llu] seq=[%u] PeerID=[%s]",
            static_cast<unsigned long long>(GetProtocolId()), seq, peerId.c_str());
  SetPlainPack(GatewayPackage(kCommand, seq, hubmsg::Pack(&req.base)));
  return 0;
}

IHubClient* ProtocolLogoutIPv6::GetHubClient() {
  return HubClientsManager::get(HUB_TYPE_UDP, HubHost("ping_ipv6_host", ""),
                                HubPort("ping_ipv6_port", kPingPort), GetProtocolId(), kFamilyIPv6);
}

void ProtocolLogoutIPv6::OnQueryFailed(int32_t code) {
  SLOG_WARN(s_logId, "PtlId=[%llu] errorCode:%d", static_cast<unsigned long long>(GetProtocolId()),
            code);
  PostQueryFailed(code);
}
