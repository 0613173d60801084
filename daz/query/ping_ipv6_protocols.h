// The IPv6 ping and logout of a seeding peer: phub.ping messages behind the
// 13-byte header (version 1, command byte, sequence, body length), one UDP
// datagram each, to "ping_ipv6_host"/"ping_ipv6_port" (section "server"; no
// host by default, which leaves them off with 115002) over IPv6 only.
//
// The sequence is not the query base's: each command kind counts its own
// packages process-wide (the first ping and the first logout each carry 1),
// whatever ping object sends them.
#pragma once

#include <cstdint>
#include <string>

#include "query/hub_protocol.h"

inline constexpr int32_t kProtocolPingIPv6 = 23;
inline constexpr int32_t kProtocolLogoutIPv6 = 24;

class PingIPv6Param : public CopyableParam<PingIPv6Param> {
 public:
  void OutputLog() override {}
  uint16_t tcpUploadListenPort = 0;
  uint16_t udpUploadListenPort = 0;
  uint32_t downloadingSpeed = 0;
  uint32_t uploadingSpeed = 0;
  uint32_t maxDownloadSpeed = 0;
  uint32_t maxUploadSpeed = 0;
  uint32_t currentConnectionNum = 0;
  uint32_t maxConnectionNum = 0;
};

class PingLogoutIPv6Param : public CopyableParam<PingLogoutIPv6Param> {
 public:
  void OutputLog() override {}
};

class PingIPv6Response : public ProtocolResponse {
 public:
  uint32_t pingInterval = 0;  // seconds, as the hub sent it
  std::string clientIP;       // this peer's IPv6 address as the hub sees it ("" none)
};

class ProtocolPingIPv6 : public IHubProtocol {
 public:
  static constexpr uint32_t kVersion = 1;
  static constexpr uint8_t kCommand = 51;

  explicit ProtocolPingIPv6(IQueryHubEvent* receiver) : IHubProtocol(kProtocolPingIPv6, receiver) {}
  int32_t Ping(PingIPv6Param* param);

  // Reads a plain reply: 0 (code E_OK) or 115010 (short, not a PingResp, or
  // another code). A ClientIP of other than 16 bytes gives an empty address.
  static int32_t ParsePlainPackage(const uint8_t* data, uint32_t length, PingIPv6Response& out,
                                   uint64_t protocolId = 0);
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;
  void OnQueryFailed(int32_t code) override;
  // The process-wide sequence of the last ping sent.
  static uint32_t LastSeq();
  // Both counters back to 0, as in a fresh process (tests).
  static void ResetSequences();

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  RCPtr<PingIPv6Response> m_response;
};

class ProtocolLogoutIPv6 : public IHubProtocol {
 public:
  static constexpr uint32_t kVersion = 1;
  static constexpr uint8_t kCommand = 53;

  explicit ProtocolLogoutIPv6(IQueryHubEvent* receiver)
      : IHubProtocol(kProtocolLogoutIPv6, receiver) {}
  int32_t Logout();
  // The logout takes no answer.
  void OnPlainPackage(const uint8_t* data, uint32_t length) override {}
  void OnQueryFailed(int32_t code) override;
  static uint32_t LastSeq();

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;

 private:
  PingLogoutIPv6Param m_param;
};
