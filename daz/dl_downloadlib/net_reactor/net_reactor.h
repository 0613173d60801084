// The network reactor: the engine thread "eng_net" whose event loop runs the
// I/O of the engine's UDP sockets and a share of its TCP sockets, its helper
// reactors "eng_net1".. that carry the other TCP sockets, the two
// process-wide TLS client contexts, the hook through which the host verifies
// server certificates, and the socket address NetAddr.
//
// Why helpers: copying received bytes out of the kernel is the biggest cost
// of a fast download, and one thread copying for every connection caps the
// engine at one core's copy rate however many connections share the work.
// Each TCP socket stays on one reactor for its whole life, so its requests
// and events keep their order; a new socket goes to the reactor carrying the
// fewest (an accepted one to its listener's).
//
// Start and stop happen on the download library's main thread:
// qj_net_reactor_init returns once the reactors' loops and TLS contexts exist;
// qj_net_reactor_uninit returns after every reactor has run every message
// still queued (each with its stopping field set to 1) and the contexts are
// freed. The engine closes its reactor sockets before stopping the reactor.
//
// TLS contexts: get_net_ssl_ctx does not verify the server and serves only
// connections whose owner explicitly chose not to verify;
// get_net_ssl_ctx_verify_peer verifies the chain against the default trust
// locations (plus any CA file or folder loaded), and the TLS socket adds the
// host-name check for each connection. A host verifier, when installed, runs
// after the standard verification has passed and may still refuse. Each
// context reads the default trust locations the first time it is asked for
// (from any thread), so an engine that makes no TLS connection never reads
// the system's CA bundle.
#pragma once

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <uv.h>

#include <cstdint>

#include "utility/pal_socket.h"

// One certificate of the server's chain, handed to the host's verifier.
struct _QJ_CERT_DATA {
  uint32_t length;      // bytes of DER
  unsigned char* data;  // owned by the engine; valid during the callback only
};

// The host's verifier: (count, certificates server's own first, key-exchange
// name, server name, user pointer). 1 accepts; anything else refuses.
typedef int (*qj_ssl_verify_callback)(uint32_t count, _QJ_CERT_DATA* certs, const char* kx_name,
                                      const char* server_name, void* user_data);

// The engine's socket address, laid out as the system's socket address
// records (family AF_INET or AF_INET6, port and address in network order).
// A cleared value (family 0) stands for no address.
union NetAddr {
  sockaddr sa;
  sockaddr_in v4;
  sockaddr_in6 v6;

  NetAddr() : v6{} {}
  uint16_t family() const { return sa.sa_family; }
  const sockaddr* get() const { return &sa; }
};

// Starts the reactor thread. Returns 0 or the thread-creation error.
int32_t qj_net_reactor_init();
// Stops the reactor thread and waits until it has finished.
void qj_net_reactor_uninit();

// The main reactor "eng_net".
pthread_t get_net_thread_id();
uv_loop_t* get_net_uv_loop();

// The reactors TCP sockets are spread over: 0 is eng_net, the rest its
// helpers (none on a machine of fewer than four cores). 0 while stopped.
int32_t get_net_reactor_count();
// The thread and loop of reactor `index` (the thread id stays after the stop);
// 0 / null for a reactor never started.
pthread_t get_net_reactor_thread_id(int32_t index);
uv_loop_t* get_net_reactor_uv_loop(int32_t index);
// Picks the reactor for a new TCP socket (the one carrying the fewest) and
// counts the socket on it; 0 while stopped. Each pick is given back once,
// when the socket goes.
int32_t net_reactor_pick();
// Counts a socket on a given reactor (an accepted one, on its listener's).
void net_reactor_adopt(int32_t index);
void net_reactor_give_back(int32_t index);
// A loop socket whose close a stopping or stopped reactor refused. Its
// reactor's loop teardown closes the handle without a callback, so the
// socket would never be freed: it is freed here at once when every reactor
// has stopped, else at the end of qj_net_reactor_uninit, once their loops
// are gone.
class UvTcpSocket;
void net_reactor_free_after_stop(UvTcpSocket* socket);
// Nanoseconds the reactor spent waiting in its loop since it started.
int64_t get_net_thread_current_idle_time_ns();
SSL_CTX* get_net_ssl_ctx();
SSL_CTX* get_net_ssl_ctx_verify_peer();

// Installs (null removes) the host's verifier on the verifying context. Does
// nothing while the reactor is not running.
void set_net_ssl_verify_callback(qj_ssl_verify_callback callback);
// Loads a CA file and/or folder (either may be null) into the verifying
// context. 1 on success; 0 on failure or while the reactor is not running.
int set_net_ssl_ca_file_path(const char* ca_file, const char* ca_path);

// "RSA", "DHE_RSA", "ECDHE_RSA", "ECDHE_ECDSA", "ECDHE_PSK", "PSK" or
// "UNKNOWN" (also for null).
const char* QJ_SSL_CIPHER_get_kx_name(const SSL_CIPHER* cipher);
// The same name from the suite's key-exchange and authentication NIDs
// (NID_kx_*, NID_auth_*), as the library describes the suite.
const char* QJ_kx_name_of(int kx_nid, int auth_nid);

// Address makers; each starts from a cleared value. Ports are given in host
// order except where they come from a stored address.
NetAddr MakeNetAddr(const PAL_IPADDR& address, uint16_t port);
NetAddr MakeNetAddr(uint32_t ipv4_network, uint16_t port);
NetAddr MakeNetAddr(const PAL_SOCKADDR& address);
// family: AF_INET or AF_INET6 (the engine's PAL_AF_INET6 is accepted too);
// any other family gives a cleared value.
NetAddr MakeNetAddr(uint8_t family, const void* address, uint16_t port);
// 6 bytes (IPv4 + port) or 18 bytes (IPv6 + port), port in network order;
// any other length gives a cleared value.
NetAddr MakeNetAddrRaw(const void* bytes, int32_t length);
PAL_SOCKADDR MakeSDSockAddr(const NetAddr& address);

// 0 for 0, else the event loop's negative code for the system error number.
int32_t SysResultToUv(int32_t sys_error);
