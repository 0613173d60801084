// The transport's one loop: libuv's loop first (an EventLoop* is usable as
// the uv loop), the deferred-call queue, the name resolver and factories
// for timers, sockets and messengers. Everything here belongs to the loop
// thread except ThreadMsger::PostMsg.
#pragma once

#include <uv.h>

#include <cstddef>
#include <cstdint>

#include "ptl/transport/core/async_call_queue.h"
#include "ptl/transport/core/dns_service.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/core/udp_socket.h"

namespace PTL {

class TcpSocket;
class TcpListenSocket;
class ThreadMsger;

class EventLoop {
 public:
  EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  int Init();
  bool IsInitialised() const { return m_initialised; }
  uv_loop_t* Loop() { return &m_loop; }
  // Runs until no active handle is left (libuv's default mode).
  int Run() { return uv_run(&m_loop, UV_RUN_DEFAULT); }
  int RunOnce(uv_run_mode mode) { return uv_run(&m_loop, mode); }
  uint64_t GetTickCount() const { return uv_now(&m_loop); }
  AsynCallQueue& CallQueue() { return m_queue; }
  DNSService& Resolver() { return m_dns; }

  Timer* CreateTimer(Timer::Callback cb, unsigned long bindData);
  Timer* CreateTimer(Timer::Callback cb, unsigned long bindData, int& err);
  UdpSocket* CreateUdpSocket(UdpSocket::SendCb s, UdpSocket::RecvCb r, UdpSocket::CloseCb c,
                             unsigned long bindData, size_t recvBufSize);
  UdpSocket* CreateUdpSocket(UdpSocket::SendCb s, UdpSocket::RecvCb r, UdpSocket::CloseCb c,
                             unsigned long bindData, size_t recvBufSize, int& err);
  TcpSocket* CreateTcpSocket(unsigned long bindData);
  TcpSocket* CreateTcpSocket(unsigned long bindData, int& err);
  TcpListenSocket* CreateTcpListenSocket(unsigned long bindData);
  TcpListenSocket* CreateTcpListenSocket(unsigned long bindData, int& err);
  ThreadMsger* CreatThreadMsger(int& err);

 private:
  uv_loop_t m_loop{};
  AsynCallQueue m_queue;
  DNSService m_dns;
  bool m_initialised = false;
};

}  // namespace PTL
