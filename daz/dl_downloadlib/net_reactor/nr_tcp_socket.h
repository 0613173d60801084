// NrTcpSocket: a TCP or TLS socket usable from any engine thread that runs a
// message loop (its owner). Every operation returns at once and travels to
// the socket's network reactor (eng_net or one of its helpers, chosen when
// the socket is made and kept for its life) as a request message; the reactor carries it
// out on a loop socket (UvTcpSocket / UvSslSocket) and sends the same message
// back, and its handling on the owner's thread calls the listener. So the
// listener is always called on the owner's thread, and the owner never
// touches the reactor's loop.
//
// Codes handed to the listener: 0; 9981 for a request cancelled by
// Close(true, ...); 111175 when the peer closed the connection; a negative
// loop or TLS code; UV_EBADF when the reactor had no loop socket for the
// request. Operations return 0 (on its way), the post failure (111025 when
// the reactor has quit), 111200 (wrong state) or 111201 (Listen on TLS).
//
// Data, buffers and contexts must stay valid until the matching event. The
// close event comes after the events of every request still in flight. A
// proxy is destroyed by its owner only after OnNrTcpSocketClose; without a
// listener it deletes itself when its close completes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>

#include "net_reactor/net_reactor.h"
#include "net_reactor/uv_tcp_socket.h"
#include "utility/pal_msg.h"

class NrTcpSocket;

class NrTcpSocketEvent {
 public:
  virtual ~NrTcpSocketEvent() = default;
  virtual void OnNrTcpSocketListen(NrTcpSocket* socket, int32_t code, void* context) {}
  // accepted is null on failure; the owner then owns it and normally gives
  // it its own listener.
  virtual void OnNrTcpSocketAccept(NrTcpSocket* socket, int32_t code, NrTcpSocket* accepted,
                                   void* context) {}
  // local is cleared on failure.
  virtual void OnNrTcpSocketConnect(NrTcpSocket* socket, int32_t code, const NetAddr& local,
                                    void* context) = 0;
  virtual void OnNrTcpSocketSend(NrTcpSocket* socket, int32_t code, uint64_t sent, const char* data,
                                 void* context) = 0;
  virtual void OnNrTcpSocketRecv(NrTcpSocket* socket, int32_t code, uint64_t received, char* buffer,
                                 void* context) = 0;
  virtual void OnNrTcpSocketShutdown(NrTcpSocket* socket, int32_t code, void* context) {}
  virtual void OnNrTcpSocketClose(NrTcpSocket* socket, void* context) = 0;
};

// Socket option flags of CreateInstance.
constexpr uint32_t kNrSocketReuseAddr = 1;  // SO_REUSEADDR
constexpr uint32_t kNrSocketV6Only = 2;     // IPV6_V6ONLY (IPv6 sockets)

class NrTcpSocket : public UvTcpSocketEvent {
 public:
  // family: AF_INET or AF_INET6 (the engine's PAL_AF_INET6 is accepted).
  // tls with verify: the server's chain and host name are checked; tls
  // without verify: the caller explicitly takes an unverified server.
  static NrTcpSocket* CreateInstance(NrTcpSocketEvent* listener, int family, uint32_t flags,
                                     bool tls, bool verify, const TAG_SocketNativeMProp* props);
  NrTcpSocket(NrTcpSocketEvent* listener, int32_t fd, bool tls, bool verify);
  // An accepted proxy, made on reactor `reactor` around an accepted loop
  // socket of that reactor's loop.
  NrTcpSocket(NrTcpSocketEvent* listener, UvTcpSocket* accepted, int32_t reactor);
  ~NrTcpSocket() override;

  void SetEventListener(NrTcpSocketEvent* listener) { m_pEventListener = listener; }

  // Binds the system socket on the owner thread; the bound port is written
  // back into address.
  int32_t Bind(NetAddr& address);
  int32_t Listen(unsigned backlog, void* context);
  int32_t Connect(const NetAddr& peer, const std::string& host_name, void* verify_user_data,
                  void* context);
  int32_t Send(const char* data, uint64_t length, void* context);
  int32_t Recv(char* buffer, uint64_t length, unsigned flags, void* context);
  // A second ShutDown or Close while the first is in flight returns 0 and
  // does nothing.
  int32_t ShutDown(void* context);
  int32_t Close(bool cancel, void* context);

  NetAddr GetSockName() const { return m_localAddr; }
  NetAddr GetPeerName() const { return m_peerAddr; }
  uint64_t GetConnectDuration() const;
  uint64_t GetHandshakeDuration() const;
  // Null: the loop sockets cannot measure TCP on this platform.
  PAL_TCP_INFO* GetTcpInfo();

  static int32_t MakeResult(const TAG_MSG* msg, bool tcp = true);

  // Set by the owner before Connect.
  std::string m_proxyRequestData;
  uint64_t m_recvBufferSize = 0;

 private:
  enum RequestType : uint32_t {
    kListen = 0,
    kAccept = 1,
    kConnect = 2,
    kSend = 3,
    kRecv = 4,
    kShutDown = 5,
    kClose = 6,
  };
  struct ListenRecord {
    uint32_t backlog;
    void* context;
    std::deque<NrTcpSocket*> accepted;
    std::mutex mutex;
  };
  struct ConnectRecord {
    NetAddr peer;
    std::string host;
    void* verify_user_data;
    void* context;
    NetAddr local;
  };
  struct SendRecord {
    const char* data;
    uint64_t length;
    void* context;
  };
  struct RecvRecord {
    char* buffer;
    uint64_t length;
    uint32_t flags;
    void* context;
  };

  int32_t PostRequest(uint32_t type, void* param, TAG_MSG** out);
  static void FreeMessage(TAG_MSG* msg);

  // Reactor side.
  static void HandleRequest(TAG_MSG* msg);
  void HandleListenRequest(TAG_MSG* msg);
  void HandleConnectRequest(TAG_MSG* msg);
  void HandleSendRequest(TAG_MSG* msg);
  void HandleRecvRequest(TAG_MSG* msg);
  void HandleShutDownRequest(TAG_MSG* msg);
  void HandleCloseRequest(TAG_MSG* msg);
  static void CloseUnclaimedConnections(ListenRecord* rec);
  static void PostResponse(TAG_MSG* msg, int32_t result, int32_t status);

  void OnUvTcpSocketAccept(UvTcpSocket* socket, int32_t status, UvTcpSocket* accepted,
                           void* context) override;
  void OnUvTcpSocketConnect(UvTcpSocket* socket, int32_t status, void* context) override;
  void OnUvTcpSocketSend(UvTcpSocket* socket, int32_t result, const char* data,
                         void* context) override;
  void OnUvTcpSocketRecv(UvTcpSocket* socket, int32_t result, char* buffer, void* context) override;
  void OnUvTcpSocketShutDown(UvTcpSocket* socket, int32_t status, void* context) override;
  void OnUvTcpSocketClose(UvTcpSocket* socket, void* context) override;

  // Owner side.
  static void HandleResponse(TAG_MSG* msg);
  void HandleListenResponse(TAG_MSG* msg);
  void HandleAcceptResponse(TAG_MSG* msg);
  void HandleConnectResponse(TAG_MSG* msg);
  void HandleSendResponse(TAG_MSG* msg);
  void HandleRecvResponse(TAG_MSG* msg);
  void HandleShutDownResponse(TAG_MSG* msg);
  void HandleCloseResponse(TAG_MSG* msg);

  NrTcpSocketEvent* m_pEventListener;
  int32_t m_socket;
  int32_t m_mode;     // 0 plain TCP, 1 TLS verifying the server, 2 TLS without verification
  int32_t m_reactor;  // index of the reactor carrying this socket
  std::atomic<UvTcpSocket*> m_uvSocket{nullptr};
  NetAddr m_localAddr;
  NetAddr m_peerAddr;
  TAG_MSG* m_listenMsg = nullptr;
  // The listen record as the reactor knows it (reactor thread only): set when
  // the listen request runs, so that the listener's close there can end the
  // connections it accepted that its owner never took.
  ListenRecord* m_reactorListen = nullptr;
  TAG_MSG* m_connectMsg = nullptr;
  TAG_MSG* m_shutdownMsg = nullptr;
  TAG_MSG* m_closeMsg = nullptr;
  std::list<TAG_MSG*> m_sendMsgs;
  std::list<TAG_MSG*> m_recvMsgs;
  PAL_TCP_INFO* m_tcpInfo = nullptr;
};
