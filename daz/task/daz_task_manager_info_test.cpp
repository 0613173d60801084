// Task lists, task and group information, received bytes and statistics
// keys, and the settings, resources and origin changes of one task.
#include <sqlite3.h>
#include <string.h>

#include "task/daz_engine_ext.h"
#include "task/daz_manager_test_util.h"
#include "task/daz_sqlite.h"
#include "utility/hex_test_util.h"
#include "utility/slog_capture.h"

namespace {

class Info : public DazManagerTest {};

TEST_F(Info, TaskListIsOneBlockInIdOrder) {
  uint64_t a = AddUrl("a.bin");
  uint64_t b = AddUrl("b.bin", DAZ_FROM_TYPE_PLAY);
  uint64_t g = AddGroup("G", {"x", "y", "z"});
  EXPECT_EQ(3u, m_mgr.getTaskCount());  // sub-tasks are not counted

  daz_task_list* list = m_mgr.getTaskList(DAZ_FROM_TYPE_DOWNLOAD | DAZ_FROM_TYPE_PLAY);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(reinterpret_cast<char*>(list) + 16, reinterpret_cast<char*>(list->items));
  ASSERT_EQ(3u, list->count);
  EXPECT_EQ(a, list->items[0].task_id);
  EXPECT_EQ(b, list->items[1].task_id);
  EXPECT_EQ(g, list->items[2].task_id);
  EXPECT_EQ("a.bin", daz_str_text(list->items[0].sub_task_info[0].daz_file_name));
  daz_task_list_free(list);

  list = m_mgr.getTaskList(DAZ_FROM_TYPE_PLAY);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(1u, list->count);
  daz_task_list_free(list);
  EXPECT_EQ(nullptr, m_mgr.getTaskList(DAZ_FROM_TYPE_PLAY_2));
  EXPECT_EQ(nullptr, m_mgr.getTaskList(0));
  daz_task_list_free(nullptr);
  daz_task_info_free(nullptr);
}

TEST_F(Info, RecordsOwnEveryText) {
  daz_create_task_param req = DazUrlRequest(m_dir.path(), "http://127.0.0.1/e", "e.bin");
  req.entryid = DazKeep("entry-1");
  daz_create_task_param* copy = dazTask::CreateParamDup(&req);
  uint64_t id = 0;
  ASSERT_EQ(0, m_mgr.createTask(copy, &id, 0));
  daz_task_info* info = m_mgr.getTaskInfo(id);
  ASSERT_NE(nullptr, info);
  // Renaming the task afterwards leaves the copy alone.
  daz_STR_DUP(&Task(id)->m_subInfo->daz_file_name, "other.bin");
  EXPECT_EQ("e.bin", daz_str_text(info->sub_task_info[0].daz_file_name));
  EXPECT_EQ("entry-1", daz_str_text(info->sub_task_info[0].entryid));
  EXPECT_EQ(DAZ_FROM_TYPE_DOWNLOAD, info->sub_task_info[0].from_type);
  EXPECT_NE(Task(id)->m_subInfo->daz_file_name.str, info->sub_task_info[0].daz_file_name.str);
  daz_task_info_free(info);  // ASan: nothing shared, nothing leaked
  EXPECT_EQ(nullptr, m_mgr.getTaskInfo(424242));
}

TEST_F(Info, GroupListsAndChosenSubTasks) {
  uint64_t g = AddGroup("G", {"x", "y", "z"});
  auto& subs = Subs(g);
  std::vector<uint64_t> ids;
  for (dazTask* s : subs) ids.push_back(s->m_taskid);
  const uint32_t n = (uint32_t)ids.size();
  for (uint32_t count : {0u, n + 5}) {
    daz_group_subtask_info_list* l = m_mgr.getGroupTaskList(g, count);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(n, l->count) << count;
    daz_free_group_task_info(l);
  }
  daz_group_subtask_info_list* two = m_mgr.getGroupTaskList(g, 2);
  ASSERT_EQ(2u, two->count);
  EXPECT_EQ(ids[0], two->items[0].task_id);
  EXPECT_EQ(ids[1], two->items[1].task_id);
  EXPECT_EQ("x", daz_str_text(two->items[0].file_name));
  daz_free_group_task_info(two);
  EXPECT_EQ(nullptr, m_mgr.getGroupTaskList(AddUrl("u"), 0));  // not a group

  EXPECT_EQ(nullptr, m_mgr.getGroupTaskInfo(g, ids.data(), 0));
  std::vector<uint64_t> tooMany(n + 1, ids[0]);
  EXPECT_EQ(nullptr, m_mgr.getGroupTaskInfo(g, tooMany.data(), n + 1));
  uint64_t chosen[2] = {ids[2], 987654};
  daz_group_subtask_info_list* l = m_mgr.getGroupTaskInfo(g, chosen, 2);
  ASSERT_NE(nullptr, l);
  EXPECT_EQ(ids[2], l->items[0].task_id);
  daz_group_subtask_info zero{};
  EXPECT_EQ(0, memcmp(&zero, &l->items[1], sizeof(zero)));  // unknown id: zero-filled
  daz_free_group_task_info(l);
}

TEST_F(Info, GroupListStatisticsOnlyForARunningGroup) {
  uint64_t g = AddGroup("G", {"x", "y"});
  QjFake::get().reset();
  Task(g)->m_state = DAZ_TASK_STATE_STOPPED;
  daz_free_group_task_info(m_mgr.getGroupTaskList(g, 0));
  EXPECT_EQ(0, QjFake::get().count("QJStatExternalInfo"));
  Task(g)->m_state = DAZ_TASK_STATE_RUNNING;
  for (dazTask* s : Subs(g)) s->m_state = DAZ_TASK_STATE_STOPPED;
  daz_free_group_task_info(m_mgr.getGroupTaskList(g, 0));
  EXPECT_EQ(0, QjFake::get().count("QJStatExternalInfo"));
  dazTask* second = Subs(g).back();
  second->m_state = DAZ_TASK_STATE_RUNNING;
  second->m_subInfo->etid = 700;
  daz_free_group_task_info(m_mgr.getGroupTaskList(g, 0));
  EXPECT_EQ(1, QjFake::get().count("QJStatExternalInfoU64 700 0 GetGroupTaskListCost="));
  EXPECT_EQ(1, QjFake::get().count("QJStatExternalInfo 700 0 GetGroupTaskListSubCount=2"));
}

TEST_F(Info, ReceivedBytesAreStoredPlusThisRun) {
  uint64_t a = AddUrl("a.bin");
  dazTask* t = Task(a);
  t->m_origin_bytes = 100;
  t->m_run_origin_bytes = 50;
  t->m_dcdn_bytes = 1;
  t->m_run_dcdn_bytes = 2;
  daz_recv_bytes r{};
  ASSERT_EQ(0, m_mgr.getRecvBytes(a, &r));
  EXPECT_EQ(150u, r.origin_bytes);
  EXPECT_EQ(3u, r.dcdn_bytes);
  EXPECT_EQ(DAZ_ERR_PARAM, m_mgr.getRecvBytes(999, &r));

  for (int i = 0; i < 7; ++i) QjFake::get().uploadInfo[i] = 10 + i;
  daz_upload_info u{};
  ASSERT_EQ(0, m_mgr.getUploadInfo(&u));
  EXPECT_EQ(10u, u.totalUploadBytes);
  EXPECT_EQ(16u, u.uploadSpeed);
  QjFake::get().script("QJGetUploadInfo", 9112);
  EXPECT_EQ(9112, m_mgr.getUploadInfo(&u));
  EXPECT_EQ(DAZ_ERR_NO_TASK, m_mgr.statExternalInfoU64(31337, 0, "k", 1, 3));
}

TEST_F(Info, ExtraStoreListingNeverJoinsTheManager) {
  uint64_t a = AddUrl("a.bin");
  const std::string extra = m_dir.file("extra.db");
  sqlite3* conn = nullptr;
  ASSERT_EQ(0, m_mgr.m_pDB->createOrOpen(extra, &conn));
  sqlite3_close(conn);
  daz_task_list* list = m_mgr.getTaskListFromExtraDB(extra.c_str());
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0u, list->count);
  daz_task_list_free(list);
  // The manager's own store read as an extra store: listed, never joined.
  list = m_mgr.getTaskListFromExtraDB(m_mgr.m_strDBFile.c_str());
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(1u, list->count);
  EXPECT_EQ(a, list->items[0].task_id);
  daz_task_list_free(list);
  EXPECT_EQ(1u, m_mgr.getTaskCount());
  EXPECT_EQ(nullptr, m_mgr.getTaskListFromExtraDB(m_dir.file("missing/x.db").c_str()));
  EXPECT_EQ(nullptr, m_mgr.getTaskListFromExtraDB(nullptr));
  EXPECT_EQ(0, m_mgr.resetExtraDB(extra.c_str()));
  EXPECT_EQ(DAZ_ERR_PARAM, m_mgr.resetExtraDB(nullptr));
}

TEST_F(Info, PlayUrlIsAskedOnceUntilRefreshed) {
  uint64_t a = AddUrl("movie.mp4");
  dazTask* t = Task(a);
  QjFake::get().localUrl = "http://127.0.0.1:1/play";
  t->m_subInfo->play_url_refresh = 1;
  EXPECT_EQ(1, t->getDownloadPlayUrl(0));
  EXPECT_STREQ("http://127.0.0.1:1/play", t->m_subInfo->play_url);
  EXPECT_EQ(-3, t->getDownloadPlayUrl(0));  // the stored URL is current
  t->m_subInfo->play_url_refresh = 1;
  QjFake::get().script("QJGetLocalUrl", 9402);
  EXPECT_EQ(-2, t->getDownloadPlayUrl(0));
  EXPECT_EQ('\0', t->m_subInfo->play_url[0]);
}

TEST_F(Info, HubAnswersSetOnlyWaitedForSizes) {
  uint64_t a = AddUrl("a.bin");
  dazTask* t = Task(a);
  t->m_file_size = 0;
  const std::string url = daz_str_text(t->m_create_param->url);
  m_mgr.m_querySizeMap[url] = t;
  daz_query_info other{};
  other.file_size = 9;
  strcpy(other.url, "http://127.0.0.1/nobody");
  other.user_data = &m_mgr;
  dazTaskManager::queryHubCallBack(&other);
  EXPECT_EQ(0u, t->m_file_size);
  daz_query_info answer{};
  strcpy(answer.url, url.c_str());
  answer.file_size = 0;
  t->m_file_size = 5;
  dazTaskManager::queryHubCallBack(&answer);  // no owner: ignored
  EXPECT_EQ(5u, t->m_file_size);
  answer.user_data = &m_mgr;
  dazTaskManager::queryHubCallBack(&answer);  // size 0 is an answer too
  EXPECT_EQ(0u, t->m_file_size);
  EXPECT_EQ(0u, m_mgr.m_querySizeMap.count(url));
  answer.file_size = 77;
  dazTaskManager::queryHubCallBack(&answer);  // a second answer changes nothing
  EXPECT_EQ(0u, t->m_file_size);
  dazTaskManager::queryHubCallBack(nullptr);
}

TEST_F(Info, NoUrlRequestWithoutLimitOrGroupCallback) {
  static int s_requests = 0;
  s_requests = 0;
  char buf[256];
  std::vector<std::string> urls;
  for (int i = 0; i < 3; ++i) {
    daz_get_dummy_group_sub_task_url(("e" + std::to_string(i)).c_str(), buf, sizeof(buf));
    urls.push_back(buf);
  }
  m_mgr.setGroupSubMaxRunningTaskCount(0);
  uint64_t g = AddGroup("D", {"a", "b", "c"}, nullptr, urls);
  ASSERT_NE(0u, g);
  dazTask* first = Subs(g).front();
  ASSERT_TRUE(first->m_isDummyTask);
  m_mgr.eventCallback(first, DAZ_EVENT_GROUP_DUMMY_TASK);  // no group callback
  m_mgr.setCallback([](uint64_t, uint64_t, daz_event, void*) -> int32_t { return ++s_requests, 0; },
                    DAZ_CALLBACK_GROUP);
  m_mgr.eventCallback(first, DAZ_EVENT_GROUP_DUMMY_TASK);  // limit 0
  EXPECT_EQ(0, s_requests);
  EXPECT_FALSE(m_mgr.m_isQueryingUrl);
  m_mgr.setGroupSubMaxRunningTaskCount(1);
  m_mgr.eventCallback(first, DAZ_EVENT_GROUP_DUMMY_TASK);
  EXPECT_EQ(1, s_requests);
  EXPECT_EQ(2u, m_mgr.m_queryingSubtaskList[g].size());  // at most twice the limit
}

// ---------------------------------------------------------------- settings

TEST_F(Info, SettingsAndLimits) {
  uint64_t a = AddUrl("a.bin");
  EXPECT_EQ(DAZ_ERR_NO_TASK, m_mgr.setFavour(999, 0, 1));
  EXPECT_EQ(DAZ_ERR_NO_TASK, m_mgr.setPriority(999, 1));
  EXPECT_EQ(0, m_mgr.setPriority(a, -3));
  EXPECT_EQ(-3, Task(a)->m_priority);

  uint64_t g = AddGroup("G", {"x", "y"});
  m_mgr.setGroupSubMaxRunningTaskCount(10);
  // Twelve running sub-tasks against a limit of ten.
  for (int i = 0; i < 10; ++i) {
    dazTask* extra = DazStoredTask(&m_mgr, 5000 + i, DAZ_TASK_TYPE_URL, m_dir.path(),
                                   "e" + std::to_string(i), DAZ_TASK_STATE_RUNNING, g);
    Subs(g).push_back(extra);
  }
  for (dazTask* s : Subs(g)) s->m_state = DAZ_TASK_STATE_RUNNING;
  EXPECT_EQ(-2, m_mgr.getCanRunningGroupSubTaskCount(g));
  EXPECT_EQ(-2, m_mgr.getCanRunningGroupSubTaskCount(5003));
  EXPECT_EQ(-1, m_mgr.getCanRunningGroupSubTaskCount(a));
  EXPECT_EQ(-1, m_mgr.getCanRunningGroupSubTaskCount(777777));
  daz_state_info st{7, 7};
  EXPECT_EQ(0, m_mgr.getStateInfo(&st));
  EXPECT_EQ(0, st.upnp_state + st.dht_state);
}

TEST_F(Info, GroupSelectionStopsAndStartsWithinTheLimit) {
  uint64_t g = AddGroup("G", {"a", "b", "c"});
  auto& subs = Subs(g);
  ASSERT_EQ(3u, subs.size());
  std::vector<dazTask*> s(subs.begin(), subs.end());
  for (dazTask* t : s) {
    t->m_subInfo->is_select = 1;
    t->m_state = DAZ_TASK_STATE_RUNNING;
  }
  // An empty list unselects every sub-task and stops the running ones.
  QjFake::get().reset();
  m_mgr.changeGroupSubTaskSelect(g, nullptr, 0);
  for (dazTask* t : s) {
    EXPECT_EQ(0u, t->m_subInfo->is_select);
    EXPECT_EQ(DAZ_TASK_STATE_STOPPED, t->m_state);
  }
  EXPECT_EQ(3, QjFake::get().count("QJStopTaskWithReason"));
  for (const std::string& c : QjFake::get().calls())
    if (c.rfind("QJStopTaskWithReason", 0) == 0) {
      EXPECT_EQ(" 1006", c.substr(c.size() - 5));
    }
  EXPECT_EQ(0, QjFake::get().count("QJStartTask"));

  // Two running against a limit of two: a newly selected one waits.
  m_mgr.setGroupSubMaxRunningTaskCount(2);
  for (int i = 0; i < 2; ++i) {
    s[i]->m_subInfo->is_select = 1;
    s[i]->m_state = DAZ_TASK_STATE_RUNNING;
  }
  uint64_t all[3] = {s[0]->m_taskid, s[1]->m_taskid, s[2]->m_taskid};
  QjFake::get().reset();
  m_mgr.changeGroupSubTaskSelect(g, all, 3);
  EXPECT_EQ(1u, s[2]->m_subInfo->is_select);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, s[2]->m_state);
  EXPECT_EQ(0, QjFake::get().count("QJStartTask"));
  // With room for it, it starts.
  m_mgr.setGroupSubMaxRunningTaskCount(3);
  m_mgr.changeGroupSubTaskSelect(g, all, 3);
  EXPECT_EQ(DAZ_TASK_STATE_RUNNING, s[2]->m_state);
}

// One 112-byte peer entry with each moved field set to a distinct value.
std::vector<uint8_t> PeerEntry(bool external, const char* peerId) {
  std::vector<uint8_t> e(112, 0);
  strncpy(reinterpret_cast<char*>(e.data()), peerId, 16);
  uint64_t v48 = 0x1122334455667788ull;
  memcpy(&e[48], &v48, 8);
  int32_t v56 = 56, v88 = 88, v24 = 24, v40 = 40;
  memcpy(&e[56], &v56, 4);
  memcpy(&e[24], &v24, 4);
  memcpy(&e[40], &v40, 4);
  uint16_t v76 = 76, v78 = 78;
  memcpy(&e[76], &v76, 2);
  memcpy(&e[78], &v78, 2);
  e[84] = 0x84;
  e[85] = 0x85;
  memcpy(&e[88], &v88, 4);
  for (int i = 96; i < 112; ++i) e[i] = (uint8_t)i;
  if (external)
    for (int i = 60; i < 76; ++i) e[i] = (uint8_t)(0xA0 + i - 60);
  return e;
}

TEST_F(Info, PeerResourcesAsTheEngineReceivesThem) {
  uint64_t a = AddUrl("a.bin");
  Task(a)->m_subInfo->etid = 500;
  QjFake& f = QjFake::get();
  std::vector<uint8_t> entry = PeerEntry(false, "PEER0123456789AB");
  daz_add_peer_param p{1, entry.data(), 5};
  f.reset();
  EXPECT_EQ(QJ_API_SUCCESS, m_mgr.addPeerResource(a, &p, 0, 42));
  ASSERT_EQ(1u, f.peerRecords.size());
  EXPECT_EQ(
      "5045455230313233343536373839414238000000"  // peer, int from 56
      "4c004e008485000058000000"                  // int from 76, bytes 84/85, pad, int from 88
      "606162636465666768696a6b6c6d6e6f",         // bytes 96..111
      HexOf(f.peerRecords[0]));
  EXPECT_EQ(1, f.count("QJAddBatchDcdnPeerRes 500 0 p2p=42 count=1"));

  // Type 8: a plain call without external bytes, a 112-byte record with them.
  std::vector<uint8_t> two = PeerEntry(false, "plainpeer");
  std::vector<uint8_t> ext = PeerEntry(true, "extpeer");
  two.insert(two.end(), ext.begin(), ext.end());
  daz_add_peer_param q{2, two.data(), 8};
  f.reset();
  EXPECT_EQ(QJ_API_SUCCESS, m_mgr.addPeerResource(a, &q, 0, 0));
  EXPECT_EQ(1, f.count("QJAddPeerResource 500 peer=plainpeer 1234605616436508552 <null> 24 <null> "
                       "40 56 76 78 132 "
                       "133 88 type=8"));
  ASSERT_EQ(1u, f.peerRecords.size());
  EXPECT_EQ(
      "70000000000000000000000000000000"  // size 112, pad, peer id pointer (zeroed by the fake)
      "000000000000000000000000000000000000000000000000"  // 16..39
      "38000000"                                          // int from 56
      "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"                  // entry 60..75
      "4c004e0000000000"                                  // entry 76..83
      "848500005800000000000000"                          // 84, 85, pad, int from 88, pad
      "606162636465666768696a6b6c6d6e6f"                  // entry 96..111
      "00000000000000000000000008000000",                 // pad, resource type 8
      HexOf(f.peerRecords[0]));

  // Counts are capped at 1024; other types and empty lists are refused.
  std::vector<uint8_t> many(2000 * 112, 0);
  daz_add_peer_param big{2000, many.data(), 5};
  f.reset();
  m_mgr.addPeerResource(a, &big, 0, 0);
  EXPECT_EQ(1024u, f.peerRecords.size());
  daz_add_peer_param bad{1, entry.data(), 6};
  EXPECT_EQ(DAZ_ERR_PARAM, m_mgr.addPeerResource(a, &bad, 0, 0));
  daz_add_peer_param none{0, entry.data(), 5};
  EXPECT_EQ(DAZ_ERR_PARAM, m_mgr.addPeerResource(a, &none, 0, 0));
  EXPECT_EQ(DAZ_ERR_PARAM, m_mgr.addPeerResource(a, nullptr, 0, 0));
  EXPECT_EQ(DAZ_ERR_PARAM, m_mgr.addPeerResource(999, &p, 0, 0));
}

TEST_F(Info, OriginChangeNeedsTheSameFileId) {
  // A file id is the 64 characters behind "fid=".
  const std::string A(64, 'A'), B(64, 'B');
  struct Case {
    std::string current, next;
    int32_t rc;
  } cases[] = {
      {"http://a.example/x?fid=" + A + "&t=1", "http://b.example/y/z?fid=" + A + "&u=2",
       0},                                                                 // other place, same id
      {"http://a.example/x?fid=" + A, "http://a.example/x?fid=" + B, -1},  // same place, other id
      {"http://a.example/x", "http://c.example/q", 0},                     // neither has one
      {"http://a.example/x", "http://c.example/q?fid=" + A, -1},
  };
  for (const Case& c : cases) {
    uint64_t id = AddUrl("", DAZ_FROM_TYPE_DOWNLOAD, c.current);
    ASSERT_NE(0u, id) << c.current;
    Task(id)->m_subInfo->etid = 500;
    EXPECT_EQ(c.rc, m_mgr.changeOriginRes(id, 0, c.next.c_str())) << c.current << " -> " << c.next;
    EXPECT_EQ(c.rc == 0 ? c.next : c.current, daz_str_text(Task(id)->m_create_param->url));
    m_mgr.deleteTask(&id, 1);
  }
  EXPECT_EQ(DAZ_ERR_PARAM, m_mgr.changeOriginRes(999, 0, "http://x/"));
}

TEST_F(Info, BatchOriginChangeCountsAndClearsTheQueryFlag) {
  uint64_t a = AddUrl("a.bin"), b = AddUrl("b.bin");
  Task(a)->m_subInfo->etid = 500;
  Task(b)->m_subInfo->etid = 501;
  std::string ua = daz_str_text(Task(a)->m_create_param->url),
              ub = daz_str_text(Task(b)->m_create_param->url);
  daz_origin_resource items[3] = {{a, 0, DazView(ua)}, {999, 0, DazView(ua)}, {b, 0, DazView(ub)}};
  daz_origin_resource_list list{3, items};
  m_mgr.m_isQueryingUrl = true;
  daz_origin_resource_list* copy = dazTaskManager::originResListDump(&list);
  EXPECT_EQ(2, m_mgr.batchChangeOriginRes(copy));
  dazTaskManager::freeResList(copy);
  EXPECT_FALSE(m_mgr.m_isQueryingUrl);
  m_mgr.m_isQueryingUrl = true;
  daz_origin_resource_list empty{3, nullptr};
  EXPECT_EQ(0, m_mgr.batchChangeOriginRes(&empty));
  EXPECT_TRUE(m_mgr.m_isQueryingUrl);
}

}  // namespace
