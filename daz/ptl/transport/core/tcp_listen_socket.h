// A TCP listen socket handing out accepted TcpSockets, and the listen
// sockets of the acceptors and the broker made over a range of ports.
#pragma once

#include <uv.h>

#include <cstdint>
#include <functional>

#include "ptl/transport/core/net_addr.h"

namespace PTL {

class EventLoop;
class TcpSocket;

class TcpListenSocket {
 public:
  // Close returns this: the end comes later, with the close callback.
  static constexpr int kCloseLater = 2;

  // The accepted socket (null on failure) belongs to the callee.
  using OnNewSocket = std::function<void(TcpListenSocket*, int status, TcpSocket*)>;
  using OnClose = std::function<void(TcpListenSocket*)>;

  explicit TcpListenSocket(unsigned long bindData);
  TcpListenSocket(const TcpListenSocket&) = delete;
  TcpListenSocket& operator=(const TcpListenSocket&) = delete;

  int Init(uv_loop_t* loop);
  // A bind failure is returned at once and the callback is not kept.
  int Listen(const sockaddr& addr, unsigned flags, const OnNewSocket& cb, unsigned backlog);
  int Close(const OnClose& cb);
  int GetSockName(NetAddr& out) const;
  unsigned long GetBindData() const { return m_bindData; }
  void AddRef() { ++m_refCount; }
  void Release();

 private:
  static void OnNewUVSocket(uv_stream_t* server, int status);
  static void OnUvClose(uv_handle_t* handle);

  int m_refCount = 1;
  unsigned long m_bindData = 0;
  uv_tcp_t m_handle{};
  OnNewSocket m_onNewSocket;
  OnClose m_onClose;
};

struct TcpListenSocketCreator {
  static TcpListenSocket* Create(uv_loop_t* loop, unsigned long bindData, int& err);
};

// Tries first..last inclusive (the counter is 32-bit, so a range ending at
// 65535 ends there), logging "TryBind: " for each port; moves on only while
// the port is in use (UV_EADDRINUSE).
int CreateListenSocket(EventLoop* loop, const NetIP& ip, uint16_t first, uint16_t last,
                       uint32_t backlog, const TcpListenSocket::OnNewSocket& cb, uintptr_t context,
                       TcpListenSocket*& out, uint16_t& port);
int CreateTcpListenSocket(EventLoop* loop, const NetAddr& addr, uint32_t backlog,
                          const TcpListenSocket::OnNewSocket& cb, uintptr_t context,
                          TcpListenSocket*& out, uint16_t& port);
int GetSocketListenPort(TcpListenSocket* socket, uint16_t& port);

}  // namespace PTL
