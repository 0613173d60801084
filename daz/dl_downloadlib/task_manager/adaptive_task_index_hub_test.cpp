// An adaptive batch through the QJ API on the real engine with the python3
// fake hub as its index hub: asked again for its index (the task's API
// slot), the batch queries the hub by its synthetic URL, and QJGetTaskInfo of
// the adaptive task reports the hub's answer (state 2) instead of a failed
// query, while the files download from nginx unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hub_client/fake_hub_test_util.h"
#include "query/hub_codec_test_util.h"
#include "utility/setting.h"
#include "task_manager/adaptive_task.h"
#include "task_manager/adaptive_task_test_util.h"
#include "task_manager/composite_task_test_util.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/task_manager.h"
#include "utility/singleton_ex.h"

namespace {

class AdaptiveIndexHubTest : public NginxEngineTest {
 protected:
  AdaptiveIndexHubTest() : NginxEngineTest("512k", "$uri $status $body_bytes_sent") {}

  // The information of a batch or of a task (QJGetTaskInfo).
  TAG_QJ_TASK_INFO_EX Info(uint64_t id) {
    TAG_QJ_TASK_INFO_EX info{};
    info.nLength = sizeof(info);
    EXPECT_EQ(QJGetTaskInfo(id, &info), 9000);
    return info;
  }
  // Polls the information until `done` holds (bounded).
  template <class Done>
  TAG_QJ_TASK_INFO_EX WaitFor(uint64_t id, Done done) {
    TAG_QJ_TASK_INFO_EX info{};
    for (int i = 0; i < 2400; ++i) {
      info = Info(id);
      if (done(info)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return info;
  }
};

TEST_F(AdaptiveIndexHubTest, BatchAsksTheHubByItsUrlAndReportsTheAnswer) {
  FakeHub hub;
  ASSERT_NE(hub.port(), 0);
  Json::Value script;
  Json::Value& answer = script["answers"]["2021"];
  answer["cid"] = std::string(40, '1');
  answer["gcid"] = std::string(40, '2');
  answer["file_size"] = 1 << 20;
  answer["gcid_level"] = 90;
  hub.Script(script);
  const int port = hub.port();
  ASSERT_EQ(DownloadLib::Instance().Run([port] {
    SingletonEx<Setting>::GetInstance()->ChangeDocument([&](Json::Value& doc) {
      doc["content"]["server"]["query_res_info_host"] = "127.0.0.1";
      doc["content"]["server"]["query_res_info_port"] = port;
      return 0;
    });
    return 9000;
  }),
            9000);

  AdaptiveRequest req;
  std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
  // The batch's URL: "https://" + the sum of the URLs' bytes + ".com/" + the
  // sum of their lengths + "/" + their number.
  uint32_t bytes = 0, lengths = 0;
  for (const std::string& n : names) {
    p2sptest::WritePattern(www_ + "/" + n, 1 << 20);
    req.Add(Url(n), n, out_);
    for (unsigned char c : Url(n)) bytes += c;
    lengths += static_cast<uint32_t>(Url(n).size());
  }
  const std::string taskUrl =
      "https://" + std::to_string(bytes) + ".com/" + std::to_string(lengths) + "/3";
  req.cfgPath = out_;
  req.cfgName = "batch.cfg";
  uint64_t batch = 0;
  ASSERT_EQ(QJCreateAdaptiveTask(req.Build(0, 2), &batch), 9000);
  ASSERT_EQ(QJStartTask(batch), 9000);
  // The batch's own information never carries a query state; the adaptive
  // task's, under its task id, does.
  uint64_t taskId = 0;
  ASSERT_EQ(DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
    Task* t = m.AdaptiveTaskOfBatch(batch);
    if (t == nullptr) return 9104;
    taskId = t->GetTaskId();
    return 9000;
  }),
            9000);
  EXPECT_EQ(Info(taskId).nQueryIndexStatus, 0) << "not asked yet";
  ASSERT_EQ(DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
    Task* t = m.AdaptiveTaskOfBatch(batch);
    return t != nullptr ? static_cast<AdaptiveTask*>(t)->RequeryIndex() : 9104;
  }),
            9000);

  TAG_QJ_TASK_INFO_EX info =
      WaitFor(taskId, [](const TAG_QJ_TASK_INFO_EX& i) { return i.nQueryIndexStatus != 1; });
  EXPECT_EQ(info.nQueryIndexStatus, 2) << "the hub's answer, not a failed query";
  bool queried = false;
  DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
    Task* t = m.AdaptiveTaskOfBatch(batch);
    queried = t != nullptr && static_cast<AdaptiveTask*>(t)->IsQueried();
    return 9000;
  });
  EXPECT_TRUE(queried);
  // The one request is a resource-info query (2021) by the batch's URL.
  const std::vector<Json::Value> requests = hub.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string plain = BytesOfHex(requests[0]["plain"].asString());
  ASSERT_GE(plain.size(), 24u);
  const uint32_t block = static_cast<uint8_t>(plain[18]) | static_cast<uint8_t>(plain[19]) << 8;
  const size_t at = 18 + 4 + block;
  ASSERT_LE(at + 2, plain.size());
  EXPECT_EQ(static_cast<uint8_t>(plain[at]) | static_cast<uint8_t>(plain[at + 1]) << 8, 2021);
  EXPECT_NE(plain.find(taskUrl), std::string::npos) << taskUrl;

  info = WaitFor(batch, [](const TAG_QJ_TASK_INFO_EX& i) {
    return i.nTaskStatus == QJ_TASK_SUCCESS || i.nTaskStatus == QJ_TASK_FAILED;
  });
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS));
  EXPECT_EQ(Info(taskId).nQueryIndexStatus, 2);
  for (const std::string& n : names) {
    EXPECT_EQ(p2sptest::Sha1sum(out_ + "/" + n), p2sptest::Sha1sum(www_ + "/" + n)) << n;
  }
  EXPECT_EQ(QJReleaseTask(batch), 9000);
}

}  // namespace
