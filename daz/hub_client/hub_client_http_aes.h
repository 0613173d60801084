// HubClientHttpAes: posts one command's package, AES-128 encrypted block by
// block with a key the command supplies, over one HubHttpConnection, and
// hands back the decrypted reply.
//
// The package is padded with zero bytes to the next multiple of 16 and the
// padded length is the content length. The reply is decrypted with the same
// key and handed to the command whole, its zero padding included: the command
// reads its text up to the first zero byte. A reply whose length is not a
// multiple of 16 cannot be decrypted and fails the command at once with
// 115011. There is no resend: a reply that does not come within the time-out
// (60 s) fails the command with 115009, a connection that fails hands the
// connection's code over at once. All on the engine thread, whose timer set
// runs the time-out.
#pragma once

#include <cstdint>
#include <string>

#include "hub_client/hub_client_http_base.h"

class HubClientHttpAes : public HubClientHttpBase {
 public:
  HubClientHttpAes(const std::string& host, uint16_t port, uint64_t protocolId);
  ~HubClientHttpAes() override;

  // The command's key (16 bytes) and URL path, set before Start.
  void SetAesKey(const uint8_t key[16]);
  void SetUrlPath(const std::string& path) { m_path = path; }

  // Parameters do not apply to this client: every one is accepted and
  // ignored.
  int SetParam(HubClientParamType, uint64_t) override { return 0; }
  int SetParamText(HubClientParamType, const std::string&) override { return 0; }
  int Retry(int, int) override { return 0; }
  int Start(IHubProtocol* command) override;

  // The HTTP head of a content of that length.
  std::string Head(uint32_t contentLength) const;

  // HubHttpConnectionEvent.
  void OnHubHttpConnectionErrorStopped(HubHttpConnection* connection, int errorCode) override;
  void OnHubHttpConnectionRecv(HubHttpConnection* connection, const char* body,
                               unsigned long length) override;

 private:
  void ConfigureConnection(HubHttpConnection* connection) override;

  std::string m_path;
  uint8_t m_key[16] = {};
  bool m_keySet = false;
};
