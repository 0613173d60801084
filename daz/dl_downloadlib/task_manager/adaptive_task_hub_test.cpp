// The adaptive task's index query: what it asks the hub and what an answer
// changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_manager/task_index_info_test_util.h"
#include "utility/setting.h"
#include "task_manager/adaptive_task.h"
#include "utility/singleton_ex.h"

namespace {

TEST(AdaptiveTaskHubTest, QueryByTaskUrlAndAnswerReappliesConcurrency) {
  Setting* setting = SingletonEx<Setting>::CreateInstance();
  HubCalls hub;
  FakeIndexFactory factory(&hub);
  {
    AdaptiveTask task(77, 4);
    task.AddTaskList({new ParamTask{"ab", "a", "/tmp/", ""}, new ParamTask{"c", "b", "/tmp/", ""}});
    task.SetTaskToken("tok");
    // Without a factory nothing is sent.
    EXPECT_EQ(task.RequeryIndex(), 9000);
    task.SetProtocolFactory(&factory);
    EXPECT_EQ(task.RequeryIndex(), 9000);
    EXPECT_EQ(task.RequeryIndex(), 9000);
    EXPECT_EQ(hub.Take(),
              (std::vector<std::string>{"url https://294.com/3/2", "url https://294.com/3/2"}));
    EXPECT_EQ(hub.taskIds, (std::vector<uint64_t>{77}));  // one query, made once
    EXPECT_EQ(hub.token, "tok");
    EXPECT_EQ(task.GetConcurrency(), 4u);

    Json::Value doc;
    doc["content"]["hls"]["uint32_hls_concurrency"] = 9;
    setting->SetDocument(doc);
    EXPECT_FALSE(task.IsQueried());
    task.OnQueryFailed(factory.lastResInfo, 5);
    EXPECT_EQ(task.GetConcurrency(), 4u);
    task.OnQuerySuccess(factory.lastResInfo, nullptr);
    EXPECT_TRUE(task.IsQueried());
    EXPECT_EQ(task.GetConcurrency(), 9u);
  }
  SingletonEx<Setting>::DestroyInstance();
}

}  // namespace
