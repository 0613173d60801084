// HubClientSHUB: carries framing A and B packages to the index, report, peer
// and local-resource hubs over HTTP POST.
//
// Start encrypts the command's plain package (bytes after the 12-byte header
// with the package key; optionally the whole with a per-query key that goes
// to the hub RSA-wrapped in a 144-byte header; optionally behind the 4-byte
// gateway prefix of the token form) and posts it with one HubHttpConnection.
// A hub that does not answer within the time-out, or a connection that
// fails, is tried again on a new connection: attempt k waits 2 s x k longer
// (60, 62, 64, 66, 68, 70 s with the defaults, six attempts); after the last
// the command fails with 115009 or the connection's code. The response is
// checked (gateway status, wrapped length), decrypted and handed to the
// command's OnPlainPackage; every failure goes to its OnQueryFailed. All on
// the engine thread, whose timer set runs the time-outs.
#pragma once

#include <cstdint>
#include <string>

#include "hub_client/hub_client_http_base.h"

class HubClientSHUB : public HubClientHttpBase {
 public:
  enum State : int32_t {
    kUnknown = 0,
    kConnectError = 1,
    kConnectTimeout = 2,
    kDnsError = 3,
    kUnknownError = 4,
    kParseError = 5,
    kSuccess = 6,
  };

  HubClientSHUB(const std::string& host, uint16_t port, uint64_t protocolId);
  ~HubClientSHUB() override;

  int SetParam(HubClientParamType type, uint64_t value) override;
  int SetParamText(HubClientParamType type, const std::string& value) override;
  int Start(IHubProtocol* command) override;
  int Retry(int maxRetries, int timeoutMs) override;
  int ParsePlainPackCommonField(const uint8_t*& data, int32_t& length, uint32_t expectedCommand,
                                PlainPackCommonField* out, int32_t bits) override;
  bool SupportRestart() override { return true; }
  std::string GetCurStateDescription() override;

  // Unwraps a reply body: gateway status, per-query key, package key. 0
  // with the plain reply, or 115018 (too short for its form), 115023,
  // 115024, 115025 (gateway status) or the decryption's error.
  static int UnwrapReply(const uint8_t* body, uint64_t length, bool gateway, bool rsaWrap,
                         bool packageKey, const uint8_t queryKey[16], std::string& plain,
                         uint64_t protocolId = 0);
  // The content length of a plain package of n bytes under the given forms.
  static uint32_t ContentLength(uint32_t n, bool packageKey, bool rsaWrap, bool gateway);

  // HubHttpConnectionEvent.
  void OnHubHttpConnectionErrorStopped(HubHttpConnection* connection, int errorCode) override;
  void OnHubHttpConnectionRecv(HubHttpConnection* connection, const char* body,
                               unsigned long length) override;

  // For tests.
  int32_t GetState() const { return m_state; }

 private:
  void ConfigureConnection(HubHttpConnection* connection) override;
  void OnAttemptTimedOut() override { m_state = kConnectTimeout; }
  void SetClientCurState(int error);
  int Decrypt(const char* body, unsigned long length, std::string& plain);
  bool IsQueryCommand() const;

  bool m_packageKey = true;
  bool m_rsaWrap = false;
  bool m_keepAlive = false;
  uint32_t m_protocolVersion = 54;
  bool m_gateway = false;
  std::string m_token;
  std::string m_path = "/";

  int32_t m_commandType = -1;
  uint8_t m_queryKey[16] = {};
  int32_t m_state = kUnknown;
};
