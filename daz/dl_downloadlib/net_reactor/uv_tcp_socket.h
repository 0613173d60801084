// UvTcpSocket: one TCP handle of an event loop, used without blocking.
//
// Every operation starts work on the loop and returns at once: 0, or the
// loop's negative code when the work could not be started (then no event
// follows for that call). Every outcome arrives later as one call on the
// UvTcpSocketEvent listener. A socket, its calls and its events all belong
// to the thread that runs its loop; a listener may call back into the socket
// (queue a receive, close) from inside an event.
//
// Ownership: a caller gives up a socket only by closing it. When the close
// completes, still-queued receives are reported with UV_ECANCELED, then
// OnUvTcpSocketClose, after which the listener deletes the socket. A socket
// without a listener deletes itself when its close completes.
//
// Receives are queued and filled strictly in order, straight into the
// caller's buffers; the handle reads only while receives are queued. A send
// writes the caller's buffer as is, which must stay valid until the send
// event.
//
// HTTP proxies: with a proxy request set before Connect, the request is
// written once the TCP connection stands, and the connect is reported only
// when the proxy's reply says "connection established" (any letter case).
// A reply without it, or a read error, leaves the connect unreported; the
// owner's connect timer ends such a connection.
#pragma once

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "net_reactor/net_reactor.h"

class UvTcpSocket;

class UvTcpSocketEvent {
 public:
  virtual ~UvTcpSocketEvent() = default;
  // accepted is null when status is not 0; else the listener owns it.
  virtual void OnUvTcpSocketAccept(UvTcpSocket* listen_socket, int32_t status,
                                   UvTcpSocket* accepted, void* listen_context) = 0;
  virtual void OnUvTcpSocketConnect(UvTcpSocket* socket, int32_t status, void* connect_context) = 0;
  // result: bytes written, or a negative code.
  virtual void OnUvTcpSocketSend(UvTcpSocket* socket, int32_t result, const char* data,
                                 void* user_data) = 0;
  // result: bytes in the buffer, or a negative code (bytes already received
  // into the buffer are then not reported).
  virtual void OnUvTcpSocketRecv(UvTcpSocket* socket, int32_t result, char* buffer,
                                 void* user_data) = 0;
  virtual void OnUvTcpSocketShutDown(UvTcpSocket* socket, int32_t status,
                                     void* shutdown_context) = 0;
  virtual void OnUvTcpSocketClose(UvTcpSocket* socket, void* close_context) = 0;
};

// A TCP measurement sample; not available on this platform.
struct PAL_TCP_INFO {
  uint32_t value;
};

// Receive flag: complete only when the whole buffer is filled.
constexpr uint32_t kRecvFillWholeBuffer = 1;

struct RecvRequest {
  uint32_t m_flags = 0;
  uint64_t m_recvSize = 0;
  uv_buf_t m_uvBuffer{};  // length keeps the low 32 bits of the length passed
  void* user_data = nullptr;
};

class UvTcpSocket {
 public:
  // A socket on `loop`, opened on the system socket `fd` unless it is -1.
  // Null when the handle cannot be made.
  static UvTcpSocket* CreateInstance(UvTcpSocketEvent* listener, uv_loop_t* loop, int fd = -1);

  void SetListener(UvTcpSocketEvent* listener) { m_pEventListener = listener; }
  // Bytes written to an HTTP proxy as soon as the TCP connection stands
  // (empty: no proxy). Set before Connect.
  void SetProxyRequest(const std::string& request) { m_proxyRequest = request; }

  virtual ~UvTcpSocket();
  virtual int32_t Bind(const NetAddr& address, unsigned flags);
  // UV_EALREADY after a Listen or Connect.
  virtual int32_t Listen(unsigned backlog, void* context);
  // UV_EALREADY after a Listen or Connect.
  virtual int32_t Connect(const NetAddr& address, void* context);
  virtual int32_t Send(const char* data, uint64_t length, void* user_data);
  virtual int32_t Recv(char* buffer, uint64_t length, unsigned flags, void* user_data);
  // UV_EALREADY after a ShutDown. The shutdown follows the queued writes.
  virtual int32_t ShutDown(void* context);
  // 0, or UV_EALREADY while closing.
  virtual int32_t Close(void* context);

  int32_t GetSockName(NetAddr& address);
  int32_t GetPeerName(NetAddr& address);
  int32_t GetSendBufferSize(uint64_t& size);
  int32_t GetRecvBufferSize(uint64_t& size);
  int32_t SetSendBufferSize(uint64_t size);
  int32_t SetRecvBufferSize(uint64_t size);
  // Milliseconds from Connect to the established connection: 0 until then,
  // at least 1 afterwards.
  uint64_t GetConnectTime() const;
  // UV_ENOSYS for a record, UV_EINVAL for null.
  int32_t GetTcpInfo(PAL_TCP_INFO* info);

  // Reports a connect outcome (UV_ECANCELED once closing) and stops reading
  // when it failed or no receive is queued.
  void HandleConnectResult(int32_t status);
  // Completes the front receive request with `result`.
  void HandleRecvRequestResult(int32_t result);

  // True when the proxy reply text reports an established tunnel.
  static bool IsProxyConnected(const std::string& text);

 protected:
  // One loop write of one buffer. Derived sockets subclass it for their own
  // writes, so a completion can tell whose write it was.
  struct WriteRequest {
    uv_write_t req;
    uv_buf_t buf{};
    void* user_data = nullptr;
    bool proxy = false;  // the proxy request: never reported
    virtual ~WriteRequest() = default;
  };

  explicit UvTcpSocket(UvTcpSocketEvent* listener);

  virtual void HandleUvListen(int status);
  virtual void HandleUvTcpConnect(int status);
  virtual void HandleUvTcpSend(WriteRequest* request, int status);
  virtual void HandleUvTcpAlloc(size_t suggested, uv_buf_t* buf);
  virtual void HandleUvTcpRecv(ssize_t nread, const uv_buf_t* buf);
  virtual void HandleUvTcpShutdown(int status);
  virtual void HandleUvClose(uv_handle_t* handle);
  virtual void HandleProxyConnect();

  bool IsClosing() const {
    return uv_is_closing(reinterpret_cast<const uv_handle_t*>(&m_tcp)) != 0;
  }
  int32_t StartReading();
  void StopReading();

  static void OnUvListenCallback(uv_stream_t* server, int status);
  static void OnUvTcpConnectCallback(uv_connect_t* req, int status);
  static void OnUvTcpSendCallback(uv_write_t* req, int status);
  static void OnUvTcpAllocCallback(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  static void OnUvTcpRecvCallback(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
  static void OnUvTcpShutDownCallback(uv_shutdown_t* req, int status);
  static void OnUvCloseCallback(uv_handle_t* handle);

  UvTcpSocketEvent* m_pEventListener;
  uv_tcp_t m_tcp;
  void* m_listenContext = nullptr;
  bool m_listenStarted = false;
  void* m_connectContext = nullptr;
  bool m_connectStarted = false;
  uv_connect_t m_connectReq;
  void* m_shutdownContext = nullptr;
  bool m_shutdownStarted = false;
  uv_shutdown_t m_shutdownReq;
  void* m_closeContext = nullptr;
  bool m_reading = false;
  std::atomic<uint64_t> m_connectStart{0};  // read by proxies on their owner thread
  std::atomic<uint64_t> m_connectEnd{0};
  bool m_proxyHandshake = false;
  char m_proxyReply[1024];
  std::string m_proxyRequest;
  std::deque<RecvRequest*> m_recvRequestList;
};
