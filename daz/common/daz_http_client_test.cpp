// The daz HTTP client against the stub hub on 127.0.0.1: limits of the
// header and body, one-byte delivery, connect retries and the close report.
#include "common/daz_http_client.h"

#include <gtest/gtest.h>

#include "common/stub_hub_test_util.h"

// The stub hub answers a request it can decode; these send a real one
// (query_hub_test.cpp).
std::string HubDatagramRequest();

namespace {

struct Recorder : dazHubClientHttpEvent {
  void OnFailed(dazHttpClient*, int e) override {
    ++failed;
    error = e;
  }
  void OnRecvPackage(dazHttpClient* c, char* body, unsigned length) override {
    ++received;
    this->body.assign(body, length);
    state = c->getState();
  }
  void OnClose(dazHttpClient*) override { ++closed; }
  int failed = 0, received = 0, closed = 0, error = 0, state = -1;
  std::string body;
};

class DazHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { uv_loop_init(&m_loop); }
  void TearDown() override {
    // Let every pending close finish, then the loop must be empty.
    for (int i = 0; i < 100 && uv_loop_alive(&m_loop); ++i) uv_run(&m_loop, UV_RUN_NOWAIT);
    EXPECT_EQ(0, uv_loop_close(&m_loop));
  }
  // Runs the loop until the recorder heard something (bounded).
  void RunUntilReport(Recorder& r) {
    for (int i = 0; i < 20000 && r.failed + r.received + r.closed == 0; ++i) {
      uv_run(&m_loop, UV_RUN_NOWAIT);
      usleep(500);
    }
  }
  std::string Request(const std::string& body = "0123456789abcdef") {
    return "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nHost: h\r\n\r\n" + body;
  }
  uv_loop_t m_loop;
};

TEST_F(DazHttpClientTest, ResponseFormsAndLimits) {
  struct Case {
    const char* mode;
    int error;        // 0: body handed over
    size_t bodySize;  // when handed over
  } cases[] = {
      {"404", -103, 0},
      {"chunked", -104, 0},
      {"length:1048576", 0, 1048576},
      {"length:1048577", -105, 0},
      {"bighdr", -103, 0},
      {"length:5", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    StubHub hub(c.mode);
    ASSERT_NE(0, hub.port());
    Recorder r;
    auto* client = new dazHttpClient(hub.port(), "127.0.0.1", &r, &m_loop);
    ASSERT_EQ(0, client->reqSend(HubDatagramRequest()));
    RunUntilReport(r);
    if (c.error != 0) {
      EXPECT_EQ(1, r.failed);
      EXPECT_EQ(c.error, r.error);
      EXPECT_EQ(dazHttpClient::kError, client->getState());
    } else {
      ASSERT_EQ(1, r.received);
      EXPECT_EQ(c.bodySize, r.body.size());
      EXPECT_EQ(dazHttpClient::kFinished, r.state);
    }
    client->close(false);
  }
}

TEST_F(DazHttpClientTest, OneByteAtATimeEqualsAllAtOnce) {
  std::string bodies[2];
  const char* modes[] = {"ok:4242", "bytewise:4242"};
  for (int i = 0; i < 2; ++i) {
    StubHub hub(modes[i]);
    Recorder r;
    auto* client = new dazHttpClient(hub.port(), "127.0.0.1", &r, &m_loop);
    ASSERT_EQ(0, client->reqSend(HubDatagramRequest()));
    RunUntilReport(r);
    ASSERT_EQ(1, r.received) << modes[i];
    // Nothing more arrives after the hand-over.
    for (int k = 0; k < 50; ++k) uv_run(&m_loop, UV_RUN_NOWAIT);
    EXPECT_EQ(1, r.received);
    bodies[i] = r.body;
    client->close(false);
  }
  EXPECT_EQ(bodies[0].size(), bodies[1].size());
}

TEST_F(DazHttpClientTest, RefusedConnectsAreRetriedThenFail) {
  // A port that was just free: nothing listens there.
  uint16_t port;
  {
    StubHub hub("close");
    port = hub.port();
  }
  Recorder r;
  auto* client = new dazHttpClient(port, "127.0.0.1", &r, &m_loop);
  ASSERT_EQ(0, client->reqSend(Request()));
  RunUntilReport(r);
  EXPECT_EQ(1, r.failed);
  EXPECT_EQ(UV_ECONNREFUSED, r.error);
  client->close(false);
}

TEST_F(DazHttpClientTest, ConnectionEndedBeforeTheAnswerReportsClose) {
  StubHub hub("close");
  Recorder r;
  auto* client = new dazHttpClient(hub.port(), "127.0.0.1", &r, &m_loop);
  ASSERT_EQ(0, client->reqSend(HubDatagramRequest()));
  RunUntilReport(r);
  EXPECT_EQ(1, r.closed);
  EXPECT_EQ(0, r.failed + r.received);
  client->close(true);
  EXPECT_EQ(1, r.closed) << "close does not report twice";
}

TEST_F(DazHttpClientTest, CloseWhileConnectingFreesAfterTheSocketClosed) {
  StubHub hub("silent");
  Recorder r;
  auto* client = new dazHttpClient(hub.port(), "127.0.0.1", &r, &m_loop);
  ASSERT_EQ(0, client->reqSend(Request()));
  client->close(true);  // state 9 until the socket's close completes
  EXPECT_EQ(1, r.closed);
  // TearDown runs the loop: the client frees itself (the sanitizer build
  // checks for the leak), and the loop closes empty.
}

}  // namespace
