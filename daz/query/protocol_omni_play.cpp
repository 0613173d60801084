#include "query/protocol_omni_play.h"

#include "utility/slog.h"

namespace {
SLogId s_logId("OmniPlay");

std::string Text(const char* text, uint32_t length) {
  return text != nullptr ? std::string(text, length) : std::string();
}
}  // namespace

int32_t ProtocolOmniPlay::QueryAccInfo(const OMNI_PLAY_QUERY_REQUEST* request) {
  if (request == nullptr) return 115003;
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
    OnFailed(115011);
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
    stages.push_back({s.stage, s.accToken.c_str(), static_cast<uint32_t>(s.accToken.size()), s.url.c_str(),
                      static_cast<uint32_t>(s.url.size())});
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
