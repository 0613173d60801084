#include "task/daz.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/daz_thread_helper.h"
#include "task/daz_internal.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "task/qj_fake_test_util.h"
#include "utility/slog_capture.h"

namespace {

struct InitTexts {
  std::string sys, pre = "/downloads", migrate = "/migrate", key = "key", name = "app",
                   version = "1.0", os = "Linux", peer = "peer-1", guid = "guid-1", data = "/data",
                   cfg = "/cfg", r1 = "r1", r2 = "r2";
};

daz_init_param MakeInit(const InitTexts& t) {
  daz_init_param p{};
  p.sys_path = DazView(t.sys);
  p.pre_download_path = DazView(t.pre);
  p.migrate_dst_path = DazView(t.migrate);
  p.auto_start = 1;
  p.app_key = DazView(t.key);
  p.app_name = DazView(t.name);
  p.app_version = DazView(t.version);
  p.os_name = DazView(t.os);
  p.peer_id = DazView(t.peer);
  p.guid = DazView(t.guid);
  p.data_dir = DazView(t.data);
  p.stat_cfg_dir = DazView(t.cfg);
  p.net_type = 5;
  p.reserved_text_1 = DazView(t.r1);
  p.reserved_text_2 = DazView(t.r2);
  p.reserved_value = 77;
  p.platform = 2;
  return p;
}

// Runs a function on the daz thread and waits.
void OnDaz(std::function<void()> fn) {
  g_dazThreadHelper.SEND(dazThreadHelper::MsgPtr(new dazFuncMsg(std::move(fn))), __FILE__,
                         __LINE__);
}

class DazApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QjFake::get().reset();
    daz_resetReleaseLogForTest();
    m_texts.sys = m_dir.path();
  }
  void TearDown() override { daz_uninit(); }
  int32_t Init() {
    daz_init_param p = MakeInit(m_texts);
    return daz_init(&p);
  }
  DazTempDir m_dir;
  InitTexts m_texts;
};

TEST_F(DazApiTest, InitHandsTheEngineItsRecordAndStartsTheManager) {
  ASSERT_EQ(0, Init());
  QjFake& f = QjFake::get();
  std::map<std::string, std::string> expected = {
      {"app_key", "key"},     {"app_name", "app"},      {"app_version", "1.0"},
      {"reserved", "<null>"}, {"peer_id", "peer-1"},    {"guid", "guid-1"},
      {"stat_dir", "/data"},  {"stat_cfg_dir", "/cfg"}, {"log_dir", "/data"}};
  EXPECT_EQ(expected, f.initTexts);
  EXPECT_EQ(9, f.initNetType);
  EXPECT_EQ(3, f.initPermission);
  EXPECT_EQ((std::vector<std::string>{"QJInit", "QJSetTaskStatusCallback",
                                      "QJSetTaskStatusInfoCallback", "QJNotifyNetWorkType 9"}),
            f.calls());
  EXPECT_TRUE(g_dazTaskMgr.isInit());
  EXPECT_EQ(m_dir.path(), g_dazTaskMgr.m_sysPath);
  EXPECT_EQ("/downloads", g_dazTaskMgr.m_preDownloadPath);
  EXPECT_EQ("/migrate", g_dazTaskMgr.m_migrateDstPath);
  EXPECT_TRUE(g_dazTaskMgr.m_autoStart);
  EXPECT_EQ("Linux", g_dazTaskMgr.m_osName);
  EXPECT_EQ("r1", g_dazTaskMgr.m_reserved1);
  EXPECT_EQ("r2", g_dazTaskMgr.m_reserved2);
  EXPECT_EQ(77u, g_dazTaskMgr.m_reservedValue);
  EXPECT_EQ(2, g_dazTaskMgr.m_platform);
  EXPECT_EQ(0, access(m_dir.file("daz_map.db").c_str(), F_OK));
  EXPECT_STREQ("5.1020.7310.4 - 5.1020.7rc", daz_version());

  SLogCapture log;
  EXPECT_EQ(-1, Init());  // second start: the first set-up stays
  EXPECT_EQ(1, log.Count("daz has inited"));
  EXPECT_EQ(2, f.initRefs);
  EXPECT_EQ(0, daz_uninit());
  EXPECT_FALSE(g_dazTaskMgr.isInit());
  EXPECT_FALSE(g_dazThreadHelper.isInit());
  EXPECT_EQ(1, f.count("QJUnInit"));
}

TEST_F(DazApiTest, InitRefusals) {
  SLogCapture log;
  EXPECT_EQ(-1, daz_init(nullptr));
  EXPECT_EQ(0, QjFake::get().count("QJInit"));

  QjFake::get().script("QJInit", QJ_API_PARAM_ERROR);
  EXPECT_EQ(-1, Init());
  EXPECT_EQ(1, log.Count("daz_main_init QJInit failed"));
  EXPECT_FALSE(g_dazTaskMgr.isInit());
  // The daz thread goes on; a later start tries the engine again.
  EXPECT_TRUE(g_dazThreadHelper.isInit());
  QjFake::get().script("QJInit", QJ_API_SUCCESS);
  EXPECT_EQ(0, Init());

  // From the daz thread (as from an event callback) nothing runs.
  int32_t inner = 0, innerUninit = 0;
  OnDaz([&] {
    inner = Init();
    innerUninit = daz_uninit();
  });
  EXPECT_EQ(-1, inner);
  EXPECT_EQ(-1, innerUninit);
  EXPECT_TRUE(g_dazTaskMgr.isInit());
}

// A store folder that does not exist: the start fails and takes back what
// it had set up (the engine's start, the manager), so nothing keeps running.
TEST_F(DazApiTest, InitWithAnUnusableStoreUndoesItsStart) {
  m_texts.sys = m_dir.path() + "/no/such/folder";
  SLogCapture log;
  EXPECT_EQ(-1, Init());
  EXPECT_EQ(1, log.Count("daz_main_init task manager init failed"));
  EXPECT_FALSE(g_dazTaskMgr.isInit());
  EXPECT_EQ(1, QjFake::get().count("QJUnInit"));
  EXPECT_EQ(0, QjFake::get().initRefs);
  EXPECT_NE(0, access((m_dir.path() + "/no").c_str(), F_OK));
  m_texts.sys = m_dir.path();
  EXPECT_EQ(0, Init());
  EXPECT_TRUE(g_dazTaskMgr.isInit());
}

TEST_F(DazApiTest, InitFailsWhenTheThreadCannotStart) {
  dazThreadHelper::failNextLoopInitForTest();
  EXPECT_EQ(-1, Init());
  EXPECT_EQ(0, QjFake::get().count("QJInit"));
}

TEST_F(DazApiTest, NetTypeMap) {
  const int32_t expected[] = {0, 1, 2, 3, 4, 9, 10, 11, 0, 0};
  for (int32_t t = 0; t <= 9; ++t) EXPECT_EQ(expected[t], daz_mapNetType(t)) << t;
  EXPECT_EQ(0, daz_mapNetType(-1));
  ASSERT_EQ(0, Init());
  EXPECT_EQ(0, daz_set_net_type(8));
  EXPECT_EQ(0, daz_set_net_type(7));
  OnDaz([] {});
  EXPECT_EQ(1, QjFake::get().count("QJNotifyNetWorkType 0"));
  EXPECT_EQ(1, QjFake::get().count("QJNotifyNetWorkType 11"));
}

TEST_F(DazApiTest, DirectCallCodeTables) {
  // Before start-up: -13 without an engine call.
  EXPECT_EQ(-13, daz_set_speed_limit(1, 2));
  EXPECT_EQ(-13, daz_set_download_buffersize(1, 1, 1));
  EXPECT_EQ(0, QjFake::get().count("QJSet"));
  ASSERT_EQ(0, Init());
  struct {
    int32_t engine;
    int32_t speed;
    int32_t buffer;
  } cases[] = {{9112, -1, -13}, {9000, 0, 0}, {9104, -13, -13}, {1, -13, -13}};
  for (auto& c : cases) {
    QjFake::get().script("QJSetSpeedLimit", c.engine);
    QjFake::get().script("QJSetDownloadBufferSize", c.engine);
    EXPECT_EQ(c.speed, daz_set_speed_limit(100, 200)) << c.engine;
    EXPECT_EQ(c.buffer, daz_set_download_buffersize(8, 4, 64)) << c.engine;
  }
  EXPECT_EQ(4, QjFake::get().count("QJSetSpeedLimit 100 200"));
  EXPECT_EQ(-1, daz_set_download_buffersize(-1, 0, 0));
  EXPECT_EQ(4, QjFake::get().count("QJSetDownloadBufferSize 8 4 64"));
  EXPECT_EQ(0u, daz_get_max_download_speed());
  QjFake::get().maxDownloadSpeedToReport = 12345;
  EXPECT_EQ(12345u, daz_get_max_download_speed());
  EXPECT_EQ(-1, daz_set_wifi_bssid(nullptr));
  EXPECT_EQ(-1, daz_set_wifi_bssid(""));
  QjFake::get().script("QJNotifyWifiBSSID", 9112);
  EXPECT_EQ(0, daz_set_wifi_bssid("aa:bb"));
  EXPECT_EQ(1, QjFake::get().count("QJNotifyWifiBSSID aa:bb"));
}

TEST_F(DazApiTest, SendFunctionsReportWhetherTheyRan) {
  // Not started: a send whose 0 means done must not claim it.
  EXPECT_EQ(-1, daz_set_min_available_size(5));
  EXPECT_EQ(-1, daz_set_migrate_dst_path("/m"));
  EXPECT_EQ(-1, daz_remove_migrate_dst_path());
  EXPECT_EQ(-1, daz_set_local_host_resolve("{}", 2, "f", 1));
  EXPECT_EQ(-1, daz_start_estimate_bandwidth("x", 1, 1));
  EXPECT_EQ(0, daz_set_user_info(1, 2));  // post: returns at once
  ASSERT_EQ(0, Init());

  EXPECT_EQ(0, daz_set_min_available_size(5));
  EXPECT_EQ(5u, g_dazTaskMgr.m_minAvailableSize);
  EXPECT_EQ(-25, daz_set_migrate_dst_path(""));
  EXPECT_EQ(-1, daz_set_migrate_dst_path(nullptr));
  EXPECT_EQ(0, daz_set_migrate_dst_path(std::string(1023, 'm').c_str()));
  EXPECT_EQ(std::string(1023, 'm'), g_dazTaskMgr.m_migrateDstPath);
  EXPECT_EQ(-25, daz_set_migrate_dst_path(std::string(1024, 'm').c_str()));
  EXPECT_EQ(0, daz_remove_migrate_dst_path());
  EXPECT_EQ("", g_dazTaskMgr.m_migrateDstPath);
  EXPECT_EQ(-1, daz_set_local_host_resolve(nullptr, 3, "f", 1));
  EXPECT_EQ(-1, daz_set_local_host_resolve("{}", 0, "f", 1));
  EXPECT_EQ(0, daz_set_local_host_resolve("{\"a\":1}xyz", 7, "fmtXX", 3));
  EXPECT_EQ("{\"a\":1}", g_dazTaskMgr.m_localHostJson);
  EXPECT_EQ("fmt", g_dazTaskMgr.m_localHostFormat);
  EXPECT_EQ(-1, daz_start_estimate_bandwidth("x", 0, 1));
  EXPECT_EQ(-1, daz_start_estimate_bandwidth("x", 1, 0));
  EXPECT_EQ(0, daz_start_estimate_bandwidth("detect", 3, 9));
  EXPECT_EQ("det", g_dazTaskMgr.m_bweDetection);

  EXPECT_EQ(0, daz_set_user_info(10, 20));
  EXPECT_EQ(0, daz_set_max_running_num(DAZ_FROM_TYPE_PLAY, 3));
  EXPECT_EQ(0, daz_set_max_group_sub_running_num(4));
  char suffixes[2][16] = {"MKV", "ExE"};
  daz_set_config_param config{};
  config.allow_all_resource = 1;
  config.suffix_count = 2;
  config.suffixes = suffixes;
  config.allow_type_3 = 1;
  EXPECT_EQ(0, daz_set_config(&config));
  OnDaz([] {});
  EXPECT_EQ(10, g_dazTaskMgr.m_userId);
  EXPECT_EQ(20, g_dazTaskMgr.m_vipType);
  EXPECT_EQ(3, g_dazTaskMgr.m_maxRunning[DAZ_FROM_TYPE_PLAY]);
  EXPECT_EQ(1, g_dazTaskMgr.m_autoStartOrStopCalls);
  EXPECT_EQ(4, g_dazTaskMgr.m_groupSubMaxRunning);
  EXPECT_EQ((std::set<std::string>{"mkv", "exe"}), g_dazTaskMgr.m_refusedSuffixes);
  EXPECT_EQ(1, g_dazTaskMgr.m_config.allow_type_3);
  config.suffix_count = 0;
  daz_set_config(&config);
  OnDaz([] {});
  EXPECT_TRUE(g_dazTaskMgr.m_refusedSuffixes.empty());
}

TEST_F(DazApiTest, ReleaseLogSwitch) {
  SLogCapture log;
  EXPECT_EQ(-1, daz_set_release_log(2, "/x", 2, 1, 1));
  EXPECT_EQ(-1, daz_set_release_log(1, nullptr, 2, 1, 1));
  EXPECT_EQ(-1, daz_set_release_log(1, "/x", 0, 1, 1));
  EXPECT_EQ(-1, daz_set_release_log(1, "/x", 1025, 1, 1));
  EXPECT_EQ(-1, daz_set_release_log(1, "/x", 2, 1, 1));  // not started: nothing ran
  EXPECT_FALSE(daz_isReleaseLogTurnOnForTest());
  ASSERT_EQ(0, Init());
  EXPECT_EQ(0, daz_set_release_log(0, nullptr, 0, 1, 1));
  EXPECT_EQ(1, log.Count("Already turn off release log"));
  EXPECT_EQ(0, daz_set_release_log(1, "/logs/a.logXYZ", 11, 1, 1));
  EXPECT_EQ(1, QjFake::get().count("QJSetReleaseLog 1 /logs/a.log 1 1"));
  EXPECT_TRUE(daz_isReleaseLogTurnOnForTest());
  EXPECT_EQ(0, daz_set_release_log(1, "/logs/b.log", 11, 1, 1));
  EXPECT_EQ(1, log.Count("Already turn on release log"));
  EXPECT_EQ(0, QjFake::get().count("QJSetReleaseLog 1 /logs/b.log"));
  QjFake::get().script("QJSetReleaseLog", QJ_API_PARAM_ERROR);
  EXPECT_EQ(-32, daz_set_release_log(0, nullptr, 0, 1, 1));
  EXPECT_TRUE(daz_isReleaseLogTurnOnForTest());
  QjFake::get().script("QJSetReleaseLog", QJ_API_SUCCESS);
  EXPECT_EQ(0, daz_set_release_log(0, nullptr, 0, 1, 1));
  EXPECT_FALSE(daz_isReleaseLogTurnOnForTest());
}

TEST_F(DazApiTest, EngineStatusEvents) {
  SLogCapture log;
  ASSERT_EQ(0, Init());
  QJ_TASK_STATUS_CALLBACK cb = QjFake::get().statusCallback;
  ASSERT_NE(nullptr, cb);
  std::thread engine([cb] {
    for (int32_t event : {1, 2, 3, 7, 11}) cb(42, 0, event, nullptr);
  });
  engine.join();
  OnDaz([] {});
  // Events 1 and 3 reach the manager on the daz thread; the engine id is
  // unknown there, so each ends at the id map.
  EXPECT_EQ(1, log.Count("engTaskId:42, event:1"));
  EXPECT_EQ(1, log.Count("engTaskId:42, event:3"));
  EXPECT_EQ(0, log.Count("engTaskId:42, event:2"));
  EXPECT_EQ(1, log.Count("invalid event:7"));
}

// Where the engine hands a reader with the notice, a task's end is read on
// the engine's thread, once, and posted with its records; the other events
// are read nowhere and end as the plain notice's do.
TEST_F(DazApiTest, EngineStatusEventsWithTheirRecords) {
  SLogCapture log;
  ASSERT_EQ(0, Init());
  QJ_TASK_STATUS_INFO_CALLBACK cb = QjFake::get().statusInfoCallback;
  ASSERT_NE(nullptr, cb);
  struct Reads {
    std::vector<std::string> threads;
  } reads;
  const QJ_TASK_INFO_READER read = [](void* self, TAG_QJ_TASK_INFO_EX* info,
                                      TAG_QJ_TASK_INFO_EEX* ex, int32_t* exCode) -> int32_t {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    static_cast<Reads*>(self)->threads.push_back(name);
    info->nTaskStatus = QJ_TASK_SUCCESS;
    ex->nOriginTotal = 1;
    *exCode = QJ_API_SUCCESS;
    return QJ_API_SUCCESS;
  };
  std::thread engine([cb, read, &reads] {
    pthread_setname_np(pthread_self(), "fake_engine");
    for (int32_t event : {1, 2, 3, 7, 11}) cb(42, 0, event, read, &reads);
  });
  engine.join();
  OnDaz([] {});
  EXPECT_EQ((std::vector<std::string>{"fake_engine", "fake_engine"}), reads.threads);
  EXPECT_EQ(1, log.Count("engTaskId:42, event:1"));
  EXPECT_EQ(1, log.Count("engTaskId:42, event:3"));
  EXPECT_EQ(0, log.Count("engTaskId:42, event:2"));
  EXPECT_EQ(1, log.Count("invalid event:7"));
}

}  // namespace
