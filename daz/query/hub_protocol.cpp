#include "query/hub_protocol.h"

#include <atomic>

#include "query/hub_clients_manager.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("HubProtocol");

std::atomic<uint64_t> s_nextProtocolId{0};

const char* const kTypeNames[] = {
    "QueryResInfo",    "QueryBlockRes",       "QueryBcid",        "QueryServerRes",
    "QueryServerIPv6Res", "QueryP2pRes",      "QueryP2pIPv6Res",  "ReportInsertRes",
    "VoteUrlInfo",     "DcdnPeerQuery",       "DcdnUploadStat",   "FlowCtrlInfo",
    "ReportChg2",      "ReportRcQuality",     "NeedSyncLocalRes", "QueryLocalRes",
    "ReportLocalRes",  "IsRCOnline",          "ReportRCList",     "InsertRC",
    "DeleteRC",        "InvalidPeer",         "kPtInvalidPeerIPv6", "PingIPv6",
    "LogoutIPv6",      "ReportIPv6RCList",    "NeedReportIPv6RCList", "DeleteIPv6RC",
    "QueryAllPeer",    "QueryAccInfo"};

// One result on its way to the receiver. It does not touch the protocol after
// calling the receiver, which may have deleted it.
class QueryResultEvent : public IAsynEvent {
 public:
  QueryResultEvent(IQueryHubEvent* receiver, IHubProtocol* protocol, bool success,
                   ProtocolResponse* response, int32_t code)
      : m_receiver(receiver),
        m_protocol(protocol),
        m_success(success),
        m_response(response),
        m_code(code) {
    if (m_response != nullptr) m_response->addReference();
  }
  ~QueryResultEvent() override {
    if (m_response != nullptr) m_response->removeReference();
  }

  void do_execute() override {
    if (m_receiver == nullptr) return;
    if (m_success) {
      m_receiver->OnQuerySuccess(m_protocol, m_response);
    } else {
      m_receiver->OnQueryFailed(m_protocol, m_code);
    }
  }

 private:
  IQueryHubEvent* m_receiver;
  IHubProtocol* m_protocol;
  bool m_success;
  ProtocolResponse* m_response;
  int32_t m_code;
};

}  // namespace

void IHubProtocol::PostSuccess(ProtocolResponse* response) {
  auto* event = new QueryResultEvent(m_receiver, this, true, response, 0);
  if (m_events.BindEvent(event) != 0) return;
  // BindEvent deleted the event; deliver directly rather than lose the result.
  SLOG_ERROR(s_logId, "result of protocol %d not queued, delivered at once", m_type);
  QueryResultEvent now(m_receiver, this, true, response, 0);
  now.do_execute();
}

void IHubProtocol::PostFailure(int32_t code) {
  auto* event = new QueryResultEvent(m_receiver, this, false, nullptr, code);
  if (m_events.BindEvent(event) != 0) return;
  SLOG_ERROR(s_logId, "failure %d of protocol %d not queued, delivered at once", code, m_type);
  QueryResultEvent now(m_receiver, this, false, nullptr, code);
  now.do_execute();
}

const char* ProtocolTypeName(int32_t type) {
  if (type < 0 || type >= static_cast<int32_t>(sizeof(kTypeNames) / sizeof(kTypeNames[0]))) return "unknown";
  return kTypeNames[type];
}

IHubProtocol::IHubProtocol(int32_t type, IQueryHubEvent* receiver)
    : m_type(type), m_receiver(receiver), m_protocolId(++s_nextProtocolId) {}

IHubProtocol::~IHubProtocol() { ReleaseClient(); }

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
    return 115003;
  }
  if (m_events.EventCount() != 0) {
    SLOG_ERROR(s_logId, "IHubProtocol::Query EventCount isn't 0, PtlId=[%llu] EventCount=[%d]",
               static_cast<unsigned long long>(m_protocolId), static_cast<int>(m_events.EventCount()));
    return -1;
  }
  m_pendingResponse.reset();
  m_param = param;
  param->OutputLog();
  ReleaseClient();
  IHubCommandClient* client = HubClientsManager::GetCommandClient();
  if (client == nullptr) {
    SLOG_ERROR(s_logId, "IHubProtocol::Query getHubClient failed, PtlId=[%llu]",
               static_cast<unsigned long long>(m_protocolId));
    return 115002;
  }
  const int32_t ret = client->StartCommand(this);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "IHubProtocol::Query m_client->Start failed, PtlId=[%llu] ret=[%d]",
               static_cast<unsigned long long>(m_protocolId), ret);
    return ret;
  }
  m_clientHolds = true;
  return 0;
}

void IHubProtocol::CancelQuery() {
  ReleaseClient();
  m_events.Clear();
  m_pendingResponse.reset();
}

void IHubProtocol::BindResult(bool success, ProtocolResponse* response, int32_t code) {
  m_pendingSuccess = success;
  m_pendingResponse = response;
  m_pendingCode = code;
  // The client's part ends with its answer.
  m_clientHolds = false;
  auto* event = new QueryResultEvent(m_receiver, this, success, response, code);
  if (m_events.BindEvent(event) != 0) return;
  SLOG_ERROR(s_logId, "result of protocol %d not queued, delivered at once", m_type);
  QueryResultEvent now(m_receiver, this, success, response, code);
  now.do_execute();
}

void IHubProtocol::PostQuerySuccess(ProtocolResponse* response) {
  BindResult(true, response, 0);
}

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
