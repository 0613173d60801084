// The flow-control query: asks the control server for the engine's settings.
//
// The pack (QueryCtrlInfoParam) goes as styled JSON to the control server
// named by the settings "ctrl_host" and "ctrl_port" of domain "server", path
// "/query", through the HTTP hub client with AES, on the query path every
// hub command takes (IHubProtocol::Query); the key is the setting
// "flow_ctrl_aes_key" (32 hex digits). The decrypted answer keeps its zero
// padding: its text ends at the first zero byte. The answer is a JSON object
// {"ret": 0, "msg": ..., "sign": ..., "versionid": ..., "content": {...}}:
// anything that is not an object, or whose "ret" is missing, not an integer
// or not 0, is a failure with code -1; members of another type than expected
// read as their defaults (empty sign, version 0). A transport failure is
// reported with the hub client's code.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "dl_downloadlib/utility/hub_constants.h"
#include "query/hub_protocol.h"

// The query's parameter: the pack, one JSON object.
class QueryCtrlInfoParam : public CopyableParam<QueryCtrlInfoParam> {
 public:
  // The pack carries identities; it is not logged.
  void OutputLog() override {}

  Json::Value pack{Json::objectValue};
};

// The control server's answer.
class FlowCtrlQueryResponse : public ProtocolResponse {
 public:
  int64_t versionid = 0;
  std::string sign;
  Json::Value content;  // whatever the server sent (null when missing)
};

class ProtocolFlowCtrlQuery : public IHubProtocol {
 public:
  static constexpr int32_t kProtocolType = 11;
  static constexpr const char* kDefaultCtrlHost = hubconst::kFlowCtrlHost;
  static constexpr int32_t kDefaultCtrlPort = hubconst::kFlowCtrlPort;

  explicit ProtocolFlowCtrlQuery(IQueryHubEvent* receiver);
  // Drops a query in flight and an undelivered result.
  ~ProtocolFlowCtrlQuery() override;

  // Sends the pack (IHubProtocol::Query). 0: sent, and the receiver hears
  // exactly once, later. Otherwise nothing was sent and the receiver hears
  // nothing: 115003 for a null parameter, -1 while a result is still
  // pending, 115002 when no hub client is obtained, or the client's refusal.
  [[nodiscard]] int32_t QueryFlowCtrl(QueryCtrlInfoParam* param) { return Query(param); }

  // The body sent for a pack: styled JSON, one member per line.
  static std::string PackText(const QueryCtrlInfoParam& param);
  // The control server the settings name (a port no server can have reads as
  // the default).
  static std::string CtrlHost();
  static uint16_t CtrlPort();

  // Fills `out` from the server's answer (any bytes); false when it is not
  // usable, `out` then partly filled at most.
  static bool ParseReply(const std::string& body, FlowCtrlQueryResponse& out);

  // The answer's body, from the client: parsed, then posted.
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  void ReleaseResponse();

  FlowCtrlQueryResponse* m_response = nullptr;
};
