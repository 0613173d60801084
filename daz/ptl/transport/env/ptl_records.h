// The plain records and codes the transport's components exchange with the
// environment and the transport API: connection type and strategy, the
// connection callbacks and records, the ping-server figures, the global
// statistics record and the result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/env/ptl_shared_records.h"
#include "ptl/transport/protocol/ptl_cmd_server.h"

namespace PTL {

enum PtlConnectionType : uint32_t {
  kPtlConnectionChosen = 0,
  kPtlConnectionTcp = 1,
  kPtlConnectionUdt = 2,
  kPtlConnectionUnreliableUdt = 3,
};

enum PtlConnectStrategy : uint32_t {
  kPtlStrategyChosen = 0,
  kPtlStrategyDirect = 1,
  kPtlStrategyBroker = 2,
  kPtlStrategyPunchHole = 3,
};

// Result codes: 0 success, negative codes are the event library's passed
// through, these positive ones the transport's own.
enum PtlResult : int {
  kPtlOk = 0,
  kPtlNotAllowed = 3,
  kPtlNoStrategy = 4,
  kPtlCancelled = 7,
  kPtlTcpInfoRunning = 8,
  kPtlTypeNotSupported = 10,
  kPtlNoResultYet = 11,
  kPtlResolveNotStarted = 100,
  kPtlResolveFailed = 101,
  kPtlResolveNoAddress = 102,
  kPtlGetMySNFailed = 201,
  kPtlGetMySNTimeout = 202,
  kPtlPeerSNTimeout = 203,
  kPtlPeerOffline = 204,
  kPtlNoPeerSN = 205,
  kPtlBrokerNoAnswer = 206,  // also: the super-node ping's PingSN timed out
  kPtlBrokerNoneOnline = 207,
  kPtlBrokerNoSNLeft = 208,
  kPtlBrokerNeverCame = 209,
  kPtlUdtHandshakeUnanswered = 300,
  kPtlUdtSilence = 301,
  kPtlUdtPersistLimit = 302,
  kPtlUdtReset = 303,
  kPtlUPnPFirst = 401,
  kPtlUPnPLast = 406,
};

// The connect result a failure code leads to (1 to 7; 8 is "opened").
uint32_t PtlConnectResultOf(int error, uint32_t connectionType, uint32_t connectStrategy);

struct tagPtlConnection;

struct PtlConnectionInfo {
  uint32_t connectionType = 0;
  uint32_t connectStrategy = 0;
  NetAddr localAddr;
  NetAddr remoteAddr;
};

struct PtlConnectionCallback {
  void (*onOpen)(tagPtlConnection*, const PtlConnectionInfo*, uintptr_t userData) = nullptr;
  void (*onSend)(tagPtlConnection*, int result, const void* data, size_t length,
                 uintptr_t userData) = nullptr;
  void (*onRecv)(tagPtlConnection*, int result, void* data, size_t length,
                 uintptr_t userData) = nullptr;
  void (*onBreak)(tagPtlConnection*, int error, uintptr_t userData) = nullptr;
  void (*onClose)(tagPtlConnection*, uintptr_t userData) = nullptr;
};

using ::PtlConnectionStat;
using ::PtlPortScope;

using PtlUPnPCallback = void (*)(int result, uint32_t upnpExternalIPv4, uint16_t mappedUploadPort,
                                 uint16_t mappedBrokerPort, uintptr_t userData);
using PtlNetworkInfoCallback = void (*)(uint32_t localIPv4, uint32_t subnetMask,
                                        uint32_t externalIPv4, uint32_t natType,
                                        uintptr_t userData);

struct ProductInfoSet {
  uint32_t productFlag = 0;
  uint32_t productVersion = 0;
  std::string partnerID;
  std::string version;
  std::vector<ProductInfo> products;
};

using ::PtlTransferInfo;

// The global statistics: six separately allocated blocks of 32-bit words,
// laid out as the engine's statistics read them (7, 13, 7, 6, 20 and 20
// words).
struct PtlNetInfoStat {
  uint32_t localIPv4;
  NetIP localIPv6;
};
struct PtlNatCheckStat {
  uint32_t starts, basicRequests, basicResponses, completeResponses, otherPortRequests,
      otherPortResponses, otherAddressRequests, otherAddressResponses, finishedChecks;
  uint32_t serverIPv4, serverPort, externalIPv4, natType;
};
struct PtlUPnPStat {
  uint32_t attempts, failures401or402, failures403, otherFailures, successes;
  uint32_t externalIPv4, localIPv4;
};
struct PtlPingServerStat {
  uint32_t resolutions, pingsSent, pingResponses;
  uint32_t serverIPv4, externalIPv4;
  uint32_t reserved;
};
struct PtlPingSNStat {
  uint32_t resolutions, getMySNRequests, getMySNResponses, getMySNSuccesses, pingSNRequests,
      pingSNResponses, pingSNTimeouts;
  NetIP natServer;  // family, 16 address bytes (IPv4 in the first four), scope
  uint32_t natServerPort;
  NetIP external;
};
static_assert(sizeof(NetIP) == 24, "a NetIP is six words");
static_assert(sizeof(PtlNetInfoStat) == 7 * 4, "local addresses: 7 words");
static_assert(sizeof(PtlNatCheckStat) == 13 * 4, "NAT check: 13 words");
static_assert(sizeof(PtlUPnPStat) == 7 * 4, "UPnP: 7 words");
static_assert(sizeof(PtlPingServerStat) == 6 * 4, "ping server: 6 words");
static_assert(sizeof(PtlPingSNStat) == 20 * 4, "super-node ping: 20 words");

struct PtlGlobalStat {
  PtlNetInfoStat* netInfo;
  PtlNatCheckStat* natCheck;
  PtlUPnPStat* upnp;
  PtlPingServerStat* pingServer;
  PtlPingSNStat* ipv4PingSN;
  PtlPingSNStat* ipv6PingSN;

  PtlGlobalStat();
  ~PtlGlobalStat();
  PtlGlobalStat(const PtlGlobalStat&) = delete;
  PtlGlobalStat& operator=(const PtlGlobalStat&) = delete;
};

}  // namespace PTL
