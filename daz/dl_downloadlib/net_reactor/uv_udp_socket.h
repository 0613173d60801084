// UvUdpSocket: one UDP handle of an event loop, used without blocking, with
// the same rules as UvTcpSocket: operations return 0 or the loop's code at
// once, outcomes arrive on the UvUdpSocketEvent listener on the loop's
// thread, receives are queued and served one datagram each in order, and a
// socket is given up only by closing it (queued receives are then reported
// with UV_ECANCELED before the close event; without a listener the socket
// deletes itself).
#pragma once

#include <uv.h>

#include <cstdint>
#include <deque>

#include "net_reactor/net_reactor.h"

class UvUdpSocket;

class UvUdpSocketEvent {
 public:
  virtual ~UvUdpSocketEvent() = default;
  virtual void OnUvUdpSocketSend(UvUdpSocket* socket, int32_t result, const char* data,
                                 const NetAddr& to, void* user_data) = 0;
  // from is cleared when the loop gives no address; flags carry the loop's
  // partial-datagram flag (UV_UDP_PARTIAL) for a datagram cut to the buffer.
  virtual void OnUvUdpSocketRecv(UvUdpSocket* socket, int32_t result, char* buffer,
                                 const NetAddr& from, unsigned flags, void* user_data) = 0;
  virtual void OnUvUdpSocketClose(UvUdpSocket* socket, void* close_context) = 0;
};

class UvUdpSocket {
 public:
  static UvUdpSocket* CreateInstance(UvUdpSocketEvent* listener, uv_loop_t* loop, int fd = -1);
  virtual ~UvUdpSocket();

  int32_t Bind(const NetAddr& address, unsigned flags);
  int32_t Send(const NetAddr& to, const char* data, uint64_t length, void* user_data);
  int32_t Recv(char* buffer, uint64_t length, void* user_data);
  // 0, or UV_EALREADY while closing.
  int32_t Close(void* context);
  int32_t GetSockName(NetAddr& address);
  int32_t GetSendBufferSize(uint64_t& size);
  int32_t GetRecvBufferSize(uint64_t& size);
  int32_t SetSendBufferSize(uint64_t size);
  int32_t SetRecvBufferSize(uint64_t size);

 private:
  struct UdpRecvRequest {
    uv_buf_t buf;
    void* user_data;
  };
  struct UdpSendRequest {
    uv_udp_send_t req;
    uv_buf_t buf;
    NetAddr to;
    void* user_data;
  };

  explicit UvUdpSocket(UvUdpSocketEvent* listener);
  void StopReceiving();

  static void OnAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  static void OnRecv(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf, const sockaddr* addr,
                     unsigned flags);
  static void OnSend(uv_udp_send_t* req, int status);
  static void OnClose(uv_handle_t* handle);

  UvUdpSocketEvent* m_pEventListener;
  uv_udp_t m_udp;
  void* m_closeContext = nullptr;
  bool m_receiving = false;
  std::deque<UdpRecvRequest> m_recvRequestList;
};
