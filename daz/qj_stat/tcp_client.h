// The report sender's transport: on a channel's worker loop, one exchange
// with the report server: resolve, connect, write one packet, read a
// fixed-length answer, close. Every outcome goes to the listener on the
// loop's thread; an operation that cannot start calls back before its call
// returns. The owner deletes the client after OnUvTcpSocketClose.
#pragma once

#include <uv.h>

#include <cstddef>
#include <cstdint>

#include "qj_stat/stat_buffer.h"

class TcpClient;

class TcpClientEvent {
 public:
  virtual ~TcpClientEvent() = default;
  virtual void OnUvTcpClientConnect(TcpClient* client, int result) = 0;
  virtual void OnUvTcpClientSend(TcpClient* client, QJStatBuffer* buffer, int result) = 0;
  virtual void OnUvTcpClientRecv(TcpClient* client, QJStatBuffer* buffer, int result) = 0;
  virtual void OnUvTcpSocketClose(TcpClient* client) = 0;
};

class TcpClient {
 public:
  // Results of the client's own (besides 0 and negative libuv codes).
  static constexpr int kTimedOut = 110;  // also: resolution failed but gave a list
  static constexpr int kNoResolve = 111;
  static constexpr int kNoAddress = 112;
  static constexpr int kWriteNotStarted = 113;
  static constexpr int kReadNotStarted = 114;

  enum State { kIdle = 0, kConnecting = 1, kConnected = 2, kClosed = 3 };

  explicit TcpClient(uv_loop_t* loop);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void SetListener(TcpClientEvent* listener) { m_listener = listener; }

  // Time-outs in milliseconds, qjstat::kNoTimeout for none: connect covers
  // resolution and connection, send the write, recv the whole answer.
  int connect(const char* host, const char* port, uint64_t timeout_ms);
  // -1 while a send is held.
  int send(QJStatBuffer* buffer, size_t length, uint64_t timeout_ms);
  // Reads exactly length bytes (wait_all is always honoured); -1 while a
  // receive is held.
  int recv(QJStatBuffer* buffer, size_t length, int wait_all, uint64_t timeout_ms);
  // After close only OnUvTcpSocketClose reaches the listener.
  void close();

  int state() const { return m_state; }

 private:
  enum class Op { kNone, kConnect, kSend, kRecv };

  void arm(Op op, uint64_t timeout_ms);
  void disarm(Op op);
  void detach_requests();
  void stop_reading();

  static void OnResolved(uv_getaddrinfo_t* req, int status, struct addrinfo* res);
  static void OnConnected(uv_connect_t* req, int status);
  static void OnWritten(uv_write_t* req, int status);
  static void OnAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  static void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
  static void OnTimeout(uv_timer_t* timer);
  static void OnHandleClosed(uv_handle_t* handle);

  TcpClientEvent* m_listener = nullptr;
  uv_connect_t* m_connect_req = nullptr;
  uv_getaddrinfo_t* m_resolve_req = nullptr;
  uv_write_t* m_write_req = nullptr;
  uv_loop_t* m_loop;
  uv_tcp_t m_tcp{};
  uv_timer_t m_timer{};
  int m_state = kIdle;
  Op m_timed_op = Op::kNone;
  int m_open_handles = 0;

  QJStatBuffer* m_send_buffer = nullptr;
  size_t m_send_length = 0;
  QJStatBuffer* m_recv_buffer = nullptr;
  size_t m_recv_wanted = 0;
  size_t m_recv_count = 0;
  bool m_reading = false;
};
