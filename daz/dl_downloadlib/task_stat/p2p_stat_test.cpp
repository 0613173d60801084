#include "task_stat/p2p_stat.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data_pipe/p2p_ptl_module.h"
#include "ptl/ptl_global_stat.h"
#include "qj_stat/stat_channel_test_util.h"
#include "qj_stat/stat_test_channel.h"
#include "qsdn/qsdn_wrapper.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/upload_module_state.h"
#include "bandwidth_evaluator/bandwidth_evaluator.h"
#include "utility/pal_socket.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/fs_test_util.h"
#include "utility/timer_thread_test_util.h"

namespace {

// Items of an ext-data text in order.
std::vector<std::pair<std::string, std::string>> Items(const std::string& t) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t at = 0; at < t.size();) {
    size_t comma = t.find(',', at);
    if (comma == std::string::npos) comma = t.size();
    const std::string item = t.substr(at, comma - at);
    const size_t eq = item.find('=');
    out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    at = comma + 1;
  }
  return out;
}

// A transport whose requests the test answers.
class FakeTransport : public PTLInstance {
 public:
  bool RequestGlobalStat(GlobalStatCallback callback, void* user) override {
    ++requests;
    return PTLInstance::RequestGlobalStat(callback, user);
  }
  void Answer(PtlGlobalStat* record) { m_statCallback(this, record, m_statUser); }
  int requests = 0;
};

// A peer pipe of the bandwidth evaluator: opens at once and stays silent.
class ProbePipe : public P2pDataPipe {
 public:
  explicit ProbePipe(const DataPipeContext& c)
      : P2pDataPipe(c.memoryManager, c.memoryFree, c.writeData) {}
  DATA_PIPE_TYPE GetPipeType() const override { return DATA_PIPE_TYPE(3); }
  int Close() override { return 0; }
  int SubOpen() override {
    m_state = DPS_CONNECTING;
    return 0;
  }
  int SubChangeRanges(const RangeQueue*) override { return 0; }
  int UncompleteRanges(range*) override { return 0; }
  int RecvedRanges(RangeQueue*) override { return 0; }
  int RequestBWInfo() override { return 0; }
};

class P2pStatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    module_->SetStatKey(channel_.handle());
    stat_ = SingletonEx<P2pStat>::CreateInstance();
    ptl_ = SingletonEx<P2PPTLModule>::CreateInstance();
  }
  void TearDown() override {
    ptl_->SetInstance(nullptr);
    SingletonEx<P2PPTLModule>::DestroyInstance();
    SingletonEx<P2pStat>::DestroyInstance();
    module_->SetStatKey(0);
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    QSDNWrapper::SetSupport(false);
    UploadModuleState::SetUploadSwitch(false);
    UploadModuleState::SetOpenState(1);
  }
  // The "SdkP2pStat" events recorded so far, as key/value maps.
  std::vector<std::map<std::string, std::string>> Reports() {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& e : channel_.Events()) {
      std::map<std::string, std::string> m;
      for (const auto& [k, v] : Items(e.extData)) m[k] = v;
      out.push_back(m);
    }
    return out;
  }
  // A report now: from the 0 ms timer the report schedules.
  void ReportNow() {
    stat_->Report(false);
    driver_.Advance(0);
  }
  static PtlGlobalStat* Record(uint32_t counter) {
    PtlGlobalStat* r = PtlGlobalStatCreate();
    for (int b = 1; b < 6; ++b)
      for (uint32_t f = 1; f <= kPtlBlockSizes[b]; ++f)
        PtlField(r, b, static_cast<int>(f)) = counter;
    // Super-node responses below requests, successes below responses.
    for (int b : {4, 5}) {
      PtlField(r, b, 2) = counter + 30;
      PtlField(r, b, 3) = counter + 20;
      PtlField(r, b, 4) = counter + 10;
      PtlField(r, b, 5) = counter + 4;
      PtlField(r, b, 6) = counter;
    }
    return r;
  }

  PalManualClock clock_{1000000};
  ScopedPalClock use_clock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  ScopedTimerThread thread_{&driver_};
  qjstat_test::TestChannel channel_{{"SdkP2pStat"}};
  qjdownloadlib::TaskStatModule* module_ = nullptr;
  P2pStat* stat_ = nullptr;
  P2PPTLModule* ptl_ = nullptr;
};

TEST_F(P2pStatTest, RegistrationWritesTheFixedKeys) {
  struct Case {
    bool qsdn, upload;
    int32_t openState;
    size_t ints;
  };
  for (const Case& c : {Case{false, false, 1, 153 + 40 + 1}, Case{true, true, 0, 153 + 40 + 10}}) {
    QSDNWrapper::SetSupport(c.qsdn);
    UploadModuleState::SetUploadSwitch(c.upload);
    UploadModuleState::SetOpenState(c.openState);
    P2pStat fresh;
    fresh.Init();
    EXPECT_EQ(fresh.IntStats().size(), c.ints);
    EXPECT_EQ(fresh.TextStats().size(), 15u);
    std::map<std::string, int64_t> nonZero;
    for (const auto& [key, value] : fresh.IntStats())
      if (value != 0) nonZero[key] = value;
    std::map<std::string, int64_t> expected = {{"IPv6Switch", 1}};
    if (c.qsdn) expected["IsSupportQsdn"] = 1;
    if (c.upload) expected["UploadSwitch"] = 1;
    if (c.openState == 0) expected["UploadOpened"] = 1;
    EXPECT_EQ(nonZero, expected);
    for (const auto& [key, value] : fresh.TextStats()) EXPECT_EQ(value, "") << key;
    fresh.UnInit();
  }
}

TEST_F(P2pStatTest, StopReportsComeAPeriodAfterTheLastAndAtLeastTenSecondsLater) {
  stat_->Init();
  stat_->OnTaskCreate();
  const uint64_t lastReport = static_cast<uint64_t>(clock_.NowMs());
  stat_->OnAllTaskRelease();  // no pipe open: a report on the next turn
  driver_.Advance(0);
  ASSERT_EQ(Reports().size(), 1u);
  stat_->OnTaskCreate();

  clock_.AdvanceMs(60000);
  stat_->OnTaskStop();
  stat_->OnTaskStop();  // the second stop changes nothing
  driver_.Advance(539999);
  EXPECT_EQ(Reports().size(), 1u);
  driver_.Advance(1);
  EXPECT_EQ(Reports().size(), 2u) << "540 s after the stop";
  EXPECT_EQ(static_cast<uint64_t>(clock_.NowMs()), lastReport + 600000);

  clock_.AdvanceMs(595000);
  stat_->OnTaskStop();
  driver_.Advance(9999);
  EXPECT_EQ(Reports().size(), 2u);
  driver_.Advance(1);
  EXPECT_EQ(Reports().size(), 3u) << "10 s after a stop late in the period";

  // A release while a stop report waits brings it forward.
  stat_->OnTaskStop();
  stat_->OnAllTaskRelease();
  driver_.Advance(0);
  EXPECT_EQ(Reports().size(), 4u);
  EXPECT_EQ(stat_->DelayedReportTimer(), 0u);
}

TEST_F(P2pStatTest, UninitSoonAfterAReportDropsThePeriod) {
  stat_->Init();
  ReportNow();
  ASSERT_EQ(Reports().size(), 1u);
  stat_->AddStat("TotalFailPeerNum", 1, true);
  clock_.AdvanceMs(9000);
  stat_->UnInit();
  EXPECT_EQ(Reports().size(), 1u) << "within 10 s nothing is sent";

  stat_->Init();
  ReportNow();
  stat_->AddStat("TotalFailPeerNum", 1, true);
  clock_.AdvanceMs(11000);
  stat_->UnInit();
  ASSERT_EQ(Reports().size(), 3u);
  EXPECT_EQ(Reports()[2]["TotalFailPeerNum"], "1");
}

TEST_F(P2pStatTest, ErrorCodesAndPeerTypeTexts) {
  EXPECT_EQ(P2pStat::GatherErrorCode({{"a", 5}, {"b", 5}, {"c", 7}}), "5:2|7:1");
  EXPECT_EQ(P2pStat::GatherErrorCode({}), "");
  std::map<std::string, int32_t> twelve;
  for (int code = 1; code <= 12; ++code)
    for (int n = 0; n < (code <= 10 ? 2 : 1); ++n)
      twelve["r" + std::to_string(code) + "_" + std::to_string(n)] = code;
  EXPECT_EQ(P2pStat::GatherErrorCode(twelve), "1:2|2:2|3:2|4:2|5:2|6:2|7:2|8:2|9:2|10:2");

  stat_->Init();
  stat_->OnTaskCreate();  // keeps the pipe closes from reporting
  for (int i = 0; i < 5; ++i) {
    const std::string res = "peer" + std::to_string(i);
    stat_->StartResStat(res);
    stat_->StartPipeStat(10 + i, res);
    stat_->AddPipePeerTypeStat(10 + i, 1, i < 2);
    if (i == 0) stat_->AddPipePeerTypeStat(10, 1, false);  // a success stays
    stat_->StopPipeStat(10 + i);
    stat_->StopResStat(res);
  }
  stat_->StartResStat("peer9");
  stat_->StartPipeStat(99, "peer9");
  stat_->AddPipePeerTypeStat(99, 3, false);
  stat_->StopPipeStat(99);
  stat_->StopResStat("peer9");
  ReportNow();
  EXPECT_EQ(stat_->GetStatPeerTypeStr(), "Success1=2,Connect1=5,Success3=0,Connect3=1");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0]["StatPeerType"],
            "Success1%3D2%2CConnect1%3D5%2CSuccess3%3D0%2CConnect3%3D1");
  ReportNow();
  EXPECT_EQ(Reports()[1]["StatPeerType"], "null") << "nothing merged in this period";
}

TEST_F(P2pStatTest, OnceAndSummedCountersPerResource) {
  stat_->Init();
  stat_->OnTaskCreate();
  stat_->StartResStat("a");
  stat_->StartResStat("b");
  stat_->StartPipeStat(1, "a");
  stat_->StartPipeStat(2, "a");
  stat_->StartPipeStat(3, "b");
  stat_->StartPipeStat(4, "unknown");  // no record: not counted
  for (uint64_t pipe : {1, 2, 3, 4}) {
    stat_->AddPipeStat(pipe, "TotalConnectPeerNum", 1, true);
    stat_->AddPipeStat(pipe, "P2pConnectTotalNum", 1, false, 77);
  }
  stat_->AddResErrorStat("a", 5, true);
  stat_->AddResErrorStat("b", 9, false);
  stat_->AddP2pHandShakeErrorStat(112, 77);
  stat_->AddStat("P2pHandshakeCost", 30, false, 77, false);
  stat_->AddStat("P2pHandshakeCost", 20, false, 77, false);
  ReportNow();
  auto r = Reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["TotalConnectPeerNum"], "0") << "open resources wait for a later period";
  EXPECT_EQ(r[0]["IPv4ResConnErr"], "5%3A1");
  EXPECT_EQ(r[0]["IPv6ResConnErr"], "9%3A1");
  EXPECT_EQ(r[0]["HandShakeErrCode_112"], "1");
  EXPECT_EQ(r[0]["P2pHandshakeCost"], "20");

  for (uint64_t pipe : {1, 2, 3}) stat_->StopPipeStat(pipe);
  stat_->StopResStat("a");
  stat_->StopResStat("b");
  ReportNow();
  r = Reports();
  EXPECT_EQ(r[1]["TotalConnectPeerNum"], "2") << "once per resource: a and b";
  EXPECT_EQ(r[1]["P2pConnectTotalNum"], "3");
  EXPECT_EQ(r[1]["IPv4ResConnErr"], "null");

  const auto perTask = stat_->GetStatCount(77);
  EXPECT_EQ(perTask.at("P2pConnectTotalNum"), 4) << "the task's copy counts every pipe";
  EXPECT_EQ(perTask.at("HandShakeErrCode_112"), 1);
  EXPECT_EQ(perTask.at("P2pHandshakeCost"), 20);
  stat_->ClearStat(77);
  EXPECT_TRUE(stat_->GetStatCount(77).empty());
  EXPECT_TRUE(stat_->GetStatString(78).empty());
}

TEST_F(P2pStatTest, HandshakeErrorsProcessWideOnlyInThatForm) {
  qjdownloadlib::TaskStatForm form;
  form.handshakeErrorsProcessWide = true;
  qjdownloadlib::SetTaskStatForm(form);
  stat_->Init();
  stat_->OnTaskCreate();
  stat_->AddP2pHandShakeErrorStat(112, 77);
  qjdownloadlib::SetTaskStatForm({});
  ReportNow();
  auto r = Reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["HandShakeErrCode_112"], "1");
  EXPECT_EQ(stat_->GetStatCount(77).count("HandShakeErrCode_112"), 0u);
}

TEST_F(P2pStatTest, EventTextIntegersInByteOrderThenTexts) {
  stat_->Init();
  stat_->AddStat("aLower", 1, false);
  stat_->AddStat("ZZText", std::string("v"));
  ReportNow();
  const auto events = channel_.Events();
  ASSERT_EQ(events.size(), 1u);
  const auto items = Items(events[0].extData);
  const std::set<std::string> texts = {
      "LocalIP",        "LocalIPv6",        "NatCheckServerIP", "NatCheckExternalIP",
      "UPnPExternalIP", "UPnPLocalIP",      "PingServerIP",     "PingServerExternalIP",
      "NatServerIp",    "PingSNExternalIP", "IPv6NatServerIp",  "IPv6PingSNExternalIP",
      "StatPeerType",   "IPv4ResConnErr",   "IPv6ResConnErr",   "ZZText"};
  std::vector<std::string> intKeys, textKeys, tail;
  for (const auto& [k, v] : items) {
    if (k == "StrategyName" || k == "UserId" || k == "VipType" || k == "NetType") {
      tail.push_back(k);
    } else {
      ASSERT_TRUE(tail.empty()) << k << " after the tail";
      (texts.count(k) != 0 ? textKeys : intKeys).push_back(k);
      if (texts.count(k) == 0) {
        ASSERT_TRUE(textKeys.empty()) << k << " after a text";
      }
    }
  }
  EXPECT_TRUE(std::is_sorted(intKeys.begin(), intKeys.end()));
  EXPECT_TRUE(std::is_sorted(textKeys.begin(), textKeys.end()));
  EXPECT_EQ(intKeys.size(), 153u + 40 + 1 + 1);
  EXPECT_EQ(textKeys.size(), 16u);
  EXPECT_EQ(tail, (std::vector<std::string>{"StrategyName", "UserId", "VipType", "NetType"}));
}

TEST_F(P2pStatTest, SwitchOffSendsNothingButStartsANewPeriod) {
  auto* setting = SingletonEx<Setting>::CreateInstance();
  Json::Value doc;
  doc["content"]["P2P"]["p2p_stat_switch"] = false;
  setting->SetDocument(doc);
  stat_->Init();
  stat_->AddStat("TotalFailPeerNum", 4, true);
  ReportNow();
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(stat_->IntStats().at("TotalFailPeerNum"), 0);
  SingletonEx<Setting>::DestroyInstance();
}

TEST_F(P2pStatTest, TransportRecordsAddTheirIncrease) {
  stat_->Init();
  stat_->OnTaskCreate();
  FakeTransport transport;
  ptl_->SetInstance(&transport);
  stat_->OnTaskStop();
  ASSERT_EQ(transport.requests, 1);
  transport.Answer(Record(100));  // first record: taken whole
  EXPECT_EQ(stat_->IntStats().at("NatCheckCount"), 100);
  EXPECT_EQ(stat_->IntStats().at("GetMySnCount"), 130);
  EXPECT_EQ(stat_->IntStats().at("GetMySnTimeoutCount"), 10);
  EXPECT_EQ(stat_->IntStats().at("GetMySnRespFailed"), 10);
  EXPECT_EQ(stat_->IntStats().at("PingSnFailed"), 4);
  const auto before = stat_->IntStats();
  stat_->UpdatePtlGlobalStat(Record(105));
  const std::set<std::string> derived = {
      "GetMySnRespFailed",     "GetMySnTimeoutCount",     "PingSnFailed",
      "IPv6GetMySnRespFailed", "IPv6GetMySnTimeoutCount", "IPv6PingSnFailed"};
  const std::set<std::string> noncumulant = {"NatCheckServerPort", "NatType",     "NatServerPort",
                                             "IPv6NatServerPort",  "IsPrivateIP", "IsMultiNat",
                                             "IPv6Switch"};
  int counters = 0;
  for (const auto& [key, value] : stat_->IntStats()) {
    const int64_t increase = value - before.at(key);
    if (derived.count(key) != 0) {
      EXPECT_EQ(increase, 0) << key;
    } else if (noncumulant.count(key) != 0) {
      continue;
    } else if (increase != 0) {
      EXPECT_EQ(increase, 5) << key;
      ++counters;
    }
  }
  EXPECT_EQ(counters, 9 + 5 + 3 + 2 * 6);
  EXPECT_EQ(stat_->IntStats().at("NatType"), 105) << "the latest record's value";

  // A restarted transport counts from 0 again: its first record is new.
  stat_->UpdatePtlGlobalStat(Record(2));
  EXPECT_EQ(stat_->IntStats().at("NatCheckCount"), 105 + 2);
  stat_->UpdatePtlGlobalStat(Record(3));
  EXPECT_EQ(stat_->IntStats().at("NatCheckCount"), 105 + 3);

  // A report keeps the addresses of the held record for the new period.
  ReportNow();
  EXPECT_EQ(stat_->IntStats().at("NatCheckCount"), 0);
  EXPECT_EQ(stat_->IntStats().at("NatType"), 3);
}

TEST_F(P2pStatTest, PrivateAddressAndNatLayers) {
  const uint32_t local = pal_inet_addr("192.168.1.2");
  const uint32_t pub = pal_inet_addr("203.0.113.9");
  const uint32_t other = pal_inet_addr("198.51.100.7");
  struct Case {
    const char* name;
    uint32_t local, gateway, sn, ping, nat;
    int64_t isPrivate, isMultiNat;
  };
  const Case cases[] = {
      {"no local address, no gateway", 0, 0, pub, pub, pub, 0, 0},
      {"local equals every view", local, 0, local, local, 0, 1, 0},
      {"all views 0", local, 0, 0, 0, 0, 1, 0},
      {"one view differs", local, 0, 0, pub, 0, 2, 0},
      {"gateway equals the views", local, pub, pub, pub, pub, 2, 1},
      {"gateway behind another", local, pub, other, 0, pub, 2, 2},
  };
  for (const Case& c : cases) {
    P2pStat* s = SingletonEx<P2pStat>::GetInstance();
    s->Init();
    PtlGlobalStat* r = PtlGlobalStatCreate();
    PtlField(r, 0, 1) = c.local;
    PtlField(r, 2, 6) = c.gateway;
    PtlField(r, 4, 16) = c.sn;
    PtlField(r, 3, 5) = c.ping;
    PtlField(r, 1, 12) = c.nat;
    P2pStat::UpdatePtlGlobalStatForNoncumulant(r);
    EXPECT_EQ(s->IntStats().at("IsPrivateIP"), c.isPrivate) << c.name;
    EXPECT_EQ(s->IntStats().at("IsMultiNat"), c.isMultiNat) << c.name;
    EXPECT_EQ(s->IntStats().at("IPv6Switch"), 1);
    EXPECT_EQ(s->TextStats().at("LocalIP"), c.local == local ? "192.168.1.2" : "0.0.0.0") << c.name;
    PtlGlobalStatDestroy(r);
  }
}

// The bandwidth evaluator's pipes are its own measurement traffic, not the
// tasks' peers: neither its current pipe nor one it has moved on from
// touches a resource record, yet a counter that names a report id still
// reaches that task's copy.
TEST_F(P2pStatTest, ProbingPipesChangeNoRecordButTheirReportIdsMap) {
  BandWidthEvaluator* bwe = SingletonEx<BandWidthEvaluator>::CreateInstance();
  ASSERT_NE(bwe, nullptr);
  bwe->m_pipeFactory = [](IResource*, IDataPipe** out, DataPipeContext context) {
    *out = new ProbePipe(context);
    return 0;
  };
  auto offer = [bwe](const char* peerId) {
    P2PResourceInfo info;
    info.peerId = peerId;
    info.dcdnPeerType = 11;
    return bwe->AddAvailableResInfo(&info, 2, "gcid-gcid-gcid-gcid-", 1000, "auth");
  };
  ASSERT_EQ(offer("probe00000000001"), 0);
  ASSERT_EQ(offer("probe00000000002"), 0);
  const uint64_t earlier = bwe->currentPipeId();
  bwe->currentPipe()->OnHandshakeSucc();
  driver_.Advance(2000);  // no answer: the evaluator moves on to the next candidate
  const uint64_t current = bwe->currentPipeId();
  ASSERT_NE(current, earlier);
  ASSERT_TRUE(bwe->IsBWEPipe(earlier));
  ASSERT_TRUE(bwe->IsBWEPipe(current));
  const uint64_t taskPipe = current + 1000;
  ASSERT_FALSE(bwe->IsBWEPipe(taskPipe));

  stat_->Init();
  stat_->OnTaskCreate();
  stat_->StartResStat("task-peer");
  stat_->StartResStat("probe-peer");
  struct Pipe {
    uint64_t id;
    const char* resource;
    bool success;  // probes claim success; the task's pipe does not
  };
  const Pipe pipes[] = {
      {earlier, "probe-peer", true}, {current, "probe-peer", true}, {taskPipe, "task-peer", false}};
  for (const Pipe& p : pipes) {
    stat_->StartPipeStat(p.id, p.resource);
    stat_->AddPipeStat(p.id, "TotalConnectPeerNum", 1, true);
    stat_->AddPipeStat(p.id, "P2pConnectTotalNum", 1, false, 77);
    stat_->AddPipeStat(p.id, "P2pConnectSuccessNum", 4, false);
    stat_->AddPipePeerTypeStat(p.id, 1, p.success);
  }
  EXPECT_EQ(stat_->ResStatRefs("probe-peer"), 1) << "no probing pipe joined its record";
  EXPECT_EQ(stat_->ResStatRefs("task-peer"), 2);
  // Stopping a probing pipe that never joined takes nothing off a record.
  stat_->StopPipeStat(earlier);
  stat_->StopPipeStat(current);
  EXPECT_EQ(stat_->ResStatRefs("probe-peer"), 1);
  EXPECT_EQ(stat_->ResStatRefs("task-peer"), 2);
  stat_->StopPipeStat(taskPipe);
  stat_->StopResStat("task-peer");
  stat_->StopResStat("probe-peer");
  ReportNow();
  auto r = Reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["TotalConnectPeerNum"], "1") << "only the task's peer connected";
  EXPECT_EQ(r[0]["P2pConnectTotalNum"], "1");
  EXPECT_EQ(r[0]["P2pConnectSuccessNum"], "4");
  EXPECT_EQ(r[0]["StatPeerType"], "Success1%3D0%2CConnect1%3D1");
  EXPECT_EQ(stat_->GetStatCount(77).at("P2pConnectTotalNum"), 3)
      << "the task's copy counts every pipe, probes too";
  stat_->ClearStat(77);
  SingletonEx<BandWidthEvaluator>::DestroyInstance();
}

// The report as a report server reads it: the python3 collector decodes the
// packet the channel appended to its outbox (no report host).
TEST(P2pStatOutboxTest, ReportDecodedFromTheOutbox) {
  fs_test::TempDir dir;
  qjstat_test::ChannelParams params(
      dir.path(), qjstat_test::ConfigXml(
                      "", 0, 2000, "<event index=\"10003\" key=\"SdkP2pStat\" priority=\"0\"/>"));
  uint64_t handle = 0;
  ASSERT_TRUE(qj_stat_init(&params.param, &handle));
  auto* module = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
  module->SetStatKey(handle);
  {
    P2pStat stat;  // no engine thread: the report runs at once
    stat.Init();
    stat.AddStat("TotalFailPeerNum", 3, true);
    stat.AddStat("LocalIP", std::string("10.0.0.1"));
    stat.Report(false);
  }
  const std::string outbox = dir.Sub("statstorage_v5.xml.outbox");
  std::vector<Json::Value> packets;
  for (int i = 0; i < 200 && packets.empty(); ++i) {  // bounded: 10 s
    qj_stat_realtime_report(handle);
    usleep(50000);
    packets = qjstat_test::DecodeOutbox(outbox);
  }
  module->SetStatKey(0);
  SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
  qj_stat_uninit(handle);
  ASSERT_EQ(packets.size(), 1u);
  ASSERT_EQ(packets[0]["events"].size(), 1u);
  EXPECT_EQ(packets[0]["events"][0]["index"].asUInt(), 10003u);
  const auto items = Items(packets[0]["events"][0]["ext"].asString());
  std::map<std::string, std::string> values(items.begin(), items.end());
  EXPECT_EQ(values["TotalFailPeerNum"], "3");
  EXPECT_EQ(values["LocalIP"], "10.0.0.1");
  EXPECT_EQ(values["IPv6Switch"], "1");
  // Integer keys in byte order, then the text keys.
  EXPECT_EQ(items.front().first, "DcdnConnPeerNum");
  const size_t firstText =
      std::find_if(items.begin(), items.end(),
                   [](const auto& kv) { return kv.first == "IPv4ResConnErr"; }) -
      items.begin();
  for (size_t i = 1; i < firstText; ++i) EXPECT_LT(items[i - 1].first, items[i].first);
  EXPECT_EQ(items[firstText - 1].first, "UploadXchokeSuccessNum");
}

TEST(PtlGlobalStatTest, SubtractsCountersAndKeepsTheOtherFields) {
  PtlGlobalStat* a = PtlGlobalStatCreate();
  PtlGlobalStat* b = PtlGlobalStatCreate();
  PtlField(a, 1, 1) = 3;
  PtlField(b, 1, 1) = 5;  // wraps
  PtlField(a, 1, 13) = 4;
  PtlField(b, 1, 13) = 9;
  PtlField(a, 0, 1) = 77;
  PtlGlobalStatSub(a, b, b);
  EXPECT_EQ(PtlField(b, 1, 1), 0xFFFFFFFEu);
  EXPECT_EQ(PtlField(b, 1, 13), 4u);
  EXPECT_EQ(PtlField(b, 0, 1), 77u);
  PtlGlobalStatSub(nullptr, a, b);
  PtlGlobalStatDestroy(a);
  PtlGlobalStatDestroy(b);
  PtlGlobalStatDestroy(nullptr);
}

}  // namespace
