#include "bwe_http/bwe_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dns_parser/dns_test_util.h"
#include "dns_parser/dns_wrap.h"
#include "net_reactor/net_test_util.h"
#include "task_stat/task_stat_module.h"
#include "utility/fs_test_util.h"
#include "utility/global_info.h"
#include "utility/pal_timer.h"
#include "utility/thread_test_util.h"
#include "TestPaths.h"

namespace {

std::string Here(const char* name) {
  return jv::testing::SourcePath(std::string("daz/dl_downloadlib/bwe_http/") + name);
}

struct Reports : qjdownloadlib::IStatReportSender {
  void OnStatReport(const qjdownloadlib::StatReport& r) override {
    std::lock_guard<std::mutex> lock(m);
    if (r.name == "BWEHttpStat") all.push_back(r);
  }
  std::vector<qjdownloadlib::StatReport> Get() {
    std::lock_guard<std::mutex> lock(m);
    return all;
  }
  std::mutex m;
  std::vector<qjdownloadlib::StatReport> all;
};

std::string Text(const qjdownloadlib::StatReport& r, const std::string& key) {
  auto it = r.values.find(key);
  if (it == r.values.end()) return "<missing>";
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  if (auto* i = std::get_if<int64_t>(&it->second)) return std::to_string(*i);
  return std::to_string(std::get<uint64_t>(it->second));
}

// The probe on an engine thread that runs name resolution and libuv timers,
// against a server that sends at most 400 KiB/s per connection.
class BweHttpTest : public EngineThreadTest {
 protected:
  static void SetUpTestSuite() {
    s_server = new nettest::ChildServer({"python3", Here("bwe_http_test_server.py"), "409600"});
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(s_server->port(), 0) << "test server did not start";
    EngineThreadTest::SetUp();
    info_ = SingletonEx<GlobalInfo>::CreateInstance();
    stats_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    stats_->SetReportSender(&reports_);
    resolver_.Answer("probe.test", {"127.0.0.1"});
    DnsPoolParser::SetResolver(&resolver_);
    worker_ = StartWorker();
    RunOn(worker_, [this] {
      ASSERT_EQ(qj_dns_wrap_init(), 0);
      ASSERT_EQ(qj_init_thread_timer(), 0);
      probe_ = new BWEBasedHttp();
    });
  }
  void TearDown() override {
    RunOn(worker_, [this] {
      delete probe_;
      qj_uninit_thread_timer();
      qj_dns_wrap_uninit();
    });
    DnsPoolParser::SetResolver(nullptr);
    stats_->SetReportSender(nullptr);
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    SingletonEx<GlobalInfo>::DestroyInstance();
    EngineThreadTest::TearDown();
  }
  static std::string Url(const std::string& path) {
    return "http://probe.test:" + std::to_string(s_server->port()) + path;
  }
  static std::string Info(const std::vector<std::string>& urls) {
    std::string list;
    for (const auto& u : urls) list += (list.empty() ? "\"" : ",\"") + u + "\"";
    return "{\"detection_info\":{\"id\":\"d-1\",\"detection_urls\":[" + list + "]}}";
  }
  int Start(const std::string& info, unsigned duration) {
    int ret = 0;
    RunOn(worker_, [&] { ret = probe_->Start(info.c_str(), info.size(), duration); });
    return ret;
  }
  template <class Fn>
  auto On(Fn fn) {
    decltype(fn()) out{};
    RunOn(worker_, [&] { out = fn(); });
    return out;
  }
  // Polls until `done` holds on the worker; false after 30 s.
  template <class Fn>
  bool WaitUntil(Fn done) {
    for (int i = 0; i < 1500; ++i) {
      if (On(done)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::pair<int, std::string> Result() {
    std::pair<int, std::string> out;
    RunOn(worker_, [&] {
      char* text = nullptr;
      unsigned len = 0;
      out.first = probe_->GetBandWidth(&text, &len);
      if (text != nullptr) {
        out.second.assign(text, len);
        BWEBasedHttp::ReleaseDetectResult(text);
      }
    });
    return out;
  }
  // Runs python3 on the result text; its output.
  static std::string Python(const std::string& json, const std::string& script) {
    // A folder of its own: a fixed name in the shared temporary folder would
    // be left behind and met by another run of the same test.
    const fs_test::TempDir dir;
    const std::string path = dir.Sub("bwe_result.json");
    std::ofstream(path) << json;
    const std::string cmd = "python3 -c '" + script + "' " + path;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p != nullptr && fgets(buf, sizeof(buf), p) != nullptr) out += buf;
    if (p != nullptr) pclose(p);
    return out;
  }

  static nettest::ChildServer* s_server;
  GlobalInfo* info_ = nullptr;
  qjdownloadlib::TaskStatModule* stats_ = nullptr;
  Reports reports_;
  FakeResolver resolver_;
  pthread_t worker_ = 0;
  BWEBasedHttp* probe_ = nullptr;
};

nettest::ChildServer* BweHttpTest::s_server = nullptr;

TEST_F(BweHttpTest, RunSamplesReportsAndEndsWithAResult) {
  const std::string info = Info({Url("/data/100000000"), Url("/data/200000000")});
  ASSERT_EQ(Start(info, 10000), 9000);
  EXPECT_EQ(On([&] { return probe_->warmupSamples(); }), 30u);
  EXPECT_EQ(On([&] { return probe_->connectionCount(); }), 6u);
  EXPECT_EQ(On([&] { return probe_->state(); }), BWEBasedHttp::kRunning);
  // A second start is refused and leaves the run alone.
  EXPECT_EQ(Start(info, 10000), 9106);
  EXPECT_EQ(On([&] { return probe_->state(); }), BWEBasedHttp::kRunning);
  ASSERT_TRUE(WaitUntil([&] { return probe_->sampleCount() >= 5; }));

  // During the run "bw" is the largest sampled speed (the average is 0).
  const auto during = Result();
  EXPECT_EQ(during.first, 9000);
  EXPECT_EQ(
      Python(during.second,
             "import json,sys; r=json.load(open(sys.argv[1]))[\"detect_result\"]; "
             "s=r[\"detection_url_speed\"]; print(r[\"bw\"]==max(s), len(s)>=5, r[\"bw\"]>0)"),
      "True True True\n");

  RunOn(worker_, [&] { probe_->Stop(); });
  ASSERT_TRUE(WaitUntil([&] { return probe_->state() == BWEBasedHttp::kFinished; }));
  EXPECT_EQ(On([&] { return probe_->openConnections(); }), 0u);
  const auto after = Result();
  EXPECT_EQ(after.first, 9000);
  EXPECT_EQ(Python(after.second,
                   "import json,sys; r=json.load(open(sys.argv[1])); d=r[\"detect_result\"]; "
                   "print(sorted(r), sorted(d), d[\"id\"], d[\"version\"], d[\"bw\"]>0, "
                   "len(d[\"detection_url_speed\"])==len(d[\"other_duty_speed_v2\"]))"),
            "['detect_result'] ['bw', 'detect_time', 'detection_url_speed', 'id', 'ip', "
            "'other_duty_speed_v2', 'version'] d-1 v2.0.0 True True\n");

  const auto reports = reports_.Get();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(Text(reports[0], "BWEErrCode"), "9106");
  EXPECT_EQ(Text(reports[0], "MaxBW"), "0");
  EXPECT_EQ(Text(reports[0], "BWResult"), "");
  const auto& done = reports[1];
  EXPECT_EQ(Text(done, "BWEErrCode"), "9000");
  EXPECT_EQ(Text(done, "BWEID"), "d-1");
  EXPECT_EQ(Text(done, "BWEUrl"), Url("/data/100000000") + ";" + Url("/data/200000000"));
  EXPECT_EQ(Text(done, "Timeout"), "10000");
  EXPECT_EQ(Text(done, "BWResult"), after.second);
  EXPECT_EQ(Text(done, "DetectInfo"), info);
  EXPECT_NE(Text(done, "MaxBW"), "0");
  EXPECT_NE(Text(done, "BWList"), "");
  EXPECT_GE(std::stoi(Text(done, "BWEConnectionCount")), 6);
  for (const char* key :
       {"DetectTime", "AvgBw", "BWERecvdBytes", "GlobalSpeedList", "PeerID", "UserID"}) {
    EXPECT_NE(Text(done, key), "<missing>") << key;
  }
}

TEST_F(BweHttpTest, InvalidOrEmptyDescriptionsAreRefused) {
  EXPECT_EQ(Result().second, "");  // never started: an empty text
  EXPECT_EQ(On([&] { return probe_->Start(nullptr, 0, 1000); }), 9112);
  EXPECT_EQ(Start("", 1000), 9112);
  EXPECT_EQ(Start("{\"detection_info\":{\"id\":\"x\"}}", 1000), 9112);
  // No URL: nothing would end the run, so it is refused.
  EXPECT_EQ(Start(Info({}), 1000), 9112);
  EXPECT_EQ(On([&] { return probe_->state(); }), BWEBasedHttp::kStartFailed);
  EXPECT_EQ(Result().first, 9112);
  // URLs that cannot be requested at all are refused the same way.
  EXPECT_EQ(Start(Info({"ftp://probe.test/x", "http://"}), 1000), 9112);
  EXPECT_EQ(On([&] { return probe_->openConnections(); }), 0u);
  // A later valid start runs to its end.
  ASSERT_EQ(Start(Info({Url("/data/100000000")}), 300), 9000);
  ASSERT_TRUE(WaitUntil([&] { return probe_->state() == BWEBasedHttp::kFinished; }));
  EXPECT_EQ(Result().first, 9000);
}

// Descriptions come from the host: however deeply they nest, they end in the
// refusal on the engine thread that reads them (its stack is 256 KiB), never
// in a crash.
TEST_F(BweHttpTest, DeeplyNestedDescriptionsAreRefused) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::vector<std::string> deep = {
      nested(700),
      nested(1000),
      std::string(100000, '['),
      "{\"detection_info\":{\"id\":\"d\",\"detection_urls\":[\"" + Url("/data/1000") + "\"," +
          nested(700) + "]}}",
      "{\"detection_info\":" + std::string(1000, '{') + "}",
  };
  for (const std::string& info : deep) {
    EXPECT_EQ(Start(info, 1000), 9112) << info.substr(0, 60);
    EXPECT_EQ(On([&] { return probe_->state(); }), BWEBasedHttp::kStartFailed);
  }
  for (const std::string& info : deep) {
    std::string id;
    std::vector<std::string> urls;
    bool parsed = true;
    RunOnEngineThreadStack([&] { parsed = BWEBasedHttp::ParseDetectionInfo(info, &id, &urls); });
    EXPECT_FALSE(parsed);
  }
  // The engine still runs a good description afterwards.
  ASSERT_EQ(Start(Info({Url("/data/100000000")}), 300), 9000);
  ASSERT_TRUE(WaitUntil([&] { return probe_->state() == BWEBasedHttp::kFinished; }));
}

TEST_F(BweHttpTest, ForbiddenAnswerEndsTheRunEarly) {
  ASSERT_EQ(Start(Info({Url("/forbidden")}), 30000), 9000);
  ASSERT_TRUE(WaitUntil([&] { return probe_->state() == BWEBasedHttp::kFinished; }));
}

TEST_F(BweHttpTest, StatisticsCarryNoCredentialsOrQueries) {
  const std::string url =
      "http://user:pw@probe.test:" + std::to_string(s_server->port()) + "/data/1000?token=secret";
  ASSERT_EQ(Start(Info({url}), 200), 9000);
  ASSERT_TRUE(WaitUntil([&] { return probe_->state() == BWEBasedHttp::kFinished; }));
  const auto reports = reports_.Get();
  ASSERT_EQ(reports.size(), 1u);
  for (const char* key : {"BWEUrl", "DetectInfo"}) {
    const std::string text = Text(reports[0], key);
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("pw@"), std::string::npos) << text;
    EXPECT_NE(text.find("/data/1000"), std::string::npos) << text;
  }
}

}  // namespace
