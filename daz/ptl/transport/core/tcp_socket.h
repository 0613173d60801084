// One TCP stream on the transport loop. The owner holds the one reference;
// it closes the socket and drops the reference in the close callback, so a
// socket is never freed while its handle is open. After Close no connect
// result is reported.
#pragma once

#include <uv.h>

#include <cstddef>
#include <cstdint>

#include "ptl/transport/core/net_addr.h"
#include "utility/pal_socket.h"

struct tagPtlTcpInfo;

namespace PTL {

using PtlTcpInfo = ::tagPtlTcpInfo;

class TcpSocket {
 public:
  // Close returns this: the end comes later, with the close callback.
  static constexpr int kCloseLater = 2;

  using ConnectCb = void (*)(TcpSocket*, int status);
  using RecvCb = void (*)(TcpSocket*, long count, unsigned char* data);
  using ShutdownCb = void (*)(TcpSocket*, int status);
  using CloseCb = void (*)(TcpSocket*);
  using SendCb = void (*)(TcpSocket*, int status, unsigned long u1, unsigned long u2);
  using AllocFn = void (*)(void*& buf, size_t& len, unsigned long ctx);

  struct DefaultAllocator {
    static constexpr size_t kSize = 32768;
    static void Alloc(void*& buf, size_t& len, unsigned long ctx);
    static void Clean(void** field);
  };

  explicit TcpSocket(unsigned long bindData);
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket();

  int Init(uv_loop_t* loop);
  int BindAddr(const sockaddr& addr, unsigned flags);
  int Connect(const sockaddr& addr, ConnectCb cb, const TAG_SocketNativeMProp* prop);
  int ShutDown(ShutdownCb cb);
  int Send(const void* data, size_t len, SendCb cb, unsigned long u1, unsigned long u2);
  int Send(const uv_buf_t* bufs, size_t count, SendCb cb, unsigned long u1, unsigned long u2);
  int StartRecv(RecvCb cb);
  int StopRecv();
  void SetRecvAllocator(AllocFn fn, unsigned long ctx);
  void ResetRecvAllocator();
  int GetSockName(NetAddr& out) const;
  int GetPeerName(NetAddr& out) const;
  int GetSocket() const;
  int TagSocketApplyNativeProp(const TAG_SocketNativeMProp* prop);
  // Null while closing; otherwise the socket's record, filled from the
  // kernel's TCP_INFO (round-trip time first); null when that fails.
  const PtlTcpInfo* GetPtlTcpInfo();
  int Close(CloseCb cb);

  unsigned long GetBindData() const { return m_bindData; }
  void SetBindData(unsigned long v) { m_bindData = v; }
  void AddRef() { ++m_refCount; }
  // Drops a reference; the last one frees the socket (after its close).
  void Release();
  uv_tcp_t* Handle() { return &m_handle; }
  bool IsClosing() const;

 private:
  static void OnUvTcpConnect(uv_connect_t* req, int status);
  static void OnUvWrite(uv_write_t* req, int status);
  static void OnUvAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  static void OnUvTcpRecv(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
  static void OnUvTcpShut(uv_shutdown_t* req, int status);
  static void OnUvClose(uv_handle_t* handle);

  int m_refCount = 1;
  unsigned long m_bindData = 0;
  uv_tcp_t m_handle{};
  uv_connect_t m_connectReq{};
  uv_shutdown_t m_shutdownReq{};
  ConnectCb m_connectCb = nullptr;
  RecvCb m_recvCb = nullptr;
  ShutdownCb m_shutdownCb = nullptr;
  CloseCb m_closeCb = nullptr;
  void* m_defaultBuf = nullptr;
  AllocFn m_allocFn = &DefaultAllocator::Alloc;
  unsigned long m_allocCtx = 0;
  PtlTcpInfo* m_tcpInfo = nullptr;
};

struct TcpSocketCreator {
  static TcpSocket* Create(uv_loop_t* loop, unsigned long bindData, int& err);
};

}  // namespace PTL
