#include "download_dispatcher/p2sp_task_stat_registration.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "download_dispatcher/dispatch_test_util.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "download_dispatcher/p2sp_task_stat_table_test_data.h"
#include "resource/qsdn_wrapper.h"
#include "task_stat/task_stat_module.h"
#include "utility/permission_control.h"
#include "utility/slog_capture.h"

namespace {

using qjdownloadlib::StatValue;

struct Call {
  char kind;  // i, t or a
  std::string key;
  int64_t number = 0;
  std::string text;
  int mode = 0;  // integer mode or average flag
};

// Records every registration and passes it on to the statistics module.
class Recorder : public ITaskStatRegistrar {
 public:
  void Text(uint32_t id, const std::string& key, const std::string& value) override {
    calls.push_back({'t', key, 0, value, 0});
    DefaultTaskStatRegistrar().Text(id, key, value);
  }
  void Int(uint32_t id, const std::string& key, int64_t value, int mode) override {
    calls.push_back({'i', key, value, "", mode});
    DefaultTaskStatRegistrar().Int(id, key, value, mode);
  }
  void Avg(uint32_t id, const std::string& key, uint64_t value, int flag) override {
    calls.push_back({'a', key, static_cast<int64_t>(value), "", flag});
    DefaultTaskStatRegistrar().Avg(id, key, value, flag);
  }
  void InitExt(uint32_t id) override {
    calls.push_back({'x', "", 0, "", 0});
    DefaultTaskStatRegistrar().InitExt(id);
  }
  std::vector<Call> calls;
};

struct Sender : qjdownloadlib::IStatReportSender {
  void OnStatReport(const qjdownloadlib::StatReport& r) override { report = r; }
  qjdownloadlib::StatReport report;
};

class RegistrationTest : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    stats_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    stats_->SetReportSender(&sender_);
    permission_ = SingletonEx<PermissionCtrl>::CreateInstance();
    in_.reportId = stats_->GenerateReportId("P2spTask");
    stats_->StartEvent(in_.reportId);
    in_.appSeqId = 42;
    in_.modeName = "new";
    in_.statusName = "downloading";
    in_.originUrl = "http://user:secret@example.com:8080/a/file.bin?x=1";
    in_.refUrl = "http://ref:pw@example.com/page?token=abc#top";
    in_.fileName = "file.bin";
    in_.traceId = "trace";
    in_.controlStrategy = "cs";
    in_.taskOrigin = "origin";
    in_.allowUseResourceTypes = 255;
    in_.taskType = 1;
    in_.prefetch = true;
    in_.dataFileMode = 2;
    in_.dnsInterfaceFlag = 1;
    in_.taskDnsInterfaceFlag = 1;
    in_.originUrlChanged = true;
    in_.urlProcessSwitch = true;
    in_.pendingTexts = &pendingTexts_;
    in_.pendingInts = &pendingInts_;
    in_.reportBssid = [](const std::string& b) { return "H(" + b + ")"; };
    in_.congestionDuration = [] { return uint64_t{777}; };
  }
  void TearDown() override {
    QSDNWrapper::SetSupport(false);
    SingletonEx<PermissionCtrl>::DestroyInstance();
    stats_->SetReportSender(nullptr);
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    DispatchFixture::TearDown();
  }
  // Registers, then ends the report and returns its values.
  std::map<std::string, StatValue> Register() {
    InitP2spTaskStatData(in_, state_, recorder_);
    stats_->StopEvent(in_.reportId);
    return sender_.report.values;
  }
  static int64_t Number(const std::map<std::string, StatValue>& v, const std::string& key) {
    auto it = v.find(key);
    if (it == v.end()) return -12345;
    if (auto* s = std::get_if<int64_t>(&it->second)) return *s;
    if (auto* u = std::get_if<uint64_t>(&it->second)) return static_cast<int64_t>(*u);
    return -54321;
  }
  static std::string Text(const std::map<std::string, StatValue>& v, const std::string& key) {
    auto it = v.find(key);
    if (it == v.end()) return "<missing>";
    auto* s = std::get_if<std::string>(&it->second);
    return s != nullptr ? *s : "<number>";
  }

  qjdownloadlib::TaskStatModule* stats_ = nullptr;
  PermissionCtrl* permission_ = nullptr;
  Sender sender_;
  Recorder recorder_;
  P2spTaskStatInputs in_;
  P2spTaskStatState state_;
  std::map<std::string, std::string> pendingTexts_;
  std::map<std::string, int64_t> pendingInts_;
};

TEST_F(RegistrationTest, EveryKeyWithItsKindAndInitialValue) {
  QSDNWrapper::SetSupport(true);
  info_->SetWifiBssid("aa:bb");
  SetSetting("task", "uint32_low_speed_threshold", 300);
  const auto values = Register();
  EXPECT_TRUE(stats_->HasTaskStatExt(in_.reportId));

  // The registrations, in order, against the table.
  std::vector<std::string> expected;
  std::istringstream table(kP2spStatRegistrations);
  for (std::string line; std::getline(table, line);) expected.push_back(line);
  std::vector<std::string> got;
  for (const Call& c : recorder_.calls) {
    if (c.kind != 'x') got.push_back(std::string(1, c.kind) + " " + c.key);
  }
  EXPECT_EQ(got.size(), 412u);
  std::set<std::string> distinct;
  for (const Call& c : recorder_.calls) {
    if (c.kind != 'x') distinct.insert(c.key);
  }
  EXPECT_EQ(distinct.size(), 410u);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(values.size(), 410u);
  // The extension statistics come between the relay and BSSID groups.
  size_t ext = 0;
  while (recorder_.calls[ext].kind != 'x') ++ext;
  EXPECT_EQ(recorder_.calls[ext - 1].key, "RelayNatPeerBytes");
  EXPECT_EQ(recorder_.calls[ext + 1].key, "WifiBSSID");

  // Values other than 0 or the empty text.
  const std::map<std::string, int64_t> numbers = {
      {"AppSeqId", 42},
      {"ServerSwitch", 1},
      {"P2pSwitch", 1},
      {"DcdnSwitch", 1},
      {"AllowUseResourceTypes", 255},
      {"NetworkType", 11},
      {"TaskType", 1},
      {"PrefetchMode", 1},
      {"TaskSpeedInFirst5Sec", -1},
      {"LowSpeedThreshold", 300},
      {"TaskSpeedLimit", -1},
      {"DownloadSpeedLimit", -1},
      {"DataFileMode", 2},
      {"DNSInterfaceFlag", 1},
      {"TaskDNSInterfaceFlag", 1},
      {"OriginUrlChange", 1},
      {"TaskFinishCostMs", -1},
      {"PermissionLevel", 3},
      {"FMDisposeError", -1},
      {"RequeryUrlSwitch", 1},
      {"IPv6Switch", 1},
      {"DiscardPhubpeerPercent", 90},
      {"TaskStartTime", static_cast<int64_t>(pal_current_time_ms())},
      {"IsSupportQsdn", 1}};
  // "AveragePriorDispatcherSize" is seeded with 4194304 and has no sample yet: it reads 0.
  const std::map<std::string, std::string> texts = {
      {"Mode", "new"},
      {"Status", "downloading"},
      // Neither URL keeps its user information, query or fragment.
      {"Url", "http://example.com:8080/a/file.bin"},
      {"RefUrl", "http://example.com/page"},
      {"Filename", "file.bin"},
      {"TraceId", "trace"},
      {"ControlStrategy", "cs"},
      {"PhubDeltaCount", "0"},
      {"Seconds", "0"},
      {"DcdnHasQuery", "0"},
      {"DcdnQueryCost", "0"},
      {"DcdnQueryReturnCode", "0"},
      {"DcdnDeltaCount", "0"},
      {"TaskOrigin", "origin"},
      {"TokenVerifyFail", "-"},
      {"OriginResourceServerIpAddress", "0"},
      {"WifiBSSID", "H(aa:bb)"}};
  for (const std::string& line : expected) {
    const char kind = line[0];
    const std::string key = line.substr(2);
    if (kind == 't') {
      auto it = texts.find(key);
      EXPECT_EQ(Text(values, key), it != texts.end() ? it->second : "") << key;
    } else {
      auto it = numbers.find(key);
      EXPECT_EQ(Number(values, key), it != numbers.end() ? it->second : 0) << key;
    }
  }
  EXPECT_EQ(Text(values, "AccTokenPayload"), "");
  EXPECT_EQ(state_.lowSpeedThreshold, 300u);
  EXPECT_EQ(state_.bssid, "aa:bb");
  EXPECT_EQ(state_.congestionDurationAtStart, 777u);
  // Averages carry their flags: UploadSpeed counts its 0 as a sample.
  for (const Call& c : recorder_.calls) {
    if (c.kind == 'a') {
      EXPECT_EQ(c.mode, c.key == "UploadSpeed" ? 0 : 1) << c.key;
    }
    if (c.kind == 'i') {
      const bool modeOne = c.key == "AbandonDcdnResCount" || c.key == "P2pResourceIsNatedNum" ||
                           c.key == "P2pResourceIsNotNatedNum" || c.key == "CheckBcidCorrectCount";
      EXPECT_EQ(c.mode, modeOne ? 1 : 0) << c.key;
    }
  }
}

TEST_F(RegistrationTest, ReportIdZeroRegistersNothing) {
  SLogCapture log;
  SetSetting("task", "uint32_low_speed_threshold", 300);
  in_.reportId = 0;
  InitP2spTaskStatData(in_, state_, recorder_);
  EXPECT_TRUE(recorder_.calls.empty());
  EXPECT_EQ(state_.lowSpeedThreshold, 100u);
  EXPECT_EQ(log.Count("m_reportId=0, task_stat disabled."), 1);
}

TEST_F(RegistrationTest, WithoutQsdnOrBssidTheGroupsShrink) {
  const auto values = Register();
  EXPECT_EQ(recorder_.calls.size(), 412u - 30u - 1u + 1u);  // + the extension call
  EXPECT_EQ(Number(values, "IsSupportQsdn"), 0);
  EXPECT_EQ(values.count("QsdnSwitch"), 0u);
  EXPECT_EQ(Text(values, "WifiBSSID"), "");
}

TEST_F(RegistrationTest, PendingValuesAndModeOneKeys) {
  pendingInts_["ErrorCode"] = 112;
  pendingInts_["TaskStartTime"] = 5;
  pendingTexts_["ExtraNote"] = "n";
  stats_->AddTaskStatInfo(in_.reportId, "AbandonDcdnResCount", int64_t{4}, 0);
  stats_->AddTaskStatInfo(in_.reportId, "CheckBcidCorrectCount", int64_t{2}, 0);
  stats_->AddTaskStatInfo(in_.reportId, "SessionNum", int64_t{9}, 0);
  const auto values = Register();
  EXPECT_EQ(Number(values, "ErrorCode"), 112);
  EXPECT_EQ(Number(values, "TaskStartTime"), static_cast<int64_t>(pal_current_time_ms()));
  EXPECT_EQ(Text(values, "ExtraNote"), "n");
  EXPECT_TRUE(pendingInts_.empty());
  EXPECT_TRUE(pendingTexts_.empty());
  EXPECT_EQ(Number(values, "AbandonDcdnResCount"), 4);
  EXPECT_EQ(Number(values, "CheckBcidCorrectCount"), 2);
  EXPECT_EQ(Number(values, "P2pResourceIsNatedNum"), 0);
  EXPECT_EQ(Number(values, "SessionNum"), 0);
}

// The module takes a registration's groups in one go each; the record ends
// as the registrations one call at a time leave it, the second time (the
// groups' order known) as the first.
TEST_F(RegistrationTest, TheModuleTakesTheGroupsAsTheCallsOneByOneWould) {
  QSDNWrapper::SetSupport(true);
  info_->SetWifiBssid("aa:bb");
  auto registered = [&](bool oneByOne) {
    const uint32_t id = stats_->GenerateReportId("P2spTask");
    stats_->StartEvent(id);
    stats_->AddTaskStatInfo(id, "AbandonDcdnResCount", int64_t{4}, 0);
    stats_->AddTaskStatInfo(id, "FileSize", int64_t{77}, 0);
    stats_->AddTaskStatAvgValue(id, "UploadSpeed", 30, 0);
    pendingInts_["ErrorCode"] = 112;
    pendingTexts_["Url"] = "pending";
    P2spTaskStatInputs in = in_;
    in.reportId = id;
    Recorder recorder;
    InitP2spTaskStatData(
        in, state_,
        oneByOne ? static_cast<ITaskStatRegistrar&>(recorder) : DefaultTaskStatRegistrar());
    stats_->StopEvent(id);
    EXPECT_EQ(oneByOne, !recorder.calls.empty());
    return sender_.report;
  };
  const qjdownloadlib::StatReport calls = registered(true);
  for (int round = 0; round < 2; ++round) {
    const qjdownloadlib::StatReport seeds = registered(false);
    EXPECT_EQ(seeds.values, calls.values) << round;
    EXPECT_EQ(seeds.extData, calls.extData) << round;
  }
  EXPECT_GT(calls.values.size(), 300u);
}

TEST_F(RegistrationTest, RegulationCountersStartNegated) {
  SetSetting("download_dispacher", "bool_unify_global_flow_switch", true);
  GlobalFlowRegulation* regulation = SingletonEx<GlobalFlowRegulation>::CreateInstance();
  regulation->OnNewTaskCreated(&in_, 1);
  FlowRegulationGroup* group = regulation->Group(1);
  ASSERT_NE(group, nullptr);
  group->m_improveCount = 3;
  group->m_stableCount = 4;
  group->m_stableEnterCount = 1;
  group->m_passCount = 2;
  group->m_info.target = 5000;
  in_.task = &in_;
  const auto values = Register();
  EXPECT_EQ(Number(values, "UnifyImproveSeconds"), -3);
  EXPECT_EQ(Number(values, "UnifyStableSeconds"), -4);
  EXPECT_EQ(Number(values, "UnifyStableEnter"), -1);
  EXPECT_EQ(Number(values, "UnifyPassSeconds"), -2);
  EXPECT_EQ(Number(values, "UnifyTarget"), 5000);
  EXPECT_EQ(Number(values, "UnifyGlobalFlow"), 1);
  EXPECT_EQ(Number(values, "UnifyFlowRegulationSwitch"), 1);
  SingletonEx<GlobalFlowRegulation>::DestroyInstance();
}

}  // namespace
