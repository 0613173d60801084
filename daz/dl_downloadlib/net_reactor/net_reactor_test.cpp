#include "net_reactor/net_reactor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "utility/qj_errno.h"
#include "utility/thread_test_util.h"
#include "utility/usable_cores.h"

namespace {

class NetReactorTest : public EngineThreadTest {};

TEST_F(NetReactorTest, StartGivesLoopAndContextsStopFreesThem) {
  EXPECT_EQ(set_net_ssl_ca_file_path("/nonexistent.pem", nullptr), 0);
  set_net_ssl_verify_callback([](uint32_t, _QJ_CERT_DATA*, const char*, const char*, void*) {
    return 1;
  });  // does nothing before the reactor runs

  ASSERT_EQ(qj_net_reactor_init(), 0);
  ASSERT_NE(get_net_ssl_ctx(), nullptr);
  ASSERT_NE(get_net_ssl_ctx_verify_peer(), nullptr);
  EXPECT_EQ(SSL_CTX_get_verify_mode(get_net_ssl_ctx()), SSL_VERIFY_NONE);
  EXPECT_EQ(SSL_CTX_get_verify_mode(get_net_ssl_ctx_verify_peer()), SSL_VERIFY_PEER);

  uv_loop_t* seen = nullptr;
  char name[16] = {};
  RunOn(get_net_thread_id(), [&] {
    seen = get_wait_container();
    pthread_getname_np(pthread_self(), name, sizeof(name));
  });
  EXPECT_EQ(seen, get_net_uv_loop());
  EXPECT_STREQ(name, "eng_net");
  int64_t idle = get_net_thread_current_idle_time_ns();
  RunOn(get_net_thread_id(), [] {});
  EXPECT_GE(get_net_thread_current_idle_time_ns(), idle);

  EXPECT_EQ(set_net_ssl_ca_file_path("/nonexistent.pem", nullptr), 0);

  qj_net_reactor_uninit();
  EXPECT_EQ(get_net_ssl_ctx(), nullptr);
  EXPECT_EQ(get_net_ssl_ctx_verify_peer(), nullptr);
}

// TCP sockets are spread over eng_net and its helpers (half the cores the
// process may run on, one to four reactors), each reactor a thread of its
// own loop; a new socket goes to the reactor carrying the fewest, and a
// socket given back frees its place. After the stop a helper refuses
// messages as eng_net does.
TEST_F(NetReactorTest, TcpSocketsAreSpreadOverTheReactors) {
  ASSERT_EQ(qj_net_reactor_init(), 0);
  const int32_t n = get_net_reactor_count();
  EXPECT_EQ(n, std::clamp<int32_t>(static_cast<int32_t>(UsableCores() / 2), 1, 4));
  for (int32_t i = 0; i < n; ++i) {
    uv_loop_t* seen = nullptr;
    char name[16] = {};
    ASSERT_NE(get_net_reactor_thread_id(i), 0u) << i;
    RunOn(get_net_reactor_thread_id(i), [&] {
      seen = get_wait_container();
      pthread_getname_np(pthread_self(), name, sizeof(name));
    });
    EXPECT_EQ(seen, get_net_reactor_uv_loop(i)) << i;
    EXPECT_EQ(std::string(name), i == 0 ? std::string("eng_net") : "eng_net" + std::to_string(i));
  }
  EXPECT_EQ(get_net_reactor_thread_id(0), get_net_thread_id());
  EXPECT_EQ(get_net_reactor_uv_loop(0), get_net_uv_loop());

  std::vector<int> carried(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < 2 * n; ++k) carried[static_cast<size_t>(net_reactor_pick())]++;
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(carried[static_cast<size_t>(i)], 2) << i;
  net_reactor_give_back(n - 1);
  EXPECT_EQ(net_reactor_pick(), n - 1);
  for (int32_t i = 0; i < n; ++i) {
    net_reactor_give_back(i);
    net_reactor_give_back(i);
  }

  const pthread_t last = get_net_reactor_thread_id(n - 1);
  qj_net_reactor_uninit();
  EXPECT_EQ(get_net_reactor_count(), 0);
  TAG_MSG* late = pal_msg_alloc();
  late->handler = [](TAG_MSG* m) { pal_msg_free(m); };
  EXPECT_EQ(post_message(last, late), QJ_ERR_THREAD_QUIT);
  pal_msg_free(late);
}

// Messages still queued when the stop is asked are run once, marked stopping.
TEST_F(NetReactorTest, MessagesQueuedWhileStoppingAreHandledOnceMarked) {
  ASSERT_EQ(qj_net_reactor_init(), 0);
  struct Shared {
    TestLatch release;
    TestLatch entered;
    std::atomic<int> runs{0};
    std::atomic<uint32_t> stopping{0};
  } shared;
  TAG_MSG* blocker = pal_msg_alloc();
  blocker->param = &shared;
  blocker->handler = [](TAG_MSG* m) {
    auto* s = static_cast<Shared*>(m->param);
    pal_msg_free(m);
    s->entered.Open();
    s->release.Wait();
  };
  TAG_MSG* late = pal_msg_alloc();
  late->param = &shared;
  late->handler = [](TAG_MSG* m) {
    auto* s = static_cast<Shared*>(m->param);
    s->stopping = m->stopping;
    s->runs++;
    pal_msg_free(m);
  };
  ASSERT_EQ(post_message(get_net_thread_id(), blocker), 0);
  shared.entered.Wait();
  ASSERT_EQ(post_message(get_net_thread_id(), late), 0);
  std::thread stopper([] { qj_net_reactor_uninit(); });
  TAG_THREAD* rec = qj_find_thread(get_net_thread_id());
  while (!rec->stop_requested.load()) std::this_thread::yield();
  shared.release.Open();
  stopper.join();
  EXPECT_EQ(shared.runs.load(), 1);
  EXPECT_EQ(shared.stopping.load(), 1u);
}

// Live allocations of the TLS library, counted through its allocation hooks.
std::atomic<long> g_tlsLive{0};
void* CountedMalloc(size_t n, const char*, int) {
  void* p = malloc(n);
  if (p != nullptr) ++g_tlsLive;
  return p;
}
void* CountedRealloc(void* p, size_t n, const char*, int) {
  if (p == nullptr) return CountedMalloc(n, nullptr, 0);
  if (n == 0) {
    free(p);
    --g_tlsLive;
    return nullptr;
  }
  return realloc(p, n);
}
void CountedFree(void* p, const char*, int) {
  if (p == nullptr) return;
  --g_tlsLive;
  free(p);
}

// The reactor thread's own TLS library state (the random generators its
// context creation made) must be gone when qj_net_reactor_uninit returns:
// the thread exits only after that, and a process that ends at once tears the
// library down first, losing whatever the thread had not yet released.
//
// Runs in a fresh process so that the library's allocation hooks can be
// installed before its first allocation. A thread-specific value whose key is
// made before the library's own keys holds the reactor thread in its exit
// path ahead of the library's exit handler; the library is then torn down
// while the thread is held, as a quick process exit would, and nothing it
// allocated may be left.
class NetReactorStopDeathTest : public EngineThreadTest {
 protected:
  static void StopThenTearDownTlsLibrary() {
    if (CRYPTO_set_mem_functions(CountedMalloc, CountedRealloc, CountedFree) != 1) {
      fprintf(stderr, "the TLS library allocated before the test\n");
      _exit(3);
    }
    static TestLatch held, release;
    static pthread_key_t hold_key;
    if (pthread_key_create(&hold_key, [](void*) {
          held.Open();
          release.Wait();
        }) != 0)
      _exit(4);
    if (qj_net_reactor_init() != 0) _exit(5);
    bool holding = false;
    RunOn(get_net_thread_id(), [&] { holding = pthread_setspecific(hold_key, &held) == 0; });
    if (!holding) _exit(6);
    qj_net_reactor_uninit();
    held.Wait();  // the reactor thread is past its run routine, not yet gone
    OPENSSL_cleanup();
    long left = g_tlsLive.load();
    release.Open();
    fprintf(stderr, "TLS allocations left: %ld\n", left);
    _exit(left == 0 ? 0 : 1);
  }
};

TEST_F(NetReactorStopDeathTest, StopReleasesTheThreadsTlsStateBeforeItQuits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopThenTearDownTlsLibrary(), ::testing::ExitedWithCode(0),
              "TLS allocations left: 0");
}

TEST(NetAddrMakers, AddressTable) {
  uint8_t v6[16];
  inet_pton(AF_INET6, "2001:db8::7", v6);
  uint8_t raw4[6] = {0x0A, 0x00, 0x00, 0x01, 0x1F, 0x90};
  uint8_t raw6[18];
  memcpy(raw6, v6, 16);
  raw6[16] = 0x01;
  raw6[17] = 0xBB;
  uint32_t ten = inet_addr("10.0.0.1");

  struct Case {
    const char* name;
    NetAddr got;
    int family;
    const char* text;  // null: must be all zero
    uint16_t port;
  } cases[] = {
      {"ipaddr v4", MakeNetAddr(PAL_IPADDR(ten), 80), AF_INET, "10.0.0.1", 80},
      {"ipaddr v6", MakeNetAddr(PAL_IPADDR(v6), 443), AF_INET6, "2001:db8::7", 443},
      {"unset ipaddr is v4", MakeNetAddr(PAL_IPADDR(), 1), AF_INET, "0.0.0.0", 1},
      {"u32", MakeNetAddr(ten, uint16_t(8080)), AF_INET, "10.0.0.1", 8080},
      {"sockaddr v6", MakeNetAddr(PAL_SOCKADDR(v6, htons(9))), AF_INET6, "2001:db8::7", 9},
      {"bytes engine v6", MakeNetAddr(uint8_t(PAL_AF_INET6), v6, 5), AF_INET6, "2001:db8::7", 5},
      {"bytes system v6", MakeNetAddr(uint8_t(AF_INET6), v6, 5), AF_INET6, "2001:db8::7", 5},
      {"bytes other family", MakeNetAddr(uint8_t(99), v6, 5), 0, nullptr, 0},
      {"raw 6", MakeNetAddrRaw(raw4, 6), AF_INET, "10.0.0.1", 8080},
      {"raw 18", MakeNetAddrRaw(raw6, 18), AF_INET6, "2001:db8::7", 443},
      {"raw other length", MakeNetAddrRaw(raw6, 7), 0, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.family(), c.family);
    if (c.text == nullptr) {
      NetAddr zero;
      EXPECT_EQ(memcmp(&c.got, &zero, sizeof(NetAddr)), 0);
      continue;
    }
    char text[64] = {};
    const void* a = c.family == AF_INET6 ? static_cast<const void*>(&c.got.v6.sin6_addr)
                                         : static_cast<const void*>(&c.got.v4.sin_addr);
    inet_ntop(c.family, a, text, sizeof(text));
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(ntohs(c.got.v4.sin_port), c.port);  // the port sits at the same place in both
  }

  PAL_SOCKADDR back = MakeSDSockAddr(MakeNetAddrRaw(raw6, 18));
  EXPECT_EQ(back, PAL_SOCKADDR(v6, htons(443)));
  EXPECT_EQ(back.family, PAL_AF_INET6);
  EXPECT_EQ(MakeSDSockAddr(NetAddr()), PAL_SOCKADDR());
}

// The names come from what the suite is, not from which suites this
// machine's TLS policy (its OpenSSL configuration, or a libssl built
// without some key exchanges) leaves in a context's list: the name table
// is checked on the NIDs themselves, and the suites are looked up by
// their IANA numbers (SSL_CIPHER_find reads the library's table of every
// suite it knows, enabled or not).
TEST(NetReactorCodes, SystemErrorsAndKeyExchangeNames) {
  EXPECT_EQ(SysResultToUv(0), 0);
  EXPECT_EQ(SysResultToUv(ECONNREFUSED), UV_ECONNREFUSED);
  EXPECT_EQ(QJ_SSL_CIPHER_get_kx_name(nullptr), std::string("UNKNOWN"));

  struct Nids {
    int kx, auth;
    const char* name;
  } nids[] = {{NID_kx_rsa, NID_auth_rsa, "RSA"},
              {NID_kx_dhe, NID_auth_rsa, "DHE_RSA"},
              {NID_kx_dhe, NID_auth_psk, "UNKNOWN"},
              {NID_kx_ecdhe, NID_auth_rsa, "ECDHE_RSA"},
              {NID_kx_ecdhe, NID_auth_ecdsa, "ECDHE_ECDSA"},
              {NID_kx_ecdhe, NID_auth_psk, "ECDHE_PSK"},
              {NID_kx_ecdhe, NID_auth_null, "UNKNOWN"},
              {NID_kx_ecdhe_psk, NID_auth_psk, "ECDHE_PSK"},
              {NID_kx_psk, NID_auth_psk, "PSK"},
              {NID_kx_any, NID_auth_any, "UNKNOWN"},
              {NID_undef, NID_undef, "UNKNOWN"}};
  for (const auto& n : nids)
    EXPECT_STREQ(QJ_kx_name_of(n.kx, n.auth), n.name) << n.kx << "/" << n.auth;

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  SSL* ssl = SSL_new(ctx);
  ASSERT_NE(ssl, nullptr);
  // Every libssl of OpenSSL 3 describes these suites the standard way.
  struct Case {
    unsigned char id[2];
    const char* cipher;
    const char* kx;
  } cases[] = {{{0x00, 0x9C}, "AES128-GCM-SHA256", "RSA"},
               {{0xC0, 0x2F}, "ECDHE-RSA-AES128-GCM-SHA256", "ECDHE_RSA"},
               {{0xC0, 0x2B}, "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE_ECDSA"},
               {{0xC0, 0x37}, "ECDHE-PSK-AES128-CBC-SHA256", "ECDHE_PSK"},
               {{0x00, 0xA8}, "PSK-AES128-GCM-SHA256", "PSK"},
               {{0x13, 0x01}, "TLS_AES_128_GCM_SHA256", "UNKNOWN"}};
  for (const auto& c : cases) {
    const SSL_CIPHER* found = SSL_CIPHER_find(ssl, c.id);
    ASSERT_NE(found, nullptr) << c.cipher;
    EXPECT_STREQ(SSL_CIPHER_get_name(found), c.cipher);
    EXPECT_STREQ(QJ_SSL_CIPHER_get_kx_name(found), c.kx) << c.cipher;
  }
  // A DHE suite is named by what the library says it is: a libssl built
  // without finite-field DHE describes it with no key exchange at all.
  if (const SSL_CIPHER* dhe = SSL_CIPHER_find(ssl, (const unsigned char*)"\x00\x9E")) {
    const int kx = SSL_CIPHER_get_kx_nid(dhe);
    EXPECT_STREQ(QJ_SSL_CIPHER_get_kx_name(dhe), kx == NID_kx_dhe ? "DHE_RSA" : "UNKNOWN");
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

}  // namespace
