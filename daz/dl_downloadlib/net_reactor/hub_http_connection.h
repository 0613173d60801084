// HubHttpConnection: one HTTP exchange at a time between a hub query client
// and its hub server.
//
// The owner hands over a complete request (request line, headers, body); the
// connection resolves the host (qj_parse_dns), connects over TCP or TLS
// through an NrTcpSocket, sends the request unchanged, reads the response
// header, follows up to three redirects, reads the body by its
// Content-Length (or until the server closes) and hands the body to the
// owner. After a complete response the socket stays open and the next
// request goes out on it without a new name request.
//
// TLS connections verify the server's chain and host name unless the owner
// explicitly turns verification off with UseHttpsWithVerifyingCA(false).
//
// There is no timer here: the owner bounds each exchange with its own timer
// and ends it with Reset or Close. Every call and every event happens on the
// engine's main thread (the thread that runs the name resolution layer).
//
// Failures reach the owner only through OnHubHttpConnectionErrorStopped,
// after the connection has returned to Idle (socket closed); RequestSend may
// be called again at once, also from inside the callback. After Close the
// owner must not touch the connection: it destroys itself once its sockets
// have reported closed.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "dns_parser/base_dns_parser.h"
#include "net_reactor/hub_http_connection_param.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/nr_tcp_socket.h"
#include "utility/pal_socket.h"

class HubHttpConnection;
class HubHttpConnectionEntry;

// The owner's side. Calls come on the main thread; the owner may call
// RequestSend, Reset or Close from inside any of them.
class HubHttpConnectionEvent {
 public:
  virtual ~HubHttpConnectionEvent() = default;
  // The exchange failed with errorCode; the connection is Idle again.
  virtual void OnHubHttpConnectionErrorStopped(HubHttpConnection* connection, int errorCode) = 0;
  // A complete response body (valid during the call only).
  virtual void OnHubHttpConnectionRecv(HubHttpConnection* connection, const char* body,
                                       unsigned long length) = 0;
  // The response header, only after SetSubmitHeaderFlag. true: go on and read
  // the body (no redirect or status check is made); false: the body is not
  // read and the connection stays open for the next request.
  virtual bool OnHubHttpConnectionHeaderRecv(HubHttpConnection* connection, char* header,
                                             unsigned long length) {
    return true;
  }
  // The request has been sent.
  virtual void OnHubHttpConnectionSend(HubHttpConnection* connection, const char* data,
                                       unsigned long length) {}
  // The address about to be connected to.
  virtual void OnHubHttpConnectionIp(HubHttpConnection* connection, const NetAddr& address) {}
};

enum HubHttpCloseReason : int32_t {
  HUB_HTTP_CLOSE_NORMAL = 0,
  // The owner's time-out: an address still being connected to is voted down
  // in the name cache.
  HUB_HTTP_CLOSE_TIMEOUT = 1,
  // Internal, for a redirect: the redirect count stays.
  HUB_HTTP_CLOSE_REDIRECT = 2,
};

class HubHttpConnection : public NrTcpSocketEvent {
 public:
  enum State : int32_t {
    kIdle = 0,
    kDnsResolving = 1,
    kConnecting = 2,
    kRequesting = 3,
    kReceivingHeader = 4,
    kReceivingContent = 5,
    kIdleConnected = 6,
    kClosing = 7,
  };

  // Largest response header and largest body accepted.
  static constexpr size_t kMaxHeaderLen = 16777216;
  static constexpr uint64_t kMaxBodyLen = 16777216;
  // Redirects followed for one request.
  static constexpr int32_t kMaxRedirects = 3;
  static constexpr size_t kRecvBufferSize = 4096;

  // owner is not owned and must outlive the connection's exchanges.
  HubHttpConnection(HubHttpConnectionEvent* owner, unsigned long long ownerId);
  ~HubHttpConnection() override;
  HubHttpConnection(const HubHttpConnection&) = delete;
  HubHttpConnection& operator=(const HubHttpConnection&) = delete;

  // Stores host (a name or an address literal) and port. Returns 0.
  int SetHost(const char* host, unsigned short port);
  // Always TLS; verify false explicitly accepts an unverified server.
  void UseHttpsWithVerifyingCA(bool verify);
  void SetSubmitHeaderFlag();
  // HUB_PARAM_IPV6_PREFERENCE, HUB_PARAM_NO_RESPONSE, HUB_PARAM_DNS_PRIORITY:
  // 0. Any other type: 115012, nothing changes.
  int SetParam(HubClientParamType type, unsigned long long value);

  // Starts an exchange with the complete request. 0: the result comes later
  // through the owner. Otherwise nothing is reported later: 115101 when an
  // exchange is running (nothing changes), 115102 without a host, 115104 for
  // length 0, 119205 when no socket can be made, or the code of the name
  // request or of the connect.
  int RequestSend(const char* request, unsigned long length);

  // Ends the exchange and closes the socket; back to Idle, no report. The
  // host, port, settings and last request stay.
  void Reset(HubHttpCloseReason reason);
  // Ends the connection for good; see the header comment.
  void Close(HubHttpCloseReason reason);
  // Resets and reports code to the owner, unless the connection is Idle,
  // Closing, or IdleConnected (then it only resets).
  void PostErrorStop(int code);

  // "Idle", "DnsResolving", ..., "Closing", or "unknown".
  const char* getStateName() const;
  State state() const { return static_cast<State>(m_state); }
  const std::string& host() const { return m_host; }
  uint16_t port() const { return m_port; }

  // Written by the owner before a request; used in log lines only.
  unsigned long long m_reportId = 0;

  // The bytes of one receive, handled as the state asks (header, body, or
  // nothing expected).
  void HandleReceived(const char* data, uint64_t length);
  // Tests and fuzzing: the request has gone out and its response is read
  // from what HandleReceived is given, without a socket (no further receive
  // is posted; a redirect starts as it would).
  void ExpectResponseForTest(const std::string& request);

  // NrTcpSocketEvent.
  void OnNrTcpSocketConnect(NrTcpSocket* socket, int32_t code, const NetAddr& local,
                            void* context) override;
  void OnNrTcpSocketSend(NrTcpSocket* socket, int32_t code, uint64_t sent, const char* data,
                         void* context) override;
  void OnNrTcpSocketRecv(NrTcpSocket* socket, int32_t code, uint64_t received, char* buffer,
                         void* context) override;
  void OnNrTcpSocketClose(NrTcpSocket* socket, void* context) override;

 private:
  enum class RedirectResult { kNone, kStarted, kFailed };

  static void OnDnsAnswer(int error, void* user, const DNS_RESPONSE_DATA* data);
  void HandleDns(int error, const DNS_RESPONSE_DATA* data);
  int StartRequest(const char* request, unsigned long length);
  bool UseTls() const;
  int Connect(const NetAddr& address);
  int SendOut();
  int DoRecv();
  void HandleHeaderData(const char* data, uint64_t length);
  void HandleContentData(const char* data, uint64_t length);
  // After the body's bytes are in: deliver when complete, then keep reading.
  void FinishReceive();
  RedirectResult CheckRedirect(size_t headerLen);
  int StatusErrorCode() const;
  void DropSocket(NrTcpSocket* socket);
  std::string RequestLine() const;

  // Deletes the connection once it is Closing and its sockets have all
  // reported closed. Run only when no entry point is active (see
  // HubHttpConnectionEntry), so a Close from inside an owner callback takes
  // effect after the callback's caller has finished with the object.
  void DestroyIfDone();
  friend class HubHttpConnectionEntry;

  HubHttpConnectionEvent* m_pOwner;
  unsigned long long m_ownerId;
  int32_t m_useHttps = 0;
  bool m_verifyCA = true;
  bool m_submitHeader = false;
  bool m_noResponse = false;
  std::string m_host;
  uint16_t m_port = 80;
  std::string m_request;
  uint64_t m_dnsRequestId = 0;
  PAL_IPADDR m_serverAddr;
  NrTcpSocket* m_pSocket = nullptr;
  std::set<NrTcpSocket*> m_closingSockets;
  char m_recvBuffer[kRecvBufferSize];
  uint64_t m_position = 0;
  uint64_t m_contentLength = 0;
  std::string m_header;
  std::string m_body;
  int32_t m_dnsPriority = DNS_PARSE_PRIORITY_NORMAL;
  int32_t m_ipv6Preference = 0;
  int32_t m_state = kIdle;
  int32_t m_redirectCount = 0;
  int32_t m_callbackDepth = 0;
};
