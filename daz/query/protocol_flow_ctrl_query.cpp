#include "query/protocol_flow_ctrl_query.h"

#include <json/writer.h>

#include <memory>

#include "query/hub_clients_manager.h"
#include "setting/setting.h"
#include "utility/json_helper.h"
#include "utility/json_text.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("ProtocolFlowCtrlQuery");

std::string CtrlHost() {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  std::string host = ProtocolFlowCtrlQuery::kDefaultCtrlHost;
  if (setting != nullptr) host = setting->GetString("server", "ctrl_host", host);
  return host;
}

uint16_t CtrlPort() {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  int32_t port = ProtocolFlowCtrlQuery::kDefaultCtrlPort;
  if (setting != nullptr) port = setting->GetInt32("server", "ctrl_port", port);
  // A port the server could not listen on is a broken setting: keep the default.
  if (port <= 0 || port > 65535) port = ProtocolFlowCtrlQuery::kDefaultCtrlPort;
  return static_cast<uint16_t>(port);
}

}  // namespace

ProtocolFlowCtrlQuery::ProtocolFlowCtrlQuery(IQueryHubEvent* receiver)
    : IHubProtocol(kProtocolType, receiver) {}

ProtocolFlowCtrlQuery::~ProtocolFlowCtrlQuery() {
  if (m_requestId != 0 && m_client != nullptr) m_client->CancelRequest(m_requestId);
  ReleaseResponse();
}

int32_t ProtocolFlowCtrlQuery::QueryFlowCtrl(QueryCtrlInfoParam* param) {
  if (param == nullptr) return QJ_ERR_NULL_PROTOCOL_PARAM;
  if (m_requestId != 0 || PendingResults() != 0) return -1;

  ReleaseResponse();
  m_response = new FlowCtrlQueryResponse;
  m_response->addReference();

  IHubRequestClient* client = HubClientsManager::GetHubRequestClient(HUB_CLIENT_HTTP_AES);
  if (client == nullptr) {
    SLOG_WARN(s_logId, "QueryFlowCtrl no hub client");
    return QJ_ERR_NO_HUB_CLIENT;
  }

  Json::StreamWriterBuilder writer;
  HubRequest request;
  request.host = CtrlHost();
  request.port = CtrlPort();
  request.path = "/query";
  request.body = Json::writeString(writer, param->pack);
  param->OutputLog();

  uint64_t id = 0;
  const int32_t ret = client->SendRequest(request, this, &id);
  if (ret != 0) {
    SLOG_WARN(s_logId, "QueryFlowCtrl send to %s:%u failed, ret=%d", request.host.c_str(),
              static_cast<unsigned>(request.port), ret);
    return ret;
  }
  m_client = client;
  m_requestId = id;
  SLOG_INFO(s_logId, "QueryFlowCtrl sent to %s:%u, request=%llu", request.host.c_str(),
            static_cast<unsigned>(request.port), static_cast<unsigned long long>(id));
  return 0;
}

void ProtocolFlowCtrlQuery::OnHubClientResponse(uint64_t request_id, int32_t code,
                                                const std::string& body) {
  if (request_id == 0 || request_id != m_requestId) return;  // not ours (any more)
  m_requestId = 0;
  m_client = nullptr;

  if (code != 0) {
    SLOG_WARN(s_logId, "QueryFlowCtrl transport failed, code=%d", code);
    PostFailure(code);
    return;
  }
  if (m_response == nullptr || !ParseReply(body, *m_response)) {
    PostFailure(-1);
    return;
  }
  PostSuccess(m_response);
}

bool ProtocolFlowCtrlQuery::ParseReply(const std::string& body, FlowCtrlQueryResponse& out) {
  Json::Value root;
  if (!ParseJsonText(body, root) || !root.isObject()) {
    SLOG_WARN(s_logId, "QueryFlowCtrl reply is not a JSON object, size=%zu", body.size());
    return false;
  }
  // Every member is read by type: the server's answer never throws, whatever
  // it holds.
  const int64_t ret = JsonHelper::GetInt64(root, "ret", 1);
  if (ret != 0) {
    const std::string msg = JsonHelper::GetString(root, "msg", "");
    SLOG_WARN(s_logId, "QueryFlowCtrl reply ret=%lld msg=%s", static_cast<long long>(ret),
              msg.c_str());
    return false;
  }
  out.versionid = JsonHelper::GetInt64(root, "versionid", 0);
  out.sign = JsonHelper::GetString(root, "sign", "");
  const Json::Value* content = root.find("content", "content" + 7);
  out.content = content != nullptr ? *content : Json::Value();
  return true;
}

void ProtocolFlowCtrlQuery::ReleaseResponse() {
  if (m_response == nullptr) return;
  m_response->removeReference();
  m_response = nullptr;
}
