#include "query/hub_protocol.h"

#include <atomic>

#include "hub_client/hub_client.h"
#include "query/hub_clients_manager.h"
#include "dl_downloadlib/utility/hub_constants.h"
#include "query/hub_package.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("HubProtocol");

std::atomic<uint64_t> s_nextProtocolId{0};

const char* const kTypeNames[] = {"QueryResInfo",    "QueryBlockRes",      "QueryBcid",
                                  "QueryServerRes",  "QueryServerIPv6Res", "QueryP2pRes",
                                  "QueryP2pIPv6Res", "ReportInsertRes",    "VoteUrlInfo",
                                  "DcdnPeerQuery",   "DcdnUploadStat",     "FlowCtrlInfo",
                                  "ReportChg2",      "ReportRcQuality",    "NeedSyncLocalRes",
                                  "QueryLocalRes",   "ReportLocalRes",     "IsRCOnline",
                                  "ReportRCList",    "InsertRC",           "DeleteRC",
                                  "InvalidPeer",     "kPtInvalidPeerIPv6", "PingIPv6",
                                  "LogoutIPv6",      "ReportIPv6RCList",   "NeedReportIPv6RCList",
                                  "DeleteIPv6RC",    "QueryAllPeer",       "QueryAccInfo"};

}  // namespace

// One result on its way to the receiver. It does not touch the protocol after
// calling the receiver, which may have deleted it.
class QueryResultForPost : public IAsynEvent {
 public:
  QueryResultForPost(IQueryHubEvent* receiver, IHubProtocol* protocol, bool success,
                     ProtocolResponse* response, int32_t code)
      : m_receiver(receiver),
        m_protocol(protocol),
        m_success(success),
        m_response(response),
        m_code(code) {
    if (m_response != nullptr) m_response->addReference();
  }
  ~QueryResultForPost() override {
    if (m_response != nullptr) m_response->removeReference();
  }

  void do_execute() override {
    // The client goes back first: the receiver may delete the command.
    if (m_bound) m_protocol->BeforeDelivery();
    if (m_receiver == nullptr) return;
    if (m_success) {
      m_receiver->OnQuerySuccess(m_protocol, m_response);
    } else {
      m_receiver->OnQueryFailed(m_protocol, m_code);
    }
  }

  // Set for an event queued on the protocol's own event manager.
  bool m_bound = false;

 private:
  IQueryHubEvent* m_receiver;
  IHubProtocol* m_protocol;
  bool m_success;
  ProtocolResponse* m_response;
  int32_t m_code;
};

void IHubProtocol::PostSuccess(ProtocolResponse* response) {
  auto* event = new QueryResultForPost(m_receiver, this, true, response, 0);
  if (m_events.BindEvent(event) != 0) return;
  // BindEvent deleted the event; deliver directly rather than lose the result.
  SLOG_ERROR(s_logId, "result of protocol %d not queued, delivered at once", m_type);
  QueryResultForPost now(m_receiver, this, true, response, 0);
  now.do_execute();
}

void IHubProtocol::PostFailure(int32_t code) {
  auto* event = new QueryResultForPost(m_receiver, this, false, nullptr, code);
  if (m_events.BindEvent(event) != 0) return;
  SLOG_ERROR(s_logId, "failure %d of protocol %d not queued, delivered at once", code, m_type);
  QueryResultForPost now(m_receiver, this, false, nullptr, code);
  now.do_execute();
}

const char* ProtocolTypeName(int32_t type) {
  if (type < 0 || type >= static_cast<int32_t>(sizeof(kTypeNames) / sizeof(kTypeNames[0])))
    return "unknown";
  return kTypeNames[type];
}

IHubProtocol::IHubProtocol(int32_t type, IQueryHubEvent* receiver)
    : m_type(type), m_receiver(receiver), m_protocolId(++s_nextProtocolId) {}

IHubProtocol::~IHubProtocol() {
  ReleaseClient();
  TakeBackHubClient();
}

void IHubProtocol::TakeBackHubClient() {
  if (m_client == nullptr) return;
  IHubClient* client = m_client;
  m_client = nullptr;
  m_clientState = client->GetCurStateDescription();
  client->Stop();
  HubClientsManager::back(client);
}

void IHubProtocol::BeforeDelivery() {
  if (!KeepAlive()) TakeBackHubClient();
}

std::string IHubProtocol::GetClientStateDescription() const {
  return m_client != nullptr ? m_client->GetCurStateDescription() : m_clientState;
}

const uint8_t* IHubProtocol::GetPlainPack(uint32_t& length) {
  length = static_cast<uint32_t>(m_plainPack.size());
  return m_plainPack.empty() ? nullptr : reinterpret_cast<const uint8_t*>(m_plainPack.data());
}

void IHubProtocol::OnPlainPackage(const uint8_t*, uint32_t) {
  // A command that sends without parsing has nothing to say about the answer.
  PostQueryFailed(QJ_ERR_NO_HUB_CLIENT);
}

void IHubProtocol::OnQueryFailed(int32_t code) { PostQueryFailed(code); }

std::string IHubProtocol::BuildReserve6x() { return EngineClientInfoBlock(); }

void IHubProtocol::SetUpIndexHubClient(IHubClient* client, uint64_t version) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParam(HUB_PARAM_RSA_KEY_WRAP, 0);
  client->SetParam(HUB_PARAM_PROTOCOL_VERSION, version);
  client->SetParam(HUB_PARAM_RECORD_ADDRESS, 1);
}

std::string IHubProtocol::HubHost(const std::string& key, const std::string& def) {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  return setting != nullptr ? setting->GetString(hubconst::kSection, key, def) : def;
}

uint16_t IHubProtocol::HubPort(const std::string& key, int32_t def) {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  int32_t port = setting != nullptr ? setting->GetInt32(hubconst::kSection, key, def) : def;
  // A port no server could listen on is a broken setting: keep the default.
  if (port <= 0 || port > 65535) port = def;
  return static_cast<uint16_t>(port);
}

void IHubProtocol::AddHostStatInfo(const std::string& host, const std::string& defaultHost,
                                   const std::string& key, const std::string& label) {
  auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (stat == nullptr || m_reportId == 0) return;
  std::string value = label;
  if (host != defaultHost) value = label == "SHUB" ? "MSHUB" : "SHUB";
  stat->AddTaskStatInfo(m_reportId, key, value);
}

void IHubProtocol::ReleaseClient() {
  if (!m_clientHolds) return;
  m_clientHolds = false;
  if (IHubCommandClient* client = HubClientsManager::GetCommandClient()) client->StopCommand(this);
}

int32_t IHubProtocol::Query(ProtocolParam* param) {
  m_retryAfter = 0;
  if (param == nullptr) {
    SLOG_ERROR(s_logId, "IHubProtocol::Query paramStruct is null, PtlId=[%llu]",
               static_cast<unsigned long long>(m_protocolId));
    return QJ_ERR_NULL_PROTOCOL_PARAM;
  }
  if (m_events.EventCount() != 0) {
    SLOG_ERROR(s_logId, "IHubProtocol::Query EventCount isn't 0, PtlId=[%llu] EventCount=[%d]",
               static_cast<unsigned long long>(m_protocolId),
               static_cast<int>(m_events.EventCount()));
    return -1;
  }
  m_pendingResponse.reset();
  m_param = param;
  IHubCommandClient* commands =
      ViaCommandClient() ? HubClientsManager::GetCommandClient() : nullptr;
  if (commands != nullptr) {
    param->OutputLog();
    ReleaseClient();
    TakeBackHubClient();
    const int32_t ret = commands->StartCommand(this);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "IHubProtocol::Query m_client->Start failed, PtlId=[%llu] ret=[%d]",
                 static_cast<unsigned long long>(m_protocolId), ret);
      return ret;
    }
    m_clientHolds = true;
    m_awaiting = true;  // the command client never answers within StartCommand
    return 0;
  }
  const int32_t built = SetQueryParam(param);
  if (built != 0) {
    SLOG_ERROR(s_logId, "IHubProtocol::Query SetQueryParam failed, PtlId=[%llu] ret=[%d]",
               static_cast<unsigned long long>(m_protocolId), built);
    return built;
  }
  param->OutputLog();
  // A client still attached belongs to an unfinished query: it stops.
  TakeBackHubClient();
  m_client = GetHubClient();
  if (m_client == nullptr) {
    SLOG_ERROR(s_logId, "IHubProtocol::Query getHubClient failed, PtlId=[%llu]",
               static_cast<unsigned long long>(m_protocolId));
    return QJ_ERR_NO_HUB_CLIENT;
  }
  m_client->SetReportId(m_reportId);
  InitSetClient(m_client);
  // Set before the start: a client may post its failure within it.
  m_awaiting = true;
  const int32_t ret = m_client->Start(this);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "IHubProtocol::Query m_client->Start failed, PtlId=[%llu] ret=[%d]",
               static_cast<unsigned long long>(m_protocolId), ret);
    m_awaiting = false;
    TakeBackHubClient();
    return ret;
  }
  return 0;
}

void IHubProtocol::CancelQuery() {
  m_awaiting = false;
  ReleaseClient();
  TakeBackHubClient();
  m_events.Clear();
  m_pendingResponse.reset();
}

void IHubProtocol::BindResult(bool success, ProtocolResponse* response, int32_t code) {
  m_pendingSuccess = success;
  m_pendingResponse = response;
  m_pendingCode = code;
  // The client's part ends with its answer.
  m_clientHolds = false;
  m_awaiting = false;
  auto* event = new QueryResultForPost(m_receiver, this, success, response, code);
  event->m_bound = true;
  if (m_events.BindEvent(event) != 0) return;
  SLOG_ERROR(s_logId, "result of protocol %d not queued, delivered at once", m_type);
  QueryResultForPost now(m_receiver, this, success, response, code);
  now.m_bound = true;
  now.do_execute();
}

void IHubProtocol::PostQuerySuccess(ProtocolResponse* response) { BindResult(true, response, 0); }

void IHubProtocol::PostQueryFailed(int32_t code) {
  SLOG_INFO(s_logId, "IHubProtocol::PostQueryFailed, PtlId=[%llu] Type=[%s] errcode=[%d]",
            static_cast<unsigned long long>(m_protocolId), TypeName(), code);
  m_events.Clear();
  BindResult(false, nullptr, code);
}

void IHubProtocol::SetCallback(IQueryHubEvent* receiver) {
  if (receiver == m_receiver) return;
  m_receiver = receiver;
  if (m_events.EventCount() == 0) return;
  m_events.Clear();
  RCPtr<ProtocolResponse> response = m_pendingResponse;
  BindResult(m_pendingSuccess, response.get(), m_pendingCode);
}
