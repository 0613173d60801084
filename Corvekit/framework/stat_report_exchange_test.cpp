#include "Corvekit/framework/stat_report_exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "Corvekit/framework/report_server_test_util.h"

namespace corvekit {
namespace {

struct Outcome {
  int calls = 0;
  bool delivered = false;
  unsigned error = 12345;
};

Outcome Exchange(const std::string& mode, unsigned timeout) {
  ReportServer server(mode);
  EXPECT_NE(0, server.port);
  struct ev_loop* loop = ev_loop_new(EVBACKEND_EPOLL);
  Outcome out;
  {
    StatReportExchange exchange(loop);
    EXPECT_TRUE(exchange.start("127.0.0.1", server.port, std::vector<uint8_t>(100, 0x5a), timeout,
                               [&](bool delivered, unsigned error) {
                                 ++out.calls;
                                 out.delivered = delivered;
                                 out.error = error;
                               }));
    ev_run(loop, 0);  // ends when no watcher is left
  }
  ev_loop_destroy(loop);
  return out;
}

TEST(StatReportExchangeTest, RepliesFromAPython3Server) {
  struct Row {
    const char* mode;
    bool delivered;
    unsigned error;
  } rows[] = {
      {"ok", true, 0},
      {"refuse", false, 0},                     // a non-zero reply value
      {"close", false, ECONNRESET},             // closed before 4 bytes
      {"silent", false, TcpClient::kTimedOut},  // never answers
  };
  for (const Row& r : rows) {
    Outcome o = Exchange(r.mode, r.mode == std::string("silent") ? 1 : 20);
    EXPECT_EQ(1, o.calls) << r.mode;
    EXPECT_EQ(r.delivered, o.delivered) << r.mode;
    EXPECT_EQ(r.error, o.error) << r.mode;
  }
}

TEST(StatReportExchangeTest, ARefusedConnectionEndsInOneFailure) {
  // A port nothing listens on: the connect callback reports the refusal.
  struct ev_loop* loop = ev_loop_new(EVBACKEND_EPOLL);
  Outcome out;
  {
    StatReportExchange exchange(loop);
    // Port 1 on loopback: refused at once or in progress, one callback either way.
    if (exchange.start("127.0.0.1", 1, std::vector<uint8_t>(10, 1), 5, [&](bool d, unsigned e) {
          ++out.calls;
          out.delivered = d;
          out.error = e;
        })) {
      ev_run(loop, 0);
      EXPECT_EQ(1, out.calls);
      EXPECT_FALSE(out.delivered);
      EXPECT_EQ((unsigned)ECONNREFUSED, out.error);
    }
  }
  ev_loop_destroy(loop);
}

TEST(StatReportExchangeTest, DestroyingMidExchangeCallsNothingBack) {
  ReportServer server("silent");
  ASSERT_NE(0, server.port);
  struct ev_loop* loop = ev_loop_new(EVBACKEND_EPOLL);
  int calls = 0;
  auto* exchange = new StatReportExchange(loop);
  ASSERT_TRUE(exchange->start("127.0.0.1", server.port, std::vector<uint8_t>(100, 1), 20,
                              [&](bool, unsigned) { ++calls; }));
  // Once the request is out and the reply awaited, the channel goes.
  ev_timer stop;
  stop.data = &exchange;
  ev_timer_init(
      &stop,
      [](struct ev_loop*, ev_timer* w, int) {
        auto** ex = static_cast<StatReportExchange**>(w->data);
        delete *ex;
        *ex = nullptr;
      },
      0.5, 0.);
  ev_timer_start(loop, &stop);
  ev_run(loop, 0);
  EXPECT_EQ(nullptr, exchange);
  EXPECT_EQ(0, calls);
  ev_loop_destroy(loop);
}

TEST(StatGateTest, PeriodsAndTheNetworkGate) {
  struct {
    uint32_t in, out;
  } periods[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}};
  for (auto& p : periods) EXPECT_EQ(p.out, ClampReportSeconds(p.in)) << p.in;
  EXPECT_FALSE(ReportAllowed(true, false, 2, 3));
  EXPECT_TRUE(ReportAllowed(true, true, 2, 3));
  EXPECT_TRUE(ReportAllowed(true, false, 2, 2));
  EXPECT_TRUE(ReportAllowed(true, false, 3, 1));
  EXPECT_FALSE(ReportAllowed(false, true, 3, 2));
}

}  // namespace
}  // namespace corvekit
