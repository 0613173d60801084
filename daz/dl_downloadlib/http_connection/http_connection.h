// HttpConnection: a small HTTP/1.1 GET client that runs its own loop socket
// (plain TCP, or TLS for "https://") on the event loop of the thread that
// owns it, without the network reactor. The bandwidth evaluator uses it to
// download test URLs: every received chunk and the end of each transfer are
// reported to the owner, a finished transfer can be repeated on the same
// socket, and the client address that the server names in its "Client-IP"
// header is kept.
//
// Names are resolved through the engine's resolver (qj_parse_dns), never by
// blocking the loop: Request starts the lookup and the connect follows in its
// callback. The client therefore lives on the thread that runs name
// resolution (the engine's main thread), and its loop is that thread's loop.
// A lookup that fails after Request returned, or a connect that fails, ends
// in OnClosed without OnConnect.
//
// TLS: the owner's GetCtx gives the client context; when it gives none, the
// engine's verifying context is used, so the chain and the host name are
// checked unless the owner explicitly hands over a context that does not
// verify.
//
// Lifecycle: the owner ends a connection with Close and waits for OnClosed
// before deleting it. Deleting it earlier is safe too: a pending lookup is
// cancelled and the socket is closed without reporting to anyone. Every call
// and event runs on the owning thread; nothing here locks.
#pragma once

#include <openssl/ssl.h>
#include <uv.h>

#include <cstdint>
#include <string>

#include "utility/uri.h"
#include "download_play/http_decode.h"
#include "net_reactor/uv_tcp_socket.h"
#include "utility/range_queue.h"

struct DNS_RESPONSE_DATA;

// The owner's side. Events arrive on the owning thread; an owner may Close
// the connection from inside any of them, and may delete it from inside
// OnClosed.
class HttpConnectionEvent {
 public:
  // The TCP (or TLS) connection is up.
  virtual void OnConnect(unsigned connectionId) = 0;
  // A receive ended with an error (the loop's negative code) or the end of
  // the stream (UV_EOF); the connection is idle afterwards.
  virtual void OnDisconnect(long long error, unsigned long long received, unsigned connectionId,
                            const std::string& url) = 0;
  // `bytes` body bytes arrived.
  virtual void OnRecv(unsigned bytes) = 0;
  // The response's status was 400 to 499.
  virtual void OnForbidden(unsigned status) = 0;
  // The socket has closed (after Close, a failure, or a failed connect).
  virtual void OnClosed(unsigned long long received, unsigned connectionId,
                        const std::string& url) = 0;
  // The expected body bytes have arrived.
  virtual void OnTransFinished(unsigned long long received, unsigned connectionId) = 0;
  // The TLS client context for "https://" URLs (not owned); null for the
  // engine's verifying context.
  virtual SSL_CTX* GetCtx() = 0;

 protected:
  ~HttpConnectionEvent() = default;
};

class HttpConnection : public UvTcpSocketEvent {
 public:
  static constexpr uint32_t kRecvBufferSize = 16384;

  enum : int32_t {
    kStateIdle = 0,
    kStateConnecting = 1,
    kStateRequestSent = 3,
    kStateReceiving = 4,
    kStateFinished = 5,
    kStateClosed = 6,
    kStateFailed = 7,
  };

  // Stores the arguments and runs Init; an Init failure only shows as the
  // failed state, whose error Request then returns.
  HttpConnection(uv_loop_s* loop, const std::string& url, HttpConnectionEvent* owner,
                 unsigned connectionId);
  ~HttpConnection() override;

  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Parses the URL, makes the loop socket and the receive buffer.
  void Init();
  // Starts resolving the host; the connect follows in the lookup's callback.
  // Counts r's bytes of the body (the whole range: the response's
  // Content-Length). 0, or the stored error of a failed connection, 180002
  // when the socket is gone (closed), 180004 when the lookup cannot start.
  int Request(range r);
  // Sends the same request again on the open connection for another whole
  // transfer.
  void RepeatRequest();
  // Cancels a pending lookup and closes the socket; OnClosed follows when
  // there was a socket.
  void Close();
  // Resets the decoder and closes.
  void failReset();
  void SetStateException(int code);

  // 0 for null data or length 0; -1 without a socket; a send the socket
  // refuses closes it and returns its negative code; else 0. The data must
  // stay valid until the send completes.
  int Send(const void* data, unsigned length);
  // Posts a receive into the cleared receive buffer; true when posted.
  bool Recv();
  // Handles received bytes as they came from the socket.
  void OnRecv(long length, const void* data);
  // Tests and fuzzing: as if the request for r had gone out, so that what
  // OnRecv is given next is read as its response.
  void ExpectResponseForTest(range r);
  std::string GetRequestStr() const;
  // The part of `url` from the first "/" after "://" on; empty when there is
  // no "://" or no "/" after it.
  static std::string UrlRequest(const char* url);

  int32_t GetState() const { return m_state; }
  int GetError() const { return m_error; }
  // The last non-empty "Client-IP" a response carried.
  const std::string& GetClientIp() const { return m_clientIp; }
  uint32_t GetLastStatus() const { return m_lastStatus; }

  // The kernel's figures of the connection's TCP socket (TCP_INFO): the
  // smoothed round-trip time and the retransmission time-out in
  // microseconds and the packets it counts as lost. False (figures 0)
  // without a connected socket.
  struct TcpInfo {
    uint32_t rtt = 0;
    uint32_t rto = 0;
    uint32_t lost = 0;
  };
  bool GetTcpInfo(TcpInfo& out) const;

  // Loop socket events.
  void OnUvTcpSocketAccept(UvTcpSocket* listen_socket, int32_t status, UvTcpSocket* accepted,
                           void* listen_context) override;
  void OnUvTcpSocketConnect(UvTcpSocket* socket, int32_t status, void* connect_context) override;
  void OnUvTcpSocketSend(UvTcpSocket* socket, int32_t result, const char* data,
                         void* user_data) override;
  void OnUvTcpSocketRecv(UvTcpSocket* socket, int32_t result, char* buffer,
                         void* user_data) override;
  void OnUvTcpSocketShutDown(UvTcpSocket* socket, int32_t status, void* shutdown_context) override;
  void OnUvTcpSocketClose(UvTcpSocket* socket, void* close_context) override;

 private:
  static void OnDnsResult(int error, void* user, const DNS_RESPONSE_DATA* data);
  void HandleDnsResult(int error, const DNS_RESPONSE_DATA* data);
  void CancelLookup();
  // Asks the socket to close without touching the state.
  void CloseSocket();
  void OnTcpRecv(long length, const void* data);
  // Posts the first receive and sends the request.
  bool PostRecv(const char* function);
  bool SendRequest(const char* function);
  bool CheckStatus();

  UvTcpSocket* m_socket = nullptr;
  int m_fd = -1;
  bool m_tls = false;
  SSL_CTX* m_sslCtx = nullptr;
  range m_range;
  unsigned m_connectionId;
  int32_t m_state = kStateIdle;
  uint64_t m_received = 0;
  std::string m_url;
  Uri m_uri;
  uv_loop_s* m_loop;
  bool m_recvPending = false;
  uint64_t m_expectedLength = 0;
  HttpDecode m_decode{false};
  HttpConnectionEvent* m_owner;
  std::string m_clientIp;
  uint32_t m_lastStatus = 0;
  char* m_recvBuffer = nullptr;
  int m_error = 0;
  // The request text being sent; it must outlive the send.
  std::string m_requestText;
  // The lookup in flight, when m_dnsPending.
  uint64_t m_dnsMsgId = 0;
  bool m_dnsPending = false;
  // The response's status was neither 200 nor 206: its remaining bytes are
  // not looked at.
  bool m_responseRejected = false;
};
