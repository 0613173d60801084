#include "task_manager/download_lib.h"

#include <gtest/gtest.h>

#include "setting/external_setting.h"
#include "utility/task_data_memory.h"
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "cid_store/cid_store.h"
#include "data_checker/data_calculator.h"
#include "data_manager/asyn_file.h"
#include "download_dispatcher/dispatch_evaluator.h"
#include "download_dispatcher/global_download_dispatcher.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "utility/speed_manager.h"
#include "task_stat/strategy_pipe_stat.h"
#include "task_stat/task_stat_module.h"
#include "task_manager/qj_engine_test_util.h"
#include "bandwidth_evaluator/bandwidth_evaluator.h"
#include "bwe_http/bwe_http.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {

class DownloadLibTest : public QJEngineTest {};

// Whether QJ calls reach a running engine (an unknown task is 9104 there).
int32_t Probe() { return QJStartTask(1); }

TEST_F(DownloadLibTest, InitIsCountedAndOnlyTheLastUnInitStops) {
  EXPECT_EQ(Probe(), 9102);
  EXPECT_EQ(QJUnInit(), 9102);
  ASSERT_EQ(Start(), 9000);
  ASSERT_EQ(Start(), 9000);
  EXPECT_EQ(DownloadLib::Instance().RefCount(), 2);
  EXPECT_EQ(QJUnInit(), 9000);
  EXPECT_EQ(Probe(), 9104);
  EXPECT_EQ(QJUnInit(), 9000);
  EXPECT_EQ(Probe(), 9102);
  EXPECT_EQ(QJUnInit(), 9102);
  // A stopped engine starts again.
  ASSERT_EQ(Start(), 9000);
  EXPECT_EQ(Probe(), 9104);
}

TEST_F(DownloadLibTest, InitRefusesUnusableRecords) {
  EXPECT_EQ(QJInit(nullptr), 9112);
  const std::string huge(1048577, 'k');
  struct Case {
    const char* what;
    std::function<void(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM&)> spoil;
  } cases[] = {
      {"app key empty", [](auto& p) { p.nAppKeyLen = 0; }},
      {"app key null", [](auto& p) { p.szAppKey = nullptr; }},
      {"app name empty", [](auto& p) { p.nAppNameLen = 0; }},
      {"peer id empty", [](auto& p) { p.nPeerIdLen = 0; }},
      {"stat path empty", [](auto& p) { p.nStatSavePathLen = 0; }},
      {"stat cfg path empty", [](auto& p) { p.nStatCfgSavePathLen = 0; }},
      {"log path empty", [](auto& p) { p.nLogSavePathLen = 0; }},
      {"app key too long",
       [&](auto& p) {
         p.szAppKey = huge.c_str();
         p.nAppKeyLen = 1048577;
       }},
      {"app version too long",
       [&](auto& p) {
         p.szAppVersion = huge.c_str();
         p.nAppVersionLen = 1048577;
       }},
  };
  for (const Case& c : cases) {
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_.Param();
    c.spoil(p);
    EXPECT_EQ(QJInit(&p), 9112) << c.what;
    EXPECT_EQ(Probe(), 9102) << c.what;
  }
  // An app key of exactly 1 MiB is taken; the version and GUID may be empty.
  const std::string limit(1048576, 'k');
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_.Param();
  p.szAppKey = limit.c_str();
  p.nAppKeyLen = 1048576;
  p.nAppVersionLen = 0;
  p.nGuidLen = 0;
  EXPECT_EQ(QJInit(&p), 9000);
}

TEST_F(DownloadLibTest, HashThreadFailureIsStartUpError9117AndLeavesNothingRunning) {
  DownloadMainThread::Seams seams;
  seams.timerDriver = &driver_;
  seams.startHashThread = [] { return 120007; };
  DownloadMainThread::SetSeams(seams);
  EXPECT_EQ(Start(), 9117);
  EXPECT_EQ(Probe(), 9102);
  EXPECT_EQ(SingletonEx<OCFP>::GetInstance(), nullptr);
  EXPECT_EQ(SingletonEx<GlobalInfo>::GetInstance(), nullptr);
  DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
  SetUp();
  EXPECT_EQ(Start(), 9000);
  EXPECT_EQ(Probe(), 9104);
}

TEST_F(DownloadLibTest, StartUpBuildsTheEngineAndRegistersItsManagers) {
  ASSERT_EQ(Start(), 9000);
  EXPECT_NE(SingletonEx<OCFP>::GetInstance(), nullptr);
  GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetPeerid(), "PEER0001");
  EXPECT_EQ(DownloadLib::Instance().Run(
                [&] { return static_cast<int32_t>(info->GetDcdnMaxPipeCount()); }),
            0);
  Create();
  // The task count reaches the engine information through the task manager.
  EXPECT_EQ(DownloadLib::Instance().Run(
                [&] { return static_cast<int32_t>(info->GetDcdnMaxPipeCount()); }),
            400);
  std::string name;
  DownloadLib::Instance().Run([&] {
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    name = buf;
    return 9000;
  });
  EXPECT_EQ(name, "eng_main");
  EXPECT_EQ(log_.Calls().front(), "modules create");
  ASSERT_EQ(QJUnInit(), 9000);
  EXPECT_EQ(log_.Calls().back(), "modules destroy");
  EXPECT_EQ(SingletonEx<OCFP>::GetInstance(), nullptr);
}

// Without stand-ins the engine-wide modules are the idle forms; they and the
// base modules live exactly as long as the engine.
TEST_F(DownloadLibTest, BaseAndEngineWideModulesLiveWithTheEngine) {
  DownloadMainThread::Seams seams;
  seams.timerDriver = &driver_;
  DownloadMainThread::SetSeams(seams);
  auto alive = [] {
    return std::vector<bool>{SingletonEx<DispatchEvaluator>::GetInstance() != nullptr,
                             SingletonEx<GlobalFlowRegulation>::GetInstance() != nullptr,
                             SingletonEx<GlobalDownloadDispatcher>::GetInstance() != nullptr,
                             SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance() != nullptr,
                             SingletonEx<StrategyPipeStat>::GetInstance() != nullptr,
                             SingletonEx<SettingManager>::GetInstance() != nullptr,
                             SingletonEx<SpeedManager>::GetInstance() != nullptr,
                             SingletonEx<DataCalculatorThread>::GetInstance() != nullptr,
                             SingletonEx<BandWidthEvaluator>::GetInstance() != nullptr,
                             SingletonEx<BWEBasedHttp>::GetInstance() != nullptr,
                             SingletonEx<GlobalStatInfo>::GetInstance() != nullptr};
  };
  ASSERT_EQ(Start(), 9000);
  EXPECT_EQ(alive(), std::vector<bool>(11, true));
  // A new engine-wide limit reaches the regulation.
  EXPECT_EQ(QJSetSpeedLimit(1000, -1), 9000);
  ASSERT_EQ(QJUnInit(), 9000);
  EXPECT_EQ(alive(), std::vector<bool>(11, false));
}

// The local-resource store starts with the engine (its database opens in
// the statistics folder) and goes at shut-down.
TEST_F(DownloadLibTest, TheLocalResStoreLivesWithTheEngine) {
  DownloadMainThread::Seams seams;
  seams.timerDriver = &driver_;
  DownloadMainThread::SetSeams(seams);
  mkdir((dir_.path() + "/stat").c_str(), 0755);
  ASSERT_EQ(Start(), 9000);
  CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::GetInstance();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->IsInited());
  // The store is the engine thread's: it is asked there.
  bool opened = false;
  for (int i = 0; i < 2000 && !opened; ++i) {
    DownloadLib::Instance().RunOnTaskManager([&](TaskManager&) {
      opened = store->IsOpened();
      return 0;
    });
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(opened) << store->GetDBPath();
  ASSERT_EQ(QJUnInit(), 9000);
  EXPECT_EQ(SingletonEx<CidStoreDBManager>::GetInstance(), nullptr);
}

// The bandwidth estimate's API reaches the engine's probe: refused before
// start-up, argument checks, and a detection text without URLs refused by
// the probe itself so that a later start is still possible.
TEST_F(DownloadLibTest, BandwidthEstimateCallsReachTheProbe) {
  const std::string empty = "{\"detection_info\":{\"id\":\"d-1\",\"detection_urls\":[]}}";
  EXPECT_EQ(QJStartEstimateBandWidth(empty.c_str(), static_cast<int32_t>(empty.size()), 1000),
            9102);
  DownloadMainThread::Seams seams;
  seams.timerDriver = &driver_;
  DownloadMainThread::SetSeams(seams);
  ASSERT_EQ(Start(), 9000);
  EXPECT_EQ(QJStartEstimateBandWidth(nullptr, 10, 1000), 9112);
  EXPECT_EQ(QJGetEstimateBandWidthInfo(nullptr, nullptr), 9112);
  EXPECT_EQ(QJStartEstimateBandWidth(empty.c_str(), static_cast<int32_t>(empty.size()), 1000),
            9112);
  EXPECT_EQ(QJUpdateExternalSpeed(4096), 9000);
  ASSERT_EQ(QJUnInit(), 9000);
}

// A command the list refuses must not read as its preset success.
TEST_F(DownloadLibTest, RefusedCommandAnswers9102) {
  ASSERT_EQ(Start(), 9000);
  DownloadMainThread* thread = SingletonEx<DownloadMainThread>::GetInstance();
  ASSERT_EQ(DownloadLib::Instance().Run([thread] {
    thread->Commands().Close();
    return 9000;
  }),
            9000);
  bool ran = false;
  EXPECT_EQ(DownloadLib::Instance().Run([&] {
    ran = true;
    return 9000;
  }),
            9102);
  EXPECT_FALSE(ran);
  EXPECT_EQ(Probe(), 9102);
  EXPECT_EQ(QJUnInit(), 9000);
}

TEST_F(DownloadLibTest, CallersRacingTheLastUnInitAllReturn) {
  ASSERT_EQ(Start(), 9000);
  std::atomic<bool> go{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      for (int n = 0; n < 200; ++n) {
        int64_t speed = 0;
        const int32_t a = i % 2 == 0 ? QJStartTask(7) : QjGetMaxDownloadSpeed(&speed);
        const int32_t expected = i % 2 == 0 ? 9104 : 9000;
        if (a != expected && a != 9102) unexpected.fetch_add(1);
      }
    });
  }
  go.store(true);
  EXPECT_EQ(QJUnInit(), 9000);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(Probe(), 9102);
}

TEST_F(DownloadLibTest, TaskAppInfoCopiesByCapacity) {
  SDK_APP_INFO info{};
  EXPECT_EQ(QJGetTaskAppInfo(&info), 9102);
  ASSERT_EQ(Start(), 9000);
  char peer[9], key[1], name[1] = {'x'}, version[64];
  info.szPeerId = peer;
  info.nPeerIdLen = sizeof(peer);  // exactly the text and its NUL
  info.szAppKey = key;
  info.nAppKeyLen = sizeof(key);  // room for the NUL only
  info.szAppName = name;
  info.nAppNameLen = 0;  // nothing may be written
  info.szAppVersion = version;
  info.nAppVersionLen = sizeof(version);
  ASSERT_EQ(QJGetTaskAppInfo(&info), 9000);
  EXPECT_STREQ(peer, "PEER0001");
  EXPECT_EQ(info.nPeerIdLen, 8u);
  EXPECT_EQ(key[0], '\0');
  EXPECT_EQ(info.nAppKeyLen, 0u);
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(info.nAppNameLen, 0u);
  EXPECT_STREQ(version, "1.0");
  EXPECT_EQ(info.nAppVersionLen, 3u);
  EXPECT_EQ(info.nGuidLen, 0u);  // no buffer given
  EXPECT_EQ(QJGetTaskAppInfo(nullptr), 9112);
}

std::mutex g_watchLock;
std::vector<std::string> g_watched;
void Watch(const char* text, int length) {
  std::lock_guard<std::mutex> lock(g_watchLock);
  g_watched.emplace_back(text, static_cast<size_t>(length));
}

TEST_F(DownloadLibTest, WatchLogReceivesEngineLines) {
  {
    std::lock_guard<std::mutex> lock(g_watchLock);
    g_watched.clear();
  }
  EXPECT_EQ(QJWatchLog(&Watch), 9000);
  ASSERT_EQ(Start(), 9000);
  EXPECT_EQ(QJWatchLog(nullptr), 9000);
  std::lock_guard<std::mutex> lock(g_watchLock);
  bool started = false;
  for (const std::string& line : g_watched)
    started |= line.find("QJInit: engine started") != std::string::npos;
  EXPECT_TRUE(started);
}

TEST_F(DownloadLibTest, ReleaseLogArgumentsAndStartFailure) {
  const std::string path = dir_.path() + "/engine.log";
  TAG_SET_RELEASE_LOG_PARAM p{path.c_str(), static_cast<uint32_t>(path.size()), 1, 2};
  TAG_SET_RELEASE_LOG_PARAM noPath{nullptr, 4, 1, 2};
  TAG_SET_RELEASE_LOG_PARAM noLength{path.c_str(), 0, 1, 2};
  EXPECT_EQ(QJSetReleaseLog(1, nullptr), 9112);
  EXPECT_EQ(QJSetReleaseLog(1, &noPath), 9112);
  EXPECT_EQ(QJSetReleaseLog(1, &noLength), 9112);

  // A path below a regular file cannot be opened.
  const std::string file = dir_.path() + "/plain";
  std::ofstream(file) << "x";
  const std::string under = file + "/engine.log";
  TAG_SET_RELEASE_LOG_PARAM bad{under.c_str(), static_cast<uint32_t>(under.size()), 1, 2};
  EXPECT_EQ(QJSetReleaseLog(1, &bad), 9123);
  EXPECT_EQ(QJIsLogTurnOn(), 0);
  EXPECT_EQ(QJSetReleaseLog(0, nullptr), 9000);

  // The writer runs from a successful turn-on until the turn-off.
  EXPECT_EQ(QJSetReleaseLog(1, &p), 9000);
  EXPECT_EQ(QJIsLogTurnOn(), 1);
  EXPECT_EQ(QJSetReleaseLog(0, nullptr), 9000);
  EXPECT_EQ(QJIsLogTurnOn(), 0);
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
}

TEST_F(DownloadLibTest, VersionAndSettersNeedNoTask) {
  char version[64];
  EXPECT_EQ(QJGetVersion(version), 9000);
  EXPECT_STREQ(version, "5.1020.7310.4");
  EXPECT_EQ(QJSetUserId("u", 1), 9102);
  ASSERT_EQ(Start(), 9000);
  EXPECT_EQ(QJSetUserId(nullptr, 1), 9112);
  EXPECT_EQ(QJSetUserId("u", 0), 9112);
  EXPECT_EQ(QJSetVipType("vip", 3), 9000);
  EXPECT_EQ(QJNotifyWifiBSSID(nullptr, 0), 9112);
  EXPECT_EQ(QJSetTaskCfgPath("/tmp/cfg", 8), 9000);
  std::string cfg;
  DownloadLib::Instance().Run([&] {
    cfg = SingletonEx<GlobalInfo>::GetInstance()->GetTaskCfgPath();
    return 9000;
  });
  EXPECT_EQ(cfg, "/tmp/cfg/");
  EXPECT_EQ(QJSetLocalHostResolve(nullptr, 0, nullptr, 0), 9112);
}

// The framework library's facade commands: the ultimate-speed switch
// reaches the main thread's task memory pool, the global speed is read
// there, task commands name their task.
TEST_F(DownloadLibTest, UltimateSpeedGlobalSpeedAndTaskCommands) {
  DownloadLib& lib = DownloadLib::Instance();
  int64_t speed = -1;
  EXPECT_EQ(lib.GetGlobalDownloadSpeed(&speed), 9102);
  EXPECT_EQ(lib.EnterUltimateSpeed(1), 9102);
  ASSERT_EQ(Start(), 9000);
  EXPECT_EQ(lib.GetGlobalDownloadSpeed(nullptr), 9112);
  EXPECT_EQ(lib.GetGlobalDownloadSpeed(&speed), 9000);
  EXPECT_EQ(speed, 0);
  auto pool = [&] {
    int64_t capacity = -1;
    lib.Run([&] {  // after the posted command: commands run in order
      capacity = qj_get_thread_task_memory_manager()->GetSharePoolCapacity();
      return 9000;
    });
    return capacity;
  };
  EXPECT_EQ(lib.EnterUltimateSpeed(1), 9000);
  EXPECT_EQ(pool(), 200ll << 20);
  EXPECT_EQ(lib.EnterUltimateSpeed(0), 9000);
  EXPECT_EQ(pool(), 90ll << 20);
  EXPECT_EQ(lib.SetSubTaskConcurrency(987654, 3), 9104);
  EXPECT_EQ(lib.SetTaskOriginResNeedVerifyPeer(987654, nullptr), 9104);
  EXPECT_EQ(lib.SetCAFilePath(nullptr, nullptr), 9000);
}

// A host setting wins over the document's and is what the engine reads;
// refused arguments store nothing.
TEST_F(DownloadLibTest, ExternalSettingAndPlayOpenState) {
  EXPECT_EQ(QJSetExternalSetting("task", "x", "1"), 9102);
  ASSERT_EQ(Start(), 9000);
  struct Row {
    const char *domain, *key, *value;
    int32_t code;
  } rows[] = {{"task", "bool_token_assert_switch", "1", 9000},
              {"", "k", "v", 9112},
              {"task", "", "v", 9112},
              {nullptr, "k", "v", 9112},
              {"task", "k", nullptr, 9112}};
  for (const Row& r : rows) EXPECT_EQ(QJSetExternalSetting(r.domain, r.key, r.value), r.code);
  bool on = false, none = true;
  DownloadLib::Instance().Run([&] {
    ExternalSetting* external = SingletonEx<ExternalSetting>::GetInstance();
    on = external->GetBool("task", "bool_token_assert_switch", false);
    bool found = true;
    external->Get("", "k", found);
    none = !found;
    return 9000;
  });
  EXPECT_TRUE(on);
  EXPECT_TRUE(none);

  // Open, then closed; play type 2 does not count.
  struct Play {
    int32_t open, type;
    bool state;
  } plays[] = {{1, 1, true}, {0, 2, true}, {0, 1, false}};
  for (const Play& p : plays) {
    EXPECT_EQ(QJNotifyPlayOpenState(p.open, p.type), 9000);
    bool state = !p.state;
    DownloadLib::Instance().Run([&] {
      state = SingletonEx<GlobalInfo>::GetInstance()->GetPlayOpenState();
      return 9000;
    });
    EXPECT_EQ(state, p.state) << p.open << "/" << p.type;
  }
}

}  // namespace

// This engine build has no premium sources: the answer is 9123 whatever the
// engine's state, unless a host library installs its own.
TEST(DownloadLibPremiumTest, PremiumInformationIsNotOfThisBuild) {
  EXPECT_EQ(QJGetPremiumResInfo(1, 0, nullptr), 9123);
}
