// dazUvTcpSocket: one libuv TCP handle behind an operation-and-listener
// interface. The owner asks for bind, listen, connect, send, receive,
// shutdown and close; each finished operation is reported to the listener
// with the user data passed with the request. Receive requests queue up and
// are served in order (bit 0 of the flags: receive-all, i.e. complete only
// when the buffer is full). Send and receive buffers are borrowed until
// their report. Used only on the thread of the loop it was created on.
//
// After OnUvTcpSocketClose the listener owns the object and deletes it; a
// socket without listener deletes itself when its close completes.
#pragma once

#include <uv.h>

#include <cstdint>
#include <list>
#include <string>

#include "net_reactor/net_reactor.h"

class dazUvTcpSocket;

class dazUvTcpSocketEvent {
 public:
  virtual ~dazUvTcpSocketEvent() = default;
  virtual void OnUvTcpSocketAccept(dazUvTcpSocket* socket, int result, dazUvTcpSocket* accepted,
                                   void* userData) = 0;
  virtual void OnUvTcpSocketConnect(dazUvTcpSocket* socket, int result, void* userData) = 0;
  virtual void OnUvTcpSocketSend(dazUvTcpSocket* socket, int result, char* buffer,
                                 void* userData) = 0;
  virtual void OnUvTcpSocketRecv(dazUvTcpSocket* socket, int result, char* buffer,
                                 void* userData) = 0;
  virtual void OnUvTcpSocketShutDown(dazUvTcpSocket* socket, int result, void* userData) = 0;
  virtual void OnUvTcpSocketClose(dazUvTcpSocket* socket, void* userData) = 0;
};

class dazUvTcpSocket {
 public:
  static constexpr uint32_t kRecvAll = 1;

  struct RecvRequest {
    uint32_t m_flags = 0;
    int64_t m_recvSize = 0;
    uv_buf_t m_uvBuffer{};
    void* m_userData = nullptr;
  };

  static dazUvTcpSocket* CreateInstance(dazUvTcpSocketEvent* listener, uv_loop_t* loop, int fd);
  void SetListener(dazUvTcpSocketEvent* listener);

  virtual ~dazUvTcpSocket();
  virtual int Bind(const NetAddr& addr, unsigned flags);
  virtual int Listen(unsigned backlog, void* userData);
  virtual int Connect(const NetAddr& addr, void* userData);
  virtual int Send(const char* buffer, uint64_t size, void* userData);
  virtual int Recv(char* buffer, uint64_t size, uint32_t flags, void* userData);
  virtual int ShutDown(void* userData);
  virtual int Close(void* userData);
  int GetSockName(NetAddr& addr);
  int GetPeerName(NetAddr& addr);
  size_t pendingRecvCount() const { return m_recvRequestList.size(); }
  bool isReading() const { return m_reading; }

 protected:
  virtual void HandleUvListen(int status);
  virtual void HandleUvTcpConnect(int status);
  virtual void HandleUvTcpSend(uv_write_t* request, int status);
  virtual void HandleUvTcpAlloc(size_t suggested, uv_buf_t* buffer);
  virtual void HandleUvTcpRecv(ssize_t nread);
  virtual void HandleUvTcpShutdown(int status);
  virtual void HandleUvClose();

 private:
  explicit dazUvTcpSocket(uv_loop_t* loop);
  void HandleConnectResult(int status);
  void HandleRecvRequestResult(int64_t result);
  void stopReading();
  static void OnUvListenCallback(uv_stream_t* server, int status);
  static void OnUvTcpConnectCallback(uv_connect_t* request, int status);
  static void OnUvTcpSendCallback(uv_write_t* request, int status);
  static void OnUvTcpAllocCallback(uv_handle_t* handle, size_t suggested, uv_buf_t* buffer);
  static void OnUvTcpRecvCallback(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buffer);
  static void OnUvTcpShutDownCallback(uv_shutdown_t* request, int status);
  static void OnUvCloseCallback(uv_handle_t* handle);

  uv_loop_t* m_loop;
  uv_tcp_t m_tcp{};
  uv_connect_t m_connect{};
  uv_shutdown_t m_shutdown{};
  dazUvTcpSocketEvent* m_pEventListener = nullptr;
  void* m_listenUserData = nullptr;
  void* m_connectUserData = nullptr;
  void* m_shutdownUserData = nullptr;
  void* m_closeUserData = nullptr;
  bool m_reading = false;
  std::list<RecvRequest*> m_recvRequestList;
};
