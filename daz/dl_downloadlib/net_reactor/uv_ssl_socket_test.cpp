/*
 * Runs UvSslSocket against a child process that acts as a TLS server, once over IPv4 and once over
 * IPv6, and checks trust, host names, receive order and a proxy tunnel. The fixture starts the
 * server and the reactor, then each test drives its socket from the test's own loop. Outcomes
 * arrive as events in a shared recorder, so a helper starts an operation, runs the loop until the
 * matching event is counted, and reads that event's result. That counting means old events must be
 * cleared before a second connect in the same test. The error-code test at the end needs neither
 * server nor loop.
 */
#include "net_reactor/uv_ssl_socket.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <latch>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "net_reactor/net_test_util.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

using nettest::Loopback;
using nettest::Recorder;
using nettest::TestLoop;

namespace {

// Byte i of the stream is i % 251, so lost, repeated or swapped bytes show up in a comparison.
// Pattern(250, 3) gives the bytes 250, 0, 1.
std::string Pattern(size_t from, size_t n) {
  std::string s;
  for (size_t i = from; i < from + n; ++i) s.push_back(static_cast<char>(i % 251));
  return s;
}

// What the host's verifier saw.
struct VerifierSeen {
  int calls = 0;
  uint32_t count = 0;
  std::string server_name, kx, first_subject;
  void* user_data = nullptr;
  // 1 lets the handshake go on; a test sets 0 to make the verifier reject the certificates.
  int answer = 1;
};
// The verifier is a plain function, so what it saw has to go through a global. SetUp resets it for
// each test.
VerifierSeen g_seen;

int HostVerifier(uint32_t count, _QJ_CERT_DATA* certs, const char* kx, const char* server_name,
                 void* user_data) {
  g_seen.calls++;
  g_seen.count = count;
  g_seen.kx = kx;
  g_seen.server_name = server_name;
  g_seen.user_data = user_data;
  // d2i_X509 moves the pointer it is given, so it gets a copy and the caller's certificate record
  // stays as it was.
  const unsigned char* p = certs[0].data;
  X509* x = d2i_X509(nullptr, &p, certs[0].length);
  // If the certificate does not parse, first_subject stays empty and the test's comparison fails.
  if (x != nullptr) {
    char name[256];
    X509_NAME_oneline(X509_get_subject_name(x), name, sizeof(name));
    g_seen.first_subject = name;
    X509_free(x);
  }
  return g_seen.answer;
}

// A TLS server with a CA made for the test, the reactor's TLS contexts, and
// a loop on the test thread for the sockets.
class TlsTest : public EngineThreadTest, public ::testing::WithParamInterface<int> {
 protected:
  // One CA serves the whole suite; each test starts its own server with that CA's certificate and
  // key.
  static void SetUpTestSuite() { ca_ = new nettest::TestCa; }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_TRUE(ca_->ok()) << "openssl could not make the test CA";
    if (GetParam() == AF_INET6 && !nettest::HasIpv6Loopback()) GTEST_SKIP() << "no ::1";
    server_.reset(nettest::StartPeer({"tls", LoopbackText(), ca_->cert(), ca_->key()}));
    ASSERT_NE(server_->port(), 0);
    ASSERT_EQ(qj_net_reactor_init(), 0);
    reactor_ = true;
    // Brings back the accepting answer as well as the zero call count.
    g_seen = VerifierSeen();
  }
  void TearDown() override {
    loop_.reset();  // every socket is closed by now
    // TearDown also runs after a skipped or failed SetUp, so the flag pairs the uninit with an
    // init that succeeded.
    if (reactor_) qj_net_reactor_uninit();
    EngineThreadTest::TearDown();
  }
  std::string LoopbackText() const { return GetParam() == AF_INET6 ? "::1" : "127.0.0.1"; }

  // Connects a TLS socket to `port` and runs until the connect is reported.
  UvSslSocket* Connect(SSL_CTX* ctx, const std::string& host, uint16_t port, void* user = nullptr,
                       const std::string& proxy_request = "") {
    // Hands back the socket even when the connect was reported as failed, so the caller still has
    // to close it. The wait is for a count of exactly one connect event, which is why events_ must
    // hold none at the start.
    auto* s = UvSslSocket::CreateInstance(&events_, ctx, host, user, loop_->get());
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return nullptr;
    if (!proxy_request.empty()) s->SetProxyRequest(proxy_request);
    EXPECT_EQ(s->GetHandshakeTime(), 0u);
    EXPECT_EQ(s->Connect(Loopback(GetParam(), port), nullptr), 0);
    EXPECT_TRUE(loop_->RunUntil([&] { return events_.Count("connect") == 1; }));
    return s;
  }
  // Sends a command and asks for `n` bytes back; returns the completion.
  int32_t Exchange(UvSslSocket* s, const std::string& out, char* buf, size_t n, unsigned flags) {
    // Counting from the receives reported so far lets a test call this several times on one
    // connection.
    int before = events_.Count("recv");
    EXPECT_EQ(s->Send(out.data(), out.size(), nullptr), 0);
    EXPECT_EQ(s->Recv(buf, n, flags, nullptr), 0);
    EXPECT_TRUE(loop_->RunUntil([&] { return events_.Count("recv") == before + 1; }));
    return events_.Last("recv")->result;
  }
  void CloseAndSettle(UvSslSocket* s) {
    // Null comes from a failed Connect. The close finishes on the loop, so the loop has to run
    // before the test goes on.
    if (s != nullptr) s->Close(nullptr);
    loop_->Settle();
  }

  static nettest::TestCa* ca_;
  std::unique_ptr<nettest::ChildServer> server_;
  std::unique_ptr<TestLoop> loop_ = std::make_unique<TestLoop>();
  Recorder events_;
  bool reactor_ = false;
};
nettest::TestCa* TlsTest::ca_ = nullptr;

TEST_P(TlsTest, UnknownCaFailsOnTheVerifyingContext) {
  // The test CA is not loaded here, so the server's certificate leads to an issuer this context
  // does not know.
  UvSslSocket* s = Connect(get_net_ssl_ctx_verify_peer(), "localhost", server_->port());
  int32_t r = events_.Last("connect")->result;
  EXPECT_LT(r, 0);
  EXPECT_TRUE(UvSslSocket::IsUserSslX509VerifyCertErrors(r)) << r;
  EXPECT_EQ(s->GetHandshakeTime(), 0u);
  CloseAndSettle(s);
}

// The contexts read the default trust locations when first asked for, once,
// whichever threads ask at the same time: every asker gets the same context,
// holding what one load of the defaults holds, plus a CA loaded before the
// first ask.
TEST_P(TlsTest, DefaultTrustIsLoadedOnceWhenFirstAskedFor) {
  // The number of default certificates differs between machines, so a separate context that loads
  // the same defaults supplies the baseline. If it holds 140 objects, the verifying context must
  // hold 141 and the plain one 140.
  SSL_CTX* fresh = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(fresh, nullptr);
  SSL_CTX_set_default_verify_paths(fresh);
  const int defaults = sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(fresh)));
  SSL_CTX_free(fresh);

  ASSERT_EQ(set_net_ssl_ca_file_path(ca_->ca().c_str(), nullptr), 1);
  std::vector<SSL_CTX*> verifying(8), plain(8);
  std::vector<std::thread> askers;
  for (size_t i = 0; i < verifying.size(); ++i) {
    // Each thread writes only its own two elements and the vectors keep their size, so no lock is
    // needed. The results are read after the joins.
    askers.emplace_back([&, i] {
      verifying[i] = get_net_ssl_ctx_verify_peer();
      plain[i] = get_net_ssl_ctx();
    });
  }
  for (std::thread& t : askers) t.join();
  for (size_t i = 0; i < verifying.size(); ++i) {
    EXPECT_EQ(verifying[i], verifying[0]);
    EXPECT_EQ(plain[i], plain[0]);
  }
  ASSERT_NE(verifying[0], nullptr);
  ASSERT_NE(plain[0], nullptr);
  auto count = [](SSL_CTX* c) {
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(c)));
  };
  EXPECT_EQ(count(verifying[0]), defaults + 1);
  EXPECT_EQ(count(plain[0]), defaults);
  // Asked again, nothing is loaded twice.
  EXPECT_EQ(count(get_net_ssl_ctx_verify_peer()), defaults + 1);

  // And the connection verifies against the CA loaded before the first ask.
  UvSslSocket* s = Connect(get_net_ssl_ctx_verify_peer(), "localhost", server_->port());
  EXPECT_EQ(events_.Last("connect")->result, 0);
  CloseAndSettle(s);
}

// The first verifications against a newly loaded CA, on several threads
// at once as handshakes on the reactor's threads make them, all succeed
// and none writes what another reads (the thread sanitizer build tells).
TEST_P(TlsTest, ANewCaIsVerifiedAgainstOnManyThreadsAtOnce) {
  ASSERT_EQ(set_net_ssl_ca_file_path(ca_->ca().c_str(), nullptr), 1);
  // The store still belongs to the context; the threads share it and do not free it.
  X509_STORE* store = SSL_CTX_get_cert_store(get_net_ssl_ctx_verify_peer());
  std::ostringstream pem;
  pem << std::ifstream(ca_->cert()).rdbuf();
  // Each thread parses its own certificate from this text, because verification caches data inside
  // the certificate object. That leaves the store and the CA in it as what the threads share.
  const std::string leaf = pem.str();
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  // -1 stands for a thread whose setup failed, which the final check tells apart from a
  // verification that returned 0.
  std::vector<int> verified(kThreads, -1);
  std::vector<std::thread> verifiers;
  for (int i = 0; i < kThreads; ++i) {
    verifiers.emplace_back([&, i] {
      BIO* in = BIO_new_mem_buf(leaf.data(), static_cast<int>(leaf.size()));
      X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
      BIO_free(in);
      X509_STORE_CTX* check = X509_STORE_CTX_new();
      const bool ready = cert != nullptr && check != nullptr &&
                         X509_STORE_CTX_init(check, store, cert, nullptr) == 1;
      // A thread arrives even when its setup failed; otherwise the others would wait at the latch
      // forever.
      start.arrive_and_wait();
      if (ready) verified[i] = X509_verify_cert(check);
      // The check context refers to the certificate without owning it, so it is freed first.
      X509_STORE_CTX_free(check);
      X509_free(cert);
    });
  }
  for (std::thread& t : verifiers) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(verified[i], 1) << i;
}

// With the test CA loaded, the certificate must also match the host name.
TEST_P(TlsTest, HostNameIsCheckedOnTheVerifyingContext) {
  ASSERT_EQ(set_net_ssl_ca_file_path(ca_->ca().c_str(), nullptr), 1);
  // The host is only the name handed to the socket. The connection goes to the loopback address in
  // each case, so wrong names meet the same certificate as right ones. An empty name fails on the
  // verifying context instead of skipping the check.
  struct Case {
    const char* name;
    std::string host;
    bool verify;
    bool ok;
  } cases[] = {
      {"right name", "localhost", true, true},
      {"own address literal", LoopbackText(), true, true},
      {"wrong name", "wrong.example", true, false},
      {"wrong address", "127.0.0.2", true, false},
      {"no name to check", "", true, false},
      {"no name, caller chose not to verify", "", false, true},
      {"caller chose not to verify", "wrong.example", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With the previous case's event left in, the count would already be 1 and Connect would
    // return at once with a stale result.
    events_.events.clear();
    UvSslSocket* s = Connect(c.verify ? get_net_ssl_ctx_verify_peer() : get_net_ssl_ctx(), c.host,
                             server_->port());
    int32_t r = events_.Last("connect")->result;
    if (c.ok) {
      ASSERT_EQ(r, 0);
      EXPECT_GE(s->GetHandshakeTime(), 1u);
      char buf[5];
      // Five bytes echoed back show that the accepted connection also carries data both ways.
      EXPECT_EQ(Exchange(s, "ECHO\nhello", buf, 5, kRecvFillWholeBuffer), 5);
      EXPECT_EQ(std::string(buf, 5), "hello");
    } else {
      EXPECT_TRUE(UvSslSocket::IsUserSslX509VerifyCertErrors(r)) << r;
    }
    CloseAndSettle(s);
  }
}

TEST_P(TlsTest, HostVerifierIsAnExtraCheckOnTop) {
  ASSERT_EQ(set_net_ssl_ca_file_path(ca_->ca().c_str(), nullptr), 1);
  set_net_ssl_verify_callback(HostVerifier);
  // Only the address matters: it is a recognizable pointer that must reach the verifier unchanged.
  int owner = 0;

  UvSslSocket* s = Connect(get_net_ssl_ctx_verify_peer(), "localhost", server_->port(), &owner);
  EXPECT_EQ(events_.Last("connect")->result, 0);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_GE(g_seen.count, 1u);
  EXPECT_EQ(g_seen.server_name, "localhost");
  EXPECT_EQ(g_seen.user_data, &owner);
  EXPECT_EQ(g_seen.first_subject, "/CN=localhost");
  CloseAndSettle(s);

  SLogCapture log;
  events_.events.clear();
  // The CA and host name are still good, so a failure now can only come from the verifier's
  // answer.
  g_seen.answer = 0;
  s = Connect(get_net_ssl_ctx_verify_peer(), "localhost", server_->port(), &owner);
  int32_t r = events_.Last("connect")->result;
  EXPECT_TRUE(UvSslSocket::IsUserSslX509VerifyCertErrors(r)) << r;
  EXPECT_EQ(log.Count("sslVerifyResult:27"), 1);
  CloseAndSettle(s);

  // The verifier cannot overrule the standard check: a wrong name fails
  // before it is asked.
  events_.events.clear();
  // Resets the answer to accepting, so the failure below cannot be the verifier's, and starts the
  // call count again from 0.
  g_seen = VerifierSeen();
  s = Connect(get_net_ssl_ctx_verify_peer(), "wrong.example", server_->port());
  EXPECT_NE(events_.Last("connect")->result, 0);
  EXPECT_EQ(g_seen.calls, 0);
  CloseAndSettle(s);
  // The callback is set outside any one socket, so it is removed before other tests connect.
  set_net_ssl_verify_callback(nullptr);
}

TEST_P(TlsTest, ClosingAlertEndsTheFrontReceive) {
  struct Case {
    const char* name;
    unsigned flags;
    int32_t result;
  } cases[] = {
      {"fill whole buffer: end of stream", kRecvFillWholeBuffer, UV_EOF},
      {"whatever arrived: the bytes", 0, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.events.clear();
    UvSslSocket* s = Connect(get_net_ssl_ctx(), "localhost", server_->port());
    ASSERT_EQ(events_.Last("connect")->result, 0);
    // The buffer is larger than the 60 bytes sent, so a receive that must fill it cannot finish
    // before the stream ends. It then reports UV_EOF, although the 60 bytes are already in the
    // buffer, as the comparison below checks.
    char buf[100];
    int32_t r = Exchange(s, "SEND 60 NOTIFY\n", buf, sizeof(buf), c.flags);
    // If the first read brings 20 bytes, the second receive starts at offset 20 and must return
    // the other 40.
    if (r > 0 && r < 60 && c.flags == 0) {
      // The bytes may come in two reads; the rest and the alert follow.
      EXPECT_EQ(Exchange(s, "", buf + r, sizeof(buf) - r, 0), 60 - r);
      r = 60;
    }
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(std::string(buf, 60), Pattern(0, 60));
    CloseAndSettle(s);
  }
}

TEST_P(TlsTest, SurplusPlaintextGoesToTheNextReceive) {
  UvSslSocket* s = Connect(get_net_ssl_ctx(), "localhost", server_->port());
  ASSERT_EQ(events_.Last("connect")->result, 0);
  char a[100], b[120], c[80];
  // One command asks for 300 bytes and three receives split them: a takes 0 to 99, b 100 to 219
  // and c 220 to 299. Bytes decrypted beyond one receive must be kept for the next, since the
  // server may have nothing more to send.
  ASSERT_EQ(Exchange(s, "SEND 300 KEEP\n", a, sizeof(a), kRecvFillWholeBuffer), 100);
  // Queued one after another, while the connection may already hold the rest.
  ASSERT_EQ(s->Recv(b, sizeof(b), kRecvFillWholeBuffer, nullptr), 0);
  ASSERT_TRUE(loop_->RunUntil([&] { return events_.Count("recv") == 2; }));
  ASSERT_EQ(s->Recv(c, sizeof(c), kRecvFillWholeBuffer, nullptr), 0);
  ASSERT_TRUE(loop_->RunUntil([&] { return events_.Count("recv") == 3; }));
  EXPECT_EQ(events_.Last("recv")->result, 80);
  EXPECT_EQ(std::string(a, 100) + std::string(b, 120) + std::string(c, 80), Pattern(0, 300));
  CloseAndSettle(s);
}

TEST_P(TlsTest, NothingBeforeTheHandshake) {
  // Created directly, not through the Connect helper, so the socket stays unconnected.
  auto* s =
      UvSslSocket::CreateInstance(&events_, get_net_ssl_ctx(), "localhost", nullptr, loop_->get());
  ASSERT_NE(s, nullptr);
  char buf[4];
  EXPECT_EQ(s->Send("x", 1, nullptr), UV_ENOTCONN);
  EXPECT_EQ(s->Recv(buf, 4, 0, nullptr), UV_ENOTCONN);
  EXPECT_EQ(s->Listen(1, nullptr), UV_ENOSYS);
  // Closing works without a connection and still ends in a close event; the second call is
  // refused.
  EXPECT_EQ(s->Close(nullptr), 0);
  EXPECT_EQ(s->Close(nullptr), UV_EALREADY);
  ASSERT_TRUE(loop_->RunUntil([&] { return events_.Count("close") == 1; }));
}

TEST_P(TlsTest, HandshakeThroughAnHttpProxy) {
  std::unique_ptr<nettest::ChildServer> proxy(nettest::StartPeer({"proxy", LoopbackText()}));
  ASSERT_NE(proxy->port(), 0);
  ASSERT_EQ(set_net_ssl_ca_file_path(ca_->ca().c_str(), nullptr), 1);
  // An IPv6 address needs brackets here, or its colons would run into the one before the port.
  std::string host = GetParam() == AF_INET6 ? "[::1]" : "127.0.0.1";
  std::string target = host + ":" + std::to_string(server_->port());
  // The TCP connection goes to the proxy's port, but the name checked is that of the server behind
  // it, so the handshake has to run through the tunnel.
  UvSslSocket* s = Connect(get_net_ssl_ctx_verify_peer(), "localhost", proxy->port(), nullptr,
                           "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
  ASSERT_EQ(events_.Last("connect")->result, 0);
  EXPECT_GE(s->GetHandshakeTime(), 1u);
  char buf[4];
  EXPECT_EQ(Exchange(s, "ECHO\npong", buf, 4, kRecvFillWholeBuffer), 4);
  EXPECT_EQ(std::string(buf, 4), "pong");
  CloseAndSettle(s);
}

// Runs each TlsTest case twice and ends its name in v4 or v6.
INSTANTIATE_TEST_SUITE_P(Families, TlsTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "v4" : "v6"; });

TEST(UvSslSocketCodes, PackedAndUserErrors) {
  // Verify result 20 is 0x14, so the packed value is 0x8B07F014. Its top bit makes it negative
  // like other failures, and clearing that bit gives the 0x0B07F014 expected from ToSslError.
  int32_t packed = UvSslSocket::PackUserSslX509VerifyCertError(20);
  EXPECT_EQ(static_cast<uint32_t>(packed), 0x8B07F000u + 20);
  EXPECT_LT(packed, 0);
  EXPECT_TRUE(UvSslSocket::IsUserSslX509VerifyCertErrors(packed));
  EXPECT_EQ(UvSslSocket::ToSslError(packed), 0x0B07F014u);
  EXPECT_NE(
      UvSslSocket::UserSslX509VerifyCertErrorToString(packed).find("unable to get local issuer"),
      std::string::npos);
  // The library's own code for a failed verification must be recognized too, not only the packed
  // form.
  uint32_t lib_code = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED);
  EXPECT_TRUE(UvSslSocket::IsUserSslX509VerifyCertErrors(UvSslSocket::ToUserSslError(lib_code)));
  // Being negative is not enough: the loop's error codes, zero and plain positive numbers must not
  // pass for certificate errors.
  for (int32_t c : std::initializer_list<int32_t>{0, 5, 111026, UV_EOF, UV_EPROTO, UV_ECONNRESET,
                                                  UV_ECANCELED, UV_ENOTCONN})
    EXPECT_FALSE(UvSslSocket::IsUserSslX509VerifyCertErrors(c)) << c;
}

}  // namespace
