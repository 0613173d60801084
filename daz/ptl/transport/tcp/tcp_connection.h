// A transport connection of type 1: the caller's bytes over one scrambled
// TCP stream, with no framing of its own. Outgoing connections open through
// the direct connector (strategy 1) or the broker connector (any other);
// incoming ones are built around a socket already connected.
//
// Reading: Recv with a buffer queues a request that the socket reads
// straight into (flag bit 0: only complete when full); Recv with a null
// buffer switches to push delivery, each read in a fresh array of
// kPushBufferSize bytes that the listener frees as an array.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "ptl/transport/env/connection.h"
#include "ptl/transport/tcp/tcp_direct_connector.h"

struct tagPtlTcpInfo;

namespace PTL {

class TcpObscureSocket;
class TcpBrokcerConnector;

class TcpConnection : public Connection {
 public:
  static constexpr uint32_t kPushBufferSize = 16512;
  static constexpr uint32_t kRecvAll = 1;
  // Requests still waiting at Close come back with this.
  static constexpr int kClosedStatus = 7;

  TcpConnection(PtlContext* context, const std::string& peerId, PeerCapability capability,
                const NetAddr* remote, uint32_t strategy, ConnecitonEvent* listener, void* user);
  TcpConnection(PtlContext* context, TcpObscureSocket* socket, uint32_t strategy);
  ~TcpConnection() override;

  int SetupPassiveConnection();
  int Open() override;
  int Accept() override { return 0; }
  bool Close() override;
  int Send(const uint8_t* data, uint32_t len) override;
  int Recv(uint8_t* buffer, uint32_t size, uint32_t flags) override;
  uint32_t GetMTU() const override { return 0xFFFFFFFFu; }
  int GetPeerName(NetAddr& out) override;
  int GetSockName(NetAddr& out) override;
  const tagPtlTcpInfo* GetPtlTcpInfo();
  int SetNoDelay(bool on);

  // The scrambling version for the peer's capability word.
  static uint8_t DecideObscureVersion(PtlContext* context, PeerCapability remote);

 private:
  struct RecvRequest {
    uint8_t* buffer;
    size_t size;
    uint32_t flags;
    size_t received;
  };

  int DoOpen();
  static void OnConnectorConnect(int result, TcpObscureSocket* socket, uintptr_t user);
  void OnOpen(int result, TcpObscureSocket* socket);
  void SetSocketArgs();
  int StartRecv();
  void StopDelivery();
  static void OnRecvAlloc(void*& buf, size_t& len, unsigned long ctx);
  static void OnStaticRecv(TcpObscureSocket* s, int status, uint8_t* data, size_t len);
  static void OnStaticSend(TcpObscureSocket* s, int status, const void* data, size_t len);
  static void OnStaticClose(TcpObscureSocket* s);
  void OnRecv(int status, uint8_t* data, size_t len);
  void OnSend(int status, const void* data, size_t len);
  void OnClose(TcpObscureSocket* s);

  TcpDirectConnector m_directConnector;
  TcpBrokcerConnector* m_brokerConnector = nullptr;
  TcpObscureSocket* m_socket = nullptr;
  bool m_recvStarted = false;
  bool m_requestMode = false;
  std::deque<RecvRequest> m_requests;
  uint8_t* m_pushBuffer = nullptr;
};

}  // namespace PTL
