// The statistics kit's channels over the libev transport: packets reach the
// python3 collector, confirmed records leave the store, refused, cut and
// unanswered ones stay and go again, and a channel ended mid-exchange is
// told nothing afterwards.
#include "Corvekit/framework/ev_report_transport.h"
#include "Corvekit/framework/ev_stat_channel_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Corvekit/framework/report_server_test_util.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/stat_channel_test_util.h"
#include "qj_stat/statistic_manager.h"
#include "utility/fs_test_util.h"

namespace corvekit {
namespace {

using qjstat_test::ChannelParams;
using qjstat_test::Collector;
using qjstat_test::ConfigXml;
using qjstat_test::NextPacket;
using qjstat_test::StoreSize;
using qjstat_test::WaitStoreSize;

struct Result {
  std::promise<bool> delivered;
  std::atomic<int> calls{0};
};

TEST(EvReportTransportTest, OneResultPerExchangeFromAPython3Server) {
  struct Row {
    const char* mode;
    bool delivered;
  } rows[] = {{"ok", true}, {"refuse", false}, {"close", false}, {"silent", false}};
  for (const Row& r : rows) {
    ReportServer server(r.mode);
    ASSERT_NE(0, server.port);
    EvReportTransport transport;
    ASSERT_TRUE(transport.Open());
    Result result;
    ASSERT_TRUE(
        transport.start("127.0.0.1", server.port, std::vector<uint8_t>(64, 3), 1000, [&](bool d) {
          if (result.calls.fetch_add(1) == 0) result.delivered.set_value(d);
        }));
    auto f = result.delivered.get_future();
    ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(60))) << r.mode;
    EXPECT_EQ(r.delivered, f.get()) << r.mode;
    EXPECT_EQ(1, result.calls.load()) << r.mode;
  }
  // Nothing listens: one failure.
  EvReportTransport transport;
  ASSERT_TRUE(transport.Open());
  Result result;
  ASSERT_TRUE(transport.start("127.0.0.1", 1, std::vector<uint8_t>(8, 1), 5000, [&](bool d) {
    if (result.calls.fetch_add(1) == 0) result.delivered.set_value(d);
  }));
  auto f = result.delivered.get_future();
  ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(60)));
  EXPECT_FALSE(f.get());
}

TEST(EvReportTransportTest, DestroyedMidExchangeItCallsNothingBack) {
  ReportServer server("silent");
  ASSERT_NE(0, server.port);
  std::atomic<int> calls{0};
  {
    EvReportTransport transport;
    ASSERT_TRUE(transport.Open());
    ASSERT_TRUE(transport.start("127.0.0.1", server.port, std::vector<uint8_t>(64, 3), 30000,
                                [&](bool) { calls.fetch_add(1); }));
  }
  EXPECT_EQ(0, calls.load());
}

// The kit's channel in two forms: its libuv worker with the libev transport
// (the transport alone installed), and wholly on the libev loop (the
// channel loop installed, as the framework library installs both).
class KitOverEvTransportTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    EvReportTransport::Install();
    if (GetParam()) EvStatChannelLoop::Install();
  }
  void TearDown() override {
    SetStatChannelLoopFactory(nullptr);
    SetReportTransportFactory(nullptr);
  }

  fs_test::TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Forms, KitOverEvTransportTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnTheChannelLoop" : "OnTheKitsWorker";
                         });

TEST_P(KitOverEvTransportTest, FailedPacketsKeepTheirRecordsAndConfirmedOnesLeave) {
  Collector collector;
  ASSERT_GT(collector.port(), 0);
  ChannelParams p(dir_.path(), ConfigXml("127.0.0.1", collector.port()));
  uint64_t h = 0;
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  ASSERT_TRUE(qj_stat_set_net_timeout(h, 1000));
  EXPECT_TRUE(qj_stat_track_event(h, "Ev", nullptr, nullptr, 0, 0, 0, 0, "first"));
  for (const char* mode : {"refuse", "close", "silent"}) {
    collector.SetMode(mode);
    Json::Value a, b;
    ASSERT_TRUE(NextPacket(h, collector, a)) << mode;
    ASSERT_TRUE(NextPacket(h, collector, b)) << mode;  // the same record again
    EXPECT_EQ(a["events"][0]["ext"], b["events"][0]["ext"]) << mode;
    EXPECT_EQ(1u, StoreSize(h)) << mode;
  }
  collector.SetMode("ok");
  Json::Value packet;
  ASSERT_TRUE(NextPacket(h, collector, packet));
  EXPECT_EQ("first", packet["events"][0]["ext"].asString());
  EXPECT_TRUE(WaitStoreSize(h, 0));
  qj_stat_uninit(h);
}

TEST_P(KitOverEvTransportTest, AChannelEndedMidExchangeEndsAtOnce) {
  Collector collector;
  ASSERT_GT(collector.port(), 0);
  collector.SetMode("silent");
  ChannelParams p(dir_.path(), ConfigXml("127.0.0.1", collector.port()));
  uint64_t h = 0;
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  ASSERT_TRUE(qj_stat_set_net_timeout(h, 600000));
  EXPECT_TRUE(qj_stat_track_event(h, "Ev", nullptr, nullptr, 0, 0, 0, 0, "kept"));
  Json::Value packet;
  ASSERT_TRUE(NextPacket(h, collector, packet));
  // The exchange waits for a reply that never comes; the channel ends and
  // keeps the record in its store file.
  qj_stat_uninit(h);
  uint64_t again = 0;
  collector.SetMode("ok");
  ASSERT_TRUE(qj_stat_init(&p.param, &again));
  ASSERT_TRUE(NextPacket(again, collector, packet));
  EXPECT_EQ("kept", packet["events"][0]["ext"].asString());
  EXPECT_TRUE(WaitStoreSize(again, 0));
  qj_stat_uninit(again);
}

// On the channel loop the channel has no libuv loop: its timers fire on the
// loop's thread, the saves among them.
TEST_P(KitOverEvTransportTest, TheChannelsTimersRunOnItsLoop) {
  ChannelParams p(dir_.path(), ConfigXml("", 0));
  p.param.report_delay = 0;  // raised to the least period, 2 s
  p.param.report_interval = 0;
  uint64_t h = 0;
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  auto channel = StatisticManager::instance().get_statistic(h);
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(GetParam(), channel->get_uv_looper() == nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (channel->report_timer_expiries() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(channel->report_timer_expiries(), 2u);
  channel.reset();
  qj_stat_uninit(h);
}

TEST(EvStatChannelLoopTest, StepsAndTimersRunOnTheLoopThreadInOrder) {
  EvStatChannelLoop loop;
  EXPECT_FALSE(loop.post([] {}));  // before start
  ASSERT_TRUE(loop.start());
  std::promise<std::thread::id> where;
  std::vector<int> order;
  std::promise<void> fired;
  std::atomic<int> repeats{0};
  ASSERT_TRUE(loop.post([&] {
    order.push_back(1);
    where.set_value(std::this_thread::get_id());
  }));
  ASSERT_TRUE(loop.post([&] {
    order.push_back(2);
    loop.start_timer(7, 10, 0, [&] { fired.set_value(); });
    loop.start_timer(8, 10, 10, [&] {
      if (repeats.fetch_add(1) == 2) loop.stop_timer(8);
    });
  }));
  auto id = where.get_future();
  ASSERT_EQ(std::future_status::ready, id.wait_for(std::chrono::seconds(30)));
  EXPECT_NE(std::this_thread::get_id(), id.get());
  auto f = fired.get_future();
  ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(30)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (repeats.load() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  loop.stop();
  EXPECT_EQ(3, repeats.load());  // stopped from its own step
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  EXPECT_FALSE(loop.post([] {}));  // after stop
}

}  // namespace
}  // namespace corvekit
