#include "query/protocol_flow_ctrl_query.h"

#include <json/writer.h>

#include <cstring>

#include "hub_client/hub_client_http_aes.h"
#include "query/hub_clients_manager.h"
#include "dl_downloadlib/utility/hub_constants.h"
#include "query/shub_encrypt.h"
#include "utility/setting.h"
#include "utility/json_helper.h"
#include "utility/json_text.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("ProtocolFlowCtrlQuery");

}  // namespace

ProtocolFlowCtrlQuery::ProtocolFlowCtrlQuery(IQueryHubEvent* receiver)
    : IHubProtocol(kProtocolType, receiver) {}

ProtocolFlowCtrlQuery::~ProtocolFlowCtrlQuery() {
  // The base withdraws a running query from its client.
  ReleaseResponse();
}

std::string ProtocolFlowCtrlQuery::CtrlHost() {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  std::string host = kDefaultCtrlHost;
  if (setting != nullptr) host = setting->GetString("server", "ctrl_host", host);
  return host;
}

uint16_t ProtocolFlowCtrlQuery::CtrlPort() {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  int32_t port = kDefaultCtrlPort;
  if (setting != nullptr) port = setting->GetInt32("server", "ctrl_port", port);
  // A port the server could not listen on is a broken setting: keep the default.
  if (port <= 0 || port > 65535) port = kDefaultCtrlPort;
  return static_cast<uint16_t>(port);
}

std::string ProtocolFlowCtrlQuery::PackText(const QueryCtrlInfoParam& param) {
  Json::StreamWriterBuilder writer;
  return Json::writeString(writer, param.pack);
}

int32_t ProtocolFlowCtrlQuery::SetQueryParam(ProtocolParam* param) {
  auto* pack = dynamic_cast<QueryCtrlInfoParam*>(param);
  if (pack == nullptr) return QJ_ERR_NULL_PROTOCOL_PARAM;
  SetPlainPack(PackText(*pack));
  return 0;
}

IHubClient* ProtocolFlowCtrlQuery::GetHubClient() {
  IHubClient* client =
      HubClientsManager::get(HUB_TYPE_HTTP_AES, CtrlHost(), CtrlPort(), GetProtocolId());
  if (client == nullptr) SLOG_WARN(s_logId, "QueryFlowCtrl no hub client");
  return client;
}

void ProtocolFlowCtrlQuery::InitSetClient(IHubClient* client) {
  auto* aes = dynamic_cast<HubClientHttpAes*>(client);
  if (aes == nullptr) return;
  uint8_t key[16] = {};
  hub_setting_aes_key(hubconst::kFlowCtrlAesKeySetting, hubconst::kFlowCtrlAesKeyHex, key);
  aes->SetAesKey(key);
  aes->SetUrlPath("/query");
}

void ProtocolFlowCtrlQuery::OnPlainPackage(const uint8_t* data, uint32_t length) {
  ReleaseResponse();
  m_response = new FlowCtrlQueryResponse;
  m_response->addReference();
  // The text ends at its first zero byte (the client's block padding), and
  // never past the bytes received.
  std::string body;
  if (data != nullptr) {
    const void* nul = std::memchr(data, 0, length);
    const uint32_t n =
        nul != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - data) : length;
    body.assign(reinterpret_cast<const char*>(data), n);
  }
  if (!ParseReply(body, *m_response)) {
    PostQueryFailed(-1);
    return;
  }
  PostQuerySuccess(m_response);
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
