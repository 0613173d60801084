#include "http_connection/http_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "dns_parser/dns_test_util.h"
#include "dns_parser/dns_wrap.h"
#include "net_reactor/net_test_util.h"
#include "utility/qj_errno.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"
#include "TestPaths.h"

namespace {

const range kWhole(0, range::nlength);

std::string ServerScript() {
  return jv::testing::SourcePath(
      "daz/dl_downloadlib/http_connection/http_connection_test_server.py");
}

// Records the owner events in order, as short texts; chunks are summed.
class Owner : public HttpConnectionEvent {
 public:
  HttpConnection* conn = nullptr;  // read on the owner thread only
  SSL_CTX* ctx = nullptr;

  void OnConnect(unsigned id) override { Add("connect"); }
  void OnDisconnect(long long error, unsigned long long received, unsigned,
                    const std::string&) override {
    Add("disconnect " + std::to_string(error) + " " + std::to_string(received));
  }
  void OnRecv(unsigned bytes) override {
    std::lock_guard<std::mutex> lock(m_);
    ++chunks_;
    bytes_ += bytes;
  }
  void OnForbidden(unsigned status) override { Add("forbidden " + std::to_string(status)); }
  void OnClosed(unsigned long long received, unsigned, const std::string&) override {
    Add("closed " + std::to_string(received));
  }
  void OnTransFinished(unsigned long long received, unsigned id) override {
    Add("finished " + std::to_string(received) + " id=" + std::to_string(id) +
        " ip=" + conn->GetClientIp());
  }
  SSL_CTX* GetCtx() override { return ctx; }

  // Waits until `n` events start with `prefix`; false after 30 seconds.
  bool WaitFor(const std::string& prefix, int n = 1) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return CountLocked(prefix) >= n; });
  }
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(m_);
    return CountLocked(prefix);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m_);
    return events_;
  }
  int Chunks() {
    std::lock_guard<std::mutex> lock(m_);
    return chunks_;
  }
  uint64_t Bytes() {
    std::lock_guard<std::mutex> lock(m_);
    return bytes_;
  }

 private:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_);
    events_.push_back(event);
    cv_.notify_all();
  }
  int CountLocked(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : events_) n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  int chunks_ = 0;
  uint64_t bytes_ = 0;
};

// The client runs on an engine thread that also runs name resolution, with
// a resolver that answers the test's names and can hold lookups.
class HttpConnectionTest : public EngineThreadTest {
 protected:
  static void SetUpTestSuite() {
    s_http = new nettest::ChildServer({"python3", ServerScript(), "http"});
  }
  static void TearDownTestSuite() {
    delete s_http;
    s_http = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(s_http->port(), 0) << "test server did not start";
    EngineThreadTest::SetUp();
    resolver_.Answer("origin.test", {"127.0.0.1"});
    resolver_.Answer("localhost", {"::1", "127.0.0.1"});
    resolver_.Answer("v6only.test", {"::1"});
    DnsPoolParser::SetResolver(&resolver_);
    worker_ = StartWorker();
    RunOn(worker_, [] { ASSERT_EQ(qj_dns_wrap_init(), 0); });
  }

  void TearDown() override {
    resolver_.Release();
    // Clients a failed test left behind; their sockets close unheard.
    for (HttpConnection* c : open_) RunOn(worker_, [c] { delete c; });
    RunOn(worker_, [] { qj_dns_wrap_uninit(); });
    DnsPoolParser::SetResolver(nullptr);
    EngineThreadTest::TearDown();
  }

  static std::string Url(const std::string& path, uint16_t port = 0) {
    return "http://origin.test:" + std::to_string(port != 0 ? port : s_http->port()) + path;
  }

  HttpConnection* Open(const std::string& url, Owner& owner, unsigned id = 7) {
    HttpConnection* c = nullptr;
    RunOn(worker_, [&] {
      c = new HttpConnection(get_wait_container(), url, &owner, id);
      owner.conn = c;
    });
    open_.push_back(c);
    return c;
  }
  void Delete(HttpConnection* c) {
    open_.erase(std::find(open_.begin(), open_.end(), c));
    RunOn(worker_, [c] { delete c; });
  }
  int Request(HttpConnection* c, range r = kWhole) {
    int ret = -1;
    RunOn(worker_, [&] { ret = c->Request(r); });
    return ret;
  }
  int32_t State(HttpConnection* c) {
    int32_t state = -1;
    RunOn(worker_, [&] { state = c->GetState(); });
    return state;
  }
  // The owner's way out: Close, wait for OnClosed (unless the socket closed
  // already), then delete.
  void CloseAndDelete(HttpConnection* c, Owner& owner) {
    const bool open = owner.Count("closed") == 0;
    RunOn(worker_, [&] { c->Close(); });
    if (open) {
      EXPECT_TRUE(owner.WaitFor("closed"));
    }
    Delete(c);
  }

  static nettest::ChildServer* s_http;
  FakeResolver resolver_;
  pthread_t worker_ = 0;
  std::vector<HttpConnection*> open_;
};

nettest::ChildServer* HttpConnectionTest::s_http = nullptr;

TEST_F(HttpConnectionTest, WholeTransferReportsEveryChunkAndTheEnd) {
  Owner owner;
  HttpConnection* c = Open(Url("/len/100000"), owner, 42);
  ASSERT_EQ(Request(c), 0);
  ASSERT_TRUE(owner.WaitFor("finished"));
  EXPECT_EQ(owner.Events(), (std::vector<std::string>{"connect", "finished 100000 id=42 ip="}));
  EXPECT_EQ(owner.Bytes(), 100000u);
  EXPECT_GE(owner.Chunks(), 7) << "at most one receive buffer per chunk";
  EXPECT_EQ(State(c), HttpConnection::kStateFinished);
  CloseAndDelete(c, owner);
  EXPECT_EQ(owner.Events().back(), "closed 100000");
}

TEST_F(HttpConnectionTest, RangeLimitsTheCountedBytes) {
  Owner owner;
  HttpConnection* c = Open(Url("/len/100000"), owner);
  ASSERT_EQ(Request(c, range(0, 100)), 0);
  ASSERT_TRUE(owner.WaitFor("finished"));
  EXPECT_EQ(owner.Count("finished"), 1);
  EXPECT_GE(owner.Bytes(), 100u);
  EXPECT_LT(owner.Bytes(), 100000u) << "ends with the chunk that reaches the range";
  CloseAndDelete(c, owner);
}

TEST_F(HttpConnectionTest, RepeatRequestReusesTheSocketAndKeepsTheClientAddress) {
  Owner owner;
  HttpConnection* c = Open(Url("/peer/40000"), owner);
  ASSERT_EQ(Request(c), 0);
  ASSERT_TRUE(owner.WaitFor("finished"));
  for (int n = 2; n <= 3; ++n) {
    RunOn(worker_, [&] { c->RepeatRequest(); });
    ASSERT_TRUE(owner.WaitFor("finished", n));
  }
  const std::vector<std::string> events = owner.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "connect");
  // The server names the client's port and the request's number on that
  // connection: one port, requests 1 and 2, and the empty value of the third
  // response leaves the address alone.
  const std::string first = events[1].substr(events[1].find("ip="));
  ASSERT_GT(first.size(), 5u);
  EXPECT_EQ(first.substr(first.size() - 2), "-1");
  const std::string port_part = first.substr(0, first.size() - 2);
  EXPECT_EQ(events[2], "finished 40000 id=7 " + port_part + "-2");
  EXPECT_EQ(events[3], "finished 40000 id=7 " + port_part + "-2");
  EXPECT_EQ(owner.Bytes(), 120000u);
  // The kernel's figures of the open connection: a time-out always, no loss
  // on loopback.
  HttpConnection::TcpInfo tcp;
  bool ok = false;
  RunOn(worker_, [&] { ok = c->GetTcpInfo(tcp); });
  EXPECT_TRUE(ok);
  EXPECT_GT(tcp.rto, 0u);
  EXPECT_EQ(tcp.lost, 0u);
  CloseAndDelete(c, owner);
  RunOn(worker_, [&] {});
  HttpConnection* idle = Open(Url("/len/1"), owner);
  RunOn(worker_, [&] { ok = idle->GetTcpInfo(tcp); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(tcp.rto, 0u);
  Delete(idle);
}

struct StatusCase {
  const char* name;
  const char* path;
  std::vector<std::string> events;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class HttpConnectionStatusTest : public HttpConnectionTest,
                                 public ::testing::WithParamInterface<StatusCase> {};

// Larger bodies than one receive buffer: the rest of a refused response must
// not be reported again. The server closes after the body.
TEST_P(HttpConnectionStatusTest, OnlyTheListedEvents) {
  const StatusCase& sc = GetParam();
  SLogCapture log;
  Owner owner;
  HttpConnection* c = Open(Url(sc.path), owner);
  ASSERT_EQ(Request(c), 0);
  ASSERT_TRUE(owner.WaitFor(sc.events.back().substr(0, 6)));
  EXPECT_EQ(owner.Events(), sc.events);
  EXPECT_EQ(owner.Chunks(), 0);
  CloseAndDelete(c, owner);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpConnectionStatusTest,
    ::testing::Values(
        StatusCase{
            "NotFound", "/status/404/50000", {"connect", "forbidden 404", "disconnect -4095 0"}},
        StatusCase{"ServerError", "/status/500/50000", {"connect", "disconnect -4095 0"}},
        StatusCase{"HangUpBeforeTheHeader", "/hangup", {"connect", "disconnect -4095 0"}},
        StatusCase{"NotHttp", "/garbage", {"connect", "closed 0"}}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST_F(HttpConnectionTest, WithoutContentLengthTheTransferEndsWithTheConnection) {
  Owner owner;
  HttpConnection* c = Open(Url("/nolen/30000"), owner);
  ASSERT_EQ(Request(c), 0);
  ASSERT_TRUE(owner.WaitFor("disconnect"));
  EXPECT_EQ(owner.Events(), (std::vector<std::string>{"connect", "disconnect -4095 30000"}));
  EXPECT_EQ(owner.Bytes(), 30000u);
  EXPECT_EQ(State(c), HttpConnection::kStateIdle);
  CloseAndDelete(c, owner);
}

TEST_F(HttpConnectionTest, FailuresBeforeTheConnectionEndInClosed) {
  // A port nobody listens on.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  NetAddr any = nettest::Loopback(AF_INET, 0);
  ASSERT_EQ(bind(fd, &any.sa, sizeof(sockaddr_in)), 0);
  socklen_t len = sizeof(sockaddr_in);
  ASSERT_EQ(getsockname(fd, &any.sa, &len), 0);
  const uint16_t closed_port = ntohs(any.v4.sin_port);
  close(fd);

  struct Case {
    std::string url;
    std::string log;
  } cases[] = {
      {"http://nowhere.test/len/1", "session parse host failed: host=nowhere.test, err="},
      {"http://v6only.test/len/1", "session parse host failed: host=v6only.test, err=180004"},
      {Url("/len/1", closed_port), "connect failed, ret:-111"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    SLogCapture log;
    Owner owner;
    HttpConnection* c = Open(k.url, owner);
    ASSERT_EQ(Request(c), 0);
    ASSERT_TRUE(owner.WaitFor("closed"));
    EXPECT_EQ(owner.Events(), std::vector<std::string>{"closed 0"});
    EXPECT_EQ(log.Count(k.log), 1);
    int again = 0;
    RunOn(worker_, [&] { again = c->Request(kWhole); });
    EXPECT_EQ(again, QJ_ERR_HTTP_CONN_SOCKET_FAILED) << "the socket is gone";
    Delete(c);
  }
}

TEST_F(HttpConnectionTest, UnusableUrlsFailWithoutTouchingTheNetwork) {
  for (const char* url : {"ftp://origin.test/file", "/no/scheme", "https://[unclosed/x"}) {
    SCOPED_TRACE(url);
    Owner owner;
    HttpConnection* c = Open(url, owner);
    EXPECT_EQ(State(c), HttpConnection::kStateFailed);
    EXPECT_EQ(Request(c), QJ_ERR_HTTP_CONN_URL_INVALID);
    Delete(c);
    EXPECT_TRUE(owner.Events().empty());
  }
  EXPECT_EQ(resolver_.Calls(), 0);
}

TEST_F(HttpConnectionTest, CloseOrDestroyDuringTheLookupStopsIt) {
  resolver_.Block();
  Owner deleted_owner;
  HttpConnection* deleted = Open(Url("/len/10"), deleted_owner);
  ASSERT_EQ(Request(deleted), 0);
  resolver_.WaitCalls(1);
  Delete(deleted);

  Owner closed_owner;
  HttpConnection* closed = Open(Url("/len/10"), closed_owner);
  ASSERT_EQ(Request(closed), 0);
  RunOn(worker_, [&] { closed->Close(); });
  ASSERT_TRUE(closed_owner.WaitFor("closed"));

  resolver_.Release();
  resolver_.WaitReturned(1);
  // A later client of the same host connects once the held answer is in;
  // neither stopped client hears of it.
  Owner owner;
  HttpConnection* c = Open(Url("/len/10"), owner);
  ASSERT_EQ(Request(c), 0);
  ASSERT_TRUE(owner.WaitFor("finished"));
  RunOnAndSettle(worker_, [] {});
  EXPECT_TRUE(deleted_owner.Events().empty());
  EXPECT_EQ(closed_owner.Events(), std::vector<std::string>{"closed 0"});
  Delete(closed);
  CloseAndDelete(c, owner);
}

// TLS against a server whose certificate names localhost and 127.0.0.1.
class HttpConnectionTlsTest : public HttpConnectionTest {
 protected:
  static void SetUpTestSuite() {
    HttpConnectionTest::SetUpTestSuite();
    s_ca = new nettest::TestCa();
    if (s_ca->ok())
      s_https =
          new nettest::ChildServer({"python3", ServerScript(), "https", s_ca->cert(), s_ca->key()});
  }
  static void TearDownTestSuite() {
    delete s_https;
    s_https = nullptr;
    delete s_ca;
    s_ca = nullptr;
    HttpConnectionTest::TearDownTestSuite();
  }
  void SetUp() override {
    ASSERT_TRUE(s_ca->ok());
    ASSERT_NE(s_https, nullptr);
    ASSERT_NE(s_https->port(), 0);
    HttpConnectionTest::SetUp();
    resolver_.Answer("wrong.test", {"127.0.0.1"});
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    ASSERT_EQ(SSL_CTX_load_verify_locations(ctx_, s_ca->ca().c_str(), nullptr), 1);
  }
  void TearDown() override {
    HttpConnectionTest::TearDown();
    SSL_CTX_free(ctx_);
  }
  static std::string HttpsUrl(const std::string& host, const std::string& path) {
    return "https://" + host + ":" + std::to_string(s_https->port()) + path;
  }

  static nettest::TestCa* s_ca;
  static nettest::ChildServer* s_https;
  SSL_CTX* ctx_ = nullptr;
};

nettest::TestCa* HttpConnectionTlsTest::s_ca = nullptr;
nettest::ChildServer* HttpConnectionTlsTest::s_https = nullptr;

TEST_F(HttpConnectionTlsTest, VerifiedServerTransfers) {
  Owner owner;
  owner.ctx = ctx_;
  HttpConnection* c = Open(HttpsUrl("localhost", "/len/50000"), owner);
  ASSERT_EQ(Request(c), 0);
  ASSERT_TRUE(owner.WaitFor("finished"));
  EXPECT_EQ(owner.Events(), (std::vector<std::string>{"connect", "finished 50000 id=7 ip="}));
  CloseAndDelete(c, owner);
}

TEST_F(HttpConnectionTlsTest, NameNotInTheCertificateIsRefused) {
  SLogCapture log;
  Owner owner;
  owner.ctx = ctx_;
  HttpConnection* c = Open(HttpsUrl("wrong.test", "/len/50000"), owner);
  ASSERT_EQ(Request(c), 0);
  ASSERT_TRUE(owner.WaitFor("closed"));
  EXPECT_EQ(owner.Events(), std::vector<std::string>{"closed 0"});
  EXPECT_EQ(log.Count("connect failed, ret:"), 1);
  Delete(c);
}

TEST_F(HttpConnectionTlsTest, WithoutAContextOfItsOwnTheEnginesVerifyingOneIsUsed) {
  // The engine's contexts live with the network reactor, which does not run
  // here: with no context to verify with, the client refuses to start.
  Owner owner;
  HttpConnection* c = Open(HttpsUrl("localhost", "/len/10"), owner);
  EXPECT_EQ(Request(c), QJ_ERR_HTTP_CONN_SOCKET_FAILED);
  Delete(c);
}

// Request text and path extraction need no network; the client is made on a
// loop of the test thread.
TEST(HttpConnectionTextTest, RequestLines) {
  nettest::TestLoop loop;
  Owner owner;
  const std::string agent =
      "User-Agent: Mozilla/5.0 (Linux; Android) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/34.0.1847.131 Safari/537.36\r\n";
  const std::string fixed =
      "Accept: */*\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n";
  {
    HttpConnection c(loop.get(), "http://h.test:8080/a/b?c=1#frag", &owner, 1);
    EXPECT_EQ(c.GetRequestStr(), "GET http://h.test:8080/a/b?c=1 HTTP/1.1\r\n" + fixed +
                                     "Host: h.test:8080\r\n" + agent + "\r\n");
  }
  {
    HttpConnection c(loop.get(), "http://h.test:80", &owner, 1);
    EXPECT_EQ(c.GetRequestStr(),
              "GET http://h.test/ HTTP/1.1\r\n" + fixed + "Host: h.test\r\n" + agent + "\r\n");
  }
  {
    // User information stays out of the request target.
    HttpConnection c(loop.get(), "http://user:secret@h.test:8080/a", &owner, 1);
    EXPECT_EQ(c.GetRequestStr(), "GET http://h.test:8080/a HTTP/1.1\r\n" + fixed +
                                     "Host: h.test:8080\r\n" + agent + "\r\n");
  }
  loop.Settle();
  EXPECT_TRUE(owner.Events().empty()) << "a deleted client's socket reports to nobody";

  EXPECT_EQ(HttpConnection::UrlRequest("http://h/a/b?x=1"), "/a/b?x=1");
  EXPECT_EQ(HttpConnection::UrlRequest("http://h"), "");
  EXPECT_EQ(HttpConnection::UrlRequest("/a/b"), "");
  EXPECT_EQ(HttpConnection::UrlRequest(nullptr), "");
}

}  // namespace
