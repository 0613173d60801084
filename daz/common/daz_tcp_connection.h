// dazTcpConnection: one TCP connection of the daz HTTP client: resolves the
// host, makes the socket, connects on the loop, sends the client's request
// and receives one buffer at a time, reporting each step to the client.
#pragma once

#include <uv.h>

#include <cstdint>
#include <string>

#include "common/daz_uv_tcp_socket.h"

class dazHttpClient;

class dazTcpConnection : public dazUvTcpSocketEvent {
 public:
  enum State { kNew = 0, kConnecting = 1, kConnected = 2, kClosing = 3 };

  dazTcpConnection(dazHttpClient* client, const std::string& host, uint16_t port, uv_loop_t* loop);
  ~dazTcpConnection() override;

  // 0 when the connect was started; 1 when already started or no socket
  // object; -107 for an empty request; Init's or Connect's error.
  int reqConnect(const char* request, uint32_t length);
  int Init();
  int TcpRecvOnce(char* buffer, unsigned size);
  int TcpRecvAll(char* buffer, unsigned size);
  int SendData();
  // 0 when nothing is left to close (the caller may delete the object); 2
  // when the close is pending (OnTcpConnectionClose follows).
  int close();
  int state() const { return m_state; }

  void OnUvTcpSocketAccept(dazUvTcpSocket*, int result, dazUvTcpSocket*, void*) override;
  void OnUvTcpSocketConnect(dazUvTcpSocket*, int result, void*) override;
  void OnUvTcpSocketSend(dazUvTcpSocket*, int result, char*, void*) override;
  void OnUvTcpSocketRecv(dazUvTcpSocket*, int result, char*, void*) override;
  void OnUvTcpSocketShutDown(dazUvTcpSocket*, int result, void*) override;
  void OnUvTcpSocketClose(dazUvTcpSocket*, void*) override;

 private:
  int recv(char* buffer, unsigned size, uint32_t flags);

  std::string m_host;
  uint32_t m_port;
  int m_fd = -1;
  dazHttpClient* m_client;
  int m_state = kNew;
  const char* m_request = nullptr;
  uint32_t m_requestLength = 0;
  uint32_t m_sent = 0;
  bool m_recvPending = false;
  NetAddr m_target;
  uv_loop_t* m_loop;
  dazUvTcpSocket* m_socket = nullptr;
};
