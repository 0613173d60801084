// The data connection of the engine's data pipes: DOWNLOADLIB::TcpConnection
// wraps one reactor socket proxy (NrTcpSocket) and adds
//   - a one-shot time-out per operation on the owner thread's timer set; a
//     time-out only tells the listener, which decides (pipes close);
//   - receive buffers from the download task's data memory, taken only while
//     the pipe's speed allowance (GetDownloadLimit) is non-zero; without
//     memory the receive retries as soon as a data buffer is given back;
//     without memory or allowance it also retries after 20, 30, ... 100 ms
//     (back to 20 once a buffer is had; IsCanAlloc is false meanwhile);
//   - a copy of every send buffer, so the caller's data may go at once (a
//     copy stays until its send is reported, even when another Send follows
//     before that);
//   - one listener interface, ConnectionListener, for every result.
// One receive at a time: Recv while a posted receive is not yet reported
// returns 111200 and leaves that receive alone, since the reactor is still
// filling its buffer.
// Every call, socket event and timer happens on the thread that made the
// connection. Close() ends it: the caller must not touch it afterwards.
// 9981 (cancelled by the close) never reaches the listener.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net_reactor/nr_tcp_socket.h"
#include "utility/data_memory_manager.h"

class IConnection;

class ConnectionListener {
 public:
  virtual ~ConnectionListener() = default;
  virtual void HandleConnect(int result) = 0;
  // data is the connection's copy, valid only during the call.
  virtual void HandleSend(int result, unsigned long length, const void* data) = 0;
  // The peer's close arrives as result 111175. data is null when the
  // receive brought nothing (an error, or no bytes): its buffer has already
  // been given back.
  virtual void HandleRecv(int result, unsigned long length, void* data) = 0;
  virtual void HandleListen(int result) {}
  // The new connection is owned by the listener.
  virtual void HandleAccept(int result, IConnection* connection) {}
  virtual void OnConnectTimeOut() = 0;
  virtual void OnSendTimeOut() = 0;
  virtual void OnRecvTimeOut() = 0;
  virtual void OnAcceptTimeOut() {}
  // Bytes the pipe may receive now; 0: none.
  virtual int64_t GetDownloadLimit() = 0;
  // The connection reports minus the size of every data-memory buffer it takes.
  virtual void UpdateDownloadLimit(long long delta) = 0;
};

class IConnection {
 public:
  virtual ~IConnection() = default;
  // verifyServer: a TLS connection checks the server's chain and host name;
  // callers of HTTPS pass true unless the user chose otherwise.
  virtual int Init(int family, bool tls, bool verifyServer, const std::string& host,
                   TAG_SocketNativeMProp* socketOptions, void* verifyUserData) = 0;
  virtual int Bind(const NetAddr& address) = 0;
  virtual int Listen(int backlog, unsigned timeoutMs) = 0;
  virtual int Connect(const NetAddr& address, unsigned timeoutMs) = 0;
  virtual int Send(const char* data, unsigned long length, unsigned timeoutMs) = 0;
  virtual int Recv(unsigned long size, unsigned flags, unsigned timeoutMs) = 0;
  virtual int Close() = 0;
  virtual void MemDelegated() = 0;
  virtual uint64_t GetConnectDuration() = 0;
  virtual void SetReqProxyData(const std::string& data) = 0;
  virtual void SetRecvBufferSize(unsigned long size) = 0;
};

enum BufferAllocType__ {
  BUFFER_ALLOC_NONE = 0,
  BUFFER_ALLOC_HEAP = 1,
  BUFFER_ALLOC_DATA_MEMORY = 2,         // quota applies; only with speed allowance
  BUFFER_ALLOC_DATA_MEMORY_FORCED = 3,  // no quota check, whatever the allowance
};

// Owns one buffer and knows how to give it back.
class BufferManager {
 public:
  BufferManager(ConnectionListener* listener, IDataMemoryManager* memory, IDataMemoryFree* free)
      : m_listener(listener), m_memory(memory), m_free(free) {}
  virtual ~BufferManager() { ReleaseBuffer(); }

  // Gives the current buffer back, then takes `size` bytes of `type`.
  // 0, or -1 when nothing was obtained or the type is not 1, 2 or 3.
  int AllocBuffer(unsigned size, BufferAllocType__ type, const char* file, int line);
  void ReleaseBuffer();
  // Forgets the buffer without giving it back (its new owner frees it).
  void Forget() {
    m_buffer = nullptr;
    m_type = BUFFER_ALLOC_NONE;
  }
  char* buffer() const { return m_buffer; }
  BufferAllocType__ type() const { return m_type; }
  // The last AllocBuffer failed because the memory refused (not for want
  // of speed allowance).
  bool refusedByMemory() const { return m_refusedByMemory; }

 private:
  ConnectionListener* m_listener;
  IDataMemoryManager* m_memory;
  IDataMemoryFree* m_free;
  char* m_buffer = nullptr;
  BufferAllocType__ m_type = BUFFER_ALLOC_NONE;
  bool m_refusedByMemory = false;
};

enum CONNECTION_TIMER_TYPE {
  CONNECTION_TIMER_ALLOC = 0,
  CONNECTION_TIMER_CONNECT = 1,
  CONNECTION_TIMER_SEND = 2,
  CONNECTION_TIMER_RECV = 3,
  CONNECTION_TIMER_ACCEPT = 4,
  CONNECTION_TIMER_COUNT = 5,
};

namespace DOWNLOADLIB {

class TcpConnection : public IConnection, public NrTcpSocketEvent {
 public:
  TcpConnection(ConnectionListener* listener, IDataMemoryManager* memory, IDataMemoryFree* free,
                bool useDataMemory);
  ~TcpConnection() override;

  int Init(int family, bool tls, bool verifyServer, const std::string& host,
           TAG_SocketNativeMProp* socketOptions, void* verifyUserData) override;
  int Bind(const NetAddr& address) override;
  int Listen(int backlog, unsigned timeoutMs) override;
  int Connect(const NetAddr& address, unsigned timeoutMs) override;
  int Send(const char* data, unsigned long length, unsigned timeoutMs) override;
  int Recv(unsigned long size, unsigned flags, unsigned timeoutMs) override;
  int Close() override;
  void MemDelegated() override;
  uint64_t GetConnectDuration() override;
  void SetReqProxyData(const std::string& data) override;
  void SetRecvBufferSize(unsigned long size) override;

  bool IsCanAlloc() const { return m_canAlloc; }
  NetAddr GetSockName() const { return m_localAddr; }
  PAL_TCP_INFO* GetTcpInfo() { return m_socket != nullptr ? m_socket->GetTcpInfo() : nullptr; }
  void StartTimer(CONNECTION_TIMER_TYPE type, unsigned ms);
  void CancelTimer(CONNECTION_TIMER_TYPE type);
  void CancelAllTimer();

  // Socket events.
  void OnNrTcpSocketListen(NrTcpSocket* socket, int32_t code, void* context) override;
  void OnNrTcpSocketAccept(NrTcpSocket* socket, int32_t code, NrTcpSocket* accepted,
                           void* context) override;
  void OnNrTcpSocketConnect(NrTcpSocket* socket, int32_t code, const NetAddr& local,
                            void* context) override;
  void OnNrTcpSocketSend(NrTcpSocket* socket, int32_t code, uint64_t sent, const char* data,
                         void* context) override;
  void OnNrTcpSocketRecv(NrTcpSocket* socket, int32_t code, uint64_t received, char* buffer,
                         void* context) override;
  void OnNrTcpSocketClose(NrTcpSocket* socket, void* context) override;

 protected:
  static void OnTimer(uint64_t id, void* user1, void* user2);
  void HandleTimer(CONNECTION_TIMER_TYPE type);
  // A data buffer was given back: the waiting receive tries again on the
  // next pass of the loop.
  static void OnDataBufferFreed(void* self);
  void StopWaitingForBuffer();

  ConnectionListener* m_listener;
  IDataMemoryManager* m_memory;
  IDataMemoryFree* m_memoryFree;
  bool m_useDataMemory;
  bool m_tls = false;
  bool m_verifyServer = true;
  std::string m_hostName;
  void* m_verifyUserData = nullptr;
  NrTcpSocket* m_socket = nullptr;
  NetAddr m_localAddr;
  BufferManager* m_sendBuffer;
  BufferManager* m_recvBuffer;
  uint64_t m_timers[CONNECTION_TIMER_COUNT] = {};
  uint32_t m_savedRecvSize = 0;
  uint32_t m_savedRecvFlags = 0;
  uint32_t m_savedRecvTimeout = 0;
  bool m_canAlloc = true;
  uint32_t m_allocRetryDelay = 20;
  bool m_waitingForBuffer = false;
  // A receive is posted to the socket and not yet reported.
  bool m_recvInFlight = false;
  // Send copies of earlier sends still in flight when a later Send replaced
  // them in the send buffer manager; each is freed when its send is reported.
  std::vector<char*> m_earlierSends;
};

}  // namespace DOWNLOADLIB
