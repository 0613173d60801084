// The download-information document: resolution of tasks and sub-tasks to
// engine tasks, the envelope, the group summary item and the rewriting of
// engine items; and the failure capture that keeps no token.
#include <json/reader.h>

#include <memory>

#include "task/daz_manager_test_util.h"
#include "utility/slog_capture.h"
#include "utility/json_text.h"

namespace {

class DownloadInfo : public DazManagerTest {
 protected:
  // Gives a task an engine id the manager maps back.
  void Engine(uint64_t id, uint64_t etid) {
    Task(id)->m_subInfo->etid = etid;
    m_mgr.setTaskId(etid, id);
  }
  std::string Query(std::vector<daz_download_info_index> entries) {
    return m_mgr.getDownloadInfoJson(entries.data(), (uint32_t)entries.size());
  }
  static Json::Value Parse(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(ParseJsonText(text, v)) << text;
    return v;
  }
  // A group whose record carries known totals.
  uint64_t SummaryGroup() {
    uint64_t g = AddGroup("Season 1", {"a.mkv", "b.mkv"});
    dazTask* t = Task(g);
    t->m_file_size = 300;
    t->m_download_speed = 10;
    t->m_download_size = 50;
    t->m_totalResCount = 7;
    t->m_state = DAZ_TASK_STATE_RUNNING;
    t->m_create_time = 1000;
    t->m_subInfo[0].transfer[3].speed = 3;
    t->m_subInfo[0].transfer[4].speed = 4;
    t->m_subInfo[0].transfer[5].speed = 5;
    t->m_subInfo[0].errno_code = -27;
    return g;
  }
};

TEST_F(DownloadInfo, GroupSummaryIsAGoldenTextAndNeedsNoEngine) {
  uint64_t g = SummaryGroup();
  std::string doc = Query({{g, -1, 0}});
  const std::string id = std::to_string(g);
  EXPECT_EQ(
      "{\"download_info\":[{\"download_task_id\":\"" + id +
          "\",\"parent_task_id\":\"\",\"task_id\":" + id +
          ",\"sub_index\":0,\"group_task_id\":0,\"peerid\":\"\",\"name\":\"Season 1\",\"url\":\"\","
          "\"task_type\":7,\"total_filesize\":300,\"download_speed\":10,\"dcdn_speed\":5,\"pcdn_"
          "speed\":4,"
          "\"bonus_speed\":3,\"origin_speed\":0,\"p2p_speed\":0,\"total_res\":7,\"total_dcdn_res\":"
          "0,"
          "\"total_pcdn_res\":0,\"total_bonus_res\":0,\"total_p2p_res\":0,\"total_dcdn_res_conn_"
          "succ\":0,"
          "\"total_pcdn_res_conn_succ\":0,\"total_bonus_res_conn_succ\":0,\"total_p2p_res_conn_"
          "succ\":0,"
          "\"download_size\":50,\"download_duration\":0,\"avg_download_speed\":10,\"task_state\":1,"
          "\"trace_id\":\"\",\"token\":\"\",\"global_speed_limit\":0,\"global_speed_target\":0,"
          "\"error_code\":-27,\"create_time\":1000}],\"version\":\"v1.0\"}",
      doc);
  EXPECT_EQ(0, QjFake::get().count("QJGetDownloadInfo"));

  // 9000 reads as 0; a task without creation time has no "create_time".
  Task(g)->m_subInfo[0].errno_code = QJ_API_SUCCESS;
  Task(g)->m_create_time = 0;
  Json::Value item = Parse(Query({{g, -1, 0}}))["download_info"][0];
  EXPECT_EQ(0, item["error_code"].asInt());
  EXPECT_FALSE(item.isMember("create_time"));
  // A URL task has no summary.
  EXPECT_EQ("", Task(g)->constructGroupTaskDownloadInfo(AddUrl("u.bin")));
}

TEST_F(DownloadInfo, ResolutionAndFailures) {
  QjFake& f = QjFake::get();
  uint64_t g = SummaryGroup();
  uint64_t plain = AddUrl("p.bin");
  Engine(plain, 0);

  // An ordinary task without engine task and a group summary: the summary alone.
  Json::Value v = Parse(Query({{plain, 0, 0}, {g, -1, 0}}));
  EXPECT_EQ(1u, v["download_info"].size());
  EXPECT_EQ(0, f.count("QJGetDownloadInfo"));

  // Nothing resolvable: empty, no engine call; count 0: empty.
  EXPECT_EQ("", Query({{plain, 0, 0}, {99999, 0, 0}}));
  EXPECT_EQ("", m_mgr.getDownloadInfoJson(nullptr, 0));

  // The engine fails: empty without groups, the summary with one.
  Engine(plain, 500);
  f.script("QJGetDownloadInfo", 9112);
  EXPECT_EQ("", Query({{plain, 0, 0}}));
  EXPECT_EQ(1u, Parse(Query({{plain, 0, 0}, {g, -1, 0}}))["download_info"].size());

  // Text that is no JSON is still freed; the summary stays.
  f.script("QJGetDownloadInfo", QJ_API_SUCCESS);
  f.downloadInfo = "{not json";
  EXPECT_EQ("", Query({{plain, 0, 0}}));
  EXPECT_EQ(1u, Parse(Query({{g, -1, 0}, {plain, 0, 0}}))["download_info"].size());
  EXPECT_EQ(0, f.downloadInfoOut);
}

TEST_F(DownloadInfo, EngineItemsAreRewrittenAndTheVersionIsAJsonString) {
  QjFake& f = QjFake::get();
  uint64_t a = AddUrl("a.bin");
  Engine(a, 500);
  uint64_t g = AddGroup("G", {"s1.bin", "s2.bin"});
  uint64_t sub = Subs(g).back()->m_taskid;
  Engine(sub, 600);
  // The same task twice: two request entries, two items.
  f.downloadInfo =
      "{\"version\":\"v\\\"2\\\\\",\"download_info\":[{\"task_id\":500,\"sub_index\":0,\"token\":"
      "\"T\","
      "\"download_task_id\":\"mine\"},{\"task_id\":500,\"sub_index\":0},7,{\"task_id\":600,\"sub_"
      "index\":0,"
      "\"create_time\":5},{\"task_id\":777,\"sub_index\":0}]}";
  std::string doc = Query({{a, 0, 0}, {a, 0, 0}, {g, (int32_t)sub, 0}});
  ASSERT_EQ(1u, f.downloadInfoRequests.size());
  const auto& req = f.downloadInfoRequests[0];
  ASSERT_EQ(3u, req.size());
  EXPECT_EQ(500u, req[0].nTaskId);
  EXPECT_EQ(500u, req[1].nTaskId);
  EXPECT_EQ(600u, req[2].nTaskId);
  EXPECT_EQ(0, req[2].nFileIndex);
  EXPECT_EQ(0, f.downloadInfoOut);

  Json::Value v = Parse(doc);
  EXPECT_EQ("v\"2\\", v["version"].asString());  // a quote and a backslash survive
  ASSERT_EQ(3u, v["download_info"].size());
  const Json::Value& first = v["download_info"][0];
  EXPECT_EQ("mine", first["download_task_id"].asString());  // the engine's member wins
  EXPECT_EQ("", first["parent_task_id"].asString());
  EXPECT_EQ(a, first["task_id"].asUInt64());  // the daz id, not the engine's
  EXPECT_EQ(0u, first["group_task_id"].asUInt64());
  EXPECT_EQ("T", first["token"].asString());  // the query keeps the engine's token
  EXPECT_EQ(Task(a)->m_create_time, first["create_time"].asUInt());
  const Json::Value& third = v["download_info"][2];
  EXPECT_EQ(std::to_string(sub), third["download_task_id"].asString());
  EXPECT_EQ(std::to_string(g), third["parent_task_id"].asString());
  EXPECT_EQ(g, third["group_task_id"].asUInt64());
  EXPECT_EQ(5u, third["create_time"].asUInt());

  // Without a string version: "v1.0".
  f.downloadInfo = "{\"version\":3,\"download_info\":[{\"task_id\":500}]}";
  EXPECT_EQ("v1.0", Parse(Query({{a, 0, 0}}))["version"].asString());
}

TEST_F(DownloadInfo, CapturedFailureKeepsNoToken) {
  QjFake& f = QjFake::get();
  uint64_t a = AddUrl("a.bin");
  dazTask* t = Task(a);
  t->m_downloadInfo = "earlier";
  t->captureFailedDownloadInfo(0, 0);  // no engine task: nothing changes
  EXPECT_EQ("earlier", t->m_downloadInfo);
  f.script("QJGetDownloadInfo", 9112);
  t->captureFailedDownloadInfo(500, 0);
  EXPECT_EQ("earlier", t->m_downloadInfo);

  f.script("QJGetDownloadInfo", QJ_API_SUCCESS);
  f.downloadInfo =
      "{\"download_info\":[{\"task_id\":500,\"token\":\"secret-token\",\"error_code\":-27}]}";
  t->captureFailedDownloadInfo(500, 0);
  EXPECT_EQ(0, f.downloadInfoOut);
  Json::Value v = Parse(t->m_downloadInfo);
  EXPECT_EQ("v1.0", v["version"].asString());
  EXPECT_EQ("", v["download_info"][0]["token"].asString());
  EXPECT_EQ(-27, v["download_info"][0]["error_code"].asInt());
  EXPECT_EQ(std::string::npos, t->m_downloadInfo.find("secret-token"));

  // A group captures its own summary.
  uint64_t g = AddGroup("G", {"x.bin"});
  Task(g)->captureFailedDownloadInfo(g, -1);
  EXPECT_EQ(7, Parse(Task(g)->m_downloadInfo)["download_info"][0]["task_type"].asInt());
}

}  // namespace
