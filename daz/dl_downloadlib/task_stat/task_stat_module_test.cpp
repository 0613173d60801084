/*
 * Checks the statistics module from outside: values go in under a report id, and the assertions
 * read the text that the stop hands out. The fixture tests catch that text in a spy sender under a
 * manual clock, so the durations are exact. The channel tests bind a module to a test channel
 * instead and read the events that arrive there. The last tests parse the generated engine
 * configuration and register the application key. The usual path is to generate an id, start it,
 * write values, then stop it; several tests skip or repeat a step to pin down what then happens.
 */
#include "task_stat/task_stat_module.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "qj_stat/config_manager.h"
#include "qj_stat/stat_test_channel.h"
#include "qj_stat/statistic_manager.h"
#include "utility/setting.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"

namespace qjdownloadlib {
namespace {

// Keeps a copy of the reports in arrival order. Tests read the newest one straight after a stop,
// so they rely on the report being delivered before the stop call returns.
struct ReportSpy : IStatReportSender {
  void OnStatReport(const StatReport& report) override { reports.push_back(report); }
  std::vector<StatReport> reports;
};

// Member order matters: the clock is built before the scope that takes its address, and stats_
// comes last, so it is destroyed first, while the spy, the log capture and the clock still exist.
class TaskStatModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { stats_.SetReportSender(&spy_); }
  // Starts an event under a fresh id, runs `fill` on it, stops it and
  // returns the stopped record.
  template <class Fill>
  StatReport Stopped(Fill fill) {
    // A fresh id per call keeps table cases apart, although they share one module and reuse keys
    // such as "K" and "A".
    const uint32_t id = stats_.GenerateReportId("Ev");
    stats_.StartEvent(id);
    fill(id);
    stats_.StopEvent(id);
    return spy_.reports.back();
  }
  static std::string Item(const StatReport& r, const std::string& key) {
    // The added commas let the first and last items match like the middle ones, and stop a key
    // from matching the tail of a longer one. With "N=2,T=t" and key T, ",T=" is found at 4, the
    // value starts at 4 + 1 + 2 = 7 and ends at the comma at 8, giving "t". A raw comma inside a
    // value would cut it short.
    const std::string text = "," + r.extData + ",";
    const size_t at = text.find("," + key + "=");
    // Differs from "null", which a key that is present can have as its text.
    if (at == std::string::npos) return "<none>";
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find(',', from) - from);
  }

  PalManualClock clock_{5000};
  ScopedPalClock use_clock_{&clock_};
  SLogCapture log_;
  ReportSpy spy_;
  TaskStatModule stats_;
};

TEST_F(TaskStatModuleTest, ValueRulesAsTheStopTextShowsThem) {
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing; the module and the id
    // come in as arguments.
    void (*fill)(TaskStatModule&, uint32_t);
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"add twice with add",
       [](TaskStatModule& s, uint32_t id) {
         s.AddTaskStatInfo(id, "K", int64_t{5}, 1);
         s.AddTaskStatInfo(id, "K", int64_t{5}, 1);
       },
       "K", "10"},
      {"add twice without add",
       [](TaskStatModule& s, uint32_t id) {
         s.AddTaskStatInfo(id, "K", int64_t{5}, 1);
         s.AddTaskStatInfo(id, "K", int64_t{5}, 0);
       },
       "K", "5"},
      {"average after a zero seed",
       [](TaskStatModule& s, uint32_t id) {
         // The last argument 1 marks a seed, which is not counted as a sample: (0 + 10 + 20) / 2 =
         // 15, where counting it would give 10.
         s.AddTaskStatAvgValue(id, "A", 0, 1);
         s.AddTaskStatAvgValue(id, "A", 10, 0);
         s.AddTaskStatAvgValue(id, "A", 20, 0);
       },
       "A", "15"},
      {"average after a large seed",
       [](TaskStatModule& s, uint32_t id) {
         // The seed does stay in the sum: (4194304 + 10 + 20) / 2 = 2097167. With a seed and no
         // sample, as in the next case, the text is 0 instead of a division by zero.
         s.AddTaskStatAvgValue(id, "A", 4194304, 1);
         s.AddTaskStatAvgValue(id, "A", 10, 0);
         s.AddTaskStatAvgValue(id, "A", 20, 0);
       },
       "A", "2097167"},
      {"seed only",
       [](TaskStatModule& s, uint32_t id) { s.AddTaskStatAvgValue(id, "A", 4194304, 1); }, "A",
       "0"},
      {"set-once over the expected 0",
       [](TaskStatModule& s, uint32_t id) {
         // The last argument of the set-once call is the value expected in the slot. The stored 0
         // matches it and gives way to 5; in the next case the stored 3 does not match and stays.
         s.AddTaskStatInfo(id, "S", int64_t{0}, 0);
         s.SetTaskStatInfoOnce(id, "S", 5, 0);
       },
       "S", "5"},
      {"set-once over 3",
       [](TaskStatModule& s, uint32_t id) {
         s.AddTaskStatInfo(id, "S", int64_t{3}, 0);
         s.SetTaskStatInfoOnce(id, "S", 5, 0);
       },
       "S", "3"},
      {"maximum",
       [](TaskStatModule& s, uint32_t id) {
         s.AddTaskStatMaxValue(id, "M", 3);
         s.AddTaskStatMaxValue(id, "M", -1);
         s.AddTaskStatMaxValue(id, "M", 7);
       },
       "M", "7"},
      {"multi-values",
       [](TaskStatModule& s, uint32_t id) {
         // Decoded, the expected text is "a|1;b|3;". The second write to part a is dropped because
         // VVAL_KEEP_FIRST leaves the 1 in place, while part b is new and is appended.
         s.AddTaskStatInfo(id, "V", "a", "1", VVAL_KEEP_FIRST);
         s.AddTaskStatInfo(id, "V", "a", "2", VVAL_KEEP_FIRST);
         s.AddTaskStatInfo(id, "V", "b", "3", VVAL_REPLACE);
       },
       "V", "a%7C1%3Bb%7C3%3B"},
      {"multi-value removal on a new key",
       [](TaskStatModule& s, uint32_t id) { s.AddTaskStatInfo(id, "V", "a", "1", VVAL_REMOVE); },
       "V", "null"},
      {"set without overwrite",
       [](TaskStatModule& s, uint32_t id) {
         // With 0 as the last argument an existing value is kept, so the second call changes
         // nothing.
         s.SetTaskStatInfo(id, "S", 1, 0);
         s.SetTaskStatInfo(id, "S", 2, 0);
       },
       "S", "1"},
  };
  for (const Case& c : cases) {
    const StatReport r = Stopped([&](uint32_t id) { c.fill(stats_, id); });
    EXPECT_EQ(Item(r, c.key), c.expected) << c.name;
  }
}

TEST_F(TaskStatModuleTest, GroupsComeInOrderAndTextLookupsReadEveryGroup) {
  const uint32_t id = stats_.GenerateReportId("Ev");
  stats_.StartEvent(id);
  // The values are written in the reverse of the order expected in the stop text, so a record that
  // merely kept insertion order would fail.
  stats_.AddTaskStatInfo(id, "V", "p", "x", VVAL_REPLACE);
  stats_.AddTaskStatAvgValue(id, "A", 10, 0);
  stats_.AddTaskStatAvgValue(id, "A", 20, 0);
  stats_.AddTaskStatMaxValue(id, "M", 4);
  stats_.AddTaskStatInfo(id, "T", std::string("t"));
  stats_.AddTaskStatInfo(id, "N", uint64_t{2}, 0);
  std::string text;
  ASSERT_TRUE(stats_.GetStatValue(id, "A", text));
  // A text lookup shows an average as sum and sample count, whereas the stop text below shows the
  // quotient, 15.
  EXPECT_EQ(text, "30/2");
  ASSERT_TRUE(stats_.GetStatValue(id, "M", text));
  EXPECT_EQ(text, "4");
  EXPECT_FALSE(stats_.GetStatValue(id, "missing", text));
  EXPECT_EQ(stats_.GetStatValue(id, "N", int64_t{9}), 2);
  // With a record present, a missing key returns the caller's default.
  EXPECT_EQ(stats_.GetStatValue(id, "missing", int64_t{9}), 9);
  stats_.StopEvent(id);
  // StrategyName is appended at the stop even though the test sets no such value.
  EXPECT_EQ(spy_.reports.back().extData, "N=2,T=t,M=4,A=15,V=p%7Cx%3B,StrategyName=null");
}

TEST_F(TaskStatModuleTest, ReportIdZeroIsIgnoredByEveryCall) {
  stats_.StartTask(0, 1, 1, "m", "u", "r", "f");
  stats_.StartEvent(0);
  stats_.AddTaskStatInfo(0, "k", std::string("v"));
  stats_.AddTaskStatInfo(0, "k", int64_t{1}, 1);
  stats_.AddTaskStatInfo(0, "k", uint64_t{1}, 1);
  stats_.AddTaskStatInfo(0, "k", "p", "v", VVAL_REPLACE);
  stats_.AddTaskStatAvgValue(0, "k", 1, 0);
  stats_.AddTaskStatMaxValue(0, "k", 1);
  stats_.SetTaskStatInfo(0, "k", 1, 1);
  stats_.SetTaskStatInfoOnce(0, "k", 1, 0);
  stats_.InitTaskStatExt(0);
  stats_.StatPipeOnResNew(0, nullptr, false);
  stats_.StopEvent(0);
  stats_.StopTask(0);
  std::string text;
  EXPECT_FALSE(stats_.GetStatValue(0, "k", text));
  // Id 0 returns 0 and not the caller's default of 7, unlike a missing key in an existing record.
  EXPECT_EQ(stats_.GetStatValue(0, "k", int64_t{7}), 0);
  EXPECT_EQ(stats_.GetTaskEnduranceTime(0), 0u);
  EXPECT_EQ(stats_.GetTaskStartTime(0), 0u);
  EXPECT_FALSE(stats_.HasTaskStatExt(0));
  EXPECT_TRUE(spy_.reports.empty());
  // Id 0 is ignored silently; a non-zero id without a record does log this error, as the next test
  // shows.
  EXPECT_EQ(log_.Count("error report_id"), 0);
}

TEST_F(TaskStatModuleTest, ValuesWithoutAStoreAreLostAndLogged) {
  // Generating an id makes no record yet. StartEvent does that, so the three writes below have
  // nowhere to go.
  const uint32_t id = stats_.GenerateReportId("Ev");
  stats_.AddTaskStatInfo(id, "k", int64_t{-3}, 0);
  stats_.AddTaskStatInfo(id, "k", std::string("v"));
  stats_.AddTaskStatInfo(id, "k", "p", "v", VVAL_REPLACE);
  EXPECT_EQ(log_.Count("error report_id:" + std::to_string(id) + ", key:k, value:-3"), 1);
  EXPECT_EQ(log_.Count("key:k, value:v"), 1);
  EXPECT_EQ(log_.Count("key:k, value:[p,v]"), 1);
  stats_.StartEvent(id);
  clock_.AdvanceMs(250);
  EXPECT_EQ(stats_.GetTaskEnduranceTime(id), 250u);
  // The record now exists but is empty, so the default 9 comes back and not the -3 written
  // earlier.
  EXPECT_EQ(stats_.GetStatValue(id, "k", int64_t{9}), 9) << "nothing from before the start";
}

// Both forms: a second start moves the start time only where the form says
// so; a read of an id without a record makes one only there, and a later
// write then lands.
TEST_F(TaskStatModuleTest, FormsDecideSecondStartsAndReadsWithoutARecord) {
  struct Case {
    TaskStatForm form;
    // The clock advances 200 between the starts and 100 after them: 300 counts from the first
    // start, 100 from a start time moved by the second.
    uint64_t enduranceAfterSecondStart;
    // In the first form the write is lost and the read gives 0, not the default 9, because there
    // is still no record. In the second, the failed text read has made a record, so -3 is stored.
    int64_t laterWrite;
  } cases[] = {{TaskStatForm{}, 300, 0}, {TaskStatForm{true, true, true, true}, 100, -3}};
  for (const Case& c : cases) {
    SetTaskStatForm(c.form);
    const uint32_t id = stats_.GenerateReportId("Ev");
    stats_.StartTask(id, 0);
    clock_.AdvanceMs(200);
    stats_.StartTask(id, 0);
    clock_.AdvanceMs(100);
    EXPECT_EQ(c.enduranceAfterSecondStart, stats_.GetTaskEnduranceTime(id));
    stats_.StopTask(id);
    const uint32_t fresh = stats_.GenerateReportId("Ev");
    std::string text;
    // False in both forms: even where the read makes a record, that record does not hold the key.
    EXPECT_FALSE(stats_.GetStatValue(fresh, "k", text));
    stats_.AddTaskStatInfo(fresh, "k", int64_t{-3}, 0);
    EXPECT_EQ(c.laterWrite, stats_.GetStatValue(fresh, "k", int64_t{9}));
    // A record made by a read has no start time, so both forms give 0.
    EXPECT_EQ(0u, stats_.GetTaskStartTime(fresh));
  }
  // The form is set outside the module object and would carry over into later tests. The checks
  // above are EXPECTs, so a failed one still reaches this reset.
  SetTaskStatForm({});
}

TEST_F(TaskStatModuleTest, StopTaskTextStartsWithTheFixedItemsThenValuesThenPipes) {
  const uint32_t id = stats_.GenerateReportId("P2spTaskStat");
  stats_.StartTask(id, 1, 42, "new", "http://h/f", "", "f.bin");
  stats_.AddTaskStatInfo(id, "Z", int64_t{1}, 0);
  stats_.StopTask(id);
  ASSERT_EQ(spy_.reports.size(), 1u);
  const std::string& text = spy_.reports[0].extData;
  std::vector<std::string> keys;
  // Collects the keys in text order by jumping from '=' to the next comma. The last item has no
  // comma after it, so the position is set to the text's end and the loop stops.
  for (size_t at = 0; at < text.size();) {
    const size_t eq = text.find('=', at);
    keys.push_back(text.substr(at, eq - at));
    const size_t comma = text.find(',', eq);
    at = comma == std::string::npos ? text.size() : comma + 1;
  }
  // Z is the test's own value: it must come after the fixed items and before the pipe counts,
  // which start at ServerResCount.
  const std::vector<std::string> fixed = {
      "OSVersion",   "PhoneModel",     "UserId",     "VipType", "StrategyName",  "SdkVersion",
      "QsdnVersion", "ExternalConfig", "ReportTime", "Z",       "ServerResCount"};
  // Must come before the comparison, whose end iterator would otherwise pass the end of a shorter
  // list. Further keys may follow the compared prefix.
  ASSERT_GE(keys.size(), fixed.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + fixed.size()), fixed);
  EXPECT_EQ(Item(spy_.reports[0], "SdkVersion"), "5.1020.7310.4");
  EXPECT_EQ(stats_.GetReportKey(id), "") << "the stop forgets the id";
}

TEST(TaskStatChannelTest, NetworkKindsMapToTheChannelTypes) {
  qjstat_test::TestChannel channel({"LocalProperty"});
  TaskStatModule stats;
  stats.SetStatKey(channel.handle());
  auto statistic = StatisticManager::instance().get_statistic(channel.handle());
  ASSERT_NE(statistic, nullptr);
  const struct {
    int32_t kind;
    uint32_t type;
  } cases[] = {{10, 2}, {9, 2}, {3, 3}, {1, 3}, {5, 3}, {7, 1}, {6, 1}, {0, 1}, {11, 1}};
  // Kinds 9 and 10 give type 2, kinds 1, 3 and 5 give type 3, and the others tried, 0 and 11 among
  // them, fall back to 1.
  for (const auto& c : cases) {
    stats.SetCurrentNetWorkType(c.kind);
    EXPECT_EQ(statistic->current_net_type(), c.type) << c.kind;
    EXPECT_EQ(statistic->allowed_net_type(), c.type)
        << c.kind << ": without the setting both follow";
  }
  auto* setting = SingletonEx<Setting>::CreateInstance();
  Json::Value doc;
  // The setting holds a network kind, not a channel type: 9 goes through the same mapping and
  // allows type 2, while the current type still follows kind 3.
  doc["content"]["setting_stat"]["int32_allow_report_net_type"] = 9;
  setting->SetDocument(doc);
  // The call is repeated after the document is set, since that is when the allowed type is worked
  // out again.
  stats.SetCurrentNetWorkType(3);
  EXPECT_EQ(statistic->current_net_type(), 3u);
  EXPECT_EQ(statistic->allowed_net_type(), 2u);
  // Removes the shared setting so that later tests run without it.
  SingletonEx<Setting>::DestroyInstance();
}

TEST(TaskStatChannelTest, LocalPropertyOnlyForTheExactKeyGuid) {
  qjstat_test::TestChannel channel({"LocalProperty"});
  TaskStatModule stats;
  stats.SetStatKey(channel.handle());
  // A key differing only in case and another property's name are both dropped without an event.
  stats.ReportLocalProperty("guid", "x");
  stats.ReportLocalProperty("PhoneModel", "x");
  EXPECT_TRUE(channel.Events().empty());
  stats.ReportLocalProperty("Guid", "x");
  const auto events = channel.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "LocalProperty");
  // The property goes out alone, without the StrategyName item that a stopped event carries.
  EXPECT_EQ(events[0].extData, "Guid=x");
}

TEST(TaskStatChannelTest, TimedEventIsOneEventUnderItsKey) {
  qjstat_test::TestChannel channel({"WifiStat"});
  TaskStatModule stats;
  stats.SetStatKey(channel.handle());
  const uint32_t id = stats.GenerateReportId("WifiStat");
  // An id of 0 would make the calls below do nothing, so the test stops here in that case.
  ASSERT_NE(id, 0u);
  stats.StartEvent(id);
  stats.AddTaskStatInfo(id, "Count", int64_t{3}, 1);
  stats.StopEvent(id);
  const auto events = channel.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "WifiStat");
  EXPECT_EQ(events[0].extData, "Count=3,StrategyName=null");
}

TEST(TaskStatConfigTest, EngineConfigurationReadsBackWhateverTheHost) {
  // The empty host, the one with quote and markup characters and the 300-character one check that
  // a host survives being written into the configuration text and parsed back, unaltered and
  // uncut.
  const std::string hosts[] = {"", "stat.example.net", "a\"b<c>&'d", std::string(300, 'h')};
  for (const std::string& host : hosts) {
    ConfigManager config;
    ASSERT_TRUE(config.load_config_from_buffer(TaskStatModule::BuildConfig(host, 8080).c_str()))
        << host.size();
    EXPECT_EQ(config.get_tcp_host_address(), host);
    EXPECT_EQ(config.get_tcp_port(), 8080);
    EXPECT_EQ(config.level_count(), 5u);
    EXPECT_EQ(config.event_count(), 25u + 3u) << "the engine's events and the product events";
    EXPECT_EQ(config.get_max_storage_record_num(), 2000);
    EXPECT_EQ(config.get_max_send_record_num(), 200);
    EXPECT_EQ(config.get_storage_name(), "statstorage_v5.xml");
    EXPECT_EQ(config.get_seq_id_file_name(), "seq_id");
    int32_t index = 0, reportTime = 0;
    // An ASSERT, because index and reportTime mean something only when the event is found.
    ASSERT_TRUE(config.get_config_stat("P2spTaskStat", index, reportTime, false));
    EXPECT_EQ(index, 10001);
    EXPECT_EQ(reportTime, 0) << "level 1 reports at once";
    ASSERT_TRUE(config.get_config_stat("SettingCtrlStat", index, reportTime, false));
    EXPECT_EQ(reportTime, 1);
  }
}

TEST(TaskStatConfigTest, AppKeyNamesTheEngineProduct) {
  const std::string key = TaskStatModule::AppKey();
  EXPECT_EQ(key.size(), 24u);
  EXPECT_NE(PSID_RegisterKey(key.c_str(), TaskStatModule::kProductName), 0);
  // Drops the registration made above so that it does not remain for other tests in the process.
  PSID_ClearAll();
}

}  // namespace
}  // namespace qjdownloadlib
