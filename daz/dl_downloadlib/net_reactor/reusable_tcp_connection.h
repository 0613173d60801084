// Keep-alive data connections.
//
// ReusableTcpConnection behaves like DOWNLOADLIB::TcpConnection towards its
// pipe, except that Connect first takes an idle socket to the same server
// from the process-wide ConnectionPoolMgr (reporting "connected" on a later
// loop pass, as a fresh connect would), and Close gives the socket back to
// the pool when the last exchange ended cleanly (state 4, or a pooled socket
// never used: state 2). The pool closes sockets idle for more than 10 s.
//
// A socket is only reused for the same pool key: the address and port, TLS
// or not, and for TLS also the verification choice and the server name, so
// a verifying request never gets a socket that was not verified for its
// host.
//
// QuicSessionModule is a process-wide cache of session-resumption data by
// key with a twelve-hour lifetime.
//
// Everything here lives on the engine's main thread; timers run on that
// thread's timer set. Nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "net_reactor/connection_wrapper.h"
#include "utility/pal_asyn_event.h"

class ReusableTcpConnection : public DOWNLOADLIB::TcpConnection {
 public:
  enum EState {
    kNewSocket = 0,     // new socket, no request sent yet
    kPooledSocket = 2,  // pooled socket taken, no request sent yet
    kRequestSent = 3,   // response not complete
    kResponseDone = 4,  // the response was received completely
  };

  ReusableTcpConnection(ConnectionListener* listener, IDataMemoryManager* memory,
                        IDataMemoryFree* free, bool useDataMemory, unsigned long long pipeId);
  ~ReusableTcpConnection() override;

  // Stores the settings; the socket is made (or taken from the pool) by
  // Connect. Always 0.
  int Init(int family, bool tls, bool verifyServer, const std::string& host,
           TAG_SocketNativeMProp* socketOptions, void* verifyUserData) override;
  int Connect(const NetAddr& address, unsigned timeoutMs) override;
  int Send(const char* data, unsigned long length, unsigned timeoutMs) override;
  int Close() override;
  void SetReqProxyData(const std::string& data) override { m_proxyData = data; }
  void SetRecvBufferSize(unsigned long size) override { m_recvBufSize = size; }

  void allDataRecved() { m_state = kResponseDone; }
  void setState(EState state) { m_state = state; }
  EState state() const { return m_state; }

  // The pool key of a connection to `address`. A connection to an HTTP
  // proxy is a tunnel to the origin its request named, under the login it
  // carried: `proxyRequest` (empty: no proxy) is part of the key, as a
  // digest, so the login never lies in the key's text.
  static std::string MakePoolKey(const NetAddr& address, bool tls, bool verify,
                                 const std::string& host, const std::string& proxyRequest = "");

 private:
  class ConnectedEvent;

  EState m_state = kNewSocket;
  int m_family = AF_INET;
  TAG_SocketNativeMProp m_socketOptions{};
  bool m_hasSocketOptions = false;
  std::string m_key;
  std::string m_proxyData;
  uint64_t m_recvBufSize = 0;
  SdAsynEventManager m_asynEvents;
};

class ConnectionPoolMgr : public NrTcpSocketEvent {
 public:
  struct SockInfo {
    NrTcpSocket* socket;
    uint64_t tick;  // when it was given back, pal_current_tick_ms
  };

  static ConnectionPoolMgr* GetInstance();
  // Releases the pool (it lives on until its last closing socket reported).
  static void DestroyInstance();

  // The idle socket given back longest ago under `key` (removed from the
  // pool), or null.
  NrTcpSocket* PopSocket(const std::string& key);
  int PushSocket(const std::string& key, NrTcpSocket* socket);
  // Closes a socket nobody will use again and frees it once its close is
  // reported (counted among the closing sockets).
  void Discard(NrTcpSocket* socket);
  void Release();
  void HandleTimeout();
  size_t IdleCount() const { return m_idle.size(); }
  size_t ClosingCount() const { return m_closing.size(); }

  void OnNrTcpSocketConnect(NrTcpSocket*, int32_t, const NetAddr&, void*) override {}
  void OnNrTcpSocketSend(NrTcpSocket*, int32_t, uint64_t, const char*, void*) override {}
  void OnNrTcpSocketRecv(NrTcpSocket*, int32_t, uint64_t, char*, void*) override {}
  void OnNrTcpSocketClose(NrTcpSocket* socket, void* context) override;

 private:
  ConnectionPoolMgr() = default;
  ~ConnectionPoolMgr() override = default;
  void CloseSocket(NrTcpSocket* socket);
  static void OnTimer(uint64_t id, void* user1, void* user2);

  bool m_released = false;
  uint64_t m_sweepTimer = 0;
  std::multimap<std::string, SockInfo> m_idle;
  std::set<NrTcpSocket*> m_closing;
};

class QuicSessionModule {
 public:
  struct SessionCache {
    unsigned char* data;
    uint64_t length;
    uint64_t tick;
  };

  static QuicSessionModule* GetInstance();
  static void DestroyInstance();
  // Fills both outputs when the key is present; leaves them untouched
  // otherwise.
  void GetSessionCache(const std::string& key, unsigned char** data, unsigned long* length);
  void SetSessionCache(const std::string& key, const unsigned char* data, unsigned long length);
  void Release();
  void HandleTimeout();

 private:
  QuicSessionModule() = default;
  static void OnTimer(uint64_t id, void* user1, void* user2);

  uint64_t m_sweepTimer = 0;
  std::map<std::string, SessionCache> m_cache;
};
