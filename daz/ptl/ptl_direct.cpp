// The direct TCP transport behind ptl.h: one libuv loop thread per
// environment; every call from outside hands a job to that thread, and every
// callback runs there.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <uv.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ptl/ptl.h"
#include "ptl/ptl_direct.h"

namespace {

// Unread bytes kept per connection before reading pauses.
constexpr size_t kReadAhead = 1u << 20;
constexpr size_t kReadChunk = 64u * 1024;

std::atomic<uint32_t> g_accepted{0};
std::mutex g_acceptedMutex;
std::condition_variable g_acceptedCv;

int32_t FromUv(int status) { return status < 0 ? -status : status; }

}  // namespace

struct tagPtlHandle {
  uv_loop_t loop{};
  uv_async_t wake{};
  std::mutex mutex;
  std::vector<std::function<void()>> jobs;
  PtlGlobalStat* stat = nullptr;
  PtlUninitCallback uninitCallback = nullptr;
  void* uninitUser = nullptr;

  void Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      jobs.push_back(std::move(job));
    }
    uv_async_send(&wake);
  }
  void RunJobs() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(mutex);
      batch.swap(jobs);
    }
    for (auto& job : batch) job();
  }
};

struct tagPtlConnection {
  tagPtlHandle* env = nullptr;
  PtlConnectionCallbacks callbacks;
  void* user = nullptr;
  tagPtlPeerInfo peer;
  uv_tcp_t tcp{};
  bool tcpOpen = false;   // the handle is initialised and not yet closed
  uv_timer_t timer{};
  bool timerOpen = false;
  PtlTcpInfoCallback tcpInfoCallback = nullptr;
  void* tcpInfoUser = nullptr;
  uv_connect_t connectReq{};
  PtlConnectionInfo info{};
  PtlConnectionStat stat{};
  std::string unread;
  size_t unreadPos = 0;
  std::vector<char> chunk = std::vector<char>(kReadChunk);
  bool reading = false;
  bool ended = false;
  int32_t endError = 0;
  bool brokenSent = false;
  char* recvBuffer = nullptr;
  uint32_t recvLength = 0;
  uint32_t recvFilled = 0;
  int32_t recvOption = kPtlRecvSome;
  bool recvPending = false;
  bool closing = false;
  bool silent = false;      // freed before it closed: no more callbacks
  int openHandles = 0;
  bool started = false;  // Open was called, or it came from an acceptor
  std::atomic<bool> done{false};

  explicit tagPtlConnection(tagPtlHandle* e) : env(e) {
    stat.transport = 1;
    stat.method = 1;
    tcp.data = this;
    timer.data = this;
    connectReq.data = this;
  }
};

struct tagePtlConnectionAcceptorHandle {
  tagPtlHandle* env = nullptr;
  void* user = nullptr;
  PtlAcceptorParam param;
  uv_tcp_t tcp{};
  bool tcpOpen = false;
  bool silent = false;
  PtlAcceptorUninitCallback uninitCallback = nullptr;
  bool started = false;  // engine side: Init was called
  std::atomic<bool> done{false};

  explicit tagePtlConnectionAcceptorHandle(tagPtlHandle* e) : env(e) { tcp.data = this; }
};

namespace {

void FillAddress(const sockaddr_storage& ss, uint8_t* address, uint16_t* port, uint16_t* family) {
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    std::memcpy(address, &a->sin6_addr, 16);
    *port = ntohs(a->sin6_port);
    if (family != nullptr) *family = kPtlFamilyIPv6;
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    std::memcpy(address, &a->sin_addr, 4);
    *port = ntohs(a->sin_port);
    if (family != nullptr) *family = kPtlFamilyIPv4;
  }
}

void FillInfo(tagPtlConnection* c) {
  std::memset(&c->info, 0, sizeof(c->info));
  sockaddr_storage local{}, remote{};
  int len = sizeof(local);
  uv_tcp_getsockname(&c->tcp, reinterpret_cast<sockaddr*>(&local), &len);
  len = sizeof(remote);
  uv_tcp_getpeername(&c->tcp, reinterpret_cast<sockaddr*>(&remote), &len);
  FillAddress(local, c->info.localAddress, &c->info.localPort, &c->info.family);
  FillAddress(remote, c->info.remoteAddress, &c->info.remotePort, nullptr);
  c->info.transport = 1;
  c->info.method = 1;
}

void FinishClose(tagPtlConnection* c) {
  if (--c->openHandles > 0) return;
  bool silent = c->silent;
  PtlConnectionCallbacks cb = c->callbacks;
  void* user = c->user;
  c->done.store(true);
  if (silent) {
    delete c;
    return;
  }
  // Nothing touches the connection after this: the owner may free it.
  if (cb.closed != nullptr) cb.closed(c, user);
}

void CloseHandles(tagPtlConnection* c) {
  if (c->closing) return;
  c->closing = true;
  c->openHandles = 1;  // held until both handles are closed
  if (c->timerOpen) {
    c->timerOpen = false;
    ++c->openHandles;
    uv_close(reinterpret_cast<uv_handle_t*>(&c->timer),
             [](uv_handle_t* h) { FinishClose(static_cast<tagPtlConnection*>(h->data)); });
  }
  if (c->tcpOpen) {
    c->tcpOpen = false;
    ++c->openHandles;
    uv_close(reinterpret_cast<uv_handle_t*>(&c->tcp),
             [](uv_handle_t* h) { FinishClose(static_cast<tagPtlConnection*>(h->data)); });
  }
  FinishClose(c);
}

void StartReading(tagPtlConnection* c);

// Hands buffered bytes to a waiting receive, then reports the end of the
// stream once nothing is left to deliver.
void Deliver(tagPtlConnection* c) {
  if (c->closing) return;
  if (c->recvPending) {
    size_t avail = c->unread.size() - c->unreadPos;
    if (avail > 0) {
      size_t n = std::min<size_t>(avail, c->recvLength - c->recvFilled);
      std::memcpy(c->recvBuffer + c->recvFilled, c->unread.data() + c->unreadPos, n);
      c->unreadPos += n;
      c->recvFilled += static_cast<uint32_t>(n);
      if (c->unreadPos == c->unread.size()) {
        c->unread.clear();
        c->unreadPos = 0;
      } else if (c->unreadPos > kReadAhead) {
        c->unread.erase(0, c->unreadPos);
        c->unreadPos = 0;
      }
    }
    bool complete = c->recvFilled == c->recvLength ||
                    (c->recvOption == kPtlRecvSome && c->recvFilled > 0);
    if (complete || c->ended) {
      c->recvPending = false;
      int32_t error = complete ? 0 : c->endError;
      if (c->callbacks.received != nullptr)
        c->callbacks.received(c, error, c->recvBuffer, c->recvFilled, c->user);
      if (c->closing) return;
    }
  }
  if (c->ended && !c->brokenSent && c->unread.size() == c->unreadPos) {
    c->brokenSent = true;
    if (c->callbacks.broken != nullptr) c->callbacks.broken(c, c->endError, c->user);
    return;
  }
  if (!c->reading && !c->ended && c->unread.size() - c->unreadPos < kReadAhead) StartReading(c);
}

void OnRead(uv_stream_t* stream, ssize_t n, const uv_buf_t*) {
  auto* c = static_cast<tagPtlConnection*>(stream->data);
  if (n > 0) {
    c->unread.append(c->chunk.data(), static_cast<size_t>(n));
    if (c->unread.size() - c->unreadPos >= kReadAhead) {
      uv_read_stop(stream);
      c->reading = false;
    }
  } else if (n < 0) {
    uv_read_stop(stream);
    c->reading = false;
    c->ended = true;
    c->endError = n == UV_EOF ? ECONNRESET : FromUv(static_cast<int>(n));
  }
  Deliver(c);
}

void StartReading(tagPtlConnection* c) {
  if (c->reading || !c->tcpOpen || c->closing) return;
  c->reading = true;
  uv_read_start(
      reinterpret_cast<uv_stream_t*>(&c->tcp),
      [](uv_handle_t* h, size_t, uv_buf_t* buf) {
        auto* conn = static_cast<tagPtlConnection*>(h->data);
        *buf = uv_buf_init(conn->chunk.data(), static_cast<unsigned>(conn->chunk.size()));
      },
      OnRead);
}

void Break(tagPtlConnection* c, int32_t error) {
  if (c->brokenSent || c->closing) return;
  c->ended = true;
  c->endError = error;
  Deliver(c);
}

struct WriteReq {
  uv_write_t req;
  tagPtlConnection* conn;
  const char* bytes;
  uint32_t length;
};

bool MakeAddress(const tagPtlPeerInfo& peer, sockaddr_storage* ss) {
  std::memset(ss, 0, sizeof(*ss));
  if (peer.family == kPtlFamilyIPv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(ss);
    a->sin6_family = AF_INET6;
    std::memcpy(&a->sin6_addr, peer.address, 16);
    a->sin6_port = htons(peer.tcpPort);
    return true;
  }
  if (peer.family == kPtlFamilyIPv4) {
    auto* a = reinterpret_cast<sockaddr_in*>(ss);
    a->sin_family = AF_INET;
    std::memcpy(&a->sin_addr, peer.address, 4);
    a->sin_port = htons(peer.tcpPort);
    return true;
  }
  return false;
}

// Binds the first free port of the scope (0 to 0: any port), on both
// families where the host has IPv6, else on IPv4 alone.
int BindScope(uv_tcp_t* tcp, PtlPortScope scope, uv_connection_cb onConnection, uint16_t* bound) {
  uint32_t first = scope.first;
  uint32_t last = scope.last < scope.first ? scope.first : scope.last;
  int rc = UV_EADDRINUSE;
  for (uint32_t port = first; port <= last; ++port) {
    sockaddr_in6 any6{};
    uv_ip6_addr("::", static_cast<int>(port), &any6);
    rc = uv_tcp_bind(tcp, reinterpret_cast<const sockaddr*>(&any6), 0);
    if (rc == UV_EAFNOSUPPORT || rc == UV_EADDRNOTAVAIL) {
      sockaddr_in any4{};
      uv_ip4_addr("0.0.0.0", static_cast<int>(port), &any4);
      rc = uv_tcp_bind(tcp, reinterpret_cast<const sockaddr*>(&any4), 0);
    }
    if (rc == 0) rc = uv_listen(reinterpret_cast<uv_stream_t*>(tcp), 128, onConnection);
    if (rc == 0) break;
  }
  if (rc != 0) return rc;
  sockaddr_storage ss{};
  int len = sizeof(ss);
  uv_tcp_getsockname(tcp, reinterpret_cast<sockaddr*>(&ss), &len);
  uint8_t addr[16];
  FillAddress(ss, addr, bound, nullptr);
  return 0;
}

void FinishAcceptor(tagePtlConnectionAcceptorHandle* a) {
  a->done.store(true);
  if (a->silent) {
    delete a;
    return;
  }
  if (a->uninitCallback != nullptr) a->uninitCallback(a, a->user);
}

void OnNewConnection(uv_stream_t* server, int status) {
  auto* a = static_cast<tagePtlConnectionAcceptorHandle*>(server->data);
  if (status < 0 || a->silent) return;
  auto* c = new tagPtlConnection(a->env);
  c->started = true;
  uv_tcp_init(&a->env->loop, &c->tcp);
  c->tcpOpen = true;
  if (uv_accept(server, reinterpret_cast<uv_stream_t*>(&c->tcp)) != 0) {
    c->silent = true;
    CloseHandles(c);
    return;
  }
  uv_tcp_nodelay(&c->tcp, 1);
  FillInfo(c);
  c->stat.result = 8;
  {
    std::lock_guard<std::mutex> lock(g_acceptedMutex);
    g_accepted.fetch_add(1);
  }
  g_acceptedCv.notify_all();
  if (a->param.newConnection != nullptr) a->param.newConnection(a, c, &c->info, a->user);
}

}  // namespace

// ---- environment ----

int32_t PtlInit(const PtlInitParam* param, PtlInitCallback callback, void* user) {
  if (param == nullptr || callback == nullptr) return EINVAL;
  auto* env = new tagPtlHandle();
  env->stat = PtlGlobalStatCreate();
  if (env->stat == nullptr || uv_loop_init(&env->loop) != 0) {
    PtlGlobalStatDestroy(env->stat);
    delete env;
    return ENOMEM;
  }
  env->wake.data = env;
  uv_async_init(&env->loop, &env->wake,
                [](uv_async_t* h) { static_cast<tagPtlHandle*>(h->data)->RunJobs(); });
  env->Post([env, callback, user] { callback(0, env, 0, 0, user); });
  std::thread([env] {
    uv_run(&env->loop, UV_RUN_DEFAULT);
    uv_loop_close(&env->loop);
    PtlUninitCallback cb = env->uninitCallback;
    void* cbUser = env->uninitUser;
    if (cb != nullptr) cb(env, cbUser);
    PtlGlobalStatDestroy(env->stat);
    delete env;
  }).detach();
  return 0;
}

int32_t PtlUninit(tagPtlHandle* handle, PtlUninitCallback callback, void* user) {
  if (handle == nullptr) return EINVAL;
  handle->Post([handle, callback, user] {
    handle->uninitCallback = callback;
    handle->uninitUser = user;
    // Whatever is still open goes with the loop.
    uv_walk(
        &handle->loop,
        [](uv_handle_t* h, void*) {
          if (!uv_is_closing(h)) uv_close(h, nullptr);
        },
        nullptr);
  });
  return 0;
}

int32_t PtlUpdatePingInfo(tagPtlHandle*, const PtlProductInfoSet*, const PtlTransferInfo*) {
  return 0;
}
int32_t PtlResetPingInfo(tagPtlHandle*) { return 0; }
// No ping server answers the direct transport: IPv6 is never known usable.
int32_t PtlGetIPv6PingResult(tagPtlHandle*) { return 1; }
int32_t PtlUpdateNetworkInfo(tagPtlHandle*, int32_t) { return 0; }

const PtlGlobalStat* PtlGetGlobalStat(tagPtlHandle* handle) {
  return handle != nullptr ? handle->stat : nullptr;
}

int32_t PtlRequestGlobalStat(tagPtlHandle* handle, PtlGlobalStatCallback callback, void* user) {
  if (handle == nullptr || callback == nullptr) return EINVAL;
  handle->Post([handle, callback, user] { callback(handle, handle->stat, user); });
  return 0;
}

// ---- connections ----

tagPtlConnection* PtlCreateConnection(tagPtlHandle* handle, const tagPtlPeerInfo* peer,
                                      uint32_t, uint32_t, const PtlConnectionCallbacks* callbacks,
                                      void* user, const TAG_SocketNativeMProp*) {
  if (handle == nullptr || peer == nullptr || callbacks == nullptr) return nullptr;
  auto* c = new tagPtlConnection(handle);
  c->peer = *peer;
  c->peer.peerId = nullptr;  // not kept past the call
  c->peer.peerIdLength = 0;
  c->callbacks = *callbacks;
  c->user = user;
  return c;
}

int32_t PtlConnectionOpen(tagPtlConnection* conn) {
  if (conn == nullptr) return EINVAL;
  conn->started = true;
  conn->env->Post([conn] {
    if (conn->closing || conn->tcpOpen) return;
    sockaddr_storage ss{};
    if (!MakeAddress(conn->peer, &ss)) {
      conn->stat.result = 6;
      Break(conn, EAFNOSUPPORT);
      return;
    }
    uv_tcp_init(&conn->env->loop, &conn->tcp);
    conn->tcpOpen = true;
    int rc = uv_tcp_connect(&conn->connectReq, &conn->tcp, reinterpret_cast<sockaddr*>(&ss),
                            [](uv_connect_t* req, int status) {
                              auto* c = static_cast<tagPtlConnection*>(req->data);
                              if (status == UV_ECANCELED || c->closing) return;
                              if (status < 0) {
                                c->stat.result = status == UV_ETIMEDOUT ? 7 : 6;
                                Break(c, FromUv(status));
                                return;
                              }
                              uv_tcp_nodelay(&c->tcp, 1);
                              FillInfo(c);
                              c->stat.result = 8;
                              if (c->callbacks.opened != nullptr) c->callbacks.opened(c, &c->info, c->user);
                              if (!c->closing) StartReading(c);
                            });
    if (rc != 0) {
      conn->stat.result = 6;
      Break(conn, FromUv(rc));
    }
  });
  return 0;
}

int32_t PtlConnectionClose(tagPtlConnection* conn) {
  if (conn == nullptr) return EINVAL;
  conn->env->Post([conn] { CloseHandles(conn); });
  return 0;
}

int32_t PtlConnectionSend(tagPtlConnection* conn, const char* bytes, uint32_t length) {
  if (conn == nullptr || (bytes == nullptr && length > 0)) return EINVAL;
  conn->env->Post([conn, bytes, length] {
    if (conn->closing || !conn->tcpOpen) {
      if (conn->callbacks.sent != nullptr) conn->callbacks.sent(conn, ENOTCONN, bytes, length, conn->user);
      return;
    }
    auto* w = new WriteReq{{}, conn, bytes, length};
    w->req.data = w;
    uv_buf_t buf = uv_buf_init(const_cast<char*>(bytes), length);
    int rc = uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&conn->tcp), &buf, 1,
                      [](uv_write_t* req, int status) {
                        auto* wr = static_cast<WriteReq*>(req->data);
                        tagPtlConnection* c = wr->conn;
                        if (!c->silent && c->callbacks.sent != nullptr)
                          c->callbacks.sent(c, FromUv(status), wr->bytes, wr->length, c->user);
                        delete wr;
                      });
    if (rc != 0) {
      delete w;
      if (conn->callbacks.sent != nullptr) conn->callbacks.sent(conn, FromUv(rc), bytes, length, conn->user);
    }
  });
  return 0;
}

int32_t PtlConnectionRecv(tagPtlConnection* conn, char* buffer, uint32_t length, int32_t option) {
  if (conn == nullptr || buffer == nullptr || length == 0) return EINVAL;
  conn->env->Post([conn, buffer, length, option] {
    if (conn->closing) return;
    if (conn->recvPending) {
      if (conn->callbacks.received != nullptr) conn->callbacks.received(conn, EBUSY, buffer, 0, conn->user);
      return;
    }
    conn->recvBuffer = buffer;
    conn->recvLength = length;
    conn->recvFilled = 0;
    conn->recvOption = option;
    conn->recvPending = true;
    Deliver(conn);
  });
  return 0;
}

int32_t PtlConnectionStartGetTcpInfo(tagPtlConnection* conn, uint32_t intervalMs,
                                     PtlTcpInfoCallback callback, void* user) {
  if (conn == nullptr || callback == nullptr) return EINVAL;
  conn->env->Post([conn, intervalMs, callback, user] {
    if (conn->closing) return;
    conn->tcpInfoCallback = callback;
    conn->tcpInfoUser = user;
    if (!conn->timerOpen) {
      uv_timer_init(&conn->env->loop, &conn->timer);
      conn->timerOpen = true;
    }
    uint64_t every = intervalMs == 0 ? 1000 : intervalMs;
    uv_timer_start(
        &conn->timer,
        [](uv_timer_t* t) {
          auto* c = static_cast<tagPtlConnection*>(t->data);
          if (!c->tcpOpen || c->tcpInfoCallback == nullptr) return;
          uv_os_fd_t fd;
          if (uv_fileno(reinterpret_cast<uv_handle_t*>(&c->tcp), &fd) != 0) return;
          tcp_info ti{};
          socklen_t len = sizeof(ti);
          if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0) return;
          // The record lives only for the call: its receiver copies it.
          auto* record = new tagPtlTcpInfo{ti.tcpi_rtt, ti.tcpi_rttvar, ti.tcpi_snd_cwnd,
                                           ti.tcpi_total_retrans, ti.tcpi_lost, ti.tcpi_snd_mss};
          c->tcpInfoCallback(c, record, c->tcpInfoUser);
          delete record;
        },
        every, every);
  });
  return 0;
}

int32_t PtlConnectionStopGetTcpInfo(tagPtlConnection* conn) {
  if (conn == nullptr) return EINVAL;
  conn->env->Post([conn] {
    conn->tcpInfoCallback = nullptr;
    if (conn->timerOpen) uv_timer_stop(&conn->timer);
  });
  return 0;
}

int32_t PtlConnectionGetStat(tagPtlConnection* conn, PtlConnectionStat* out) {
  if (conn == nullptr || out == nullptr) return EINVAL;
  *out = conn->stat;
  return 0;
}

int32_t PtlConnectionAccept(tagPtlConnection* conn, const PtlConnectionCallbacks* callbacks,
                            void* user) {
  if (conn == nullptr || callbacks == nullptr) return EINVAL;
  PtlConnectionCallbacks copy = *callbacks;
  conn->env->Post([conn, copy, user] {
    conn->callbacks = copy;
    conn->user = user;
    StartReading(conn);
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
    CloseHandles(conn);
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
    uv_tcp_init(&acceptor->env->loop, &acceptor->tcp);
    acceptor->tcpOpen = true;
    uint16_t port = 0;
    int rc = BindScope(&acceptor->tcp, acceptor->param.tcpPorts, OnNewConnection, &port);
    if (acceptor->param.initDone != nullptr)
      acceptor->param.initDone(acceptor, FromUv(rc), port, 0, acceptor->user);
  });
  return 0;
}

int32_t PtlConnectionAcceptorUninit(tagePtlConnectionAcceptorHandle* acceptor,
                                    PtlAcceptorUninitCallback callback) {
  if (acceptor == nullptr) return EINVAL;
  acceptor->env->Post([acceptor, callback] {
    acceptor->uninitCallback = callback;
    if (!acceptor->tcpOpen) {
      FinishAcceptor(acceptor);
      return;
    }
    acceptor->tcpOpen = false;
    uv_close(reinterpret_cast<uv_handle_t*>(&acceptor->tcp), [](uv_handle_t* h) {
      FinishAcceptor(static_cast<tagePtlConnectionAcceptorHandle*>(h->data));
    });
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
    if (acceptor->tcpOpen) {
      acceptor->tcpOpen = false;
      uv_close(reinterpret_cast<uv_handle_t*>(&acceptor->tcp), [](uv_handle_t* h) {
        delete static_cast<tagePtlConnectionAcceptorHandle*>(h->data);
      });
    } else {
      delete acceptor;
    }
  });
}

// ---- test seam ----

uint32_t PtlDirectAcceptedCount() { return g_accepted.load(); }

void PtlDirectWaitAccepted(uint32_t count) {
  std::unique_lock<std::mutex> lock(g_acceptedMutex);
  g_acceptedCv.wait(lock, [count] { return g_accepted.load() >= count; });
}
