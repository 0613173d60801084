// HubClientPHubIPv6: carries the protocol-buffer packages of the IPv6 peer
// gateway, the peer-query service and the play-acceleration service over
// HTTP POST.
//
// A package is a plain header (13 bytes: version, command byte, sequence,
// body length; or 20 bytes: five words, with the long-header parameter)
// and a serialised message. The header goes in clear; the body goes
// AES-128 with PKCS #7 padding under a key that both ends derive from the
// header: MD5 of the version word then the sequence word for a request, of
// the sequence word then the version word for a reply. The body-length word
// of the sent header carries the encrypted length, and that of the reply
// handed to the command the plain length.
//
// Time-outs, resends and connection handling are those of the SHUB client:
// attempt k waits 2 s x k longer than the time-out (60 s by default, six
// attempts); a reply of 13 bytes or fewer (115010) or one that does not
// decrypt (115011) counts as a failed connection and is sent again while
// resends are left. All on the engine thread.
#pragma once

#include <cstdint>
#include <string>

#include "hub_client/hub_client_http_base.h"

class HubClientPHubIPv6 : public HubClientHttpBase {
 public:
  enum State : int32_t {
    kUnknown = 0,
    kConnectError = 1,
    kConnectTimeout = 2,
    kDnsError = 3,
    kSuccess = 4,
  };
  static constexpr uint32_t kShortHeader = 13;
  static constexpr uint32_t kLongHeader = 20;

  HubClientPHubIPv6(const std::string& host, uint16_t port, uint64_t protocolId);
  ~HubClientPHubIPv6() override;

  int SetParam(HubClientParamType type, uint64_t value) override;
  int SetParamText(HubClientParamType type, const std::string& value) override;
  int Start(IHubProtocol* command) override;
  int Retry(int maxRetries, int timeoutMs) override;
  bool SupportRestart() override { return true; }
  std::string GetCurStateDescription() override;

  // The AES key of a package whose header starts at `header`: request (the
  // version word, then the sequence word) or reply (the other way round).
  static void HeaderKey(const uint8_t* header, bool longHeader, bool reply, uint8_t key[16]);
  // The content length of an n-byte package: h + (n - h rounded down to 16)
  // + 16 under encryption, n without.
  static uint32_t ContentLength(uint32_t n, bool longHeader, bool encrypt);
  // Encrypts the body of an n-byte request package into `out` (room bytes):
  // the header copied with its body-length word set to the encrypted length,
  // then the body under the request key. 0 with `n` set to the bytes
  // written; -1 for a package of its header alone or too little room.
  static int EncryptPlainPack(uint32_t& n, const uint8_t* plain, uint32_t room, uint8_t* out,
                              bool longHeader);
  // Decrypts the body of an n-byte reply in place with the reply key: 0 with
  // `n` set to h + plain body length and the body-length word to the plain
  // length; -1 for a reply of its header alone or one that does not decrypt
  // (logged "AesDecrypt failed, invalid buffer").
  static int DecryptPlainPack(uint32_t& n, uint8_t* data, bool longHeader);

  // HubHttpConnectionEvent.
  void OnHubHttpConnectionErrorStopped(HubHttpConnection* connection, int errorCode) override;
  void OnHubHttpConnectionRecv(HubHttpConnection* connection, const char* body,
                               unsigned long length) override;

  // For tests.
  int32_t GetState() const { return m_state; }

  // Chooses the header form of a request from its plain package, in place
  // of the caller's HUB_PARAM_LONG_HEADER (null: the caller's choice). The
  // reply of that request is read with the same form.
  using HeaderRule = bool (*)(const uint8_t* package, uint32_t length, bool configured);
  static void SetHeaderRule(HeaderRule rule);

 private:
  uint32_t HeaderSize() const { return m_longHeader ? kLongHeader : kShortHeader; }
  void ConfigureConnection(HubHttpConnection* connection) override;
  // This client has always noted a time-out as a connection error.
  void OnAttemptTimedOut() override { m_state = kConnectError; }
  void SetClientCurState(int error);

  bool m_encrypt = true;
  bool m_keepAlive = false;
  int32_t m_ipv6Preference = 0;
  bool m_longHeader = false;
  std::string m_path = "/";

  int32_t m_state = kUnknown;
};
