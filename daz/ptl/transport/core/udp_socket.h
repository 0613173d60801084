// One UDP socket with a fixed receive buffer that lies in the same block as
// the socket: nothing is allocated per datagram. A datagram longer than the
// buffer arrives cut, with UV_UDP_PARTIAL in the flags.
#pragma once

#include <uv.h>

#include <cstddef>
#include <functional>

#include "ptl/transport/core/net_addr.h"

namespace PTL {

class UdpSocket {
 public:
  // Close returns this: the end comes later, with the close callback.
  static constexpr int kCloseLater = 2;

  using SendCb = std::function<void(UdpSocket*, int status, unsigned long user)>;
  using RecvCb = std::function<void(UdpSocket*, long count, unsigned char* data, const NetAddr* from, int flags)>;
  using CloseCb = std::function<void(UdpSocket*)>;

  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  int Init(uv_loop_t* loop);
  int BindAddr(const NetAddr& addr, unsigned flags);
  int Send(const NetAddr& to, const void* data, size_t len, unsigned long user);
  int Send(const NetAddr& to, const uv_buf_t* bufs, size_t count, unsigned long user);
  int StartRecv();
  int StopRecv();
  int GetSockName(NetAddr& out) const;
  // Asks the kernel for socket buffers of the given size in each direction,
  // past the system's limit where the process may (CAP_NET_ADMIN), within
  // it otherwise. Returns the receive buffer the kernel granted, 0 when the
  // socket is not open.
  int SetKernelBufferSize(int bytes);
  // The kernel's receive and send buffer sizes as it reports them; 0 on
  // success.
  int GetKernelBufferSizes(int& recv, int& send) const;
  int Close();

  unsigned long GetBindData() const { return m_bindData; }
  size_t RecvBufSize() const { return m_bufSize; }
  void AddRef() { ++m_refCount; }
  // The last reference frees the block (after the close has completed).
  void Release();

 private:
  friend struct UdpSocketCreator;
  UdpSocket(SendCb s, RecvCb r, CloseCb c, unsigned long bindData, size_t bufSize);
  ~UdpSocket() = default;
  static void Destroy(UdpSocket* s);
  static void OnUvSend(uv_udp_send_t* req, int status);
  static void AllocRecvBuf(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  static void OnUvRecv(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf, const sockaddr* addr, unsigned flags);
  static void OnUvClose(uv_handle_t* handle);

  int m_refCount = 1;
  uv_udp_t m_handle{};
  SendCb m_sendCb;
  RecvCb m_recvCb;
  CloseCb m_closeCb;
  unsigned long m_bindData = 0;
  unsigned char* m_buf = nullptr;
  size_t m_bufSize = 0;
};

struct UdpSocketCreator {
  static UdpSocket* Create(uv_loop_t* loop, UdpSocket::SendCb s, UdpSocket::RecvCb r, UdpSocket::CloseCb c,
                           unsigned long bindData, size_t recvBufSize, int& err);
};

}  // namespace PTL
