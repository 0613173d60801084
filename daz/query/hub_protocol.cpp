#include "query/hub_protocol.h"

#include "utility/slog.h"

namespace {

SLogId s_logId("HubProtocol");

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
