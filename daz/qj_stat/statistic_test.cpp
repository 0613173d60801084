#include "qj_stat/statistic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "qj_stat/framework_record.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/report_gate.h"
#include "qj_stat/stat_channel_test_util.h"
#include "qj_stat/statistic_manager.h"
#include "utility/fs_test_util.h"

namespace {

// The record's times: the framework library's record counts seconds, every
// other milliseconds.
#ifdef QJ_STAT_FRAMEWORK_RECORD
constexpr uint32_t kShortNetTimeout = 1;  // s
tagQJStatEngineParam EngineRecord(const tagQJStatParam& p) {
  return qjstat::EngineParamFromFrameworkRecord(p);
}
#else
constexpr uint32_t kShortNetTimeout = 500;  // ms
tagQJStatEngineParam EngineRecord(const tagQJStatParam& p) { return p; }
#endif

using qjstat_test::ChannelParams;
using qjstat_test::Collector;
using qjstat_test::ConfigXml;
using qjstat_test::NextPacket;
using qjstat_test::WaitStoreSize;

TEST(ReportGate, TimerStepsByTable) {
  struct Case {
    bool on, force;
    uint32_t allowed, current;
    uint64_t accumulated;
    bool report;
    int64_t cap;
    uint64_t after;
  } cases[] = {
      // allowed 3 reports on every expiry, whatever the network
      {true, false, 3, 1, 0, true, -1, 0},
      {true, false, 3, 3, 0, true, -1, 0},
      // allowed 1 only while forced
      {true, false, 1, 2, 0, false, -1, 2000},
      {true, true, 1, 1, 4000, true, -1, 0},
      // allowed 2: Wi-Fi now, or mobile once the window is full (6 records)
      {true, false, 2, 2, 0, true, -1, 0},
      {true, false, 2, 3, 116000, false, -1, 118000},
      {true, false, 2, 3, 118000, true, 6, 0},
      {true, false, 2, 1, 500000, false, -1, 502000},
      {true, true, 2, 3, 0, true, 6, 0},
      // switched off: time still adds up, nothing reports
      {false, true, 3, 2, 118000, false, -1, 120000},
  };
  for (const Case& c : cases) {
    const qjstat::GateState s{c.on, c.force, c.allowed, c.current, c.accumulated};
    const qjstat::GateDecision d = qjstat::report_timer_step(s, 2000);
    EXPECT_EQ(d.report, c.report) << c.allowed << "/" << c.current << "/" << c.accumulated;
    if (d.report) {
      EXPECT_EQ(d.cap, c.cap) << c.allowed << "/" << c.current;
    }
    EXPECT_EQ(d.accumulated, c.after) << c.allowed << "/" << c.current << "/" << c.accumulated;
  }
  // 60 expiries of 2 s on a mobile network make one pass (the 60th).
  qjstat::GateState s{true, false, 2, 3, 0};
  int passes = 0, at = 0;
  for (int i = 1; i <= 120; ++i) {
    const qjstat::GateDecision d = qjstat::report_timer_step(s, 2000);
    s.accumulated = d.accumulated;
    if (d.report && ++passes == 1) at = i;
  }
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(at, 60);
  // Outside the timer: a full window opens the gate at once.
  EXPECT_TRUE(qjstat::gate_open({true, false, 2, 3, 120000}));
  EXPECT_FALSE(qjstat::gate_open({true, false, 2, 3, 119999}));
  EXPECT_FALSE(qjstat::gate_open({false, true, 3, 2, 0}));
  EXPECT_EQ(qjstat::realtime_step({true, false, 2, 3, 120000}).cap, 6);
  EXPECT_EQ(qjstat::realtime_step({true, false, 2, 2, 0}).cap, -1);
}

class ChannelTest : public ::testing::Test {
 protected:
  static std::vector<std::string> Exts(const Json::Value& packet) {
    std::vector<std::string> out;
    for (const Json::Value& e : packet["events"]) out.push_back(e["ext"].asString());
    return out;
  }

  fs_test::TempDir dir_;
};

TEST_F(ChannelTest, ConfirmedBatchesLeaveTheStore) {
  Collector collector;
  ASSERT_GT(collector.port(), 0);
  ChannelParams p(dir_.path(), ConfigXml("127.0.0.1", collector.port()));
  uint64_t h = 0;
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  EXPECT_NE(h, 0u);
  EXPECT_TRUE(qj_stat_track_event(h, "Ev", "a1", nullptr, 1, 2, 3, 0xFFFFFFFFu, "n=1,_secret=x"));
  EXPECT_TRUE(qj_stat_track_event(h, "Ev", nullptr, nullptr, 0, 0, 0, 0, "n=2"));
  EXPECT_FALSE(qj_stat_track_event(h, "Missing", nullptr, nullptr, 0, 0, 0, 0, "n=3"));
  Json::Value packet;
  ASSERT_TRUE(NextPacket(h, collector, packet));
  EXPECT_EQ(Exts(packet), (std::vector<std::string>{"n=2", "n=1"}));
  EXPECT_EQ(packet["events"][1]["attribute1"].asString(), "a1");
  EXPECT_EQ(packet["events"][1]["costs"][3].asUInt(), 0xFFFFFFFFu);
  EXPECT_EQ(packet["events"][1]["index"].asInt(), 7);
  EXPECT_EQ(packet["peer_id"].asString(), "PEER0001");
  EXPECT_EQ(packet["product_id"].asInt(), 77);
  ASSERT_TRUE(WaitStoreSize(h, 0));

  qj_stat_set_guid(h, "NEWGUID");
  EXPECT_TRUE(qj_stat_track_event(h, "Ev", nullptr, nullptr, 0, 0, 0, 0, "n=4"));
  ASSERT_TRUE(NextPacket(h, collector, packet));
  EXPECT_EQ(Exts(packet), (std::vector<std::string>{"n=4"}));
  EXPECT_EQ(packet["guid"].asString(), "NEWGUID");
  EXPECT_EQ(packet["most_at_once"].asInt(), 1);
  qj_stat_uninit(h);
}

TEST_F(ChannelTest, UnconfirmedBatchesAreSentAgain) {
  Collector collector;
  ASSERT_GT(collector.port(), 0);
  ChannelParams p(dir_.path(), ConfigXml("127.0.0.1", collector.port()));
  uint64_t h = 0;
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  ASSERT_TRUE(qj_stat_set_net_timeout(h, kShortNetTimeout));
  EXPECT_TRUE(qj_stat_track_event(h, "Ev", nullptr, nullptr, 0, 0, 0, 0, "first"));
  int connections = 0;
  for (const char* mode : {"refuse", "close", "silent"}) {
    collector.SetMode(mode);
    Json::Value a, b;
    ASSERT_TRUE(NextPacket(h, collector, a)) << mode;
    // Recorded while a batch is in flight: waits for that batch.
    EXPECT_TRUE(qj_stat_track_event(h, "Ev", nullptr, nullptr, 0, 0, 0, 0, mode));
    ASSERT_TRUE(NextPacket(h, collector, b)) << mode;
    EXPECT_EQ(Exts(a), (std::vector<std::string>{"first"})) << mode;
    EXPECT_EQ(Exts(b), Exts(a)) << mode;
    EXPECT_EQ(a["events"][0]["time"], b["events"][0]["time"]);
    EXPECT_EQ(b["most_at_once"].asInt(), 1) << mode;
    connections = b["connection"].asInt();
  }
  EXPECT_EQ(connections, 6);
  collector.SetMode("ok");
  Json::Value packet;
  ASSERT_TRUE(NextPacket(h, collector, packet));
  EXPECT_EQ(Exts(packet), (std::vector<std::string>{"first"}));
  ASSERT_TRUE(WaitStoreSize(h, 3));
  ASSERT_TRUE(NextPacket(h, collector, packet));
  EXPECT_EQ(Exts(packet), (std::vector<std::string>{"silent", "close", "refuse"}));
  ASSERT_TRUE(WaitStoreSize(h, 0));
  qj_stat_uninit(h);
}

TEST_F(ChannelTest, AnEmptyStoreOpensNoConnection) {
  Collector collector;
  ASSERT_GT(collector.port(), 0);
  ChannelParams p(dir_.path(), ConfigXml("127.0.0.1", collector.port()));
  uint64_t h = 0;
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  for (int i = 0; i < 5; ++i) qj_stat_realtime_report(h);
  qj_stat_set_current_net_type(h, 2);
  EXPECT_TRUE(qj_stat_track_event(h, "Local", nullptr, nullptr, 0, 0, 0, 0, "kept, never sent"));
  for (int i = 0; i < 5; ++i) qj_stat_realtime_report(h);
  EXPECT_TRUE(qj_stat_track_event(h, "Ev", nullptr, nullptr, 0, 0, 0, 0, "x"));
  Json::Value packet;
  ASSERT_TRUE(NextPacket(h, collector, packet));
  EXPECT_FALSE(packet.isMember("empty_connection"));
  EXPECT_EQ(packet["connection"].asInt(), 1);
  EXPECT_EQ(Exts(packet), (std::vector<std::string>{"x"}));
  qj_stat_uninit(h);
}

TEST_F(ChannelTest, ARecordTrackedAtOnceOutlivesAChannelEndedBeforeItsConfirmation) {
  Collector collector;
  ASSERT_GT(collector.port(), 0);
  collector.SetMode("silent");
  ChannelParams p(dir_.path(), ConfigXml("127.0.0.1", collector.port()));
  uint64_t h = 0;
  // Tracked before the channel's start-up has loaded the store.
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  EXPECT_TRUE(qj_stat_track_event(h, "Ev", nullptr, nullptr, 0, 0, 0, 0, "kept"));
  Json::Value packet;
  ASSERT_TRUE(NextPacket(h, collector, packet));
  qj_stat_uninit(h);
  collector.SetMode("ok");
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  ASSERT_TRUE(NextPacket(h, collector, packet));
  EXPECT_EQ(Exts(packet), (std::vector<std::string>{"kept"}));
  qj_stat_uninit(h);
}

TEST_F(ChannelTest, WithoutAHostPacketsGoToTheOutbox) {
  ChannelParams p(dir_.path(), ConfigXml("", 0));
  uint64_t h = 0;
  uint64_t now_ms = 1700000123456;
  const tagQJStatEngineParam record = EngineRecord(p.param);
  ASSERT_TRUE(
      StatisticManager::instance().create_statistic(&record, h, [&] { return int64_t(now_ms); }));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(qj_stat_track_heartbeat(h, "Hb", i, "beat=1"));
  qj_stat_realtime_report(h);
  ASSERT_TRUE(WaitStoreSize(h, 0));
  StatisticManager::instance().destroy_statistic(h);
  const std::vector<Json::Value> packets =
      qjstat_test::DecodeOutbox(dir_.Sub("statstorage_v5.xml.outbox"));
  ASSERT_EQ(packets.size(), 1u);
  Json::Value counts(Json::arrayValue);
  for (int c : {0, 0, 0, 0, 3}) counts.append(c);
  EXPECT_EQ(packets[0]["counts"], counts);
  EXPECT_EQ(packets[0]["heartbeats"][0]["time"].asUInt64(), 1700000123u);  // the injected clock
  EXPECT_EQ(packets[0]["heartbeats"][0]["status"].asInt(), 1);
  // The store file was rewritten empty at the exit save.
  EXPECT_EQ(fs_test::ReadFile(dir_.Sub("statstorage_v5.xml")).find("<node"), std::string::npos);
}

TEST_F(ChannelTest, ConfigurationSources) {
  const std::string folder = dir_.Sub("config");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  auto write = [&](const std::string& name, const std::string& text) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  auto with = [](const char* key) {
    return ConfigXml("", 0, 2000,
                     std::string("<e index=\"20\" key=\"") + key + "\" priority=\"0\"/>");
  };
  ChannelParams p(dir_.path(), with("FromBuffer"));
  p.param.config_path = folder.c_str();
  // The key each start can track tells which configuration it loaded.
  auto loaded = [&]() {
    uint64_t h = 0;
    if (!qj_stat_init(&p.param, &h)) return std::string("none");
    std::string which = "?";
    for (const char* key : {"FromLatest", "FromFile", "FromBuffer"}) {
      if (qj_stat_track_event(h, key, nullptr, nullptr, 0, 0, 0, 0, nullptr)) which = key;
    }
    qj_stat_uninit(h);
    return which;
  };
  EXPECT_EQ(loaded(), "FromBuffer");
  write("stat_config.xml", with("FromFile"));
  EXPECT_EQ(loaded(), "FromFile");
  write("latest_stat_config.xml", with("FromLatest"));
  EXPECT_EQ(loaded(), "FromLatest");
  write("latest_stat_config.xml", "<config><server>");
  EXPECT_EQ(loaded(), "FromFile");
  EXPECT_NE(::access((folder + "/latest_stat_config.xml").c_str(), F_OK), 0);  // deleted
  write("stat_config.xml", "not xml <");
  p.param.config_buffer = nullptr;
  EXPECT_EQ(loaded(), "none");
}

TEST_F(ChannelTest, SequenceIdsContinueFromTheirFile) {
  ChannelParams p(dir_.path(), ConfigXml("", 0));
  struct Case {
    uint32_t stored, next;
  } cases[] = {{999, 1000}, {1000, 1001}, {0xFFFFFFFFu, 1000}, {5, 1000}};
  const std::string file = dir_.Sub("seq_id");
  for (const Case& c : cases) {
    ASSERT_TRUE(Statistic::write_seq_id_file(file, c.stored));
    uint64_t h = 0;
    ASSERT_TRUE(qj_stat_init(&p.param, &h));
    uint32_t id = 0;
    EXPECT_TRUE(qj_stat_generate_seq_id(h, &id));
    EXPECT_EQ(id, c.next) << c.stored;
    qj_stat_uninit(h);
    uint32_t saved = 0;
    EXPECT_TRUE(Statistic::read_seq_id_file(file, saved));
    EXPECT_EQ(saved, c.next);
    EXPECT_EQ(fs_test::ReadFile(file).size(), 4u);
  }
  // A short file starts somewhere below 2^31.
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite("ab", 1, 2, f);
  std::fclose(f);
  uint64_t h = 0;
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  qj_stat_uninit(h);
  uint32_t saved = 0;
  EXPECT_TRUE(Statistic::read_seq_id_file(file, saved));
  EXPECT_LT(saved, 0x80000000u);
}

TEST_F(ChannelTest, CallsOnUnknownHandlesFailQuietly) {
  uint32_t id = 7;
  EXPECT_FALSE(qj_stat_generate_seq_id(424242, &id));
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(qj_stat_track_event(424242, "Ev", nullptr, nullptr, 0, 0, 0, 0, nullptr));
  EXPECT_FALSE(qj_stat_start_heartbeat(424242, "Hb", 1, nullptr));
  EXPECT_FALSE(qj_stat_set_net_timeout(0, 100));
  qj_stat_uninit(424242);
  qj_stat_set_guid(424242, "x");
  qj_stat_realtime_report(424242);
  EXPECT_EQ(qj_stat_get_appid(nullptr), 0u);
  EXPECT_EQ(qj_stat_get_appid("@@@"), 0u);
  EXPECT_EQ(qj_stat_get_appid(qjstat_test::ProductKey("abc", 321).c_str()), 321u);

  char buf[16];
  std::memset(buf, 'x', sizeof(buf));
  EXPECT_FALSE(qj_stat_get_sdk_version(buf, 13));
  EXPECT_EQ(buf[0], 'x');
  EXPECT_TRUE(qj_stat_get_sdk_version(buf, 14));
  EXPECT_STREQ(buf, "5.1020.7310.4");
  EXPECT_EQ(buf[13], '\0');
  EXPECT_EQ(buf[14], 'x');

  tagQJStatParam bad;
  qj_stat_prepare_param(&bad);
  uint64_t h = 99;
  EXPECT_FALSE(qj_stat_init(&bad, &h));
  EXPECT_EQ(h, 0u);
  ChannelParams p(dir_.path(), ConfigXml("", 0));
  p.param.product_name = "another_name";  // the key carries statkit_test
  EXPECT_FALSE(qj_stat_init(&p.param, &h));
  // Handles are not reused.
  ChannelParams q(dir_.path(), ConfigXml("", 0));
  uint64_t a = 0, b = 0;
  ASSERT_TRUE(qj_stat_init(&q.param, &a));
  qj_stat_uninit(a);
  ASSERT_TRUE(qj_stat_init(&q.param, &b));
  EXPECT_NE(a, b);
  EXPECT_FALSE(qj_stat_track_event(a, "Ev", nullptr, nullptr, 0, 0, 0, 0, nullptr));
  EXPECT_TRUE(qj_stat_track_event(b, "Ev", nullptr, nullptr, 0, 0, 0, 0, nullptr));
  qj_stat_uninit(b);
}

TEST_F(ChannelTest, TwoSwitchesToWifiPostOnePass) {
  ChannelParams p(dir_.path(), ConfigXml("", 0));
  p.param.current_net_type = 1;
  uint64_t h = 0;
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  auto channel = StatisticManager::instance().get_statistic(h);
  ASSERT_NE(channel, nullptr);
  qj_stat_set_current_net_type(h, 2);
  qj_stat_set_current_net_type(h, 2);
  EXPECT_EQ(channel->net_type_posts(), 1u);
  qj_stat_set_current_net_type(h, 3);
  qj_stat_set_current_net_type(h, 2);
  EXPECT_EQ(channel->net_type_posts(), 2u);
  qj_stat_set_force_report_switch(h, false);
  EXPECT_EQ(channel->report_delay(), 3600000u);
  qj_stat_uninit(h);
  // The timing floor.
#ifdef QJ_STAT_FRAMEWORK_RECORD
  p.param.report_delay = 2;
  p.param.report_interval = 3;
  const uint64_t least_interval_ms = 3000;
#else
  p.param.report_delay = 2000;
  p.param.report_interval = 2001;
  const uint64_t least_interval_ms = 2001;
#endif
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  channel = StatisticManager::instance().get_statistic(h);
  EXPECT_EQ(channel->report_delay(), 2000u);
  EXPECT_EQ(channel->report_interval(), least_interval_ms);
  qj_stat_uninit(h);
}

// Eight threads track while a ninth ends the channel: every call either
// lands on the live channel or is turned away.
TEST_F(ChannelTest, UninitWhileOtherThreadsTrack) {
  ChannelParams p(dir_.path(), ConfigXml("", 0));
  uint64_t h = 0;
  ASSERT_TRUE(qj_stat_init(&p.param, &h));
  std::atomic<int> tracked{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      uint32_t id = 0;
      while (!stop.load()) {
        if (qj_stat_track_event(h, "Ev", nullptr, nullptr, t, 0, 0, 0, "t=1")) tracked.fetch_add(1);
        qj_stat_start_heartbeat(h, "Hb", t, nullptr);
        qj_stat_generate_seq_id(h, &id);
        qj_stat_set_current_net_type(h, t % 2 == 0 ? 2 : 3);
        qj_stat_realtime_report(h);
      }
    });
  }
  while (tracked.load() < 2000) std::this_thread::yield();
  std::thread ninth([&] { qj_stat_uninit(h); });
  ninth.join();
  stop.store(true);
  for (auto& t : threads) t.join();
  EXPECT_FALSE(qj_stat_track_event(h, "Ev", nullptr, nullptr, 0, 0, 0, 0, nullptr));
}

}  // namespace
