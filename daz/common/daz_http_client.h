// dazHttpClient: a one-request HTTP client on a libuv loop. It opens one TCP
// connection to host:port, sends a request text the caller built, reads the
// response header up to the blank line (at most 8 KiB), insists on "200 OK"
// and a Content-Length of at most 1 MiB, reads exactly that body and hands
// it to its listener. No chunked transfer, keep-alive or redirect. Connect
// failures are retried on new connections, three times.
//
// States: 0 new, 3 request handed to a connection, 5 header, 6 body, 7
// stopped after an error, 9 closing (frees itself once its connections have
// closed), 10 finished (the body was handed over). The listener's OnClose
// comes when the connection ended before an answer, and from `close`.
#pragma once

#include <uv.h>

#include <cstdint>
#include <set>
#include <string>

class dazHttpClient;
class dazTcpConnection;

class dazHubClientHttpEvent {
 public:
  virtual ~dazHubClientHttpEvent() = default;
  virtual void OnFailed(dazHttpClient* client, int error) = 0;
  virtual void OnRecvPackage(dazHttpClient* client, char* body, unsigned length) = 0;
  virtual void OnClose(dazHttpClient* client) = 0;
};

class dazHttpClient {
 public:
  enum State {
    kNew = 0,
    kSent = 3,
    kHeader = 5,
    kBody = 6,
    kError = 7,
    kClosing = 9,
    kFinished = 10
  };
  static constexpr uint32_t kMaxBody = 1048576;
  static constexpr size_t kMaxHeader = 8192;
  static constexpr unsigned kChunk = 128;

  dazHttpClient(uint16_t port, const std::string& host, dazHubClientHttpEvent* listener,
                uv_loop_t* loop);

  int reqSend(const std::string& request);
  int reqSend();
  // Closes the connection and frees the client (now or once the close has
  // completed). With `notify` the listener hears OnClose first. The caller
  // must not touch the client afterwards.
  int close(bool notify = true);
  int getState() const { return m_state; }
  void PostErrorStop(int error);

  // Reports of the connections.
  void OnTcpConnectionError(dazTcpConnection* connection, int error);
  void OnTcpConnectionSend(dazTcpConnection* connection, int sent);
  void OnTcpConnectionRecv(dazTcpConnection* connection, int received);
  void OnTcpConnectionEnd(dazTcpConnection* connection, int result);
  void OnTcpConnectionClose(dazTcpConnection* connection);
  void HandleNetRecv(int received);

  // Feeds a response as the connection would (header in chunks of at most
  // 128 bytes, then the body) without a network, for the fuzz target and
  // tests. Returns the state reached.
  int feedResponseForTest(const char* data, size_t length);
  // Frees a client that never had a connection.
  static void destroyForTest(dazHttpClient* client) { delete client; }

 private:
  ~dazHttpClient();
  void dropConnection();
  void handOver();

  uint16_t m_port;
  std::string m_host;
  std::string m_request;
  dazHubClientHttpEvent* m_listener;
  uv_loop_t* m_loop;
  int m_state = kNew;
  int m_retry = 0;
  std::string m_hubHttpHead;
  char* m_recvBuffer = nullptr;
  uint32_t m_recvSize = 0;
  uint32_t m_contendLength = 0;
  uint32_t m_validRecv = 0;
  uint32_t m_requestLength = 0;
  dazTcpConnection* m_connection = nullptr;
  std::set<dazTcpConnection*> m_closing;
  bool m_closeNotified = false;
  bool m_pendingCloseNotice = false;
};
