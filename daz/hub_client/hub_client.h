// IHubClient: the transport of one hub command's query.
//
// A command asks the hub clients manager (HubClientsManager::get) for a
// client of its hub's kind, sets the client's parameters, and starts it with
// itself; the client takes the command's plain package (GetPlainPack),
// encrypts and sends it, and hands the decrypted response to the command's
// OnPlainPackage, or a failure to its OnQueryFailed, on the engine thread.
// A client belongs to one command at a time and goes back to the manager
// (HubClientsManager::back) when the command releases it.
#pragma once

#include <cstdint>
#include <string>

#include "net_reactor/hub_http_connection_param.h"
#include "query/hub_package.h"

class IHubProtocol;

// The kinds of hub client.
enum HubType : int32_t {
  HUB_TYPE_SHUB = 0,       // framing A and B packages over HTTP POST
  HUB_TYPE_HTTP_AES = 1,   // an AES-encrypted body over HTTP POST
  HUB_TYPE_PHUB_IPV6 = 5,  // a plain header and an AES-encrypted body over HTTP POST
  HUB_TYPE_UDP = 6,        // one plain UDP datagram
};

class IHubClient {
 public:
  explicit IHubClient(uint64_t protocolId) : m_protocolId(protocolId) {}
  virtual ~IHubClient() = default;
  IHubClient(const IHubClient&) = delete;
  IHubClient& operator=(const IHubClient&) = delete;

  // 0, or 115012 for a parameter the client does not know.
  virtual int SetParam(HubClientParamType type, uint64_t value) = 0;
  // The text parameters (URL path, task token).
  virtual int SetParamText(HubClientParamType type, const std::string& value) = 0;
  // Builds the send buffer from the command's plain package and sends it. 0:
  // the command hears later; otherwise nothing was sent.
  virtual int Start(IHubProtocol* command) = 0;
  // Sends the current package again with new limits (negative: keep).
  virtual int Retry(int maxRetries, int timeoutMs) = 0;
  // Cancels timers, closes the transport, forgets the command.
  virtual int Stop() = 0;
  // Checks the common fields of a framing A or B response; clients of other
  // framings accept every response unchanged.
  virtual int ParsePlainPackCommonField(const uint8_t*& data, int32_t& length,
                                        uint32_t expectedCommand, PlainPackCommonField* out,
                                        int32_t bits) {
    return 0;
  }
  virtual bool SupportRestart() { return false; }
  virtual std::string GetCurStateDescription() { return std::string(); }
  virtual void SetReportId(uint64_t id) { m_reportId = id; }
  // Frees the client (a client whose transport closes later frees itself
  // then).
  virtual void Release() { delete this; }

  uint64_t GetProtocolId() const { return m_protocolId; }
  uint64_t GetReportId() const { return m_reportId; }

 protected:
  uint64_t m_protocolId;
  uint64_t m_reportId = 0;
};
