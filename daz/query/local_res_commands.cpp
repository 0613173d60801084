#include "query/local_res_commands.h"

#include "hub_client/hub_client.h"
#include "query/hub_clients_manager.h"
#include "dl_downloadlib/utility/hub_constants.h"
#include "query/hub_messages.h"
#include "query/hub_package.h"
#include "query/p2sp_hub_commands.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/pal_number_hex.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("LocalResCommands");

constexpr uint32_t kReleaseId = 3409874;
constexpr uint32_t kGatewayHeader = 13;

std::string Host(const std::string& key) {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  return setting != nullptr ? setting->GetString(hubconst::kSection, key, "") : std::string();
}

uint16_t Port(const std::string& key, int32_t def) {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  int32_t port = setting != nullptr ? setting->GetInt32(hubconst::kSection, key, def) : def;
  if (port <= 0 || port > 65535) port = def;
  return static_cast<uint16_t>(port);
}

std::string PeerId() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? info->GetPeerid() : std::string();
}

// The framing B header; the body length counts everything after it.
void PushFramingB(PackageHelper& wh, uint32_t version, uint32_t seq, uint32_t bodyLength,
                  uint8_t command) {
  wh.PushValue(version);
  wh.PushValue(seq);
  wh.PushValue(bodyLength);
  wh.PushValue(command);
}

// A framing B package of bodyLength bytes after the header: fill writes the
// body. 115016 (package left empty) unless the body fills it exactly.
template <class Fill>
int32_t FramingBPackage(uint32_t version, uint32_t seq, size_t bodyLength, uint8_t command,
                        std::string& package, Fill fill) {
  std::string out(bodyLength + 12, '\0');
  PackageHelper wh(out.data(), static_cast<int32_t>(out.size()));
  PushFramingB(wh, version, seq, static_cast<uint32_t>(bodyLength), command);
  fill(wh);
  if (wh.ErrorOccur() || wh.Remaining() != 0) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  package = std::move(out);
  return 0;
}

void SetUpFramingBClient(IHubClient* client, uint32_t version) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParam(HUB_PARAM_PROTOCOL_VERSION, version);
}

uint16_t RedirectPort(uint32_t port) {
  return static_cast<uint16_t>(port > 0 && port <= 65535 ? port : 80);
}

// The common-field check through the attached client.
int32_t CommonFields(IHubProtocol* self, const uint8_t*& walk, int32_t& remain, uint32_t expected,
                     int32_t bits) {
  PlainPackCommonField common;
  return ReplyCommonFields(self->GetAttachedClient(), walk, remain, expected, &common, bits);
}

// The common fields of a reply that carries a body: walk and remain are left
// on the body. Otherwise the failure is posted (code 0 for a reply that ends
// after the common fields) and false returned.
bool ReplyBody(IHubProtocol* self, const uint8_t* data, uint32_t length, uint32_t expected,
               int32_t bits, const uint8_t*& walk, int32_t& remain) {
  walk = data;
  remain = static_cast<int32_t>(length);
  const int32_t ret = CommonFields(self, walk, remain, expected, bits);
  if (ret != 0 || remain <= 0) {
    self->PostQueryFailed(ret);
    return false;
  }
  return true;
}

// A reply of the common fields only, zero result accepted.
void PostAck(IHubProtocol* self, const uint8_t* data, uint32_t length, uint32_t expected,
             RCPtr<ProtocolResponse>& response) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  const int32_t ret = CommonFields(self, walk, remain, expected, kParseZeroIsOk);
  if (ret != 0 || remain < 0) {
    self->PostQueryFailed(ret != 0 ? ret : QJ_ERR_RQ_PACK_PLAIN_ERROR);
    return;
  }
  if (!response) response = new ProtocolResponse;
  self->PostQuerySuccess(response.get());
}

IHubClient* PeerHubClient(uint64_t id) {
  // No default peer hub in this deployment: an empty host leaves it off.
  const std::string host = Host("phub_host");
  return HubClientsManager::get(HUB_TYPE_SHUB, host, Port("phub_port", 80), id);
}

IHubClient* GatewayClient(uint64_t id) {
  const std::string host = Host("phub_ipv6_host");
  return HubClientsManager::get(HUB_TYPE_PHUB_IPV6, host, Port("phub_ipv6_port", 80), id);
}

void SetUpGatewayClient(IHubClient* client, const char* path, uint64_t preference) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParamText(HUB_PARAM_URL_PATH, path);
  client->SetParam(HUB_PARAM_IPV6_PREFERENCE, preference);
}

Phub__Gateway__ResourceInfo* ResourceInfos(const std::vector<PeerRC>& list,
                                           std::vector<Phub__Gateway__ResourceInfo>& store,
                                           std::vector<Phub__Gateway__ResourceInfo*>& pointers) {
  store.assign(list.size(), PHUB__GATEWAY__RESOURCE_INFO__INIT);
  pointers.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    store[i].gcid.len = list[i].m_gcid.size();
    store[i].gcid.data = reinterpret_cast<uint8_t*>(const_cast<char*>(list[i].m_gcid.data()));
    store[i].filesize = list[i].m_file_size;
    pointers.push_back(&store[i]);
  }
  return store.empty() ? nullptr : store.data();
}

// A gateway reply: 0, or 115010 logged.
int32_t CheckGatewayReply(const uint8_t* data, uint32_t length, uint8_t command,
                          NeedReportIPv6RCListResponse* need) {
  const int32_t ret = localres::ParseGatewayReply(data, length, command, need);
  if (ret != 0) SLOG_WARN(s_logId, "ParsePlainPackage failed, len=%u, ret=%d", length, ret);
  return ret;
}

// The gateway's report and delete replies carry no more than the result.
void PostGatewayAck(IHubProtocol* self, const uint8_t* data, uint32_t length, uint8_t command,
                    RCPtr<ProtocolResponse>& response) {
  if (CheckGatewayReply(data, length, command, nullptr) != 0) {
    self->PostQueryFailed(QJ_ERR_HUB_RESPONSE_INVALID);
    return;
  }
  if (!response) response = new ProtocolResponse;
  self->PostQuerySuccess(response.get());
}

void PostGatewayFailure(IHubProtocol* self, int32_t code) {
  SLOG_WARN(s_logId, "errorCode:%d", code);
  self->PostQueryFailed(code);
}

}  // namespace

void LocalResParam::OutputLog() { SLOG_INFO(s_logId, "%s", line.c_str()); }

// --- Reply bodies ---

namespace localres {

int32_t ParseIsRCOnlineBody(const uint8_t* data, int32_t length, IsRCOnlineResponse& out) {
  if (length <= 0) return 0;
  PackageHelper r(const_cast<uint8_t*>(data), length);
  if (!r.PopValue(out.shouldReportRCList)) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  return 0;
}

int32_t ParseNeedSyncBody(const uint8_t* data, int32_t length, NeedSyncLocalResResponse& out) {
  PackageHelper r(const_cast<uint8_t*>(data), length);
  r.PopValue(out.m_controlFlag);
  r.PopString(out.m_host);
  r.PopValue(out.m_port);
  return r.ErrorOccur() ? QJ_ERR_RQ_PACK_PLAIN_ERROR : 0;
}

int32_t ParseQueryLocalResBody(const uint8_t* data, int32_t length, std::string& peerId,
                               QueryLocalResResponse& out) {
  PackageHelper r(const_cast<uint8_t*>(data), length);
  r.PopString(peerId);
  r.PopValue(out.format);
  r.PopString(out.blob);
  return r.ErrorOccur() ? QJ_ERR_RQ_PACK_PLAIN_ERROR : 0;
}

int32_t ParseGatewayReply(const uint8_t* data, uint32_t length, uint8_t command,
                          NeedReportIPv6RCListResponse* need) {
  if (data == nullptr || length < kGatewayHeader) return QJ_ERR_HUB_RESPONSE_INVALID;
  PackageHelper r(const_cast<uint8_t*>(data), static_cast<int32_t>(kGatewayHeader));
  uint32_t version = 0, seq = 0, bodyLength = 0;
  uint8_t cmd = 0;
  r.PopValue(version);
  r.PopValue(cmd);
  r.PopValue(seq);
  r.PopValue(bodyLength);
  SLOG_INFO(s_logId, "gateway reply of %u: version=%u command=%u seq=%u length=%u",
            static_cast<unsigned>(command), version, static_cast<unsigned>(cmd), seq, bodyLength);
  if (need != nullptr) {
    need->errcode = 0;
    need->isfullreport = 0;
  }
  if (bodyLength == 0 || length == kGatewayHeader) return 0;
  const uint8_t* body = data + kGatewayHeader;
  const size_t n = length - kGatewayHeader;
  int32_t err = 0;
  if (need != nullptr) {
    auto resp = hubmsg::Unpack<Phub__Gateway__ResNeedReportResp>(
        phub__gateway__res_need_report_resp__descriptor, body, n);
    if (resp == nullptr) return QJ_ERR_HUB_RESPONSE_INVALID;
    need->errcode = hubmsg::EnumValue(resp->err);
    need->isfullreport = static_cast<int32_t>(resp->isfullreport);
    err = need->errcode;
  } else if (command == HubReportIPv6RCList::kCommand) {
    auto resp = hubmsg::Unpack<Phub__Gateway__ReportResResp>(
        phub__gateway__report_res_resp__descriptor, body, n);
    if (resp == nullptr) return QJ_ERR_HUB_RESPONSE_INVALID;
    err = hubmsg::EnumValue(resp->err);
  } else {
    auto resp = hubmsg::Unpack<Phub__Gateway__DeleteResResp>(
        phub__gateway__delete_res_resp__descriptor, body, n);
    if (resp == nullptr) return QJ_ERR_HUB_RESPONSE_INVALID;
    err = hubmsg::EnumValue(resp->err);
  }
  // Any value but E_OK, named by the schema or not, refuses the reply.
  if (err != 0) {
    SLOG_WARN(s_logId, "gateway reply of %u refused, err=%d", static_cast<unsigned>(command), err);
    return QJ_ERR_HUB_RESPONSE_INVALID;
  }
  return 0;
}

}  // namespace localres

// --- The cid-data hub ---

HubNeedSyncLocalRes::HubNeedSyncLocalRes(IQueryHubEvent* owner)
    : ProtocolNeedSyncLocalRes(owner),
      m_host(HubHost("cidstore_host", "")),
      m_port(HubPort("cidstore_port", 80)) {}

int32_t HubNeedSyncLocalRes::NeedSyncLocalRes(uint32_t record_count) {
  m_count = record_count;
  m_param.line = "NeedSyncLocalResParam: RC Count=" + std::to_string(record_count);
  return Query(&m_param);
}

int32_t HubNeedSyncLocalRes::SetQueryParam(ProtocolParam*) {
  m_response = new NeedSyncLocalResResponse;
  m_response->result = 255;
  const std::string peerId = PeerId();
  std::string package;
  const int32_t ret = FramingBPackage(kVersion, GetQuerySeq(), 13 + peerId.size(), kCommand,
                                      package, [&](PackageHelper& wh) {
                                        wh.PushString(peerId);
                                        wh.PushValue(kReleaseId);
                                        wh.PushValue(m_count);
                                      });
  if (ret == 0) SetPlainPack(std::move(package));
  return ret;
}

IHubClient* HubNeedSyncLocalRes::GetHubClient() {
  return HubClientsManager::get(HUB_TYPE_SHUB, m_host, m_port, GetProtocolId());
}

void HubNeedSyncLocalRes::InitSetClient(IHubClient* client) {
  SetUpFramingBClient(client, kVersion);
}

void HubNeedSyncLocalRes::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = nullptr;
  int32_t remain = 0;
  if (!ReplyBody(this, data, length, kCommand + 1, 0, walk, remain)) return;
  if (!m_response) m_response = new NeedSyncLocalResResponse;
  m_response->result = 1;
  const int32_t parsed = localres::ParseNeedSyncBody(walk, remain, *m_response);
  if (parsed != 0) {
    PostQueryFailed(parsed);
    return;
  }
  SLOG_INFO(s_logId, "NeedSyncLocalResResponse: controlFlag=%u host=%s port=%u",
            m_response->m_controlFlag, m_response->m_host.c_str(), m_response->m_port);
  PostQuerySuccess(m_response.get());
}

HubQueryLocalRes::HubQueryLocalRes(IQueryHubEvent* owner)
    : ProtocolQueryLocalRes(owner),
      m_host(HubHost("cidstore_host", "")),
      m_port(HubPort("cidstore_port", 80)) {}

void HubQueryLocalRes::DoRedirect(const std::string& host, uint32_t port) {
  m_host = host;
  m_port = RedirectPort(port);
}

int32_t HubQueryLocalRes::QueryLocalRes() {
  m_param.line = "QueryLocalResParam: product_releaseid=3409874";
  return Query(&m_param);
}

int32_t HubQueryLocalRes::SetQueryParam(ProtocolParam*) {
  m_response = new QueryLocalResResponse;
  m_response->result = 255;
  const std::string peerId = PeerId();
  std::string package;
  const int32_t ret = FramingBPackage(kVersion, GetQuerySeq(), 9 + peerId.size(), kCommand, package,
                                      [&](PackageHelper& wh) {
                                        wh.PushString(peerId);
                                        wh.PushValue(kReleaseId);
                                      });
  if (ret == 0) SetPlainPack(std::move(package));
  return ret;
}

IHubClient* HubQueryLocalRes::GetHubClient() {
  return HubClientsManager::get(HUB_TYPE_SHUB, m_host, m_port, GetProtocolId());
}

void HubQueryLocalRes::InitSetClient(IHubClient* client) { SetUpFramingBClient(client, kVersion); }

void HubQueryLocalRes::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = nullptr;
  int32_t remain = 0;
  if (!ReplyBody(this, data, length, kCommand + 1, 0, walk, remain)) return;
  if (!m_response) m_response = new QueryLocalResResponse;
  m_response->result = 1;
  std::string peerId;
  const int32_t parsed = localres::ParseQueryLocalResBody(walk, remain, peerId, *m_response);
  if (parsed != 0) {
    PostQueryFailed(parsed);
    return;
  }
  SLOG_INFO(s_logId, "QueryLocalResResponse: m_result=1 m_peerid=%s m_fileFormat=%u",
            peerId.c_str(), static_cast<unsigned>(m_response->format));
  PostQuerySuccess(m_response.get());
}

HubReportLocalRes::HubReportLocalRes(IQueryHubEvent* owner)
    : ProtocolReportLocalRes(owner),
      m_host(HubHost("cidstore_host", "")),
      m_port(HubPort("cidstore_port", 80)) {}

void HubReportLocalRes::DoRedirect(const std::string& host, uint32_t port) {
  m_host = host;
  m_port = RedirectPort(port);
}

int32_t HubReportLocalRes::ReportLocalRes(uint8_t format, const std::string& blob,
                                          uint32_t record_count) {
  m_format = format;
  m_blob = blob;
  m_count = record_count;
  m_param.line = "ReportLocalResParam: mode=" + std::to_string(format) +
                 " count=" + std::to_string(record_count) +
                 " length=" + std::to_string(blob.size());
  return Query(&m_param);
}

int32_t HubReportLocalRes::SetQueryParam(ProtocolParam*) {
  const std::string peerId = PeerId();
  std::string package;
  const int32_t ret = FramingBPackage(kVersion, GetQuerySeq(), 18 + peerId.size() + m_blob.size(),
                                      kCommand, package, [&](PackageHelper& wh) {
                                        wh.PushString(peerId);
                                        wh.PushValue(kReleaseId);
                                        wh.PushValue(m_format);
                                        wh.PushString(m_blob);
                                        wh.PushValue(m_count);
                                      });
  if (ret == 0) SetPlainPack(std::move(package));
  return ret;
}

IHubClient* HubReportLocalRes::GetHubClient() {
  return HubClientsManager::get(HUB_TYPE_SHUB, m_host, m_port, GetProtocolId());
}

void HubReportLocalRes::InitSetClient(IHubClient* client) {
  SetUpFramingBClient(client, kVersion);
  client->SetParam(HUB_PARAM_NO_RESPONSE, 1);
}

// --- The peer hub ---

int32_t HubIsRCOnline::IsRCOnline() {
  m_param.line = "IsRCOnlineParam: peerid=" + PeerId();
  return Query(&m_param);
}

int32_t HubIsRCOnline::SetQueryParam(ProtocolParam*) {
  m_response = new IsRCOnlineResponse;
  const std::string peerId = PeerId();
  std::string package;
  const int32_t ret = FramingBPackage(kVersion, GetQuerySeq(), 5 + peerId.size(), kCommand, package,
                                      [&](PackageHelper& wh) { wh.PushString(peerId); });
  if (ret == 0) SetPlainPack(std::move(package));
  return ret;
}

IHubClient* HubIsRCOnline::GetHubClient() { return PeerHubClient(GetProtocolId()); }

void HubIsRCOnline::InitSetClient(IHubClient* client) { SetUpFramingBClient(client, kVersion); }

void HubIsRCOnline::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const uint8_t* walk = nullptr;
  int32_t remain = 0;
  if (!ReplyBody(this, data, length, kCommand + 1, kParseZeroIsOk, walk, remain)) return;
  if (!m_response) m_response = new IsRCOnlineResponse;
  const int32_t parsed = localres::ParseIsRCOnlineBody(walk, remain, *m_response);
  if (parsed != 0) {
    PostQueryFailed(parsed);
    return;
  }
  PostQuerySuccess(m_response.get());
}

int32_t HubReportRCList::ReportRCList(const std::vector<PeerRC>& list) {
  m_list = list;
  m_param.line = "ReportRCListParam: count=" + std::to_string(list.size());
  return Query(&m_param);
}

int32_t HubReportRCList::SetQueryParam(ProtocolParam*) {
  m_response = new ProtocolResponse;
  const std::string peerId = PeerId();
  size_t bodyLength = 13 + peerId.size();
  for (const PeerRC& rc : m_list) bodyLength += 20 + rc.m_cid.size() + rc.m_gcid.size();
  std::string package;
  const int32_t ret = FramingBPackage(
      kVersion, GetQuerySeq(), bodyLength, kCommand, package, [&](PackageHelper& wh) {
        wh.PushString(peerId);
        wh.PushValue(static_cast<uint32_t>(m_list.size()));
        for (const PeerRC& rc : m_list) {
          wh.PushValue(static_cast<uint32_t>(16 + rc.m_cid.size() + rc.m_gcid.size()));
          wh.PushString(rc.m_cid);
          wh.PushValue(rc.m_file_size);
          wh.PushString(rc.m_gcid);
        }
        wh.PushValue(P2pCapability_get_p2p_capability());
      });
  if (ret == 0) SetPlainPack(std::move(package));
  return ret;
}

IHubClient* HubReportRCList::GetHubClient() { return PeerHubClient(GetProtocolId()); }

void HubReportRCList::InitSetClient(IHubClient* client) { SetUpFramingBClient(client, kVersion); }

void HubReportRCList::OnPlainPackage(const uint8_t* data, uint32_t length) {
  PostAck(this, data, length, kCommand + 1, m_response);
}

int32_t HubDeleteRC::DeleteRC(const std::string& cid, uint64_t file_size, const std::string& gcid) {
  m_rc = PeerRC(cid, file_size, gcid);
  m_param.line = "DeleteRCParam: tcid=" + cid_to_hex_string(cid) +
                 " file_size=" + std::to_string(file_size) + " gcid=" + cid_to_hex_string(gcid);
  return Query(&m_param);
}

int32_t HubDeleteRC::SetQueryParam(ProtocolParam*) {
  m_response = new ProtocolResponse;
  const std::string peerId = PeerId();
  std::string package;
  const int32_t ret = FramingBPackage(kVersion, GetQuerySeq(),
                                      21 + peerId.size() + m_rc.m_cid.size() + m_rc.m_gcid.size(),
                                      kCommand, package, [&](PackageHelper& wh) {
                                        wh.PushString(peerId);
                                        wh.PushString(m_rc.m_cid);
                                        wh.PushValue(m_rc.m_file_size);
                                        wh.PushString(m_rc.m_gcid);
                                      });
  if (ret == 0) SetPlainPack(std::move(package));
  return ret;
}

IHubClient* HubDeleteRC::GetHubClient() { return PeerHubClient(GetProtocolId()); }

void HubDeleteRC::InitSetClient(IHubClient* client) { SetUpFramingBClient(client, kVersion); }

void HubDeleteRC::OnPlainPackage(const uint8_t* data, uint32_t length) {
  PostAck(this, data, length, kCommand + 1, m_response);
}

// --- The IPv6 gateway ---

int32_t HubReportIPv6RCList::ReportRCList(const std::string& peer_id, uint32_t p2p_capability,
                                          const std::vector<PeerRC>& list, bool full) {
  if (peer_id.empty()) return QJ_ERR_NULL_PROTOCOL_PARAM;
  m_peerId = peer_id;
  m_capability = p2p_capability;
  m_list = list;
  m_full = full;
  m_param.line = "ReportIPv6RCListParam: peerid=" + peer_id +
                 " full=" + std::to_string(full ? 1 : 0) + " count=" + std::to_string(list.size());
  return Query(&m_param);
}

int32_t HubReportIPv6RCList::SetQueryParam(ProtocolParam*) {
  if (!m_response) m_response = new ProtocolResponse;
  std::vector<Phub__Gateway__ResourceInfo> store;
  std::vector<Phub__Gateway__ResourceInfo*> pointers;
  ResourceInfos(m_list, store, pointers);
  Phub__Gateway__ReportResReq req = PHUB__GATEWAY__REPORT_RES_REQ__INIT;
  req.peerid = const_cast<char*>(m_peerId.c_str());
  req.isfullreport = m_full ? 1 : 0;
  req.p2pcapability = m_capability;
  req.n_rcs = pointers.size();
  req.rcs = pointers.empty() ? nullptr : pointers.data();
  SetPlainPack(GatewayPackage(kCommand, GetQuerySeq(), hubmsg::Pack(&req.base)));
  return 0;
}

IHubClient* HubReportIPv6RCList::GetHubClient() { return GatewayClient(GetProtocolId()); }

void HubReportIPv6RCList::InitSetClient(IHubClient* client) {
  SetUpGatewayClient(client, "/report", 2);
}

void HubReportIPv6RCList::OnPlainPackage(const uint8_t* data, uint32_t length) {
  PostGatewayAck(this, data, length, kCommand, m_response);
}

void HubReportIPv6RCList::OnQueryFailed(int32_t code) { PostGatewayFailure(this, code); }

int32_t HubNeedReportIPv6RCList::NeedReportRCList(const std::string& peer_id) {
  m_peerId = peer_id;
  m_param.line = "NeedReportIPv6RCListParam: peerid=" + peer_id;
  return Query(&m_param);
}

int32_t HubNeedReportIPv6RCList::SetQueryParam(ProtocolParam*) {
  if (!m_response) m_response = new NeedReportIPv6RCListResponse;
  Phub__Gateway__ResNeedReportReq req = PHUB__GATEWAY__RES_NEED_REPORT_REQ__INIT;
  req.peerid = const_cast<char*>(m_peerId.c_str());
  SetPlainPack(GatewayPackage(kCommand, GetQuerySeq(), hubmsg::Pack(&req.base)));
  return 0;
}

IHubClient* HubNeedReportIPv6RCList::GetHubClient() { return GatewayClient(GetProtocolId()); }

void HubNeedReportIPv6RCList::InitSetClient(IHubClient* client) {
  SetUpGatewayClient(client, "/need_report", 1);
}

void HubNeedReportIPv6RCList::OnPlainPackage(const uint8_t* data, uint32_t length) {
  RCPtr<NeedReportIPv6RCListResponse> response(new NeedReportIPv6RCListResponse);
  if (CheckGatewayReply(data, length, kCommand, response.get()) != 0) {
    PostQueryFailed(QJ_ERR_HUB_RESPONSE_INVALID);
    return;
  }
  m_response = response;
  PostQuerySuccess(m_response.get());
}

void HubNeedReportIPv6RCList::OnQueryFailed(int32_t code) { PostGatewayFailure(this, code); }

int32_t HubDeleteIPv6RC::DeleteRC(const std::string& peer_id, const PeerRC& rc) {
  if (peer_id.empty()) return QJ_ERR_NULL_PROTOCOL_PARAM;
  m_peerId = peer_id;
  m_rc = rc;
  m_param.line = "DeleteIPv6RCParam: peerid=" + peer_id + " gcid=" + cid_to_hex_string(rc.m_gcid) +
                 " file_size=" + std::to_string(rc.m_file_size);
  return Query(&m_param);
}

int32_t HubDeleteIPv6RC::SetQueryParam(ProtocolParam*) {
  if (!m_response) m_response = new ProtocolResponse;
  std::vector<Phub__Gateway__ResourceInfo> store;
  std::vector<Phub__Gateway__ResourceInfo*> pointers;
  // The records point into the list's texts: the list must outlive the
  // packing below.
  const std::vector<PeerRC> list{m_rc};
  ResourceInfos(list, store, pointers);
  Phub__Gateway__DeleteResReq req = PHUB__GATEWAY__DELETE_RES_REQ__INIT;
  req.peerid = const_cast<char*>(m_peerId.c_str());
  req.n_rcs = pointers.size();
  req.rcs = pointers.data();
  SetPlainPack(GatewayPackage(kCommand, GetQuerySeq(), hubmsg::Pack(&req.base)));
  return 0;
}

IHubClient* HubDeleteIPv6RC::GetHubClient() { return GatewayClient(GetProtocolId()); }

void HubDeleteIPv6RC::InitSetClient(IHubClient* client) {
  SetUpGatewayClient(client, "/delete", 2);
}

void HubDeleteIPv6RC::OnPlainPackage(const uint8_t* data, uint32_t length) {
  PostGatewayAck(this, data, length, kCommand, m_response);
}

void HubDeleteIPv6RC::OnQueryFailed(int32_t code) { PostGatewayFailure(this, code); }

// --- The factory ---

ProtocolNeedSyncLocalRes* HubLocalResProtocolFactory::CreateNeedSyncLocalRes(
    IQueryHubEvent* owner) {
  return new HubNeedSyncLocalRes(owner);
}
ProtocolQueryLocalRes* HubLocalResProtocolFactory::CreateQueryLocalRes(IQueryHubEvent* owner) {
  return new HubQueryLocalRes(owner);
}
ProtocolReportLocalRes* HubLocalResProtocolFactory::CreateReportLocalRes(IQueryHubEvent* owner) {
  return new HubReportLocalRes(owner);
}
ProtocolIsRCOnline* HubLocalResProtocolFactory::CreateIsRCOnline(IQueryHubEvent* owner) {
  return new HubIsRCOnline(owner);
}
ProtocolReportRCList* HubLocalResProtocolFactory::CreateReportRCList(IQueryHubEvent* owner) {
  return new HubReportRCList(owner);
}
ProtocolInsertRC* HubLocalResProtocolFactory::CreateInsertRC(IQueryHubEvent* owner) {
  return new HubInsertRC(owner);
}
ProtocolDeleteRC* HubLocalResProtocolFactory::CreateDeleteRC(IQueryHubEvent* owner) {
  return new HubDeleteRC(owner);
}
ProtocolReportIPv6RCList* HubLocalResProtocolFactory::CreateReportIPv6RCList(
    IQueryHubEvent* owner) {
  return new HubReportIPv6RCList(owner);
}
ProtocolNeedReportIPv6RCList* HubLocalResProtocolFactory::CreateNeedReportIPv6RCList(
    IQueryHubEvent* owner) {
  return new HubNeedReportIPv6RCList(owner);
}
ProtocolDeleteIPv6RC* HubLocalResProtocolFactory::CreateDeleteIPv6RC(IQueryHubEvent* owner) {
  return new HubDeleteIPv6RC(owner);
}
