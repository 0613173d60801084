// The transport's function interface (ptl.h) over the transport's own
// environment, connections and acceptors. Every call that acts on live
// state is posted to the environment's thread messenger and runs on the
// transport thread, where every callback arrives.
#include <netinet/in.h>
#include <uv.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "ptl/ptl.h"
#include "ptl/ptl_test_hooks.h"
#include "ptl/ptl_stat_copy.h"
#include "ptl/tcp_info_poll.h"
#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/thread_msger.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/env/ptl_connect_style.h"
#include "ptl/transport/env/ptl_env.h"
#include "ptl/transport/tcp/tcp_connection.h"
#include "ptl/transport/tcp/tcp_connection_acceptor.h"
#include "ptl/transport/udt/udt_connection.h"

using PTL::Connection;
using PTL::PtlEnv;
using PTL::TcpConnection;
using PTL::TcpConnectionAcceptor;
using PTL::UdtConnection;
using PTL::UdtConnectionAcceptor;

// Connection states as the interface sees them. Outside the anonymous
// namespace: the interface's connection record (tagPtlConnection, declared
// in ptl.h) has a field of this type.
namespace ptl_api {
enum class ApiState { kCreated, kOpening, kConnected, kBroken, kClosing, kClosed };
}  // namespace ptl_api
using ptl_api::ApiState;

namespace {

std::atomic<uint32_t> g_accepted{0};
std::mutex g_acceptedMutex;
std::condition_variable g_acceptedCv;

// Errors reach the caller as positive numbers: the transport's own codes
// as they are, the event library's negative ones as the system's error
// number (the end of the stream as a reset).
int32_t ApiError(int error) {
  if (error == UV_EOF) return ECONNRESET;
  return error < 0 ? -error : error;
}

// Errors of the interface itself.
constexpr int32_t kWrongState = 3;
constexpr int32_t kNoStyle = 4;
constexpr int32_t kUnsupportedType = 10;

}  // namespace

struct tagPtlHandle {
  PtlEnv* env = nullptr;
  // The engine's form of the live statistics, refreshed on the transport
  // thread whenever it is handed out.
  PtlGlobalStat* stat = nullptr;
  std::thread::id loopThread;
  // Called once the environment is deleted (its last statistics stay in
  // `stat`).
  PtlUninitCallback uninitCallback = nullptr;
  void* uninitUser = nullptr;
  // Set by a product update, which may start the ping client; a reset while
  // it is clear has nothing to stop and wakes no thread (the upload module
  // resets on every change of its conditions while it stays off).
  std::atomic<bool> pingMayRun{false};

  bool OnLoopThread() const { return std::this_thread::get_id() == loopThread; }
  const PtlGlobalStat* FreshStat() {
    if (stat != nullptr && env != nullptr) PtlCopyTransportStat(*env->GetGlobalStat(), stat);
    return stat;
  }

  template <class F>
  void Post(F&& f) {
    if (env == nullptr) return;
    PTL::ThreadMsger* m = env->GetAsynFrame()->msger;
    if (m != nullptr) m->Post(std::forward<F>(f));
  }
};

struct tagPtlConnection final : PTL::ConnecitonEvent, TcpInfoPoll::Host {
  tagPtlHandle* env = nullptr;
  std::string peerId;
  tagPtlPeerInfo peer;
  uint32_t type = 0;
  uint32_t strategy = 0;
  TAG_SocketNativeMProp prop{};
  PtlConnectionCallbacks callbacks;
  void* user = nullptr;
  Connection* conn = nullptr;
  ApiState state = ApiState::kCreated;
  PtlConnectionStat fallback{};
  PtlConnectionInfo info{};
  PTL::Timer* tcpInfoTimer = nullptr;
  PtlTcpInfoCallback tcpInfoCallback = nullptr;
  void* tcpInfoUser = nullptr;
  TcpInfoPoll tcpInfoPoll{*this};
  // Handed over by an acceptor.
  bool incoming = false;
  // This side's own address (network order) for brokered connections.
  uint32_t myIp = 0;
  uint16_t myPort = 0;
  bool started = false;
  bool silent = false;  // freed before it closed: no more callbacks
  std::atomic<bool> done{false};

  explicit tagPtlConnection(tagPtlHandle* e) : env(e) {}
  ~tagPtlConnection() {
    StopTcpInfo();
    delete conn;
  }

  void StopTcpInfo() {
    tcpInfoPoll.Stop();
    tcpInfoCallback = nullptr;
    tcpInfoUser = nullptr;
  }
  void SetMyNetAddr(uint32_t ip, uint16_t port) {
    myIp = ip;
    myPort = port;
  }
  // TCP no-delay on the underlying TCP socket: the event library's result;
  // 3 when there is none.
  int32_t SetNoDelayOption(bool on) {
    if (conn == nullptr || conn->GetConnectionType() != 1) return kWrongState;
    return ApiError(static_cast<TcpConnection*>(conn)->SetNoDelay(on));
  }
  const tagPtlTcpInfo* GetTcpInfo() {
    if (state != ApiState::kConnected) {
      PTL_ERROR << "invalid state:" << static_cast<int>(state) << ", m_pConnection"
                << static_cast<const void*>(conn);
      return nullptr;
    }
    if (!tcpInfoPoll.Running() || incoming || !IsTcp()) return nullptr;
    return static_cast<TcpConnection*>(conn)->GetPtlTcpInfo();
  }

  // ---- the TCP-info poll's host ----
  bool IsTcp() const override { return conn != nullptr && conn->GetConnectionType() == 1; }
  bool IsConnected() const override { return state == ApiState::kConnected; }
  bool IsIncoming() const override { return incoming; }
  const tagPtlTcpInfo* ReadTcpInfo() override { return GetTcpInfo(); }
  bool ArmTimer(uint64_t ms) override {
    if (tcpInfoTimer == nullptr) {
      tcpInfoTimer = env->env->GetAsynFrame()->loop.CreateTimer(
          [this](PTL::Timer*) { tcpInfoPoll.OnTimer(); }, 0);
    }
    return tcpInfoTimer != nullptr && tcpInfoTimer->Start(ms, 0) == 0;
  }
  void ReleaseTimer() override {
    if (tcpInfoTimer != nullptr) {
      tcpInfoTimer->Stop();
      tcpInfoTimer->Release();
    }
    tcpInfoTimer = nullptr;
  }
  void Deliver(const tagPtlTcpInfo* info) override {
    if (!silent && tcpInfoCallback != nullptr) tcpInfoCallback(this, info, tcpInfoUser);
  }
  void FillInfo() {
    std::memset(&info, 0, sizeof(info));
    PTL::NetAddr local, remote;
    if (conn->GetSockName(local) != 0) local = PTL::NetAddr();
    if (conn->GetPeerName(remote) != 0) remote = PTL::NetAddr();
    bool v6 = local.family() == AF_INET6 || remote.family() == AF_INET6;
    info.family = v6 ? kPtlFamilyIPv6 : kPtlFamilyIPv4;
    if (local.family() == AF_INET6) std::memcpy(info.localAddress, &local.v6.sin6_addr, 16);
    if (local.family() == AF_INET) std::memcpy(info.localAddress, &local.v4.sin_addr, 4);
    if (remote.family() == AF_INET6) std::memcpy(info.remoteAddress, &remote.v6.sin6_addr, 16);
    if (remote.family() == AF_INET) std::memcpy(info.remoteAddress, &remote.v4.sin_addr, 4);
    info.localPort = local.port();
    info.remotePort = remote.port();
    info.transport = static_cast<uint16_t>(conn->GetConnectionType() == 1 ? 1 : 2);
    info.method = conn->GetConnectStrategy();
  }
  void Broken(int32_t error) {
    state = ApiState::kBroken;
    StopTcpInfo();
    if (!silent && callbacks.broken != nullptr) callbacks.broken(this, ApiError(error), user);
  }
  void Closed();

  // ---- events of the underlying connection ----
  void OnConnecitonOpen(Connection*, void*) override {
    state = ApiState::kConnected;
    FillInfo();
    if (!silent && callbacks.opened != nullptr) callbacks.opened(this, &info, user);
  }
  void OnConnecitonSend(Connection*, int result, const uint8_t* data, uint32_t len,
                        void*) override {
    if (result != 0 && state == ApiState::kConnected) {
      state = ApiState::kBroken;
      StopTcpInfo();
    }
    if (!silent && callbacks.sent != nullptr)
      callbacks.sent(this, ApiError(result), reinterpret_cast<const char*>(data), len, user);
  }
  void OnConnecitonRecv(Connection*, int result, const uint8_t* data, uint32_t len,
                        void*) override {
    // The bytes are the caller's: its own buffer, or a pushed array it frees.
    if (!silent && callbacks.received != nullptr)
      callbacks.received(this, ApiError(result),
                         reinterpret_cast<char*>(const_cast<uint8_t*>(data)), len, user);
  }
  void OnConnecitonBreak(Connection*, int error, void*) override { Broken(error); }
  void OnConnecitonClose(Connection*) override { Closed(); }
};

void tagPtlConnection::Closed() {
  state = ApiState::kClosed;
  StopTcpInfo();
  bool freed = silent;
  PtlConnectionCallbacks cb = callbacks;
  void* u = user;
  done.store(true);
  if (freed) {
    delete this;
    return;
  }
  // Nothing touches the connection after this: the owner may free it.
  if (cb.closed != nullptr) cb.closed(this, u);
}

// One TCP and one UDT acceptor; every connection either of them makes is
// handed to the caller wrapped.
struct tagePtlConnectionAcceptorHandle final : PTL::UdtConnectionAcceptorEvent {
  tagPtlHandle* env = nullptr;
  void* user = nullptr;
  PtlAcceptorParam param;
  TcpConnectionAcceptor* acceptor = nullptr;
  UdtConnectionAcceptor* udt = nullptr;
  PtlAcceptorUninitCallback onUninit = nullptr;
  bool started = false;
  bool stopping = false;
  bool silent = false;
  std::atomic<bool> done{false};

  explicit tagePtlConnectionAcceptorHandle(tagPtlHandle* e) : env(e) {}
  ~tagePtlConnectionAcceptorHandle() {
    if (acceptor != nullptr) acceptor->Uninit();
    delete acceptor;
    // Stopped before it is freed: nothing of it is pending any more.
    delete udt;
  }

  void Handover(Connection* conn);
  // Stops both acceptors; Stopped follows once the UDT side has let go of
  // its pending sockets and connectors.
  void Stop() {
    if (stopping) return;
    stopping = true;
    if (acceptor != nullptr) acceptor->Uninit();
    if (udt != nullptr && udt->Close() == 2) return;
    Stopped();
  }
  void Stopped();

  void OnUdtConnectionAcceptorAccept(UdtConnection* conn) override {
    PTL_INFO << "pUdtConnection:" << static_cast<const void*>(conn);
    Handover(conn);
  }
  void OnUdtConnectionAcceptorClosed() override { Stopped(); }
};

void tagePtlConnectionAcceptorHandle::Stopped() {
  done.store(true);
  if (silent) {
    delete this;
    return;
  }
  if (onUninit != nullptr) onUninit(this, user);
}

namespace {

PTL::NetAddr PeerAddress(const tagPtlPeerInfo& peer, uint16_t port) {
  if (peer.family == kPtlFamilyIPv6) {
    in6_addr a;
    std::memcpy(&a, peer.address, 16);
    return PTL::NetAddr(a, port, 0);
  }
  in_addr a;
  std::memcpy(&a, peer.address, 4);
  return PTL::NetAddr(a, port);
}

void OpenOnLoop(tagPtlConnection* c) {
  if (c->state != ApiState::kCreated) return;
  PtlEnv* env = c->env->env;
  uint32_t type = c->type, strategy = c->strategy;
  int32_t error = 0;
  const bool ipv4 = c->peer.family != kPtlFamilyIPv6;
  uint32_t peerIPv4 = 0;
  if (ipv4) std::memcpy(&peerIPv4, c->peer.address, 4);
  if (strategy == 0 && !PTL::GetConnectStyle(ipv4, env->GetLocalCapability(),
                                             PTL::WithReachableAddress(
                                                 PeerCapability(c->peer.capability), ipv4, peerIPv4,
                                                 env->GetLocalIPv4(), env->GetSubnetMask(),
                                                 env->IsOneOfLocalIPv4(peerIPv4)),
                                             type, strategy)) {
    PTL_ERROR << "No available strategy for connection type:" << type;
    error = kNoStyle;
  } else if (type == 1) {
    PTL::NetAddr to = PeerAddress(c->peer, c->peer.tcpPort);
    c->conn = new TcpConnection(env, c->peerId, PeerCapability(c->peer.capability), &to, strategy,
                                c, nullptr);
  } else if (type == 2 || type == 3) {
    PTL::NetAddr to = PeerAddress(c->peer, c->peer.udpPort);
    c->conn = new UdtConnection(env, c->peerId, PeerCapability(c->peer.capability), &to,
                                static_cast<PTL::PtlConnectionType>(type),
                                static_cast<PTL::PtlConnectStrategy>(strategy), c, nullptr);
  } else {
    PTL_ERROR << "Connection type unsupported:" << type;
    error = kUnsupportedType;
  }
  if (c->conn != nullptr) {
    c->conn->SetMyNetAddr(c->myIp, c->myPort);
    c->conn->SetPtlSocketNativeMProp(c->prop);
    int rc = c->conn->Open();
    if (rc == 0) {
      c->state = ApiState::kOpening;
      return;
    }
    PTL_ERROR << "Open failed, error:" << rc;
    error = rc;
  } else {
    c->fallback.connectionType = 0;
    c->fallback.connectStrategy = 0;
    c->fallback.connectResult = 1;
  }
  c->Broken(error);
}

void CloseOnLoop(tagPtlConnection* c) {
  c->StopTcpInfo();
  if (c->state == ApiState::kClosing || c->state == ApiState::kClosed) return;
  if (c->conn != nullptr && !c->conn->Close()) {
    c->state = ApiState::kClosing;
    return;
  }
  c->Closed();
}

void OnAcceptedTcp(TcpConnectionAcceptor*, TcpConnection* tcp, uintptr_t user) {
  auto* a = reinterpret_cast<tagePtlConnectionAcceptorHandle*>(user);
  PTL_INFO << "Passive TCPConnection:" << static_cast<const void*>(tcp);
  int rc = tcp->SetupPassiveConnection();
  if (rc != 0) {
    PTL_INFO << "Setup passive TCP connection fail:" << rc;
    PTL::DestroyOrphanConnection(tcp);
    return;
  }
  a->Handover(tcp);
}

}  // namespace

void tagePtlConnectionAcceptorHandle::Handover(Connection* conn) {
  if (silent || stopping) {
    PTL::DestroyOrphanConnection(conn);
    return;
  }
  auto* c = new tagPtlConnection(env);
  c->started = true;
  c->incoming = true;
  c->conn = conn;
  c->state = ApiState::kConnected;
  conn->SetEventListener(c);
  c->FillInfo();
  {
    std::lock_guard<std::mutex> lock(g_acceptedMutex);
    g_accepted.fetch_add(1);
  }
  g_acceptedCv.notify_all();
  if (param.newConnection != nullptr) param.newConnection(this, c, &c->info, user);
}

// ---- environment ----

int32_t PtlInit(const PtlInitParam* param, PtlInitCallback callback, void* user) {
  if (param == nullptr || callback == nullptr) return EINVAL;
  PTL_INFO << "PtlInit";
  PTL::PtlEnvInitParam copy;
  if (param->peerId != nullptr) copy.localPeerId.assign(param->peerId, param->peerIdLength);
  copy.udtPorts = param->udtPorts;
  copy.tcpBrokerPorts = param->tcpBrokerPorts;
  copy.flags = param->flags;
  if (param->upnpCallback != nullptr) {
    PtlUPnPCallback cb = param->upnpCallback;
    void* u = param->upnpUser;
    copy.upnpCallback = [cb, u](int result, uint32_t ip, uint16_t upload, uint16_t broker) {
      cb(result, ip, upload, broker, u);
    };
  }
  if (param->networkCallback != nullptr) {
    PtlNetworkInfoCallback cb = param->networkCallback;
    void* u = param->networkUser;
    copy.netInfoCallback = [cb, u](uint32_t ip, uint32_t mask, uint32_t external, uint32_t nat) {
      cb(ip, mask, external, nat, u);
    };
  }
  if (param->config != nullptr) copy.config = param->config;
  try {
    std::thread([copy, callback, user] {
      auto* h = new tagPtlHandle();
      h->env = new PtlEnv(copy);
      h->stat = PtlGlobalStatCreate();
      h->loopThread = std::this_thread::get_id();
      PTL_INFO << "new pEnv:" << static_cast<const void*>(h->env);
      bool started = false;
      int32_t failure = 0;
      h->env->Run([h, callback, user, &started, &failure](PtlEnv* env, int rc) {
        if (rc == 0) {
          PTL_INFO << "Run success, pEnv:" << static_cast<const void*>(env)
                   << ", udpIPv4ListenPort:" << env->GetUdpIPv4ListenPort()
                   << ", udpIPv6ListenPort:" << env->GetUdpIPv6ListenPort()
                   << ", tcpBrokerListenPort:" << env->GetTcpBrokerPort();
          started = true;
          callback(0, h, env->GetUdpIPv4ListenPort(), env->GetTcpBrokerPort(), user);
        } else {
          PTL_ERROR << "Run failed, pEnv:" << static_cast<const void*>(env) << ", result:" << rc;
          failure = ApiError(rc);
        }
      });
      // The environment is deleted before the last callback: its caller
      // may end the process as soon as it has it, and the deletion still
      // logs and frees.
      if (started) h->FreshStat();
      delete h->env;
      h->env = nullptr;
      if (!started) {
        callback(failure, nullptr, 0, 0, user);
      } else if (h->uninitCallback != nullptr) {
        h->uninitCallback(h, h->uninitUser);
      }
      PtlGlobalStatDestroy(h->stat);
      delete h;
    }).detach();
  } catch (const std::system_error& e) {
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  return 0;
}

int32_t PtlUninit(tagPtlHandle* handle, PtlUninitCallback callback, void* user) {
  if (handle == nullptr) return EINVAL;
  // The environment may be gone as soon as the message is posted.
  const void* env = handle->env;
  handle->Post([handle, callback, user] {
    handle->uninitCallback = callback;
    handle->uninitUser = user;
    handle->env->Close(
        [](PtlEnv* env) { PTL_INFO << "OnPtlEnvClose[" << static_cast<const void*>(env) << "]"; });
  });
  PTL_INFO << "pEnv:" << env;
  return 0;
}

namespace {

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// The engine's product set in the transport's own form: the application
// id names the partner, the engine version is the version text, and each
// product gives its application version as text.
PTL::ProductInfoSet CopyProductInfoSet(const PtlProductInfoSet& in) {
  PTL::ProductInfoSet out;
  out.productFlag = in.productFlag;
  out.partnerID = Text(in.applicationId);
  out.version = Text(in.engineVersion);
  if (in.products != nullptr) {
    for (uint32_t i = 0; i < in.count; ++i) {
      const PtlProductInfo& p = in.products[i];
      PTL::ProductInfo item;
      item.productVersion = std::to_string(p.applicationVersion);
      item.productID = p.productFlag;
      item.partnerID = Text(p.applicationId);
      out.products.push_back(std::move(item));
    }
  }
  return out;
}

}  // namespace

int32_t PtlUpdatePingInfo(tagPtlHandle* handle, const PtlProductInfoSet* products,
                          const PtlTransferInfo* transfer) {
  if (handle == nullptr) return EINVAL;
  if (products != nullptr) {
    PTL::ProductInfoSet set = CopyProductInfoSet(*products);
    handle->pingMayRun.store(true);
    handle->Post([handle, set] { handle->env->UpdateProductInfoSet(set); });
  }
  if (transfer != nullptr) {
    PtlTransferInfo info = *transfer;
    handle->Post([handle, info] { handle->env->UpdateTransferInfo(info); });
  }
  return 0;
}

int32_t PtlResetPingInfo(tagPtlHandle* handle) {
  if (handle == nullptr) return EINVAL;
  if (!handle->pingMayRun.exchange(false)) return 0;
  handle->Post([handle] { handle->env->ResetProductInfoSet(); });
  return 0;
}

int32_t PtlSetConfigU64(tagPtlHandle* handle, const char* section, const char* key,
                        uint64_t value) {
  if (handle == nullptr || section == nullptr || key == nullptr) return EINVAL;
  std::string s(section), k(key);
  handle->Post([handle, s, k, value] { handle->env->SetConfigU64(s, k, value); });
  return 0;
}

int32_t PtlGetIPv6PingResult(tagPtlHandle* handle) {
  return handle != nullptr ? handle->env->GetIPv6PingResult() : PtlEnv::kPingNone;
}
int32_t PtlUpdateNetworkInfo(tagPtlHandle* handle, int32_t refresh) {
  if (handle == nullptr) return EINVAL;
  handle->Post([handle, refresh] { handle->env->UpdateNetworkInfo(refresh != 0); });
  return 0;
}

const PtlGlobalStat* PtlGetGlobalStat(tagPtlHandle* handle) {
  if (handle == nullptr) return nullptr;
  // Only the transport thread writes the record; another thread would
  // read it while it changes.
  if (!handle->OnLoopThread()) {
    PTL_ERROR << "not on the transport thread, use PtlRequestGlobalStat";
    return nullptr;
  }
  return handle->FreshStat();
}

int32_t PtlRequestGlobalStat(tagPtlHandle* handle, PtlGlobalStatCallback callback, void* user) {
  if (handle == nullptr || callback == nullptr) return EINVAL;
  handle->Post([handle, callback, user] { callback(handle, handle->FreshStat(), user); });
  return 0;
}

// ---- connections ----

tagPtlConnection* PtlCreateConnection(tagPtlHandle* handle, const tagPtlPeerInfo* peer,
                                      uint32_t connectionType, uint32_t connectStrategy,
                                      const PtlConnectionCallbacks* callbacks, void* user,
                                      const TAG_SocketNativeMProp* socketOptions) {
  if (handle == nullptr || peer == nullptr || callbacks == nullptr) return nullptr;
  auto* c = new tagPtlConnection(handle);
  c->peer = *peer;
  if (peer->peerId != nullptr) c->peerId.assign(peer->peerId, peer->peerIdLength);
  c->peer.peerId = nullptr;  // not kept past the call
  c->peer.peerIdLength = 0;
  c->type = connectionType;
  c->strategy = connectStrategy;
  if (socketOptions != nullptr) c->prop = *socketOptions;
  c->callbacks = *callbacks;
  c->user = user;
  return c;
}

int32_t PtlConnectionOpen(tagPtlConnection* conn) {
  if (conn == nullptr) return EINVAL;
  conn->started = true;
  conn->env->Post([conn] { OpenOnLoop(conn); });
  return 0;
}

int32_t PtlConnectionClose(tagPtlConnection* conn) {
  if (conn == nullptr) return EINVAL;
  conn->started = true;
  conn->env->Post([conn] { CloseOnLoop(conn); });
  return 0;
}

int32_t PtlConnectionSend(tagPtlConnection* conn, const char* bytes, uint32_t length) {
  if (conn == nullptr || (bytes == nullptr && length > 0)) return EINVAL;
  conn->env->Post([conn, bytes, length] {
    if (conn->state != ApiState::kConnected) {
      if (conn->callbacks.sent != nullptr)
        conn->callbacks.sent(conn, kWrongState, bytes, length, conn->user);
      return;
    }
    int rc = conn->conn->Send(reinterpret_cast<const uint8_t*>(bytes), length);
    if (rc != 0) {
      conn->state = ApiState::kBroken;
      conn->StopTcpInfo();
      if (conn->callbacks.sent != nullptr)
        conn->callbacks.sent(conn, ApiError(rc), bytes, length, conn->user);
    }
  });
  return 0;
}

int32_t PtlConnectionRecv(tagPtlConnection* conn, char* buffer, uint32_t length, int32_t option) {
  if (conn == nullptr || (buffer != nullptr && length == 0)) return EINVAL;
  conn->env->Post([conn, buffer, length, option] {
    // A failed receive reports the buffer and its length, as it was asked.
    if (conn->state != ApiState::kConnected) {
      if (conn->callbacks.received != nullptr)
        conn->callbacks.received(conn, kWrongState, buffer, length, conn->user);
      return;
    }
    uint32_t flags = option == kPtlRecvAll ? TcpConnection::kRecvAll : 0;
    int rc = conn->conn->Recv(reinterpret_cast<uint8_t*>(buffer), length, flags);
    if (rc != 0) {
      conn->state = ApiState::kBroken;
      conn->StopTcpInfo();
      if (conn->callbacks.received != nullptr)
        conn->callbacks.received(conn, ApiError(rc), buffer, length, conn->user);
    }
  });
  return 0;
}

int32_t PtlConnectionStartGetTcpInfo(tagPtlConnection* conn, uint32_t intervalMs,
                                     PtlTcpInfoCallback callback, void* user) {
  if (conn == nullptr || callback == nullptr) return EINVAL;
  conn->env->Post([conn, intervalMs, callback, user] {
    // The poll's answer is not reported: a refused start hands nothing over.
    if (conn->tcpInfoPoll.Running()) return;
    conn->tcpInfoCallback = callback;
    conn->tcpInfoUser = user;
    if (conn->tcpInfoPoll.Start(intervalMs) != TcpInfoPoll::kStarted) {
      conn->tcpInfoCallback = nullptr;
      conn->tcpInfoUser = nullptr;
    }
  });
  return 0;
}

int32_t PtlConnectionNoDelay(tagPtlConnection* conn, int32_t enable, PtlNoDelayCallback callback) {
  if (conn == nullptr || callback == nullptr) return EINVAL;
  conn->env->Post(
      [conn, enable, callback] { callback(conn, conn->SetNoDelayOption(enable != 0)); });
  return 0;
}

void PtlFreeRecvBuffer(void* buffer) { delete[] static_cast<uint8_t*>(buffer); }

void InitializeLog() {}

namespace {

// A connection to a peer named by its id, with the capability word the
// helpers below give it; `obscure` asks for scrambled traffic.
tagPtlConnection* CreateHelperConnection(tagPtlHandle* handle, const char* peerId,
                                         uint32_t capability, uint32_t ipv4, uint16_t tcpPort,
                                         uint16_t udpPort, uint32_t type, uint32_t strategy,
                                         const PtlConnectionCallbacks* callbacks, void* user,
                                         bool obscure) {
  if (peerId == nullptr) return nullptr;
  tagPtlPeerInfo peer;
  peer.peerId = peerId;
  peer.peerIdLength = static_cast<uint32_t>(std::strlen(peerId));
  if (obscure) capability |= PeerCapability::kVuzoVersions1 | PeerCapability::kVuzoVersions4;
  peer.capability = capability;
  peer.family = kPtlFamilyIPv4;
  std::memcpy(peer.address, &ipv4, 4);
  peer.tcpPort = tcpPort;
  peer.udpPort = udpPort;
  return PtlCreateConnection(handle, &peer, type, strategy, callbacks, user);
}

}  // namespace

tagPtlConnection* PtlCreateTcpDirectConnection(tagPtlHandle* handle, const char* peerId,
                                               uint32_t ipv4, uint16_t port,
                                               const PtlConnectionCallbacks* callbacks, void* user,
                                               bool obscure) {
  return CreateHelperConnection(handle, peerId, PeerCapability::kTcpMode, ipv4, port, 0, 1, 1,
                                callbacks, user, obscure);
}

tagPtlConnection* PtlCreateTcpBrokerConnection(tagPtlHandle* handle, const char* peerId,
                                               uint32_t ipv4, uint16_t port,
                                               const PtlConnectionCallbacks* callbacks, void* user,
                                               bool obscure) {
  tagPtlConnection* c = CreateHelperConnection(handle, peerId, PeerCapability::kTcpMode, 0, 0, 0, 1,
                                               2, callbacks, user, obscure);
  if (c != nullptr) c->SetMyNetAddr(ipv4, port);
  return c;
}

tagPtlConnection* PtlCreateUdtDirectConnection(tagPtlHandle* handle, const char* peerId,
                                               uint32_t ipv4, uint16_t port,
                                               const PtlConnectionCallbacks* callbacks, void* user,
                                               bool obscure) {
  return CreateHelperConnection(handle, peerId, PeerCapability::kNewUdt, ipv4, 0, port, 2, 1,
                                callbacks, user, obscure);
}

tagPtlConnection* PtlCreateUdtBrokerConnection(tagPtlHandle* handle, const char* peerId,
                                               uint32_t ipv4, uint16_t port,
                                               const PtlConnectionCallbacks* callbacks, void* user,
                                               bool obscure) {
  tagPtlConnection* c =
      CreateHelperConnection(handle, peerId, PeerCapability::kNatted | PeerCapability::kNewUdt, 0,
                             0, 0, 2, 2, callbacks, user, obscure);
  if (c != nullptr) c->SetMyNetAddr(ipv4, port);
  return c;
}

tagPtlConnection* PtlCreateUdtPunchHoleConnection(tagPtlHandle* handle, const char* peerId,
                                                  const PtlConnectionCallbacks* callbacks,
                                                  void* user, bool obscure) {
  return CreateHelperConnection(handle, peerId, PeerCapability::kNatted | PeerCapability::kNewUdt,
                                0, 0, 0, 2, 3, callbacks, user, obscure);
}

int32_t PtlConnectionStopGetTcpInfo(tagPtlConnection* conn) {
  if (conn == nullptr) return EINVAL;
  conn->env->Post([conn] { conn->StopTcpInfo(); });
  return 0;
}

int32_t PtlConnectionGetStat(tagPtlConnection* conn, PtlConnectionStat* out) {
  if (conn == nullptr || out == nullptr) return EINVAL;
  *out = conn->conn != nullptr ? conn->conn->Stat() : conn->fallback;
  return 0;
}

int32_t PtlConnectionAccept(tagPtlConnection* conn, const PtlConnectionCallbacks* callbacks,
                            void* user) {
  if (conn == nullptr || callbacks == nullptr) return EINVAL;
  PtlConnectionCallbacks copy = *callbacks;
  conn->env->Post([conn, copy, user] {
    conn->callbacks = copy;
    conn->user = user;
    if (conn->state != ApiState::kConnected) {
      PTL_ERROR << "Invalid State:" << static_cast<int>(conn->state);
      if (conn->callbacks.broken != nullptr) conn->callbacks.broken(conn, kWrongState, conn->user);
      return;
    }
    int rc = conn->conn->Accept();
    if (rc != 0) conn->Broken(rc);
  });
  return 0;
}

void PtlFreeConnection(tagPtlConnection* conn) {
  if (conn == nullptr) return;
  // Closed (or never opened): the loop holds it no more.
  if (conn->done.load() || !conn->started) {
    delete conn;
    return;
  }
  conn->env->Post([conn] {
    conn->silent = true;
    if (conn->done.load()) {
      delete conn;
      return;
    }
    CloseOnLoop(conn);
  });
}

// ---- acceptors ----

tagePtlConnectionAcceptorHandle* PtlCreateConnectionAcceptor(tagPtlHandle* handle, void* user) {
  if (handle == nullptr) return nullptr;
  auto* a = new tagePtlConnectionAcceptorHandle(handle);
  a->user = user;
  return a;
}

int32_t PtlConnectionAcceptorInit(tagePtlConnectionAcceptorHandle* acceptor,
                                  const PtlAcceptorParam* param) {
  if (acceptor == nullptr || param == nullptr) return EINVAL;
  acceptor->param = *param;
  acceptor->started = true;
  acceptor->env->Post([acceptor] {
    PtlEnv* env = acceptor->env->env;
    const PtlPortScope& tcp = acceptor->param.tcpPorts;
    PTL_INFO << "m_tcpPortBegin:" << tcp.first << ", m_tcpPortLast:" << tcp.last;
    acceptor->acceptor =
        new TcpConnectionAcceptor(env, &OnAcceptedTcp, reinterpret_cast<uintptr_t>(acceptor));
    acceptor->udt = new UdtConnectionAcceptor(env, acceptor, nullptr);
    int rc = acceptor->udt->Open();
    if (rc == 0) {
      rc = acceptor->acceptor->Init(TcpConnectionAcceptor::kBoth, tcp.first, tcp.last, 128);
      if (rc != 0) acceptor->udt->Close();
    }
    uint16_t port4 = 0, udp = 0;
    if (rc == 0) {
      env->UpdateTcpListenPort(acceptor->acceptor->GetIPv4Port(),
                               acceptor->acceptor->GetIPv6Port());
      port4 = acceptor->acceptor->GetIPv4Port() != 0 ? acceptor->acceptor->GetIPv4Port()
                                                     : acceptor->acceptor->GetIPv6Port();
      udp = env->GetUdpIPv4ListenPort();
    } else {
      acceptor->acceptor->Uninit();
    }
    if (acceptor->param.initDone != nullptr)
      acceptor->param.initDone(acceptor, ApiError(rc), port4, udp, acceptor->user);
  });
  return 0;
}

int32_t PtlConnectionAcceptorUninit(tagePtlConnectionAcceptorHandle* acceptor,
                                    PtlAcceptorUninitCallback callback) {
  if (acceptor == nullptr) return EINVAL;
  acceptor->env->Post([acceptor, callback] {
    acceptor->onUninit = callback;
    acceptor->Stop();
  });
  return 0;
}

void PtlFreeConnectionAcceptor(tagePtlConnectionAcceptorHandle* acceptor) {
  if (acceptor == nullptr) return;
  if (acceptor->done.load() || !acceptor->started) {
    delete acceptor;
    return;
  }
  acceptor->env->Post([acceptor] {
    acceptor->silent = true;
    if (acceptor->done.load()) {
      delete acceptor;
      return;
    }
    // Freed while running or stopping: it goes once it has stopped.
    if (!acceptor->stopping) acceptor->Stop();
  });
}

// ---- test seam ----

uint32_t PtlDirectAcceptedCount() { return g_accepted.load(); }

void PtlDirectWaitAccepted(uint32_t count) {
  std::unique_lock<std::mutex> lock(g_acceptedMutex);
  g_acceptedCv.wait(lock, [count] { return g_accepted.load() >= count; });
}

int32_t PtlDirectGetConfigU64(tagPtlHandle* handle, const char* section, const char* key,
                              uint64_t* out) {
  if (handle == nullptr || section == nullptr || key == nullptr || out == nullptr) return EINVAL;
  return handle->env->GetConfigU64(section, key, *out, 0);
}
