#include "ptl/transport/core/event_loop.h"

#include "ptl/transport/core/tcp_listen_socket.h"
#include "ptl/transport/core/tcp_socket.h"
#include "ptl/transport/core/thread_msger.h"
#include "utility/uv_handle_close.h"

namespace PTL {

EventLoop::EventLoop() : m_dns(&m_loop) {}

int EventLoop::Init() {
  int rc = uv_loop_init(&m_loop);
  if (rc != 0) return rc;
  rc = m_queue.Init(&m_loop);
  if (rc != 0) {
    CloseUvLoop(&m_loop);
    return rc;
  }
  m_loop.data = this;
  m_initialised = true;
  return 0;
}

EventLoop::~EventLoop() {
  if (!m_initialised) return;
  uv_close(reinterpret_cast<uv_handle_t*>(m_queue.Handle()), [](uv_handle_t*) {});
  uv_run(&m_loop, UV_RUN_NOWAIT);
  CloseUvLoop(&m_loop);
}

Timer* EventLoop::CreateTimer(Timer::Callback cb, unsigned long bindData) {
  int err = 0;
  return CreateTimer(std::move(cb), bindData, err);
}
Timer* EventLoop::CreateTimer(Timer::Callback cb, unsigned long bindData, int& err) {
  return TimerCreator::Create(&m_loop, std::move(cb), bindData, err);
}

UdpSocket* EventLoop::CreateUdpSocket(UdpSocket::SendCb s, UdpSocket::RecvCb r,
                                      UdpSocket::CloseCb c, unsigned long bindData,
                                      size_t recvBufSize) {
  int err = 0;
  return CreateUdpSocket(std::move(s), std::move(r), std::move(c), bindData, recvBufSize, err);
}
UdpSocket* EventLoop::CreateUdpSocket(UdpSocket::SendCb s, UdpSocket::RecvCb r,
                                      UdpSocket::CloseCb c, unsigned long bindData,
                                      size_t recvBufSize, int& err) {
  return UdpSocketCreator::Create(&m_loop, std::move(s), std::move(r), std::move(c), bindData,
                                  recvBufSize, err);
}

TcpSocket* EventLoop::CreateTcpSocket(unsigned long bindData) {
  int err = 0;
  return CreateTcpSocket(bindData, err);
}
TcpSocket* EventLoop::CreateTcpSocket(unsigned long bindData, int& err) {
  return TcpSocketCreator::Create(&m_loop, bindData, err);
}

TcpListenSocket* EventLoop::CreateTcpListenSocket(unsigned long bindData) {
  int err = 0;
  return CreateTcpListenSocket(bindData, err);
}
TcpListenSocket* EventLoop::CreateTcpListenSocket(unsigned long bindData, int& err) {
  return TcpListenSocketCreator::Create(&m_loop, bindData, err);
}

ThreadMsger* EventLoop::CreatThreadMsger(int& err) {
  return ThreadMsgerCreator::Create(&m_loop, err);
}

}  // namespace PTL
