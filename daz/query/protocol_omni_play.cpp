#include "query/protocol_omni_play.h"

#include "hub_client/hub_client.h"
#include "qj_stat/stat_appid.h"
#include "query/hub_clients_manager.h"
#include "dl_downloadlib/utility/hub_constants.h"
#include "query/omni_play_codec.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/url_for_log.h"

namespace {
SLogId s_logId("OmniPlay");

std::string Text(const char* text, uint32_t length) {
  return text != nullptr ? std::string(text, length) : std::string();
}
}  // namespace

int32_t ProtocolOmniPlay::QueryAccInfo(const OMNI_PLAY_QUERY_REQUEST* request) {
  if (request == nullptr) return QJ_ERR_NULL_PROTOCOL_PARAM;
  m_param = OmniPlayQueryParam();
  m_param.userId = Text(request->szUserID, request->nUserIDLen);
  m_param.userType = request->nUserType;
  m_param.link = Text(request->szLink, request->nLinkLen);
  m_param.fileIndex = request->nFileIndex;
  m_param.fileSize = request->nFileSize;
  m_param.gcid = Text(request->szGCID, request->nGCIDLen);
  m_param.traceId = Text(request->szTraceId, request->nTraceIdLen);
  m_param.scene = Text(request->szScene, request->nSceneLen);
  m_param.type = request->nType;
  m_param.stage = request->nStage;
  m_param.equityToken = Text(request->szEquityToken, request->nEquityTokenLen);
  m_param.multiStages = request->nMultiStages;
  return Query(&m_param);
}

void ProtocolOmniPlay::OnSuccess(ProtocolResponse* response) {
  auto* answer = static_cast<OmniPlayQueryResp*>(response);
  if (answer == nullptr) {
    OnFailed(QJ_ERR_HUB_RESPONSE_UNREADABLE);
    return;
  }
  if (answer->result != 0) {
    SLOG_ERROR(s_logId, "QueryAccInfo failed, result=%d", answer->result);
    OnFailed(answer->result);
    return;
  }
  if (m_callback == nullptr) return;
  std::vector<OMNI_PLAY_STAGE_INFO> stages;
  for (const auto& s : answer->stages) {
    stages.push_back({s.stage, s.accToken.c_str(), static_cast<uint32_t>(s.accToken.size()),
                      s.url.c_str(), static_cast<uint32_t>(s.url.size())});
  }
  OMNI_PLAY_QUERY_RESPONSE record{};
  record.nResult = 0;
  record.szAccToken = answer->accToken.c_str();
  record.nAccTokenLen = static_cast<uint32_t>(answer->accToken.size());
  record.szCloudUrl = answer->cloudUrl.c_str();
  record.nCloudUrlLen = static_cast<uint32_t>(answer->cloudUrl.size());
  record.szUrl = answer->url.c_str();
  record.nUrlLen = static_cast<uint32_t>(answer->url.size());
  record.nFileIndex = answer->fileIndex;
  record.nFileSize = answer->fileSize;
  record.szGCID = answer->gcid.c_str();
  record.nGCIDLen = static_cast<uint32_t>(answer->gcid.size());
  record.pStages = stages.empty() ? nullptr : stages.data();
  record.nStageCount = static_cast<uint32_t>(stages.size());
  m_callback(0, &record, m_userData);
}

void ProtocolOmniPlay::OnFailed(int32_t code) {
  if (m_callback != nullptr) m_callback(code, nullptr, m_userData);
}

int32_t ProtocolOmniPlay::SetQueryParam(ProtocolParam* param) {
  auto* request = dynamic_cast<OmniPlayQueryParam*>(param);
  if (request == nullptr) return QJ_ERR_NULL_PROTOCOL_PARAM;
  omniplay::ClientInfo client;
  client.productVersion = "5.1020.7310.4";
  if (const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) {
    client.productId = info->GetProductFlag();
    client.partnerId = std::to_string(qj_stat_get_appid(info->GetAppKey().c_str()));
    client.partnerVersion = info->GetAppVersion();
    client.peerId = info->GetPeerid();
  }
  SetPlainPack(omniplay::BuildRequestPackage(*request, client, kProtocolVersion, GetQuerySeq()));
  // The equity token is a credential: it stays out of the log.
  SLOG_INFO(s_logId,
            "QueryAccInfo ProductID=%u ProductVersion=%s PartnerID=%s PartnerVersion=%s PeerID=%s "
            "link=%s "
            "gcid=%s userid=%s traceid=%s scene=%s",
            client.productId, client.productVersion.c_str(), client.partnerId.c_str(),
            client.partnerVersion.c_str(), client.peerId.c_str(), UrlForLog(request->link).c_str(),
            request->gcid.c_str(), request->userId.c_str(), request->traceId.c_str(),
            request->scene.c_str());
  return 0;
}

IHubClient* ProtocolOmniPlay::GetHubClient() {
  std::string host;
  int32_t port = 0;
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    host = setting->GetString(hubconst::kSection, "query_acc_info_host", host);
    port = setting->GetInt32(hubconst::kSection, "query_acc_info_port", port);
  }
  if (port < 0 || port > 65535) port = 0;
  return HubClientsManager::get(HUB_TYPE_PHUB_IPV6, host, static_cast<uint16_t>(port),
                                GetProtocolId());
}

void ProtocolOmniPlay::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParamText(HUB_PARAM_URL_PATH, "/api/play_speedup");
  client->SetParam(HUB_PARAM_RECORD_ADDRESS, 1);
  client->SetParam(HUB_PARAM_LONG_HEADER, 1);
}

void ProtocolOmniPlay::OnPlainPackage(const uint8_t* data, uint32_t length) {
  RCPtr<OmniPlayQueryResp> response(new OmniPlayQueryResp);
  const int32_t ret = omniplay::ParseReplyPackage(data, length, *response);
  if (ret != 0) {
    if (ret == QJ_ERR_HUB_RESPONSE_INVALID || ret == QJ_ERR_HUB_RESPONSE_UNREADABLE) {
      SLOG_WARN(s_logId, "ParsePlainPackage failed, len=%u, ret=%d", length, ret);
    } else {
      SLOG_WARN(s_logId, "QueryAccInfo failed, result=%d", ret);
    }
    PostQueryFailed(ret);
    return;
  }
  SLOG_INFO(s_logId, "QueryAccInfo link=%s gcid=%s stages=%zu", UrlForLog(response->url).c_str(),
            response->gcid.c_str(), response->stages.size());
  PostQuerySuccess(response.get());
}
