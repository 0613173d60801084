// The daz layer over the real download library rather than the recording
// fake: the engine starts with the layer, stops with it and starts again in
// the same process; whole downloads from nginx on 127.0.0.1 go through the
// daz_ API and its events.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/local_nginx.h"
#include "task/daz.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task_test_util.h"

namespace {

daz_init_param MakeInit(const std::string& sys, const std::string& data) {
  static const std::string key = "key", name = "app", version = "1.0", os = "Linux", peer = "peer-1",
                           guid = "guid-1";
  daz_init_param p{};
  p.sys_path = DazView(sys);
  p.pre_download_path = DazView(data);
  p.auto_start = 0;
  p.app_key = DazView(key);
  p.app_name = DazView(name);
  p.app_version = DazView(version);
  p.os_name = DazView(os);
  p.peer_id = DazView(peer);
  p.guid = DazView(guid);
  p.data_dir = DazView(data);
  p.stat_cfg_dir = DazView(data);
  p.net_type = 5;
  p.platform = 1;
  return p;
}

TEST(DazRealEngineTest, InitUninitAndInitAgainInOneProcess) {
  DazTempDir dir;
  const std::string data = dir.path() + "/data";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    daz_init_param p = MakeInit(dir.path(), data);
    ASSERT_EQ(0, daz_init(&p));
    EXPECT_TRUE(g_dazTaskMgr.isInit());
    EXPECT_EQ(1, DownloadLib::Instance().RefCount());
    EXPECT_EQ(0, daz_uninit());
    EXPECT_FALSE(g_dazTaskMgr.isInit());
    EXPECT_EQ(0, DownloadLib::Instance().RefCount());
  }
}

// The events the host hears, kept for the test thread.
class EventLog {
 public:
  struct Entry {
    uint64_t task, sub;
    int32_t event;
  };
  static EventLog& Get() {
    static EventLog log;
    return log;
  }
  static int32_t Callback(uint64_t task, uint64_t sub, daz_event event, void*) {
    Get().Add({task, sub, event});
    return 0;
  }
  void Add(Entry e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(e);
    m_cv.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
  }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }
  // Waits (bounded, generously) until `task` has heard `event`.
  bool Wait(uint64_t task, int32_t event) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(kWaitSeconds), [&] {
      return std::any_of(m_entries.begin(), m_entries.end(),
                         [&](const Entry& e) { return e.task == task && e.sub == 0 && e.event == event; });
    });
  }
  static constexpr int kWaitSeconds = 180;

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Entry> m_entries;
};

// The task's record as daz_get_task_info returns it (state -1 when unknown).
struct Snapshot {
  int32_t state = -1;
  uint64_t downloaded = 0;
  std::vector<int32_t> subStates;
};
Snapshot TaskSnapshot(uint64_t id) {
  Snapshot s;
  daz_task_info* info = nullptr;
  if (daz_get_task_info(&info, id) != 0 || info == nullptr) return s;
  s.state = info->state;
  s.downloaded = info->download_size;
  for (int32_t i = 0; i < info->sub_task_count; ++i) s.subStates.push_back(info->sub_task_info[i].state);
  daz_task_info_free(info);
  return s;
}

// nginx serving a folder at a watched rate, logging each request's Range
// and the body bytes sent; the daz layer over the real engine in another
// folder, with the event callback recording.
class DazDownloadTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kFileSize = 3ull << 20;

  void SetUp() override {
    // nginx's workers may run as another user.
    chmod(m_dir.path().c_str(), 0755);
    m_www = m_dir.path() + "/www";
    ASSERT_EQ(0, mkdir(m_www.c_str(), 0755));
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
      p2sptest::WritePattern(m_www + "/" + name, kFileSize + (name[0] - 'a') * 4099);
      m_sha1[name] = p2sptest::Sha1sum(m_www + "/" + name);
      ASSERT_EQ(40u, m_sha1[name].size());
    }
    m_port = FreeLoopbackPort();
    m_log = m_dir.path() + "/access.log";
    m_nginx = StartLocalNginx(m_www, m_port, "limit_rate 1m; access_log " + m_log + " sent;",
                              "log_format sent '$uri $status $body_bytes_sent $http_range';");
    ASSERT_GT(m_nginx, 0) << DazReadFile(m_www + "/error.log");
    EventLog::Get().Clear();
    m_out = m_dir.path() + "/out";
    ASSERT_EQ(0, mkdir(m_out.c_str(), 0700));
    daz_init_param p = MakeInit(m_dir.path(), m_out);
    ASSERT_EQ(0, daz_init(&p));
    m_inited = true;
    ASSERT_EQ(0, daz_set_event_callback(&EventLog::Callback, DAZ_CALLBACK_TASK_EVENT));
  }
  void TearDown() override {
    if (m_inited) daz_uninit();
    StopLocalNginx(m_nginx);
  }

  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name;
  }
  uint64_t Create(const std::string& name) {
    daz_create_task_param req = DazUrlRequest(m_out, Url(name), name);
    uint64_t id = 0;
    EXPECT_EQ(0, daz_create_task(&req, &id));
    return id;
  }

  DazTempDir m_dir;
  std::string m_www, m_log, m_out;
  std::map<std::string, std::string> m_sha1;
  int m_port = 0;
  pid_t m_nginx = -1;
  bool m_inited = false;
};

TEST_F(DazDownloadTest, UrlTasksFinishIntact) {
  const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin", "d.bin"};
  std::vector<uint64_t> ids;
  for (const std::string& n : names) ids.push_back(Create(n));
  ASSERT_EQ(0, daz_start_task(ids.data(), ids.size(), 0));
  for (uint64_t id : ids) ASSERT_TRUE(EventLog::Get().Wait(id, DAZ_EVENT_TASK_SUCCESS)) << id;

  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, TaskSnapshot(ids[i]).state);
    EXPECT_EQ(m_sha1[names[i]], p2sptest::Sha1sum(m_out + "/" + names[i])) << names[i];
  }
}

}  // namespace
