// NrUdpSocket: a UDP socket usable from any engine thread that runs a
// message loop, with the same request/response travel through the network
// reactor as NrTcpSocket. The loop socket is made on the reactor at the
// first Send or Recv. Codes: 0, 9981 (cancelled by Close(true, ...)), the
// loop's negative code unchanged, UV_EBADF when the reactor has no loop
// socket. The close event needs a listener: a UDP proxy never deletes
// itself; its owner deletes it after OnNrUdpSocketClose.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "net_reactor/net_reactor.h"
#include "net_reactor/uv_udp_socket.h"
#include "utility/pal_msg.h"

class NrUdpSocket;

class NrUdpSocketEvent {
 public:
  virtual ~NrUdpSocketEvent() = default;
  virtual void OnNrUdpSocketSend(NrUdpSocket* socket, int32_t code, uint64_t sent, const char* data,
                                 const NetAddr& to, void* context) = 0;
  virtual void OnNrUdpSocketRecv(NrUdpSocket* socket, int32_t code, uint64_t received, char* buffer,
                                 const NetAddr& from, void* context) = 0;
  virtual void OnNrUdpSocketClose(NrUdpSocket* socket, void* context) = 0;
};

class NrUdpSocket : public UvUdpSocketEvent {
 public:
  static NrUdpSocket* CreateInstance(NrUdpSocketEvent* listener, int family, uint32_t flags,
                                     const TAG_SocketNativeMProp* props);
  NrUdpSocket(NrUdpSocketEvent* listener, int32_t fd);
  ~NrUdpSocket() override;

  void SetEventListener(NrUdpSocketEvent* listener) { m_pEventListener = listener; }
  // Binds on the owner thread; a port of 0 is replaced by the bound port.
  int32_t Bind(NetAddr& address);
  int32_t Send(const NetAddr& to, const char* data, uint64_t length, void* context);
  int32_t Recv(char* buffer, uint64_t length, void* context);
  int32_t Close(bool cancel, void* context);

  static int32_t MakeResult(const TAG_MSG* msg);

 private:
  enum RequestType : uint32_t { kSend = 0, kRecv = 1, kClose = 2 };
  struct SendRecord {
    NetAddr to;
    const char* data;
    uint64_t length;
    void* context;
  };
  struct RecvRecord {
    char* buffer;
    uint64_t length;
    void* context;
    NetAddr from;
  };

  int32_t PostRequest(uint32_t type, void* param, TAG_MSG** out);
  static void FreeMessage(TAG_MSG* msg);
  static void HandleRequest(TAG_MSG* msg);
  static void HandleResponse(TAG_MSG* msg);
  static void PostResponse(TAG_MSG* msg, int32_t result, int32_t status);
  UvUdpSocket* EnsureLoopSocket();

  void OnUvUdpSocketSend(UvUdpSocket* socket, int32_t result, const char* data, const NetAddr& to,
                         void* context) override;
  void OnUvUdpSocketRecv(UvUdpSocket* socket, int32_t result, char* buffer, const NetAddr& from,
                         unsigned flags, void* context) override;
  void OnUvUdpSocketClose(UvUdpSocket* socket, void* context) override;

  NrUdpSocketEvent* m_pEventListener;
  int32_t m_socket;
  std::atomic<UvUdpSocket*> m_uvSocket{nullptr};
  TAG_MSG* m_closeMsg = nullptr;
  std::list<TAG_MSG*> m_sendMsgs;
  std::list<TAG_MSG*> m_recvMsgs;
};
