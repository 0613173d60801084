// The P2P transport: its function interface and its value types; the peer
// capability word lives with the transport (transport/discovery).
//
// The transport runs its own loop thread; every callback below arrives on
// that thread. Calls may be made from any one other thread (the engine
// thread); they hand their work to the loop thread and return at once.
//
// Behind this header runs the transport's own environment: connections go
// over scrambled TCP streams, directly to the peer's address or through
// the TCP broker, or over UDT streams on the environment's UDP port
// (direct, brokered or hole-punched); an acceptor listens on the first free
// port of its TCP scope for IPv4 and IPv6 and takes the UDT calls. Errors it reports are positive:
// the transport's own codes, or system error numbers (the end of a stream as ECONNRESET).
#pragma once

#include <cstdint>

#include "ptl/ptl_global_stat.h"
#include "utility/pal_socket.h"
// The peer capability word, the port range, the TCP information, the
// connection statistics and the transfer figures come from the transport.
#include "ptl/transport/discovery/peer_capability.h"
#include "ptl/transport/env/ptl_shared_records.h"

// ---- value types ----

struct tagPtlHandle;
struct tagPtlConnection;
struct tagePtlConnectionAcceptorHandle;

constexpr uint16_t kPtlFamilyIPv4 = 2;
constexpr uint16_t kPtlFamilyIPv6 = 30;

// The peer to connect to.
struct tagPtlPeerInfo {
  const char* peerId = nullptr;
  uint32_t peerIdLength = 0;
  uint32_t capability = 0;
  uint16_t family = kPtlFamilyIPv4;
  uint8_t address[16] = {};  // 4 bytes (IPv4, network order) or 16
  uint16_t tcpPort = 0;      // host order
  uint16_t udpPort = 0;
};

// TAG_SocketNativeMProp (utility/pal_socket.h): socket properties handed
// through when connecting; the direct transport takes none of them.

// Where a connection runs (64 bytes, copied whole by its users).
struct PtlConnectionInfo {
  uint16_t family;     // kPtlFamilyIPv4 / kPtlFamilyIPv6
  uint16_t localPort;  // host order
  uint16_t remotePort;
  uint16_t transport;  // 1 TCP, 2 UDP
  uint8_t localAddress[16];
  uint8_t remoteAddress[16];
  uint32_t method;  // 1 direct, 2 broker, 3 punch-hole
  uint8_t reserved[20];
};
static_assert(sizeof(PtlConnectionInfo) == 64, "the connection information is 64 bytes");

// ---- environment ----

typedef void (*PtlInitCallback)(int32_t result, tagPtlHandle* handle, uint16_t udtPort,
                                uint16_t tcpBrokerPort, void* user);
typedef void (*PtlUPnPCallback)(int32_t result, uint32_t externalIp, uint16_t port1, uint16_t port2,
                                void* user);
typedef void (*PtlNetworkInfoCallback)(uint32_t localIp, uint32_t subnetMask, uint32_t externalIp,
                                       uint32_t natType, void* user);
typedef void (*PtlUninitCallback)(tagPtlHandle* handle, void* user);
typedef void (*PtlGlobalStatCallback)(tagPtlHandle* handle, const PtlGlobalStat* stat, void* user);

// Init flags: no super-node ping clients, no NAT check, never map ports by
// UPnP (its discovery multicasts on the network the host is on).
constexpr uint64_t kPtlFlagNoPingSN = 1;
constexpr uint64_t kPtlFlagNoNatCheck = 2;
constexpr uint64_t kPtlFlagNoUPnP = 4;

struct PtlInitParam {
  const char* peerId = nullptr;
  uint32_t peerIdLength = 0;
  PtlPortScope udtPorts;
  PtlPortScope tcpBrokerPorts;
  PtlUPnPCallback upnpCallback = nullptr;
  void* upnpUser = nullptr;
  PtlNetworkInfoCallback networkCallback = nullptr;
  void* networkUser = nullptr;
  const char* config = nullptr;
  // UPnP mapping is asked for only by callers that clear kPtlFlagNoUPnP.
  uint64_t flags = kPtlFlagNoUPnP;
};

// 0 when start-up is under way (the init callback reports the result), or
// an error at once.
int32_t PtlInit(const PtlInitParam* param, PtlInitCallback callback, void* user);
// Shuts the environment down; the callback runs on the transport thread as
// its last act, once the environment is deleted (PtlGetGlobalStat gives its
// last statistics there), after which the handle is gone.
int32_t PtlUninit(tagPtlHandle* handle, PtlUninitCallback callback, void* user);

struct PtlProductInfo {
  uint32_t applicationVersion = 0;
  uint32_t productFlag = 0;
  const char* applicationId = nullptr;
};
struct PtlProductInfoSet {
  uint32_t productFlag = 0;
  const char* applicationId = nullptr;
  const char* engineVersion = nullptr;
  uint32_t count = 0;
  const PtlProductInfo* products = nullptr;
};

// A product set (copied before the call returns) starts the ping server
// client; transfer figures (copied) go to a running one. Either may be null.
int32_t PtlUpdatePingInfo(tagPtlHandle* handle, const PtlProductInfoSet* products,
                          const PtlTransferInfo* transfer);
// Stops the ping server client.
int32_t PtlResetPingInfo(tagPtlHandle* handle);
// 0 when IPv6 is usable.
int32_t PtlGetIPv6PingResult(tagPtlHandle* handle);
int32_t PtlUpdateNetworkInfo(tagPtlHandle* handle, int32_t refresh);
// Stores one numeric setting ("section" and "key" as in the settings text);
// settings read at use time (UdtSocket:MaxDataPacketSize) see it.
// EINVAL, and nothing stored, when section or key is null.
int32_t PtlSetConfigU64(tagPtlHandle* handle, const char* section, const char* key, uint64_t value);

// The transport's statistics as they stand, valid until the next call
// and while the handle lives. Only on the transport thread (inside one of
// its callbacks); elsewhere null. Other threads ask with
// PtlRequestGlobalStat and copy the record inside the callback
// (PtlGlobalStatCopy).
const PtlGlobalStat* PtlGetGlobalStat(tagPtlHandle* handle);
int32_t PtlRequestGlobalStat(tagPtlHandle* handle, PtlGlobalStatCallback callback, void* user);

// ---- connections ----

struct PtlConnectionCallbacks {
  void (*opened)(tagPtlConnection* conn, const PtlConnectionInfo* info, void* user) = nullptr;
  void (*sent)(tagPtlConnection* conn, int32_t error, const char* bytes, uint32_t length,
               void* user) = nullptr;
  void (*received)(tagPtlConnection* conn, int32_t error, char* bytes, uint32_t length,
                   void* user) = nullptr;
  void (*broken)(tagPtlConnection* conn, int32_t error, void* user) = nullptr;
  void (*closed)(tagPtlConnection* conn, void* user) = nullptr;
};

typedef void (*PtlTcpInfoCallback)(tagPtlConnection* conn, const tagPtlTcpInfo* info, void* user);

// Receive options: complete as soon as some bytes are there, or only when
// the whole buffer is filled.
constexpr int32_t kPtlRecvSome = 0;
constexpr int32_t kPtlRecvAll = 1;

tagPtlConnection* PtlCreateConnection(tagPtlHandle* handle, const tagPtlPeerInfo* peer,
                                      uint32_t connectionType, uint32_t connectStrategy,
                                      const PtlConnectionCallbacks* callbacks, void* user,
                                      const TAG_SocketNativeMProp* socketOptions = nullptr);
int32_t PtlConnectionOpen(tagPtlConnection* conn);
int32_t PtlConnectionClose(tagPtlConnection* conn);
// The bytes must stay valid until the sent callback.
int32_t PtlConnectionSend(tagPtlConnection* conn, const char* bytes, uint32_t length);
// Receives queue and complete in the order they were asked, each buffer
// filled in turn; a buffer must stay valid until its received callback. A
// null buffer switches the connection to delivering whatever arrives in
// arrays of its own, each handed to the received callback and given back
// with PtlFreeRecvBuffer. A failed receive reports the buffer and length
// it was asked with.
int32_t PtlConnectionRecv(tagPtlConnection* conn, char* buffer, uint32_t length, int32_t option);
// Releases an array the transport handed to a received callback (null is
// ignored).
void PtlFreeRecvBuffer(void* buffer);
// TCP no-delay on a TCP connection; the callback always follows with the
// result (3 when the connection is not TCP or not connected).
typedef void (*PtlNoDelayCallback)(tagPtlConnection* conn, int32_t result);
int32_t PtlConnectionNoDelay(tagPtlConnection* conn, int32_t enable, PtlNoDelayCallback callback);
// Polls an outgoing connected TCP connection: a first record at once, then
// every interval, which is the largest ever asked and at least 1000 ms;
// polling ends with the connection, with a stop, or after a null record.
// A start on another connection or while polling hands nothing over.
int32_t PtlConnectionStartGetTcpInfo(tagPtlConnection* conn, uint32_t intervalMs,
                                     PtlTcpInfoCallback callback, void* user);
int32_t PtlConnectionStopGetTcpInfo(tagPtlConnection* conn);
// The connection's statistics; read inside the closed callback.
int32_t PtlConnectionGetStat(tagPtlConnection* conn, PtlConnectionStat* out);
int32_t PtlConnectionAccept(tagPtlConnection* conn, const PtlConnectionCallbacks* callbacks,
                            void* user);
// After the closed callback, or for a connection never opened.
void PtlFreeConnection(tagPtlConnection* conn);

// Connections to a peer named by its id (a NUL-terminated text) at an IPv4
// address (network order) and port, with the capability word the kind
// needs; `obscure` scrambles the traffic. The broker kinds take the
// address and port as this side's own (the peer connects to it).
tagPtlConnection* PtlCreateTcpDirectConnection(tagPtlHandle* handle, const char* peerId,
                                               uint32_t ipv4, uint16_t port,
                                               const PtlConnectionCallbacks* callbacks, void* user,
                                               bool obscure);
tagPtlConnection* PtlCreateTcpBrokerConnection(tagPtlHandle* handle, const char* peerId,
                                               uint32_t ipv4, uint16_t port,
                                               const PtlConnectionCallbacks* callbacks, void* user,
                                               bool obscure);
tagPtlConnection* PtlCreateUdtDirectConnection(tagPtlHandle* handle, const char* peerId,
                                               uint32_t ipv4, uint16_t port,
                                               const PtlConnectionCallbacks* callbacks, void* user,
                                               bool obscure);
tagPtlConnection* PtlCreateUdtBrokerConnection(tagPtlHandle* handle, const char* peerId,
                                               uint32_t ipv4, uint16_t port,
                                               const PtlConnectionCallbacks* callbacks, void* user,
                                               bool obscure);
tagPtlConnection* PtlCreateUdtPunchHoleConnection(tagPtlHandle* handle, const char* peerId,
                                                  const PtlConnectionCallbacks* callbacks,
                                                  void* user, bool obscure);

// The transport logs through the engine's log; nothing to set up.
void InitializeLog();

// ---- acceptors ----

struct PtlAcceptorParam {
  void (*initDone)(tagePtlConnectionAcceptorHandle* acceptor, int32_t result, uint16_t tcpPort,
                   uint16_t udpPort, void* user) = nullptr;
  void (*newConnection)(tagePtlConnectionAcceptorHandle* acceptor, tagPtlConnection* conn,
                        const PtlConnectionInfo* info, void* user) = nullptr;
  PtlPortScope tcpPorts;
  PtlPortScope udpPorts;
};

typedef void (*PtlAcceptorUninitCallback)(tagePtlConnectionAcceptorHandle* acceptor, void* user);

tagePtlConnectionAcceptorHandle* PtlCreateConnectionAcceptor(tagPtlHandle* handle, void* user);
int32_t PtlConnectionAcceptorInit(tagePtlConnectionAcceptorHandle* acceptor,
                                  const PtlAcceptorParam* param);
int32_t PtlConnectionAcceptorUninit(tagePtlConnectionAcceptorHandle* acceptor,
                                    PtlAcceptorUninitCallback callback);
void PtlFreeConnectionAcceptor(tagePtlConnectionAcceptorHandle* acceptor);
