// dazQuery: answers of the hub-info query reach the daz thread's callback
// as daz_query_info records, and the manager's size queries for group
// sub-tasks of unknown size reach the task records, against the stub hub on
// 127.0.0.1.
#include "task/daz_query.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "common/daz_thread_helper.h"
#include "common/query_res_info_client.h"
#include "common/query_task_manager.h"
#include "common/stub_hub_test_util.h"
#include "net_reactor/loopback_port.h"
#include "task/daz_internal.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "task/qj_fake_test_util.h"
#include "utility/pal_time.h"

namespace {

// Every test of this program that makes a group of files of unknown size
// sends size queries: outside the tests that start a stub hub, they go to a
// loopback port nobody listens on, never to the configured index hub.
void CloseHub() {
  daz_hub_settings() = dazHubSettings();
  daz_hub_settings().indexHubHost = "127.0.0.1";
  daz_hub_settings().indexHubPort = (uint16_t)ClosedLoopbackPort();
}
class ClosedHubEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CloseHub(); }
};
[[maybe_unused]] ::testing::Environment* const g_closedHub =
    ::testing::AddGlobalTestEnvironment(new ClosedHubEnvironment);

std::mutex g_mutex;
std::condition_variable g_cond;
std::vector<std::pair<uint64_t, std::string>> g_infos;
void* g_user = nullptr;
bool g_onDazThread = false;

int32_t OnInfo(daz_query_info* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_infos.push_back({info->file_size, info->url});
  g_user = info->user_data;
  g_onDazThread = g_dazThreadHelper.onWorkerThread();
  g_cond.notify_all();
  return 0;
}

bool Wait(size_t n) {
  std::unique_lock<std::mutex> lock(g_mutex);
  return g_cond.wait_for(lock, std::chrono::seconds(20), [&] { return g_infos.size() >= n; });
}

TEST(DazQueryTest, AnswersArriveOnTheDazThread) {
  ASSERT_EQ(0, g_dazThreadHelper.init());
  StubHub hub("ok:5555");
  daz_hub_settings().indexHubHost = "127.0.0.1";
  daz_hub_settings().indexHubPort = hub.port();
  int owner = 0;
  {
    dazQuery query(&owner);
    EXPECT_EQ(&query, dazQuery::ms_pQuery);
    EXPECT_EQ(1, query.reqQueryResInfo(&OnInfo, "http://q/file.bin", "PEER"));
    ASSERT_TRUE(Wait(1));
    EXPECT_EQ(5555u, g_infos[0].first);
    EXPECT_EQ("http://q/file.bin", g_infos[0].second);
    EXPECT_EQ(&owner, g_user);
    EXPECT_TRUE(g_onDazThread);
    // A request that cannot start answers with size 0 and reports -1.
    EXPECT_EQ(-1, query.reqQueryResInfo(nullptr, std::string(9000, 'x'), "PEER"));
    ASSERT_TRUE(Wait(2));
    EXPECT_EQ(0u, g_infos[1].first);
  }
  EXPECT_EQ(nullptr, dazQuery::ms_pQuery);
  g_dazThreadHelper.uninit();
  CloseHub();
}

// The layer on the recording engine fake, its hub a stub on 127.0.0.1.
class DazSizeQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QjFake::get().reset();
    daz_init_param p{};
    p.sys_path = DazView(m_dir.path());
    p.pre_download_path = DazView(m_dir.path());
    p.peer_id = DazKeep("PEER-SIZE");
    p.net_type = 1;
    p.platform = 1;
    ASSERT_EQ(0, daz_init(&p));
  }
  void TearDown() override {
    daz_uninit();
    CloseHub();
  }
  void UseHub(const StubHub& hub) { daz_hub_settings().indexHubPort = hub.port(); }

  // A group of URL files; a size of 0 means unknown.
  uint64_t CreateGroup(const std::vector<std::pair<std::string, uint64_t>>& files) {
    std::vector<daz_create_task_param> subs(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      subs[i] = DazUrlRequest("", files[i].first, "f" + std::to_string(i));
      subs[i].file_size = files[i].second;
    }
    uint64_t id = DazCreateGroup("G" + std::to_string(++m_groups), m_dir.path(), subs);
    EXPECT_NE(0u, id);
    return id;
  }
  // The sub-tasks' file sizes by URL, as the host reads them.
  std::map<std::string, uint64_t> SubSizes(uint64_t group) {
    std::map<std::string, uint64_t> sizes;
    daz_group_subtask_info_list* list = nullptr;
    if (daz_get_group_task_info(group, 0, &list) == 0 && list)
      for (uint32_t i = 0; i < list->count; ++i)
        sizes[daz_str_text(list->items[i].url)] = list->items[i].file_size;
    daz_free_group_task_info(list);
    return sizes;
  }
  // URLs still waiting for their size, read on the daz thread.
  size_t Waiting() {
    size_t n = 99;
    DAZ_SEND([&] { n = g_dazTaskMgr.m_querySizeMap.size(); });
    return n;
  }
  template <class Pred>
  static bool Poll(Pred done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      usleep(50000);
    }
    return false;
  }
  static size_t QueryTasks() {
    size_t n = 99;
    struct Count : dazThreadHelper::Msg {
      size_t* out;
      explicit Count(size_t* o) : out(o) {}
      void exec() override { *out = g_queryTaskMgr.taskCount(); }
    };
    dazThreadHelper::MsgPtr msg(new Count(&n));
    g_queryDazThreadHelper.SEND(msg, __FILE__, __LINE__);
    return n;
  }

  DazTempDir m_dir;
  int m_groups = 0;
};

TEST_F(DazSizeQueryTest, HubAnswerGivesUnknownSizesToGroupFiles) {
  StubHub hub("ok:5555");
  UseHub(hub);
  const std::string unknown = "http://127.0.0.1:9/unknown.bin",
                    known = "http://127.0.0.1:9/known.bin";
  uint64_t group = CreateGroup({{unknown, 0}, {known, 700}});
  ASSERT_NE(0u, group);
  ASSERT_TRUE(Poll([&] { return SubSizes(group)[unknown] == 5555; })) << SubSizes(group)[unknown];
  EXPECT_EQ(700u, SubSizes(group)[known]);
  EXPECT_EQ(0u, Waiting());
  // One request, for the file of unknown size, with the layer's peer id.
  std::vector<std::string> requests = hub.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_NE(std::string::npos, requests[0].find("\"url\": \"" + unknown + "\""));
  EXPECT_NE(std::string::npos, requests[0].find("\"peer_id\": \"PEER-SIZE\""));

  // A task of unknown size joined into a group is asked about as well.
  uint64_t single = DazCreateUrl(m_dir.path(), "http://127.0.0.1:9/single.bin", "single.bin");
  ASSERT_NE(0u, single);
  daz_combine_group_task_param combine{&single, 1, DazKeep("C"), DazView(m_dir.path()),
                                       DAZ_FROM_TYPE_DOWNLOAD};
  uint64_t combined = 0;
  ASSERT_EQ(0, daz_combine_group_task(&combine, &combined));
  ASSERT_TRUE(Poll([&] { return SubSizes(combined)["http://127.0.0.1:9/single.bin"] == 5555; }));
  EXPECT_EQ(2u, hub.requests().size());
}

TEST_F(DazSizeQueryTest, SilentHubGivesSizeZeroAfterTheTimeOut) {
  // The daz thread reads the process-wide clock at any time, also after the
  // test has put the old one back (it may hold the pointer already): the
  // clock is never destroyed.
  static PalManualClock* const manual = new PalManualClock;
  PalManualClock& clock = *manual;
  ScopedPalClock scoped(&clock);
  StubHub hub("silent");
  UseHub(hub);
  const std::string url = "http://127.0.0.1:9/silent.bin";
  uint64_t group = CreateGroup({{url, 0}});
  ASSERT_NE(0u, group);
  ASSERT_TRUE(Poll([&] { return hub.requests().size() == 1; }));
  EXPECT_EQ(1u, Waiting());
  EXPECT_EQ(1u, QueryTasks());
  clock.AdvanceMs(2500);
  ASSERT_TRUE(Poll([&] { return Waiting() == 0; }));
  EXPECT_EQ(0u, SubSizes(group)[url]);
  EXPECT_EQ(0u, QueryTasks());
}

}  // namespace
