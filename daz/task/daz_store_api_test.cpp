// The task store's repair and the backup file of download records through
// the daz_ API, over the real download library: tasks downloading from nginx
// on 127.0.0.1 survive a store repair on the running layer, and tasks backed
// up, destroyed and restored from the backup file download again. Files are
// made here and checked with sha1sum.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench/local_nginx.h"
#include "common/query_res_info_client.h"
#include "task/daz.h"
#include "task/daz_internal.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/task_manager.h"
#include "utility/pal_fs.h"

namespace {

// What the host reads of one task.
struct Seen {
  int32_t state = -1;
  uint64_t downloaded = 0;
  std::string name, path;
  std::vector<uint64_t> engineIds;  // of the task's files, 0 while none
};
Seen Look(uint64_t id) {
  Seen s;
  daz_task_info* info = nullptr;
  if (daz_get_task_info(&info, id) != 0 || !info) return s;
  s.state = info->state;
  s.downloaded = info->download_size;
  if (info->create_param) s.path = daz_str_text(info->create_param->download_path);
  for (int32_t i = 0; i < info->sub_task_count; ++i)
    s.engineIds.push_back(info->sub_task_info[i].etid);
  if (info->sub_task_count > 0) s.name = daz_str_text(info->sub_task_info[0].daz_file_name);
  daz_task_info_free(info);
  return s;
}

// The engine ids of a group's files (0 while none), read on the daz thread.
std::vector<uint64_t> GroupEngineIds(uint64_t group) {
  std::vector<uint64_t> ids;
  DAZ_SEND([&] {
    auto it = g_dazTaskMgr.m_groupMap.find(group);
    if (it == g_dazTaskMgr.m_groupMap.end()) return;
    for (dazTask* sub : it->second)
      for (int32_t k = 0; k < sub->m_subInfo_count; ++k) ids.push_back(sub->m_subInfo[k].etid);
  });
  return ids;
}

// Top-level task ids in the layer, ascending.
std::vector<uint64_t> AllIds() {
  std::vector<uint64_t> ids;
  daz_task_list* list = nullptr;
  if (daz_get_all_task_info(
          &list, DAZ_FROM_TYPE_DOWNLOAD | DAZ_FROM_TYPE_PLAY | DAZ_FROM_TYPE_PLAY_2) > 0 &&
      list) {
    for (uint32_t i = 0; i < list->count; ++i) ids.push_back(list->items[i].task_id);
    daz_task_list_free(list);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Tasks the engine holds.
uint32_t EngineTasks() {
  uint32_t n = 99;
  DownloadLib::Instance().RunOnTaskManager([&](TaskManager& tm) {
    n = tm.GetTaskCount();
    return 9000;
  });
  return n;
}

bool EngineKnows(uint64_t engineId) {
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  return QJGetTaskInfo(engineId, &info) != 9104;
}

template <class Pred>
bool Poll(Pred done, int seconds = 180) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    usleep(50000);
  }
  return false;
}

// nginx serving files made here at a watched rate; the layer over the real
// engine with its store in the test's folder; hosts the layer would ask on
// its own on a closed loopback port.
class DazStoreApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(m_dir.path().c_str(), 0755);  // nginx's workers may run as another user
    m_www = m_dir.path() + "/www";
    ASSERT_EQ(0, mkdir(m_www.c_str(), 0755));
    for (int i = 0; i < 5; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      p2sptest::WritePattern(m_www + "/" + name, (4ull << 20) + 4099 * i);
      m_sha1[name] = p2sptest::Sha1sum(m_www + "/" + name);
      ASSERT_EQ(40u, m_sha1[name].size());
    }
    m_nginx = StartLocalNginxOnFreePort(m_www, m_port, "limit_rate 100k;");
    ASSERT_GT(m_nginx, 0) << DazReadFile(m_www + "/error.log");
    daz_hub_settings().indexHubHost = "127.0.0.1";
    daz_hub_settings().indexHubPort = (uint16_t)ClosedLoopbackPort();
    m_out = m_dir.path() + "/out";
    ASSERT_EQ(0, mkdir(m_out.c_str(), 0700));
    daz_init_param p = DazEngineInit(m_dir.path(), m_out);
    ASSERT_EQ(0, daz_init(&p));
    m_inited = true;
    ASSERT_EQ(0, daz_set_max_running_num(DAZ_FROM_TYPE_DOWNLOAD, 10));
  }
  void TearDown() override {
    if (m_inited) daz_uninit();
    StopLocalNginx(m_nginx);
    daz_hub_settings() = dazHubSettings();
  }

  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name;
  }
  uint64_t CreateUrl(const std::string& name) {
    uint64_t id = DazCreateUrl(m_out, Url(name), name);
    EXPECT_NE(0u, id);
    return id;
  }
  uint64_t CreateGroup(const std::string& groupName, const std::vector<std::string>& names) {
    std::vector<daz_create_task_param> files;
    for (const std::string& n : names) files.push_back(DazUrlRequest("", Url(n), n));
    uint64_t id = DazCreateGroup(groupName, m_out, files);
    EXPECT_NE(0u, id);
    return id;
  }
  // Starts the tasks and waits until each has succeeded.
  void RunToTheEnd(const std::vector<uint64_t>& ids) {
    ASSERT_EQ(0, daz_start_task(ids.data(), (uint32_t)ids.size(), 0));
    for (uint64_t id : ids)
      ASSERT_TRUE(Poll([&] { return Look(id).state == DAZ_TASK_STATE_SUCCEEDED; }))
          << id << " state " << Look(id).state;
  }
  // f0-f2 directly in `dir`, the group's f3 and f4 in its folder "G".
  void ExpectAllServed(const std::string& dir) {
    for (const auto& [name, sha1] : m_sha1) {
      const std::string path = dir + (name < "f3" ? "/" : "/G/") + name;
      EXPECT_EQ(sha1, p2sptest::Sha1sum(path)) << path;
    }
  }

  DazTempDir m_dir;
  std::string m_www, m_out;
  std::map<std::string, std::string> m_sha1;
  int m_port = 0;
  pid_t m_nginx = -1;
  bool m_inited = false;
};

// Engine ids the layer holds for the tasks, 0s left out.
std::vector<uint64_t> EngineIdsOf(const std::vector<uint64_t>& singles, uint64_t group) {
  std::vector<uint64_t> ids;
  for (uint64_t id : singles)
    for (uint64_t e : Look(id).engineIds) ids.push_back(e);
  for (uint64_t e : GroupEngineIds(group)) ids.push_back(e);
  ids.erase(std::remove(ids.begin(), ids.end(), 0u), ids.end());
  return ids;
}

TEST_F(DazStoreApiTest, RepairOnARunningLayerBringsEveryTaskBackWithoutEngineTasksLeftOver) {
  const std::vector<uint64_t> singles = {CreateUrl("f0.bin"), CreateUrl("f1.bin"),
                                         CreateUrl("f2.bin")};
  const uint64_t group = CreateGroup("G", {"f3.bin", "f4.bin"});
  std::vector<uint64_t> ids = singles;
  ids.push_back(group);
  ASSERT_EQ(0, daz_start_task(ids.data(), (uint32_t)ids.size(), 0));
  // Every file under way, so the repair meets running engine tasks.
  ASSERT_TRUE(Poll([&] { return EngineIdsOf(singles, group).size() == 5; }));
  for (uint64_t id : singles) ASSERT_TRUE(Poll([&] { return Look(id).downloaded > 0; })) << id;
  const std::vector<uint64_t> before = EngineIdsOf(singles, group);
  std::map<uint64_t, Seen> seen;
  for (uint64_t id : ids) seen[id] = Look(id);

  ASSERT_EQ(0, daz_recover_db());

  // Every task back under its id, name and folder and going on; the old
  // engine tasks are gone, and the engine holds only those of the new
  // task objects.
  EXPECT_EQ(std::vector<uint64_t>({singles[0], singles[1], singles[2], group}), AllIds());
  for (uint64_t id : ids) {
    const Seen now = Look(id);
    EXPECT_EQ(seen[id].name, now.name) << id;
    EXPECT_EQ(seen[id].path, now.path) << id;
    EXPECT_TRUE(now.state == DAZ_TASK_STATE_RUNNING || now.state == DAZ_TASK_STATE_SUCCEEDED)
        << id << " " << now.state;
  }
  for (uint64_t e : before) EXPECT_FALSE(EngineKnows(e)) << e;
  const std::vector<uint64_t> after = EngineIdsOf(singles, group);
  for (uint64_t e : after)
    EXPECT_TRUE(std::find(before.begin(), before.end(), e) == before.end()) << e;
  EXPECT_EQ(after.size(), EngineTasks());

  RunToTheEnd(ids);
  ExpectAllServed(m_out);
}

TEST_F(DazStoreApiTest, BackedUpTasksDestroyedAndRestoredDownloadAgain) {
  std::vector<uint64_t> ids = {CreateUrl("f0.bin"), CreateUrl("f1.bin"), CreateUrl("f2.bin")};
  const uint64_t group = CreateGroup("G", {"f3.bin", "f4.bin"});
  ids.push_back(group);
  // Part of the data already on disk, then stopped.
  ASSERT_EQ(0, daz_start_task(ids.data(), 3, 0));
  for (size_t i = 0; i < 3; ++i)
    ASSERT_TRUE(Poll([&] { return Look(ids[i]).downloaded > 0; })) << ids[i];
  // The group too (it may have started on its own): two backups of a task
  // that still downloads would differ in its size so far.
  ASSERT_EQ(0, daz_stop_task(ids.data(), (uint32_t)ids.size(), 0));
  for (size_t i = 0; i < ids.size(); ++i)
    ASSERT_TRUE(Poll([&] {
      const auto state = Look(ids[i]).state;
      return state == DAZ_TASK_STATE_STOPPED || state == DAZ_TASK_STATE_SUCCEEDED;
    })) << ids[i];

  const std::string folder = m_dir.path() + "/moved";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  std::vector<daz_backup_param> records(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    records[i].task_id = ids[i];
    strcpy(records[i].parent_path, "restored");
  }
  for (int encrypt = 0; encrypt < 2; ++encrypt) {
    SCOPED_TRACE(encrypt);
    ASSERT_EQ(0, daz_backup(records.data(), (int32_t)records.size(), folder.c_str(),
                            (int32_t)folder.size(), encrypt));
  }
  // Both forms hold the same records; the restore reads the Base64 one.
  const std::string plain = DazReadFile(folder + "/backup_download_records.dat");
  EXPECT_EQ(plain, DazShell("base64 -d '" + folder + "/.backup_download_records.qjdat'"));
  EXPECT_NE(std::string::npos, plain.find(Url("f4.bin")));

  ASSERT_EQ(0, daz_destroy_task(ids.data(), (uint32_t)ids.size(), 0));
  EXPECT_EQ(0, daz_get_task_count());
  EXPECT_TRUE(Poll([] { return EngineTasks() == 0; }));
  EXPECT_FALSE(pal_file_exist((m_out + "/f0.bin").c_str()));

  ASSERT_EQ(0, daz_recovery(nullptr, 0, folder.c_str(), (int32_t)folder.size(), 0));

  std::vector<uint64_t> restored = AllIds();
  ASSERT_EQ(4u, restored.size());
  for (uint64_t id : restored) {
    EXPECT_TRUE(std::find(ids.begin(), ids.end(), id) == ids.end()) << "a new id: " << id;
    EXPECT_EQ(folder + "/restored", Look(id).path);
    EXPECT_EQ(DAZ_TASK_STATE_STOPPED, Look(id).state);
  }
  RunToTheEnd(restored);
  ExpectAllServed(folder + "/restored");
}

}  // namespace
