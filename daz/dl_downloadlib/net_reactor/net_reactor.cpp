#include "net_reactor/net_reactor.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "net_reactor/uv_tcp_socket.h"
#include "utility/thread_manager.h"
#include "utility/usable_cores.h"

pthread_t g_netThreadId = 0;
uv_loop_t* g_pNetUvLoop = nullptr;
uint64_t g_netThreadCurrentIdleTimeNS = 0;  // read and written through std::atomic_ref
SSL_CTX* g_pSslCtx = nullptr;
SSL_CTX* g_pSslCtxVerifyPeer = nullptr;
// Whether each context has its default trust locations yet: they are loaded
// the first time the context is asked for, not when the reactor starts.
// Reading the system's CA bundle costs 30-60 ms a context, at the start of
// every engine, whether or not it ever makes a TLS connection.
std::mutex g_trustMutex;
bool g_sslCtxTrusted = false, g_sslCtxVerifyPeerTrusted = false;

namespace {

constexpr uint32_t kNetThreadStack = 262144;
// eng_net and at most three helpers: four receive copies in parallel reach
// what four range downloads of one origin take from a machine; more add
// wake-ups without adding speed.
constexpr int32_t kMaxReactors = 4;

// One helper reactor (eng_net itself keeps the globals above).
struct Reactor {
  pthread_t thread = 0;
  uv_loop_t* loop = nullptr;
  uint64_t idle_ns = 0;
  int32_t index = 0;
};
Reactor g_helpers[kMaxReactors];
std::atomic<int32_t> g_reactorCount{0};
// TCP sockets each reactor carries; written by the sockets' owner threads.
std::atomic<int32_t> g_reactorSockets[kMaxReactors];

// Loop sockets left by closes the stopping reactors refused (see
// net_reactor_free_after_stop), and whether every reactor has stopped.
std::mutex g_orphanMutex;
std::vector<UvTcpSocket*> g_orphans;
bool g_reactorsStopped = true;

int32_t WantedReactors() {
  const unsigned cores = UsableCores();
  return std::clamp<int32_t>(static_cast<int32_t>(cores / 2), 1, kMaxReactors);
}

void qj_net_helper_init(void* arg) {
  auto* r = static_cast<Reactor*>(arg);
  char name[16];
  std::snprintf(name, sizeof(name), "eng_net%d", static_cast<int>(r->index));
  qj_set_thread_name(name);
  r->loop = get_wait_container();
}

void qj_net_helper_poll(void* arg) {
  auto* r = static_cast<Reactor*>(arg);
  qj_standard_thread_poll(&r->idle_ns);
  // A socket's owner may still post a close while the reactor stops (the
  // answer to a request run in the drain can lead it to close another).
  qj_close_inbox_and_drain();
  // This thread's TLS library state (its error queue and random generators,
  // made by the handshakes and reads it ran), released before the stopper is
  // told it quit; see qj_net_thread_poll.
  OPENSSL_thread_stop();
}

SSL_CTX* NewClientContext(int verify_mode) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_verify(ctx, verify_mode, nullptr);
  return ctx;
}

// The TLS library fills a certificate's cached extensions when it is first
// used, and two handshakes verifying against the same trusted certificate
// for the first time on two threads both write that cache, one while the
// other reads it. Filling it on the thread that loaded the trust leaves the
// handshakes only reading it.
void FillTrustedCertificateCaches(SSL_CTX* ctx) {
  STACK_OF(X509)* certs = X509_STORE_get1_all_certs(SSL_CTX_get_cert_store(ctx));
  if (certs == nullptr) return;
  for (int i = 0; i < sk_X509_num(certs); ++i) X509_check_purpose(sk_X509_value(certs, i), -1, 0);
  sk_X509_pop_free(certs, X509_free);
}

// The context in `slot` with the default trust locations loaded, once (any
// thread may ask first; a connection made from it is only made after the
// load). The slot is read under the lock the stop clears it under.
SSL_CTX* WithDefaultTrust(SSL_CTX* const& slot, bool& trusted) {
  std::lock_guard<std::mutex> lock(g_trustMutex);
  SSL_CTX* ctx = slot;
  if (ctx != nullptr && !trusted) {
    SSL_CTX_set_default_verify_paths(ctx);
    FillTrustedCertificateCaches(ctx);
    trusted = true;
  }
  return ctx;
}

void qj_net_thread_init(void*) {
  qj_set_thread_name("eng_net");
  g_pNetUvLoop = get_wait_container();
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                       OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                       OPENSSL_INIT_NO_LOAD_CONFIG,
                   nullptr);
  if (g_pSslCtx == nullptr) g_pSslCtx = NewClientContext(SSL_VERIFY_NONE);
  if (g_pSslCtxVerifyPeer == nullptr) g_pSslCtxVerifyPeer = NewClientContext(SSL_VERIFY_PEER);
}

void qj_net_thread_poll(void*) {
  qj_standard_thread_poll(&g_netThreadCurrentIdleTimeNS);
  qj_close_inbox_and_drain();  // see qj_net_helper_poll
  {
    std::lock_guard<std::mutex> lock(g_trustMutex);
    SSL_CTX_free(g_pSslCtx);
    SSL_CTX_free(g_pSslCtxVerifyPeer);
    g_pSslCtx = nullptr;
    g_pSslCtxVerifyPeer = nullptr;
    g_sslCtxTrusted = g_sslCtxVerifyPeerTrusted = false;
  }
  // This thread's own TLS library state (its random generators, made by the
  // context creation, and its error queue) is otherwise released only when
  // the thread exits, which happens after the stopper has been told the
  // reactor quit: a process ending right after qj_net_reactor_uninit could
  // tear the library down first and lose it. Release it here, before quit.
  // The library's shared tables are released by its own exit handler.
  OPENSSL_thread_stop();
}

void FailVerify(X509_STORE_CTX* store, int reason) {
  ERR_raise(ERR_LIB_X509, reason);
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_UNTRUSTED);
}

// Runs in place of the library's chain verification on the verifying
// context. The standard verification (chain and the host name the TLS socket
// set) always runs first; the host's verifier is an extra check on top.
int qj_net_thread_peer_verify_callback(X509_STORE_CTX* store, void* arg) {
  int standard = X509_verify_cert(store);
  if (standard != 1) return standard;
  auto callback = reinterpret_cast<qj_ssl_verify_callback>(arg);
  SSL* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const char* server_name =
      ssl != nullptr ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
  if (callback == nullptr || server_name == nullptr) return standard;

  const char* kx_name = QJ_SSL_CIPHER_get_kx_name(SSL_get_current_cipher(ssl));
  if (SSL_get_current_cipher(ssl) == nullptr) {
    kx_name = QJ_SSL_CIPHER_get_kx_name(SSL_SESSION_get0_cipher(SSL_get_session(ssl)));
  }
  void* user_data = SSL_get_ex_data(ssl, 0);
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(store);
  int count = chain != nullptr ? sk_X509_num(chain) : 0;
  if (count <= 0) {
    FailVerify(store, X509_R_NO_CERT_SET_FOR_US_TO_VERIFY);
    return 0;
  }
  auto* certs = static_cast<_QJ_CERT_DATA*>(OPENSSL_zalloc(sizeof(_QJ_CERT_DATA) * count));
  if (certs == nullptr) {
    FailVerify(store, X509_R_INVALID_TRUST);
    return 0;
  }
  auto free_all = [&] {
    for (int i = 0; i < count; ++i) OPENSSL_free(certs[i].data);
    OPENSSL_free(certs);
  };
  for (int i = 0; i < count; ++i) {
    X509* cert = sk_X509_value(chain, i);
    int len = i2d_X509(cert, nullptr);
    if (len <= 0) {
      FailVerify(store, X509_R_BAD_X509_FILETYPE);
      free_all();
      return 0;
    }
    certs[i].data = static_cast<unsigned char*>(OPENSSL_malloc(len));
    if (certs[i].data == nullptr) {
      FailVerify(store, X509_R_INVALID_TRUST);
      free_all();
      return 0;
    }
    unsigned char* p = certs[i].data;
    certs[i].length = static_cast<uint32_t>(i2d_X509(cert, &p));
  }
  int verdict = callback(static_cast<uint32_t>(count), certs, kx_name, server_name, user_data);
  if (verdict != 1) FailVerify(store, X509_R_INVALID_TRUST);
  free_all();
  return verdict;
}

}  // namespace

int32_t qj_net_reactor_init() {
  {
    std::lock_guard<std::mutex> lock(g_orphanMutex);
    g_reactorsStopped = false;
  }
  for (auto& n : g_reactorSockets) n.store(0);
  for (auto& r : g_helpers) r = Reactor();
  int32_t ret = qj_create_thread(qj_net_thread_init, nullptr, qj_net_thread_poll, nullptr, true,
                                 kNetThreadStack, &g_netThreadId);
  if (ret != 0) return ret;
  int32_t count = 1;
  const int32_t wanted = WantedReactors();
  for (; count < wanted; ++count) {
    Reactor& r = g_helpers[count];
    r = Reactor();
    r.index = count;
    // Without a helper the sockets share fewer reactors: slower, not wrong.
    if (qj_create_thread(qj_net_helper_init, &r, qj_net_helper_poll, &r, true, kNetThreadStack,
                         &r.thread) != 0) {
      r.thread = 0;
      break;
    }
  }
  g_reactorCount.store(count);
  return 0;
}

void qj_net_reactor_uninit() {
  // Helpers first: eng_net frees the TLS contexts their sockets used.
  const int32_t count = g_reactorCount.exchange(0);
  // Their ids stay, so that a late request finds a quit thread, as it does
  // on eng_net.
  for (int32_t i = count - 1; i >= 1; --i) qj_stop_thread(g_helpers[i].thread);
  qj_stop_thread(g_netThreadId);
  // Every reactor's loop is gone: the sockets of the closes they refused
  // while stopping are no longer in any loop.
  std::vector<UvTcpSocket*> orphans;
  {
    std::lock_guard<std::mutex> lock(g_orphanMutex);
    g_reactorsStopped = true;
    orphans.swap(g_orphans);
  }
  for (UvTcpSocket* s : orphans) delete s;
}

void net_reactor_free_after_stop(UvTcpSocket* socket) {
  if (socket == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_orphanMutex);
    if (!g_reactorsStopped) {
      g_orphans.push_back(socket);
      return;
    }
  }
  delete socket;
}

pthread_t get_net_thread_id() { return g_netThreadId; }
uv_loop_t* get_net_uv_loop() { return g_pNetUvLoop; }

int32_t get_net_reactor_count() { return g_reactorCount.load(); }

pthread_t get_net_reactor_thread_id(int32_t index) {
  if (index == 0) return g_netThreadId;
  if (index < 0 || index >= kMaxReactors) return 0;
  return g_helpers[index].thread;
}

uv_loop_t* get_net_reactor_uv_loop(int32_t index) {
  if (index == 0) return g_pNetUvLoop;
  if (index < 0 || index >= kMaxReactors) return nullptr;
  return g_helpers[index].loop;
}

int32_t net_reactor_pick() {
  const int32_t count = g_reactorCount.load();
  int32_t best = 0;
  for (int32_t i = 1; i < count; ++i) {
    if (g_reactorSockets[i].load() < g_reactorSockets[best].load()) best = i;
  }
  g_reactorSockets[best].fetch_add(1);
  return best;
}

void net_reactor_adopt(int32_t index) {
  if (index >= 0 && index < kMaxReactors) g_reactorSockets[index].fetch_add(1);
}

void net_reactor_give_back(int32_t index) {
  if (index < 0 || index >= kMaxReactors) return;
  int32_t n = g_reactorSockets[index].load();
  // A socket outliving a restart finds its count already cleared.
  while (n > 0 && !g_reactorSockets[index].compare_exchange_weak(n, n - 1)) {
  }
}

int64_t get_net_thread_current_idle_time_ns() {
  return static_cast<int64_t>(
      std::atomic_ref<uint64_t>(g_netThreadCurrentIdleTimeNS).load(std::memory_order_relaxed));
}

SSL_CTX* get_net_ssl_ctx() { return WithDefaultTrust(g_pSslCtx, g_sslCtxTrusted); }
SSL_CTX* get_net_ssl_ctx_verify_peer() {
  return WithDefaultTrust(g_pSslCtxVerifyPeer, g_sslCtxVerifyPeerTrusted);
}

void set_net_ssl_verify_callback(qj_ssl_verify_callback callback) {
  if (g_pSslCtxVerifyPeer == nullptr) return;
  if (callback != nullptr) {
    SSL_CTX_set_cert_verify_callback(g_pSslCtxVerifyPeer, qj_net_thread_peer_verify_callback,
                                     reinterpret_cast<void*>(callback));
  } else {
    SSL_CTX_set_cert_verify_callback(g_pSslCtxVerifyPeer, nullptr, nullptr);
  }
}

int set_net_ssl_ca_file_path(const char* ca_file, const char* ca_path) {
  if (g_pSslCtxVerifyPeer == nullptr) return 0;
  if (ca_file == nullptr && ca_path == nullptr) return 0;
  if (SSL_CTX_load_verify_locations(g_pSslCtxVerifyPeer, ca_file, ca_path) != 1) return 0;
  FillTrustedCertificateCaches(g_pSslCtxVerifyPeer);
  return 1;
}

const char* QJ_SSL_CIPHER_get_kx_name(const SSL_CIPHER* cipher) {
  if (cipher == nullptr) return "UNKNOWN";
  return QJ_kx_name_of(SSL_CIPHER_get_kx_nid(cipher), SSL_CIPHER_get_auth_nid(cipher));
}

const char* QJ_kx_name_of(int kx, int auth) {
  switch (kx) {
    case NID_kx_rsa:
      return "RSA";
    case NID_kx_dhe:
      return auth == NID_auth_rsa ? "DHE_RSA" : "UNKNOWN";
    case NID_kx_ecdhe:
      if (auth == NID_auth_rsa) return "ECDHE_RSA";
      if (auth == NID_auth_ecdsa) return "ECDHE_ECDSA";
      if (auth == NID_auth_psk) return "ECDHE_PSK";
      return "UNKNOWN";
    case NID_kx_ecdhe_psk:  // ephemeral elliptic-curve exchange authenticated by PSK
      return "ECDHE_PSK";
    case NID_kx_psk:
      return "PSK";
    default:
      return "UNKNOWN";
  }
}

NetAddr MakeNetAddr(const PAL_IPADDR& address, uint16_t port) {
  NetAddr out;
  if (address.isIpV6()) {
    out.v6.sin6_family = AF_INET6;
    out.v6.sin6_port = htons(port);
    if (address.addr6() != nullptr) memcpy(&out.v6.sin6_addr, address.addr6(), 16);
  } else {
    out.v4.sin_family = AF_INET;
    out.v4.sin_port = htons(port);
    out.v4.sin_addr.s_addr = address.value.v4;
  }
  return out;
}

NetAddr MakeNetAddr(uint32_t ipv4_network, uint16_t port) {
  NetAddr out;
  out.v4.sin_family = AF_INET;
  out.v4.sin_port = htons(port);
  out.v4.sin_addr.s_addr = ipv4_network;
  return out;
}

NetAddr MakeNetAddr(const PAL_SOCKADDR& address) {
  NetAddr out;
  if (pal_is_af_inet6(address.family)) {
    out.v6.sin6_family = AF_INET6;
    out.v6.sin6_port = address.port_n;
    memcpy(&out.v6.sin6_addr, address.addr6(), 16);
  } else {
    out.v4.sin_family = AF_INET;
    out.v4.sin_port = address.port_n;
    out.v4.sin_addr.s_addr = address.addr4();
  }
  return out;
}

NetAddr MakeNetAddr(uint8_t family, const void* address, uint16_t port) {
  NetAddr out;
  if (pal_is_af_inet6(family)) {
    out.v6.sin6_family = AF_INET6;
    out.v6.sin6_port = htons(port);
    memcpy(&out.v6.sin6_addr, address, 16);
  } else if (family == AF_INET) {
    out.v4.sin_family = AF_INET;
    out.v4.sin_port = htons(port);
    memcpy(&out.v4.sin_addr, address, 4);
  }
  return out;
}

NetAddr MakeNetAddrRaw(const void* bytes, int32_t length) {
  NetAddr out;
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (length == 18) {
    out.v6.sin6_family = AF_INET6;
    memcpy(&out.v6.sin6_addr, b, 16);
    memcpy(&out.v6.sin6_port, b + 16, 2);
  } else if (length == 6) {
    out.v4.sin_family = AF_INET;
    memcpy(&out.v4.sin_addr, b, 4);
    memcpy(&out.v4.sin_port, b + 4, 2);
  }
  return out;
}

PAL_SOCKADDR MakeSDSockAddr(const NetAddr& address) {
  if (address.family() == AF_INET6)
    return PAL_SOCKADDR(address.v6.sin6_addr.s6_addr, address.v6.sin6_port);
  if (address.family() == AF_INET)
    return PAL_SOCKADDR(address.v4.sin_addr.s_addr, address.v4.sin_port);
  return PAL_SOCKADDR();
}

int32_t SysResultToUv(int32_t sys_error) {
  return sys_error == 0 ? 0 : uv_translate_sys_error(sys_error);
}
