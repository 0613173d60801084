// dazQuery: answers of the hub-info query reach the daz thread's callback
// as daz_query_info records, against the stub hub on 127.0.0.1.
#include "task/daz_query.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/daz_thread_helper.h"
#include "common/query_res_info_client.h"
#include "common/stub_hub_test_util.h"

namespace {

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
  daz_hub_settings() = dazHubSettings();
}

}  // namespace
