/*
 * Drives a HubHttpConnection against local child-process servers and checks what its owner is
 * told, what the server logged and which state is left behind. The test thread posts calls to an
 * owner thread through On; callbacks are stored under a mutex by Add, and the test thread blocks
 * in WaitOutcome or WaitFor until the wanted one exists. A fake resolver counts lookups.
 * NewConnection has to come before Send, and since a closed connection deletes itself, the fixture
 * waits on a latch before it replaces the Owner that connection reports to.
 */
#include "net_reactor/hub_http_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dns_parser/dns_test_util.h"
#include "dns_parser/dns_wrap.h"
#include "net_reactor/net_test_util.h"
#include "utility/qj_errno.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

namespace {

// The comparisons rely on the server producing this same sequence. A period of 251 does not divide
// the 4096-byte receive size: 4096 % 251 is 80, so a receive that is lost, doubled or swapped
// shifts the values and shows up in the comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// The owner's side: records every event (on the owner thread) and lets a
// test act from inside the callbacks.
struct Owner : HubHttpConnectionEvent {
  struct Event {
    std::string kind;  // "error", "recv", "header", "send", "ip"
    int code = 0;
    std::string data;
    int family = 0;
    std::string state;  // the connection's state during the call
  };
  // Guards events, which the owner thread appends to while the test thread searches it.
  std::mutex m;
  std::condition_variable cv;
  std::vector<Event> events;
  // Set before the request is sent; the owner thread reads it when the header arrives.
  bool header_answer = true;
  // Runs inside the callback after the event was recorded.
  std::function<void(HubHttpConnection*, const Event&)> inside;

  // The state name is taken first, so it shows the connection as the callback found it, before the
  // hook can change it by sending or closing.
  void Add(HubHttpConnection* c, const std::string& kind, int code = 0, std::string data = "",
           int family = 0) {
    Event e;
    e.kind = kind;
    e.code = code;
    e.data = std::move(data);
    e.family = family;
    e.state = c->getStateName();
    {
      std::lock_guard<std::mutex> lock(m);
      events.push_back(e);
    }
    // Runs with m released, because the hook may call back into the connection and a nested event
    // would lock m again. A waiter that looks at events now can already find this one, so a wait
    // may return while the hook is still running. After the hook c may be closed and is not
    // touched again.
    if (inside) inside(c, e);
    cv.notify_all();
  }
  // A snapshot without waiting: wait for a later event of the exchange first, or the count may be
  // too early.
  int Count(const std::string& kind) {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (const auto& e : events) n += e.kind == kind;
    return n;
  }
  // Finds the first event of this kind since the Owner was made and does not consume it, so a
  // second call returns the same one. After 60 seconds it records a failure and returns a default
  // Event with an empty kind.
  Event WaitFor(const std::string& kind) {
    std::unique_lock<std::mutex> lock(m);
    Event found;
    bool ok = cv.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& e : events) {
        if (e.kind == kind) {
          found = e;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(ok) << "no " << kind;
    return found;
  }
  // The n-th (1-based) outcome of an exchange: a body or an error.
  Event WaitOutcome(int n) {
    // Counting covers the whole life of the Owner, so the second exchange on one connection is
    // outcome 2, while NewConnection starts again at 1.
    std::unique_lock<std::mutex> lock(m);
    Event found;
    bool ok = cv.wait_for(lock, std::chrono::seconds(60), [&] {
      int c = 0;
      for (const auto& e : events) {
        if (e.kind == "recv" || e.kind == "error") {
          if (++c == n) {
            found = e;
            return true;
          }
        }
      }
      return false;
    });
    EXPECT_TRUE(ok) << "no outcome " << n;
    return found;
  }

  void OnHubHttpConnectionErrorStopped(HubHttpConnection* c, int code) override {
    Add(c, "error", code);
  }
  void OnHubHttpConnectionRecv(HubHttpConnection* c, const char* body,
                               unsigned long length) override {
    // Copied, since the body is valid only during the call.
    Add(c, "recv", 0, std::string(body, length));
  }
  bool OnHubHttpConnectionHeaderRecv(HubHttpConnection* c, char* header,
                                     unsigned long length) override {
    Add(c, "header", 0, std::string(header, length));
    return header_answer;
  }
  void OnHubHttpConnectionSend(HubHttpConnection* c, const char* data,
                               unsigned long length) override {
    Add(c, "send", 0, std::string(data, length));
  }
  void OnHubHttpConnectionIp(HubHttpConnection* c, const NetAddr& address) override {
    Add(c, "ip", 0, "", address.family());
  }
};

// Opens a latch when the connection has destroyed itself.
class WatchedConnection : public HubHttpConnection {
 public:
  WatchedConnection(HubHttpConnectionEvent* owner, TestLatch* gone)
      : HubHttpConnection(owner, 77), gone_(gone) {}
  // Runs before the base class destructor, so an open latch means that deletion has begun on the
  // deleting thread.
  ~WatchedConnection() override { gone_->Open(); }

 private:
  // Not owned; the fixture keeps it alive until the connection has opened it.
  TestLatch* gone_;
};

// The reactor, name resolution with a counting resolver, an owner thread
// standing in for the engine's main thread, and the scripted HTTP server.
class HubHttpConnectionTest : public EngineThreadTest {
 protected:
  // The resolver is in place before the name layer starts, and that layer is started on the owner
  // thread because its answers are delivered there.
  void SetUp() override {
    EngineThreadTest::SetUp();
    DnsPoolParser::SetResolver(&resolver_);
    resolver_.Answer("hub.test", {"127.0.0.1"});
    resolver_.Answer("moved.test", {"127.0.0.1"});
    ASSERT_EQ(qj_net_reactor_init(), 0);
    // Set only after success, so TearDown does not shut down a reactor that never started.
    reactor_ = true;
    owner_ = StartWorker();
    RunOn(owner_, [] { ASSERT_EQ(qj_dns_wrap_init(), 0); });
    // Null when SetUpTestSuite could not create its log file; the test then stops here.
    ASSERT_NE(s_server, nullptr);
    port_ = s_server->port();
    ASSERT_NE(port_, 0);
    std::ofstream(s_log, std::ios::trunc);  // each test reads only its own requests
  }

  // One server for the whole suite: starting python3 is the slow part.
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hub_http_log_XXXXXX").string();
    // Creates the file and so reserves a unique name. Only the name is needed, hence the close
    // below.
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return;
    close(fd);
    s_log = tmpl;
    s_server = new nettest::ChildServer(
        {"python3", nettest::SourceDir() + "/hub_http_connection_test_server.py", "127.0.0.1",
         s_log});
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
    if (!s_log.empty()) std::remove(s_log.c_str());
  }

  // The order matters. A test that stopped early may have left the resolver blocked, so it is
  // released first. The connection goes next, while the owner thread, name layer and reactor it
  // needs for closing still run. The resolver pointer is cleared before the member it points to
  // disappears.
  void TearDown() override {
    resolver_.Release();
    CloseConnection();
    if (owner_ != 0) RunOn(owner_, [] { qj_dns_wrap_uninit(); });
    if (reactor_) qj_net_reactor_uninit();
    DnsPoolParser::SetResolver(nullptr);
    EngineThreadTest::TearDown();
  }

  // Callers capture locals by reference and read them right afterwards, so this relies on RunOn
  // returning only once fn has finished.
  void On(std::function<void()> fn) { RunOn(owner_, std::move(fn)); }

  // The old connection has to be gone first, because it still points to the Owner and latch
  // replaced here. A fresh Owner also restarts the event counts, but the server log keeps growing
  // within a test.
  void NewConnection(const std::string& host, uint16_t port) {
    CloseConnection();
    owner_events_ = std::make_unique<Owner>();
    gone_ = std::make_unique<TestLatch>();
    On([&] {
      conn_ = new WatchedConnection(owner_events_.get(), gone_.get());
      ASSERT_EQ(conn_->SetHost(host.c_str(), port), 0);
    });
  }

  // Close, then wait until the connection has destroyed itself.
  void CloseConnection() {
    if (conn_ == nullptr) return;
    // Posted to the owner thread but awaited on the test thread: waiting on the owner thread would
    // block the very thread that has to finish the closing.
    On([&] { conn_->Close(HUB_HTTP_CLOSE_NORMAL); });
    gone_->Wait();
    // Makes a further call, such as the one in TearDown, do nothing.
    conn_ = nullptr;
  }

  // Returns just the code for starting the exchange; its result comes later through the Owner. The
  // initial -1 keeps a call that never ran from looking like success.
  int Send(const std::string& request) {
    int ret = -1;
    On([&] { ret = conn_->RequestSend(request.data(), request.size()); });
    return ret;
  }

  // host fills the Host header only. Where the connection goes is decided by SetHost.
  std::string Get(const std::string& target, const std::string& host = "hub.test") {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port_) +
           "\r\n\r\n";
  }

  // Goes through the owner thread, so a callback running there finishes before the state is read.
  std::string State() {
    std::string s;
    On([&] { s = conn_->getStateName(); });
    return s;
  }

  // The server's request log: "<connection> <request line> host=<Host> body=<n>".
  std::vector<std::string> ServerLog() {
    // The first field identifies the connection: equal values in two lines mean the socket was
    // reused, different ones a new connect.
    std::vector<std::string> lines;
    std::ifstream in(s_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  FakeResolver resolver_;
  bool reactor_ = false;
  pthread_t owner_ = 0;
  static inline std::string s_log;
  static inline nettest::ChildServer* s_server = nullptr;
  uint16_t port_ = 0;
  std::unique_ptr<Owner> owner_events_;
  std::unique_ptr<TestLatch> gone_;
  // A plain pointer because the connection deletes itself; null when there is none to close.
  WatchedConnection* conn_ = nullptr;
};

// Covers both ways a body can end. With a 4096-byte buffer, 100000 bytes take at least 25
// receives, so the parts have to be joined in order.
TEST_F(HubHttpConnectionTest, DeliversBodiesByLengthOrAtClose) {
  struct Case {
    const char* name;
    std::string target;
    size_t body;
    const char* after;  // state once the body is delivered
  } cases[] = {
      {"content length", "/len?n=1000", 1000, "IdleConnected"},
      {"content length 0 at once", "/len?n=0", 0, "IdleConnected"},
      {"many receives", "/len?n=100000", 100000, "IdleConnected"},
      {"blank line across two receives", "/split?n=10", 10, "IdleConnected"},
      {"no length: ends when the server closes", "/nolen?n=5000", 5000, "Idle"},
      {"no length and no body", "/nolen?n=0", 0, "Idle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewConnection("hub.test", port_);
    ASSERT_EQ(Send(Get(c.target)), 0);
    auto out = owner_events_->WaitOutcome(1);
    ASSERT_EQ(out.kind, "recv") << out.code;
    EXPECT_EQ(out.data, Pattern(c.body));
    // Recorded inside the callback: the state has already changed when the body is handed over.
    // Without a length the server's close marks the end, so the result is Idle and not
    // IdleConnected.
    EXPECT_EQ(out.state, c.after);
    EXPECT_EQ(owner_events_->Count("send"), 1);
    EXPECT_EQ(owner_events_->Count("header"), 0) << "only shown when asked for";
  }
}

TEST_F(HubHttpConnectionTest, UnwantedResponsesStopWithTheirCode) {
  struct Case {
    const char* name;
    std::string target;
    // A refused status is reported as the base plus the status. That includes 204, although HTTP
    // counts it as a success. 16777217 is one more than kMaxBodyLen.
    int code;
  } cases[] = {
      {"204 has no 200 OK", "/status?code=204", QJ_ERR_HUB_HTTP_STATUS_BASE + 204},
      {"503", "/status?code=503", QJ_ERR_HUB_HTTP_STATUS_BASE + 503},
      {"Content-Length above 16 MiB", "/cl?v=16777217", QJ_ERR_HUB_TOO_LARGE},
      {"nine-digit Content-Length", "/nohdrlen", QJ_ERR_HUB_TOO_LARGE},
      {"Content-Length not a number", "/cl?v=12ab", QJ_ERR_HUB_TOO_LARGE},
      {"server closes before answering", "/close", QJ_ERR_NET_NORMAL_CLOSE},
      {"redirect without Location", "/status?code=301", QJ_ERR_HUB_BAD_RESPONSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewConnection("hub.test", port_);
    ASSERT_EQ(Send(Get(c.target)), 0);
    auto out = owner_events_->WaitOutcome(1);
    EXPECT_EQ(out.kind, "error");
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.state, "Idle") << "reset before the owner hears of it";
  }
}

TEST_F(HubHttpConnectionTest, RedirectsFollowTheLocation) {
  const std::string port = std::to_string(port_);
  struct Case {
    const char* name;
    // The inner URL is percent-encoded so that its query stays part of loc: /len%3Fn%3D7 reaches
    // the client as the Location /len?n=7.
    std::string target;
    std::string second;  // what the server logs for the follow-up request
    std::string body;
  } cases[] = {
      // The port is not the scheme's: the Host header carries it.
      {"relative path keeps host and port", "/to?loc=/len%3Fn%3D7",
       "GET /len?n=7 HTTP/1.1 host=hub.test:" + port, Pattern(7)},
      {"path relative to the folder", "/to?loc=len%3Fn%3D3&code=307",
       "GET /len?n=3 HTTP/1.1 host=hub.test:" + port, Pattern(3)},
      {"lower-case location header", "/lower-loc?loc=/len%3Fn%3D2",
       "GET /len?n=2 HTTP/1.1 host=hub.test:" + port, Pattern(2)},
      {"absolute URL to another host", "/to?loc=http://moved.test:" + port + "/x",
       "GET /x HTTP/1.1 host=moved.test:" + port, "moved"},
  };
  // Index of the current case's first log line. The log is not emptied between cases and each case
  // adds two lines, the redirected request and its follow-up.
  int lines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewConnection("hub.test", port_);
    ASSERT_EQ(Send(Get(c.target)), 0);
    auto out = owner_events_->WaitOutcome(1);
    ASSERT_EQ(out.kind, "recv") << out.code;
    EXPECT_EQ(out.data, c.body);
    auto log = ServerLog();
    // Has to stop the test on a mismatch, because the lines below index into log.
    ASSERT_EQ(log.size(), static_cast<size_t>(lines + 2));
    const std::string& follow = log[lines + 1];
    // A new connection carries the follow-up.
    EXPECT_NE(follow.substr(0, follow.find(' ')), log[lines].substr(0, log[lines].find(' ')));
    EXPECT_EQ(follow.substr(follow.find(' ') + 1), c.second + " body=0");
    // One report for each connect: the first host and the redirect's target.
    EXPECT_EQ(owner_events_->Count("ip"), 2);
    lines += 2;
  }
}

TEST_F(HubHttpConnectionTest, RedirectToAnIpv6LiteralConnectsWithoutLookup) {
  if (!nettest::HasIpv6Loopback()) GTEST_SKIP() << "no ::1";
  // This second server needs its own log, as the suite's server writes to the other one.
  std::string tmpl = (std::filesystem::temp_directory_path() / "hub_http_log6_XXXXXX").string();
  int fd = mkstemp(tmpl.data());
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string log6 = tmpl;
  {
    nettest::ChildServer v6(
        {"python3", nettest::SourceDir() + "/hub_http_connection_test_server.py", "::1", log6});
    ASSERT_NE(v6.port(), 0);
    const std::string port6 = std::to_string(v6.port());
    NewConnection("hub.test", port_);
    ASSERT_EQ(Send(Get("/to?loc=http://%5B::1%5D:" + port6 + "/len%3Fn%3D4")), 0);
    auto out = owner_events_->WaitOutcome(1);
    ASSERT_EQ(out.kind, "recv") << out.code;
    EXPECT_EQ(out.data, Pattern(4));
    EXPECT_EQ(resolver_.Calls(), 1) << "only hub.test was looked up";
    std::ifstream in(log6);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The literal keeps its brackets in the Host header, which separates its colons from the one
    // before the port.
    EXPECT_EQ(line.substr(line.find(' ') + 1),
              "GET /len?n=4 HTTP/1.1 host=[::1]:" + port6 + " body=0");
    // Closes while the IPv6 server, which ends with this block, is still there.
    CloseConnection();
  }
  std::remove(log6.c_str());
}

TEST_F(HubHttpConnectionTest, FourthRedirectOfOneRequestFails) {
  NewConnection("hub.test", port_);
  ASSERT_EQ(Send(Get("/loop")), 0);
  auto out = owner_events_->WaitOutcome(1);
  EXPECT_EQ(out.kind, "error");
  EXPECT_EQ(out.code, QJ_ERR_HUB_BAD_RESPONSE);
  // The fourth response redirects as well, but three have been followed by then, so the exchange
  // fails without a fifth request.
  EXPECT_EQ(ServerLog().size(), 4u) << "the request and three redirects";

  // The count belongs to one request: the next one may redirect again.
  ASSERT_EQ(Send(Get("/to?loc=/len%3Fn%3D1")), 0);
  out = owner_events_->WaitOutcome(2);
  EXPECT_EQ(out.kind, "recv") << out.code;
}

TEST_F(HubHttpConnectionTest, RedirectedPostKeepsItsPathOrFails) {
  const std::string post_body = "payload";
  // Builds a complete request with a 7-byte body, which the server logs as body=7.
  auto post = [&](const std::string& target) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: hub.test\r\nContent-Length: " + std::to_string(post_body.size()) +
           "\r\n\r\n" + post_body;
  };
  // To another path: cannot be re-sent, and the owner is told.
  NewConnection("hub.test", port_);
  ASSERT_EQ(Send(post("/to?loc=/elsewhere")), 0);
  auto out = owner_events_->WaitOutcome(1);
  EXPECT_EQ(out.kind, "error");
  EXPECT_EQ(out.code, QJ_ERR_HUB_BAD_RESPONSE);
  EXPECT_EQ(out.state, "Idle");

  // To "/" on another host: re-sent unchanged but for the Host header.
  const std::string target = "/to?loc=http://moved.test:" + std::to_string(port_) + "/";
  // Sent on the same connection without another SetHost: the failed exchange went back to Idle and
  // kept hub.test and its port.
  ASSERT_EQ(Send(post(target)), 0);
  out = owner_events_->WaitOutcome(2);
  ASSERT_EQ(out.kind, "recv") << out.code;
  EXPECT_EQ(out.data, "moved");
  auto log = ServerLog();
  // One line from the failed POST, then two from this one, so log[2] is the re-sent request. Its
  // request line still has the old target although the Location's path is "/".
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].substr(log[2].find(' ') + 1),
            "POST " + target + " HTTP/1.1 host=moved.test:" + std::to_string(port_) + " body=7");
}

TEST_F(HubHttpConnectionTest, SecondRequestReusesTheConnectionWithoutLookup) {
  NewConnection("hub.test", port_);
  std::string second_state;
  int second_ret = -1;
  // The second request is sent from inside the first body's callback: the
  // connection must already be listening for its answer.
  owner_events_->inside = [&](HubHttpConnection* c, const Owner::Event& e) {
    // second_ret also serves as a flag: it leaves -1 when the second request is sent, so the
    // second body does not trigger another.
    if (e.kind != "recv" || second_ret != -1) return;
    const std::string req = Get("/len?n=20");
    second_ret = c->RequestSend(req.data(), req.size());
    second_state = c->getStateName();
  };
  // Sending and checking share one task: the name answer is handled on this same thread and cannot
  // change the state in between.
  On([&] {
    const std::string req = Get("/len?n=10");
    ASSERT_EQ(conn_->RequestSend(req.data(), req.size()), 0);
    EXPECT_STREQ(conn_->getStateName(), "DnsResolving");
  });
  auto first = owner_events_->WaitOutcome(1);
  ASSERT_EQ(first.kind, "recv");
  EXPECT_EQ(first.data, Pattern(10));
  auto second = owner_events_->WaitOutcome(2);
  ASSERT_EQ(second.kind, "recv") << second.code;
  EXPECT_EQ(second.data, Pattern(20));
  // Can be read here without a lock: the hook wrote it on the owner thread before the second
  // outcome was stored under the mutex that WaitOutcome takes.
  EXPECT_EQ(second_ret, 0);
  EXPECT_EQ(second_state, "Requesting") << "sent at once, no name request";

  // A third one from outside. The hook is read by the engine thread (it may
  // still be inside the second body's callback): it goes there.
  On([&] { owner_events_->inside = nullptr; });
  ASSERT_EQ(Send(Get("/len?n=30")), 0);
  auto third = owner_events_->WaitOutcome(3);
  EXPECT_EQ(third.data, Pattern(30));

  EXPECT_EQ(resolver_.Calls(), 1);
  EXPECT_EQ(owner_events_->Count("ip"), 1) << "one connect for three requests";
  auto log = ServerLog();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& line : log) {
    EXPECT_EQ(line.substr(0, line.find(' ')), log[0].substr(0, log[0].find(' ')))
        << "one connection";
  }
}

// Checks the edge from both sides. 16 * 1024 * 1024 = 16777216 bytes still pass. One byte more
// without a Content-Length cannot be refused from the header, so the limit has to act while the
// body is collected.
TEST_F(HubHttpConnectionTest, BodySizeLimit) {
  struct Case {
    const char* name;
    std::string target;
    bool ok;
  } cases[] = {
      {"16 MiB by Content-Length", "/len?n=16777216", true},
      {"one byte more, no length", "/nolen?n=16777217", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewConnection("hub.test", port_);
    ASSERT_EQ(Send(Get(c.target)), 0);
    auto out = owner_events_->WaitOutcome(1);
    if (c.ok) {
      ASSERT_EQ(out.kind, "recv") << out.code;
      EXPECT_EQ(out.data.size(), 16777216u);
      EXPECT_EQ(out.data, Pattern(16777216));
    } else {
      EXPECT_EQ(out.kind, "error");
      EXPECT_EQ(out.code, QJ_ERR_HUB_TOO_LARGE);
    }
  }
}

TEST_F(HubHttpConnectionTest, SubmittedHeaderCanEndTheExchange) {
  NewConnection("hub.test", port_);
  owner_events_->header_answer = false;
  On([&] { conn_->SetSubmitHeaderFlag(); });
  ASSERT_EQ(Send(Get("/len?n=10")), 0);
  auto header = owner_events_->WaitFor("header");
  EXPECT_EQ(header.data, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n") << "the header alone";
  EXPECT_EQ(header.state, "ReceivingHeader");
  // The wait may return while the header callback is still running and the state is
  // ReceivingHeader. State queues behind that callback and so sees the result of its false answer.
  EXPECT_EQ(State(), "IdleConnected");
  EXPECT_EQ(owner_events_->Count("recv"), 0);

  // Accepting the header reads the body, with no status check made.
  NewConnection("hub.test", port_);
  On([&] { conn_->SetSubmitHeaderFlag(); });
  ASSERT_EQ(Send(Get("/status?code=503")), 0);
  auto out = owner_events_->WaitOutcome(1);
  // The same target gives an error in UnwantedResponsesStopWithTheirCode; here the owner's true
  // answer takes the place of the status check.
  EXPECT_EQ(out.kind, "recv");
  EXPECT_EQ(out.data, "");
}

TEST_F(HubHttpConnectionTest, CallsRefusedAndWhatTheyLeave) {
  // Created before the calls whose log line is counted below.
  SLogCapture logs;
  NewConnection("", port_);
  EXPECT_EQ(Send(Get("/len?n=1")), QJ_ERR_HUB_EMPTY_HOST);
  On([&] {
    EXPECT_EQ(conn_->SetHost("hub.test", port_), 0);
    EXPECT_EQ(conn_->RequestSend("x", 0), QJ_ERR_HUB_EMPTY_REQUEST);
    EXPECT_EQ(conn_->SetParam(static_cast<HubClientParamType>(99), 5), QJ_ERR_HUB_PARAM_UNKNOWN);
    EXPECT_STREQ(conn_->getStateName(), "Idle");
  });
  EXPECT_EQ(logs.Count("setParam unknown(99)=5"), 1);

  // The name request is held so the first exchange is surely still running
  // when the second call comes.
  resolver_.Answer("held.test", {"127.0.0.1"});
  On([&] { ASSERT_EQ(conn_->SetHost("held.test", port_), 0); });
  resolver_.Block();
  ASSERT_EQ(Send(Get("/len?n=4", "held.test")), 0);
  // The request refused for its empty host made no lookup, so held.test is the resolver's first
  // call.
  resolver_.WaitCalls(1);
  // Must leave the running exchange alone: the body that arrives later has the 4 bytes of the
  // first request, not 5.
  EXPECT_EQ(Send(Get("/len?n=5", "held.test")), QJ_ERR_HUB_WRONG_STATE);
  resolver_.Release();
  auto out = owner_events_->WaitOutcome(1);
  EXPECT_EQ(out.data, Pattern(4)) << "the refused call changed nothing";
  EXPECT_EQ(ServerLog().size(), 1u);
}

TEST_F(HubHttpConnectionTest, NameAndAddressChoice) {
  // An unknown name.
  NewConnection("nowhere.test", port_);
  ASSERT_EQ(Send(Get("/len?n=1")), 0);
  auto out = owner_events_->WaitOutcome(1);
  EXPECT_EQ(out.kind, "error");
  EXPECT_EQ(out.code, QJ_ERR_HUB_DNS_FAILED);

  // Only IPv6 wanted, only IPv4 known.
  NewConnection("hub.test", port_);
  On([&] { ASSERT_EQ(conn_->SetParam(HUB_PARAM_IPV6_PREFERENCE, 1), 0); });
  ASSERT_EQ(Send(Get("/len?n=1")), 0);
  out = owner_events_->WaitOutcome(1);
  EXPECT_EQ(out.code, QJ_ERR_HUB_NO_FITTING_ADDRESS);
  // The choice fails before any connect, so no address is reported.
  EXPECT_EQ(owner_events_->Count("ip"), 0);

  // IPv6 preferred once: the first exchange goes to the IPv6 address (where
  // nothing listens), later ones take the answer's first address.
  resolver_.Answer("dual.test", {"::1", "127.0.0.1"});
  NewConnection("dual.test", port_);
  On([&] { ASSERT_EQ(conn_->SetParam(HUB_PARAM_IPV6_PREFERENCE, 2), 0); });
  ASSERT_EQ(Send(Get("/len?n=1", "dual.test")), 0);
  out = owner_events_->WaitOutcome(1);
  EXPECT_EQ(out.kind, "error");
  EXPECT_EQ(out.code, QJ_ERR_HUB_CONNECT_FAILED);
  // A fresh answer of the same shape for another name: now its first
  // address (IPv4 in the answer's order) is taken.
  resolver_.Answer("dual2.test", {"::1", "127.0.0.1"});
  On([&] { ASSERT_EQ(conn_->SetHost("dual2.test", port_), 0); });
  ASSERT_EQ(Send(Get("/len?n=2", "dual2.test")), 0);
  // Outcome 2, as SetHost keeps the connection and its Owner; outcome 1 was the failed connect.
  out = owner_events_->WaitOutcome(2);
  EXPECT_EQ(out.data, Pattern(2));
  std::vector<int> families;
  for (const auto& e : owner_events_->events)
    if (e.kind == "ip") families.push_back(e.family);
  EXPECT_EQ(families, (std::vector<int>{AF_INET6, AF_INET}));

  // An address literal needs no name request.
  NewConnection("127.0.0.1", port_);
  // As no lookup is made, the state is Connecting as soon as RequestSend returns. Checking it in
  // the same task keeps the connect's result from arriving first.
  On([&] {
    const std::string req = Get("/len?n=3");
    ASSERT_EQ(conn_->RequestSend(req.data(), req.size()), 0);
    EXPECT_STREQ(conn_->getStateName(), "Connecting");
  });
  EXPECT_EQ(owner_events_->WaitOutcome(1).data, Pattern(3));
}

TEST_F(HubHttpConnectionTest, CloseFromInsideACallback) {
  NewConnection("hub.test", port_);
  owner_events_->inside = [](HubHttpConnection* c, const Owner::Event& e) {
    if (e.kind == "recv") c->Close(HUB_HTTP_CLOSE_NORMAL);
  };
  ASSERT_EQ(Send(Get("/len?n=10")), 0);
  owner_events_->WaitOutcome(1);
  gone_->Wait();
  // The connection was closed by the hook and no longer exists; without this TearDown would call
  // Close on it.
  conn_ = nullptr;

  // Closed while the name request is out: no callback ever comes.
  resolver_.Block();
  NewConnection("slow.test", port_);
  ASSERT_EQ(Send(Get("/len?n=1", "slow.test")), 0);
  // The second call, because hub.test was looked up earlier in this test.
  resolver_.WaitCalls(2);
  // Returns while the lookup is still blocked, which shows that destruction does not wait for the
  // name answer.
  CloseConnection();
  resolver_.Release();
  // Gives the released lookup time to come back to the owner thread, where a use of the destroyed
  // connection would show.
  RunOnAndSettle(owner_, [] {});
}

// HTTPS against the reactor tests' TLS peer, whose "ECHO" command sends back
// whatever follows it: the request carries the response it wants to get.
TEST_F(HubHttpConnectionTest, HttpsVerifiesChainAndHostName) {
  nettest::TestCa ca;
  ASSERT_TRUE(ca.ok());
  std::unique_ptr<nettest::ChildServer> tls(
      nettest::StartPeer({"tls", "127.0.0.1", ca.cert(), ca.key()}));
  ASSERT_NE(tls->port(), 0);
  resolver_.Answer("localhost", {"127.0.0.1"});
  resolver_.Answer("wrong.test", {"127.0.0.1"});
  // The connection sends the owner's bytes unchanged, so they need not form an HTTP request. The
  // peer returns what follows "ECHO\n": a response whose Content-Length of 6 matches "secure".
  const std::string request = "ECHO\nHTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure";

  struct Case {
    const char* name;
    const char* host;
    bool load_ca;
    bool ok;
  } cases[] = {
      {"unknown CA", "localhost", false, false},
      {"right host", "localhost", true, true},
      {"wrong host", "wrong.test", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.load_ca) {
      ASSERT_EQ(set_net_ssl_ca_file_path(ca.ca().c_str(), nullptr), 1);
    }
    NewConnection(c.host, tls->port());
    On([&] { conn_->UseHttpsWithVerifyingCA(true); });
    // Returns 0 even for a server that will be refused, since verification comes later, during the
    // connect.
    ASSERT_EQ(Send(request), 0);
    auto out = owner_events_->WaitOutcome(1);
    if (c.ok) {
      ASSERT_EQ(out.kind, "recv") << out.code;
      EXPECT_EQ(out.data, "secure");
    } else {
      EXPECT_EQ(out.kind, "error");
      // A bad chain and a wrong name are reported alike, as a failed connect.
      EXPECT_EQ(out.code, QJ_ERR_HUB_CONNECT_FAILED);
    }
  }
}

}  // namespace
